/*
 * Copies chosen pages of one PDF into a new one, either page by page or several to a sheet, and
 * streams the result to a QIODevice. Open must succeed first. ConvertToGray and SubstitutePages
 * then change what a page index stands for, so they belong before AddPage, which copies the page
 * or queues it for a sheet. FormFor turns a queued page into a reusable form and EmitSheet draws
 * the queued forms on one new page. Write flushes the last sheet and saves. Failures, including
 * qpdf's exceptions, end as a false return with the text kept for ErrorString.
 */
#include "pdfpageselector.h"

#include "qpdffileinput.h"

#include "pagegeometry.h"
#include "pdfgray.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QRectF>
#include <QtGui/QTransform>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace viewshell {

namespace {

// Hands qpdf's output to a QIODevice, so that the caller decides how a file is committed.
class DevicePipeline : public Pipeline
{
public:
    // The null next pipeline makes this the end of the chain: bytes go to the device and nowhere
    // else. The device is borrowed, so it has to outlive the pipeline.
    explicit DevicePipeline(QIODevice *device)
        : Pipeline("QIODevice", nullptr)
        , m_Device(device)
    { }
    void write(unsigned char const *data, size_t length) override
    {
        // A device may take only part of the data, so the rest is offered again. After one failure
        // m_Ok stays false and later writes are dropped without a sign to qpdf, which is why Write
        // asks ok() at the end.
        while (m_Ok && length > 0) {
            const qint64 written
                = m_Device->write(reinterpret_cast<const char *>(data), qint64(length));
            // Zero counts as failure too: retrying a device that accepts nothing would loop
            // forever.
            if (written <= 0) {
                m_Ok = false;
                break;
            }
            data += written;
            length -= size_t(written);
        }
    }
    void finish() override { }
    bool ok() const { return m_Ok; }

private:
    QIODevice *m_Device;
    bool m_Ok = true;
};

// Judges the page as a viewer shows it, with /Rotate applied. A square page counts as portrait.
bool IsLandscape(QPDFPageObjectHelper &page)
{
    // The false arguments keep this a pure read: no box is copied into the page when it is shared
    // or inherited.
    QPDFObjectHandle box = page.getCropBox(false, false);
    if (!box.isRectangle())
        box = page.getMediaBox(false);
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    const double width = std::fabs(r.urx - r.llx);
    const double height = std::fabs(r.ury - r.lly);
    int rotate = 0;
    QPDFObjectHandle value = page.getAttribute("/Rotate", false);
    if (value.isInteger())
        rotate = int(value.getIntValue());
    // C++ keeps the sign in %, so the remainder is shifted to be positive: -90 gives -90, then 90,
    // and 270 gives 90, both a quarter turn; 180 gives 0.
    const bool quarter = ((rotate % 180) + 180) % 180 == 90;
    return quarter ? height > width : width > height;
}

// Falls back to the identity unless the value is an array of exactly six numbers. QTransform takes
// them in PDF's own order, so no element is swapped.
QTransform ToTransform(QPDFObjectHandle matrix)
{
    if (!matrix.isArray() || matrix.getArrayNItems() != 6)
        return QTransform();
    double m[6];
    for (int i = 0; i < 6; ++i) {
        QPDFObjectHandle item = matrix.getArrayItem(i);
        if (!item.isNumber())
            return QTransform();
        m[i] = item.getNumericValue();
    }
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// A PDF rectangle may name its corners in either order; normalizing keeps width and height from
// being negative.
QRectF ToRect(const QPDFObjectHandle::Rectangle &r)
{
    return QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized();
}

// Columns and rows of a sheet of `count` cells: the longer side of the grid follows the sheet's.
void Grid(int count, const QSizeF &sheet, int *columns, int *rows)
{
    int a = 1, b = 1; // a >= b
    switch (count) {
    case 2:
        a = 2;
        break;
    case 4:
        a = b = 2;
        break;
    case 6:
        a = 3;
        b = 2;
        break;
    case 9:
        a = b = 3;
        break;
    case 16:
        a = b = 4;
        break;
    default:
        break;
    }
    // Six pages give 3 columns by 2 rows on a wide sheet and 2 by 3 on a tall one. A square sheet
    // is treated as tall.
    const bool wide = sheet.width() > sheet.height();
    *columns = wide ? a : b;
    *rows = wide ? b : a;
}

// The cell (column, row from the top) that the `k`-th page of a sheet takes.
void Cell(
    int k, int columns, int rows, GR_PrintSetting::NumberUpLayout order, int *column, int *row)
{
    using L = GR_PrintSetting::NumberUpLayout;
    // The first letter pair of an order's name is the direction that runs fastest, so the four
    // orders not listed here fill a column before moving to the next.
    const bool rowsFirst
        = order == L::Lrtb || order == L::Lrbt || order == L::Rltb || order == L::Rlbt;
    const bool rightToLeft
        = order == L::Rltb || order == L::Rlbt || order == L::Tbrl || order == L::Btrl;
    const bool bottomToTop
        = order == L::Lrbt || order == L::Rlbt || order == L::Btlr || order == L::Btrl;
    // With 2 columns and 3 rows, k = 3 lands in column 1, row 1 for Lrtb. For Tbrl it starts as
    // column 3 / 3 = 1, row 0, and the mirroring below moves it to column 0.
    int c = rowsFirst ? k % columns : k / rows;
    int r = rowsFirst ? k / columns : k % rows;
    if (rightToLeft)
        c = columns - 1 - c;
    if (bottomToTop)
        r = rows - 1 - r;
    *column = c;
    *row = r;
}

// A source page ready to be drawn on sheets: its form XObject in the output, the transform the
// form applies itself, and the box it shows.
struct PlacedForm
{
    QPDFObjectHandle form;
    QTransform matrix;
    // Measured after `matrix` has been applied, so a page rotated by a quarter already has its
    // sides swapped here.
    QRectF shown;
};

} // namespace

// A paper name that is not recognised leaves the layout's default paper size untouched. EmitSheet
// takes the size of the sheet's first page when the paper is empty.
SheetLayout SheetLayout::FromSetting(const GR_PrintSetting &setting)
{
    SheetLayout layout;
    const QPageSize paper = PaperFromName(setting.paperSize);
    if (paper.isValid())
        layout.paper = paper.size(QPageSize::Point);
    layout.orientation = setting.orientation;
    layout.scaling = setting.scaling;
    layout.numberUp = qMax(1, setting.numberUp);
    layout.order = setting.numberUpLayout;
    return layout;
}

class PdfPageSelectorPrivate
{
public:
    QPDF input;
    QPDF output;
    std::vector<QPDFPageObjectHelper> inputPages;
    // Pages taken from another PDF in place of the document's own (painted grey pages).
    std::unique_ptr<QPDF> substitute;
    // Keyed by the zero-based index in the document; an entry here wins over inputPages in
    // SourcePage.
    std::map<int, QPDFPageObjectHelper> substitutes;
    int added = 0;
    bool open = false;
    QString error;

    bool place = false;
    SheetLayout layout;
    // One form per page index, so a page placed several times is stored once. An entry is not
    // refreshed, so a substitution made after the page was first placed has no effect on it.
    std::map<int, PlacedForm> forms;
    std::set<QPDFObjGen> lentContents; // content streams that became forms
    std::vector<int> pending; // pages of the sheet being filled
    std::unique_ptr<QPDFAcroFormDocumentHelper> inputForms;
    std::unique_ptr<QPDFAcroFormDocumentHelper> outputForms;

    // Returns false so that callers can record the message and leave in one statement.
    bool Fail(const QString &text)
    {
        error = text;
        return false;
    }

    QPDFPageObjectHelper SourcePage(int index)
    {
        const auto it = substitutes.find(index);
        return it != substitutes.end() ? it->second : inputPages[size_t(index)];
    }

    // The returned reference stays valid while more forms are added, because std::map does not
    // move its elements.
    const PlacedForm &FormFor(int index)
    {
        auto it = forms.find(index);
        if (it != forms.end())
            return it->second;
        QPDFPageObjectHelper page = SourcePage(index);
        // True asks qpdf to fold the page's rotation and user unit into the form's /Matrix, so the
        // sheet code needn't look at /Rotate.
        QPDFObjectHandle local = page.getFormXObjectForPage(true);
        // A page drawn by one content stream lends that stream to its form as it is, still
        // compressed: the form qpdf makes would be decompressed and compressed again. Only the
        // first page that draws a stream may do so, since the form's box and matrix are its own.
        QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
        if (contents.isArray() && contents.getArrayNItems() == 1)
            contents = contents.getArrayItem(0);
        // insert().second is true only for the first page using this stream; a later page sharing
        // it keeps the separate form made above.
        if (contents.isStream() && contents.isIndirect()
            && lentContents.insert(contents.getObjGen()).second) {
            QPDFObjectHandle dict = contents.getDict();
            QPDFObjectHandle formDict = local.getDict();
            // The form's box, matrix and resources move onto the page's own stream. The three
            // skipped keys describe how that stream's bytes are stored, and replacing them would
            // make its data undecodable.
            for (const std::string &key : formDict.getKeys()) {
                if (key != "/Length" && key != "/Filter" && key != "/DecodeParms")
                    dict.replaceKey(key, formDict.getKey(key));
            }
            local = contents;
        }
        PlacedForm placed;
        // The form lives in another QPDF, so it must be copied before a page of the output can
        // refer to it.
        placed.form = output.copyForeignObject(local);
        placed.matrix = ToTransform(local.getDict().getKey("/Matrix"));
        QPDFObjectHandle bbox = local.getDict().getKey("/BBox");
        placed.shown = placed.matrix.mapRect(
            bbox.isRectangle() ? ToRect(bbox.getArrayAsRectangle()) : QRectF(0, 0, 612, 792));
        return forms.emplace(index, placed).first->second;
    }

    // Draws the queued pages on one new output page and empties the queue. With nothing queued it
    // does nothing, so Write and FinishSheet can call it freely.
    void EmitSheet()
    {
        if (pending.empty())
            return;
        QSizeF sheet = layout.paper;
        if (sheet.isEmpty())
            sheet = FormFor(pending.front()).shown.size();
        // Auto keeps the sheet as it is. Otherwise a 595 by 842 sheet asked to be landscape
        // becomes 842 by 595. This has to precede Grid, which picks columns and rows from the
        // sheet's shape.
        if (layout.orientation != GR_PrintSetting::Orientation::Auto
            && (sheet.width() > sheet.height())
                != (layout.orientation == GR_PrintSetting::Orientation::Landscape))
            sheet.transpose();
        int columns = 1, rows = 1;
        Grid(layout.numberUp, sheet, &columns, &rows);
        // Cells follow numberUp and not the number of queued pages, so a partly filled last sheet
        // keeps the same cell size.
        const QSizeF cell(sheet.width() / columns, sheet.height() / rows);

        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        std::string content;
        std::vector<std::pair<int, QTransform>> annotated;
        for (size_t k = 0; k < pending.size(); ++k) {
            const PlacedForm &placed = FormFor(pending[k]);
            int column = 0, row = 0;
            Cell(int(k), columns, rows, layout.order, &column, &row);
            // Rows count from the top but PDF's y axis points up, hence the subtraction. On a 600
            // by 800 sheet of 2 by 2 cells, column 1, row 0 has its centre at (450, 600).
            const QPointF centre(
                (column + 0.5) * cell.width(), sheet.height() - (row + 0.5) * cell.height());
            const QSizeF shown = placed.shown.size();
            // A page is turned only when it and its cell are clearly of opposite shapes; a square
            // page or cell causes no turn.
            const bool turn = shown.width() != shown.height() && cell.width() != cell.height()
                && (shown.width() > shown.height()) != (cell.width() > cell.height());
            const QSizeF fitted = turn ? shown.transposed() : shown;
            double scale = 1.0;
            // A page of no width or height keeps scale 1, which avoids dividing by zero.
            if (fitted.width() > 0 && fitted.height() > 0) {
                const double fit
                    = std::min(cell.width() / fitted.width(), cell.height() / fitted.height());
                // Fit may enlarge and Shrink may not: a 300 by 400 page in a 600 by 800 cell has a
                // fit of 2, so Fit draws it at 2 and Shrink at 1. Other settings keep the page's
                // own size.
                if (layout.scaling == GR_PrintSetting::Scaling::Fit)
                    scale = fit;
                else if (layout.scaling == GR_PrintSetting::Scaling::Shrink)
                    scale = std::min(fit, 1.0);
            }
            // Row vectors as in PDF: the centre to the origin, a quarter clockwise, scale, into
            // the cell.
            QTransform place
                = QTransform::fromTranslate(-placed.shown.center().x(), -placed.shown.center().y());
            // Maps (x, y) to (y, -x), so the page's right edge ends at the bottom. It works about
            // the origin, which is why the centre was moved there first.
            if (turn)
                place *= QTransform(0, -1, 1, 0, 0, 0);
            place *= QTransform::fromScale(scale, scale);
            place *= QTransform::fromTranslate(centre.x(), centre.y());
            const std::string name = "/P" + std::to_string(k);
            xobjects.replaceKey(name, placed.form);
            // The q and Q pair confines each cm to its own page; without it the transforms would
            // pile up. The form's /Matrix is left out here because Do applies it.
            content += "q "
                + QPDFMatrix(
                    place.m11(), place.m12(), place.m21(), place.m22(), place.dx(), place.dy())
                      .unparse()
                + " cm " + name + " Do Q\n";
            // Annotations aren't drawn through the form, so they need the form's matrix and the
            // placement combined, in that order.
            annotated.emplace_back(pending[k], placed.matrix * place);
        }
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox",
            QPDFObjectHandle::newArray(
                QPDFObjectHandle::Rectangle(0, 0, sheet.width(), sheet.height())));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&output, content));
        QPDFPageObjectHelper added(output.makeIndirectObject(page));
        QPDFPageDocumentHelper(output).addPage(added, false);
        for (const auto &source : annotated) {
            // A painted page from another PDF has no annotations of the document.
            QPDFPageObjectHelper from = SourcePage(source.first);
            if (substitutes.count(source.first)
                || !from.getObjectHandle().getKey("/Annots").isArray())
                continue;
            // Both helpers are built when the first annotation needs them and then kept, so the
            // form fields are not analysed again for every sheet.
            if (!inputForms)
                inputForms.reset(new QPDFAcroFormDocumentHelper(input));
            if (!outputForms)
                outputForms.reset(new QPDFAcroFormDocumentHelper(output));
            const QTransform &m = source.second;
            // Annotations are not part of the form's content. They are copied with their positions
            // transformed, and the form helpers let their fields follow into the output.
            added.copyAnnotations(from,
                QPDFMatrix(m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()), outputForms.get(),
                inputForms.get());
        }
        pending.clear();
    }
};

PdfPageSelector::PdfPageSelector()
    : d(new PdfPageSelectorPrivate)
{ }

PdfPageSelector::~PdfPageSelector() = default;

// An empty password is passed as null. `open` is set last, so after a failure the methods that
// check it refuse to work.
bool PdfPageSelector::Open(const QString &path, const QByteArray &password)
{
    try {
        d->input.setSuppressWarnings(true);
        d->output.setSuppressWarnings(true);
        d->input.processInputSource(
            OpenQpdfFileInput(path), password.isEmpty() ? nullptr : password.constData());
        // Gives the output a valid document with no pages, which addPage needs.
        d->output.emptyPDF();
        d->inputPages = QPDFPageDocumentHelper(d->input).getAllPages();
        d->open = true;
        return true;
    } catch (const std::exception &e) {
        return d->Fail(QStringLiteral("Cannot read the PDF: ") + QString::fromLocal8Bit(e.what()));
    }
}

int PdfPageSelector::PageCount() const
{
    return int(d->inputPages.size());
}

// Switches AddPage from copying pages to queuing them. Pages added earlier stay as they were.
void PdfPageSelector::PlaceOnSheets(const SheetLayout &layout)
{
    d->place = true;
    d->layout = layout;
    if (d->layout.numberUp < 1)
        d->layout.numberUp = 1;
}

// Changes the open document in place, so it must run before the pages are copied or placed. True
// means that the list was worked through, not that every page became grey: the failures are in
// `unconverted`, with the reason at the same position in `reasons`. A bad index stops the work,
// but pages before it are already converted.
bool PdfPageSelector::ConvertToGray(
    const QVector<int> &indices, QVector<int> *unconverted, QStringList *reasons)
{
    if (!d->open)
        return d->Fail(QStringLiteral("No PDF is open"));
    PdfGrayConverter converter(&d->input);
    std::set<int> done;
    for (int index : indices) {
        if (index < 0 || index >= PageCount())
            return d->Fail(QStringLiteral("Page %1 is not in the document").arg(index + 1));
        // A page asked for twice is converted and reported once.
        if (!done.insert(index).second)
            continue;
        QString why;
        if (!converter.ConvertPage(d->inputPages[size_t(index)], &why)) {
            unconverted->append(index);
            reasons->append(why);
        }
    }
    return true;
}

bool PdfPageSelector::SubstitutePages(const QString &path, const QVector<int> &indices, bool gray)
{
    try {
        // Kept as a member since its pages are copied only later, by AddPage or FormFor.
        d->substitute.reset(new QPDF);
        d->substitute->setSuppressWarnings(true);
        d->substitute->processInputSource(OpenQpdfFileInput(path));
        const std::vector<QPDFPageObjectHelper> pages
            = QPDFPageDocumentHelper(*d->substitute).getAllPages();
        // Page k of the file stands in for indices[k], so the counts must match before the loop
        // indexes both.
        if (pages.size() != size_t(indices.size()))
            return d->Fail(QStringLiteral("The painted pages do not match the pages asked"));
        PdfGrayConverter converter(d->substitute.get());
        for (int k = 0; k < indices.size(); ++k) {
            QString ignored;
            if (gray)
                converter.ConvertPage(pages[size_t(k)], &ignored);
            // The result of the conversion is ignored: a page that cannot be converted is still
            // used as it stands.
            d->substitutes.emplace(indices[k], pages[size_t(k)]);
        }
        return true;
    } catch (const std::exception &e) {
        return d->Fail(
            QStringLiteral("Cannot read the painted pages: ") + QString::fromLocal8Bit(e.what()));
    }
}

// The same index may be added repeatedly, for copies. When placing on sheets, `orientation` is not
// used, since the layout holds the sheet's own.
bool PdfPageSelector::AddPage(int index, GR_PrintSetting::Orientation orientation)
{
    if (!d->open)
        return d->Fail(QStringLiteral("No PDF is open"));
    if (index < 0 || index >= PageCount())
        return d->Fail(QStringLiteral("Page %1 is not in the document").arg(index + 1));
    try {
        if (d->place) {
            d->pending.push_back(index);
            // The sheet is drawn as soon as it is full; a partial one waits for FinishSheet or
            // Write.
            if (int(d->pending.size()) >= d->layout.numberUp)
                d->EmitSheet();
            ++d->added;
            return true;
        }
        // qpdf adds a page that is already in the tree again as a shallow copy.
        QPDFPageDocumentHelper(d->output).addPage(d->SourcePage(index), false);
        if (orientation != GR_PrintSetting::Orientation::Auto) {
            // QPDF keeps its page list current as pages are added; the helper would copy it.
            QPDFPageObjectHelper added(d->output.getAllPages().back());
            const bool wantLandscape = orientation == GR_PrintSetting::Orientation::Landscape;
            // The turn is added to the rotation the page already has. A 612 by 792 page wanted as
            // landscape gets 90 degrees more and then shows as 792 by 612. Only the output's copy
            // changes.
            if (IsLandscape(added) != wantLandscape)
                added.rotatePage(90, true);
        }
        ++d->added;
        return true;
    } catch (const std::exception &e) {
        return d->Fail(QStringLiteral("Cannot copy page %1: %2")
                           .arg(index + 1)
                           .arg(QString::fromLocal8Bit(e.what())));
    }
}

bool PdfPageSelector::Write(QIODevice *out)
{
    if (!d->open || d->added == 0)
        return d->Fail(QStringLiteral("No page to write"));
    try {
        // Draws the pages still queued, which would otherwise be missing from the file.
        d->EmitSheet();
        DevicePipeline pipeline(out);
        QPDFWriter writer(d->output);
        writer.setOutputPipeline(&pipeline);
        writer.setPreserveEncryption(false);
        // Stream data is fetched from the source documents during this call, so they must still be
        // alive here.
        writer.write();
        // A failed device does not throw, so write() can return normally with data lost; this
        // check turns that into an error.
        if (!pipeline.ok())
            return d->Fail(QStringLiteral("Cannot write the PDF: ") + out->errorString());
        return true;
    } catch (const std::exception &e) {
        return d->Fail(QStringLiteral("Cannot write the PDF: ") + QString::fromLocal8Bit(e.what()));
    }
}

// Ends a partly filled sheet so that the next page starts a new one: with four to a sheet, six
// pages and then this call give sheets of four and two.
bool PdfPageSelector::FinishSheet()
{
    try {
        d->EmitSheet();
        return true;
    } catch (const std::exception &e) {
        return d->Fail(QStringLiteral("Cannot place pages: ") + QString::fromLocal8Bit(e.what()));
    }
}

// Holds the latest failure; a later success does not clear it, so it means something only after a
// call returned false.
QString PdfPageSelector::ErrorString() const
{
    return d->error;
}

// A file that opens without a password can still be encrypted, hence the explicit question.
// Whatever cannot be read, a missing or damaged file included, also counts as encrypted.
bool PdfPageSelector::IsEncrypted(const QString &path)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // Only the trailer and cross-reference table are read; a locked file throws here.
        pdf.processInputSource(OpenQpdfFileInput(path));
        return pdf.isEncrypted();
    } catch (const std::exception &) {
        return true;
    }
}

} // namespace viewshell

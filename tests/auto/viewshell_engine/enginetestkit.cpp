/*
 * Drives one print engine job, builds special PDF inputs with qpdf, and reads printed output and
 * job records back through poppler, pdftoppm, Ghostscript and CUPS. The helpers that change a PDF
 * load a source, edit its page dictionaries in memory and write a separate target; the two paths
 * must differ, because qpdf still reads objects from the source while it writes. Failures come
 * back as values (false, -1, a null image, an empty container) and qpdf's exceptions are caught
 * inside each helper. The helpers keep no state between calls, but OpenedDocument works on the
 * process-wide application object, so its documents must outlive the jobs that use them.
 */
#include "enginetestkit.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtPrintSupport/QPrinter>

#include <cups/cups.h>
#include <poppler-qt5.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

#include <memory>

OpenedDocument::OpenedDocument(const QString &path, const QByteArray &password)
    : m_Keys(password)
{
    // Tests that install a context call Create with it first and then come through here with null,
    // so they rely on this call leaving the installed context in place.
    G_Application *application = G_Application::Create(nullptr);
    G_OpenOptions *options = application->DocumentService()->OpenOptions(0);
    // The options object comes from the document service while the provider is a member of this
    // object. It is therefore set just for the one open call and taken back below, so that no
    // pointer to m_Keys stays behind. An empty password sets no provider at all.
    options->SetSecretKeyProvider(password.isEmpty() ? nullptr : &m_Keys);
    m_Document = application->OpenDocument(path, options);
    options->SetSecretKeyProvider(nullptr);
}

// RunJob passes the raw document pointer to the engine, so this object has to live until the job
// has returned. After a failed open there is nothing to close.
OpenedDocument::~OpenedDocument()
{
    if (m_Document)
        G_Application::Instance()->CloseDocument(m_Document);
}

// Each call has its own engine, so no setting or error of one job reaches the next. Everything is
// set before PerformPrintTask, which does the whole job before it returns.
JobResult RunJob(IG_Document *document, const GR_PrintSetting &setting, const QString &outputFile,
    QPrinter *printer, IG_TaskMonitor *monitor)
{
    GR_PrintEngine engine;
    engine.SetGDocument(document);
    engine.SetPrintSetting(setting);
    // As the print request does for a queue chosen by name.
    if (printer && printer->outputFormat() == QPrinter::NativeFormat)
        engine.SetPrinterProperty();
    // Some tests pass null here, so a job has to work without a monitor too.
    engine.SetPrintProgressDlg(monitor);
    engine.SetOutputFileName(outputFile);
    engine.SetPrinterDC(printer);
    JobResult result;
    result.ok = engine.PerformPrintTask();
    // The text is copied into the result before the engine goes out of scope. It is taken after a
    // success as well, which lets a test check that a good job leaves no error text.
    result.error = engine.ErrorString();
    return result;
}

// The result has three forms: pageCount -1 for a file that does not load, locked with pageCount
// still -1 for one that wants a password, or a full reading. In a full reading each per-page list
// has exactly pageCount entries, so one index serves them all.
PrintedPdf PrintedPdf::Read(const QString &path)
{
    PrintedPdf result;
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    if (!document)
        return result;
    result.locked = document->isLocked();
    // The pages of a locked document cannot be read without its password, so the per-page lists
    // stay empty.
    if (result.locked)
        return result;
    result.pageCount = document->numPages();
    for (int i = 0; i < result.pageCount; ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        // A null rectangle asks poppler for the text of the whole page. simplified() turns line
        // breaks and runs of spaces into single spaces, so comparisons do not depend on how the
        // text was laid out. A page that does not load adds empty entries here and below, to keep
        // the lists in step.
        result.pageTexts.append(page ? page->text(QRectF()).simplified() : QString());
        result.pageSizes.append(page ? page->pageSizeF() : QSizeF());
        QStringList links;
        if (page) {
            // poppler's Qt 5 interface hands the link objects to the caller, so each is deleted
            // here, also those that are not web links. The url is read before the delete.
            for (Poppler::Link *link : page->links()) {
                if (link->linkType() == Poppler::Link::Browse)
                    links.append(static_cast<Poppler::LinkBrowse *>(link)->url());
                delete link;
            }
        }
        result.pageLinks.append(links);
        QVector<QPair<QString, QRectF>> words;
        QVector<QRectF> linkAreas;
        if (page) {
            const QSizeF size = page->pageSizeF();
            for (Poppler::TextBox *box : page->textList()) {
                // The boxes belong to the caller as well; text and rectangle are copied out first.
                words.append(qMakePair(box->text(), box->boundingBox()));
                delete box;
            }
            // Link areas come normalised to the page, top-left origin.
            for (Poppler::Link *link : page->links()) {
                // normalized() makes width and height non-negative. The fractions are then scaled
                // to points: on a 600 x 800 page, an area at (0.1, 0.2) sized 0.3 x 0.05 becomes
                // (60, 160) sized 180 x 40, directly comparable with the word boxes.
                const QRectF area = link->linkArea().normalized();
                linkAreas.append(QRectF(area.x() * size.width(), area.y() * size.height(),
                    area.width() * size.width(), area.height() * size.height()));
                delete link;
            }
        }
        result.pageWords.append(words);
        result.pageLinkAreas.append(linkAreas);
    }
    return result;
}

// The link area is 200 x 50 points near the lower left corner. The uri is put unchanged into a PDF
// literal string, so its parentheses must balance and it must hold no backslash.
bool AddWebLink(const QString &source, const QString &target, int index, const QByteArray &uri)
{
    return AddAnnotations(source, target, index,
        { "<< /Type /Annot /Subtype /Link /Rect [ 50 50 250 100 ] /Border [ 0 0 0 ] "
          "/A << /S /URI /URI ("
            + uri + ") >> >>" });
}

// The angle replaces a page's own or inherited rotation and is not added to it: 90 on a page
// already turned by 90 stays 90. PDF allows multiples of 90 here, and the value is not checked.
bool RotatePages(const QString &source, const QString &target, int degrees)
{
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(source).constData());
        // The list is a temporary, but its handles refer to the objects inside pdf, so the change
        // reaches the written file.
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages())
            page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(degrees));
        const QByteArray targetName = QFile::encodeName(target);
        QPDFWriter writer(pdf, targetName.constData());
        writer.write();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The form's box and the annotation's rectangle are both 100 x 100, so the appearance is moved but
// not scaled: a mark at (10, 10) in the form lands at (310, 110) on the page.
bool AddStamp(const QString &source, const QString &target, int index, const QByteArray &appearance)
{
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(source).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        // The negative test comes first, because a negative int turned into size_t would become a
        // huge number. Returning here leaves the target unwritten.
        if (index < 0 || size_t(index) >= pages.size())
            return false;
        QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, appearance.toStdString());
        form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[ 0 0 100 100 ]"));
        // /F 4 is PDF's print flag, without which a stamp may show on screen and be left out on
        // paper.
        QPDFObjectHandle stamp = QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Stamp /Rect [ 300 100 400 200 ] /F 4 >>");
        QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", form);
        stamp.replaceKey("/AP", ap);
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        annots.appendItem(pdf.makeIndirectObject(stamp));
        // This replaces the page's whole annotation list, so earlier annotations are not carried
        // to the target.
        pages[size_t(index)].getObjectHandle().replaceKey("/Annots", annots);
        const QByteArray targetName = QFile::encodeName(target);
        QPDFWriter writer(pdf, targetName.constData());
        writer.write();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Builds the resources once and gives them to all pages, so any content may name any of them. An
// empty contents list makes a document without pages. error is written only on failure, and then
// must not be null.
bool WriteColourPdf(const QString &path, const QList<QByteArray> &contents, QString *error)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        auto object = [&pdf](const char *text) {
            return pdf.makeIndirectObject(QPDFObjectHandle::parse(text));
        };
        // newStream starts with a dictionary of its own, so the parsed keys are copied over one by
        // one. /Length is left to qpdf.
        auto stream = [&pdf](const char *dict, const std::string &data) {
            QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf, data);
            QPDFObjectHandle d = QPDFObjectHandle::parse(dict);
            for (const std::string &key : d.getKeys())
                s.getDict().replaceKey(key, d.getKey(key));
            return s;
        };
        QPDFObjectHandle font = object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                       "/Encoding /WinAnsiEncoding >>");
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        // Glyphs that set their own colour (d0): A red, B through the font's own colour space.
        QPDFObjectHandle glyphs = QPDFObjectHandle::newDictionary();
        // The font matrix scales by 0.001, so at font size 20 the square is 16 points wide and
        // starts 1 point right of the glyph's origin.
        glyphs.replaceKey("/A", stream("<< >>", "1000 0 d0 1 0 0 rg 50 0 800 800 re f"));
        glyphs.replaceKey(
            "/B", stream("<< >>", "1000 0 d0 /CsG cs 0 0.8 0.2 sc 50 0 800 800 re f"));
        // Codes 65 to 66 need exactly two widths, and /Differences ties those codes to the glyph
        // names used as keys in /CharProcs.
        QPDFObjectHandle type3 = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type3 /FontBBox [ 0 0 1000 1000 ] "
            "/FontMatrix [ 0.001 0 0 0.001 0 0 ] /FirstChar 65 /LastChar 66 /Widths [ 1000 1000 ] "
            "/Encoding << /Type /Encoding /Differences [ 65 /A /B ] >> "
            "/Resources << /ColorSpace << /CsG /DeviceRGB >> >> >>");
        type3.replaceKey("/CharProcs", glyphs);
        fonts.replaceKey("/F3", pdf.makeIndirectObject(type3));
        QPDFObjectHandle indexed
            = QPDFObjectHandle::parse("[ /Indexed /DeviceRGB 1 <FF00000000FF> ]");
        // The profile is never used for colour: every reader here falls back to the alternate.
        QPDFObjectHandle icc = stream("<< /N 3 /Alternate /DeviceRGB >>", std::string(128, '\0'));
        QPDFObjectHandle iccSpace = QPDFObjectHandle::newArray();
        iccSpace.appendItem(QPDFObjectHandle::newName("/ICCBased"));
        iccSpace.appendItem(icc);
        // /CsSep maps its tint linearly to CMYK: tint 0 gives no ink, 0.5 half magenta and 1 full
        // magenta.
        QPDFObjectHandle spaces = QPDFObjectHandle::parse(
            "<< /CsCal [ /CalRGB << /WhitePoint [ 0.9505 1 1.089 ] >> ] "
            "/CsSep [ /Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [ 0 1 ] "
            "/C0 [ 0 0 0 0 ] /C1 [ 0 1 0 0 ] /N 1 >> ] >>");
        spaces.replaceKey("/CsIdx", indexed);
        spaces.replaceKey("/CsIcc", iccSpace);
        // The colour runs along x from red at 0 to blue at 400, so x = 200 gets (0.5, 0, 0.5).
        // Without /Extend nothing is painted outside that span.
        QPDFObjectHandle shadings = QPDFObjectHandle::parse(
            "<< /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [ 0 0 400 0 ] "
            "/Function << /FunctionType 2 /Domain [ 0 1 ] /C0 [ 1 0 0 ] /C1 [ 0 0 1 ] /N 1 >> "
            ">> >>");
        // The length, 2 x 2 pixels x 3 bytes = 12, is given because the data holds zero bytes, at
        // which a plain C string would end.
        const std::string rgbPixels("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12);
        QPDFObjectHandle image = stream("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                        "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
            rgbPixels);
        QPDFObjectHandle indexedImage = stream("<< /Type /XObject /Subtype /Image /Width 2 "
                                               "/Height 2 /BitsPerComponent 8 >>",
            std::string("\x00\x01\x01\x00", 4));
        // Set as an object, since the palette array already exists and /CsIdx uses the same one.
        indexedImage.getDict().replaceKey("/ColorSpace", indexed);
        QPDFObjectHandle formResources = QPDFObjectHandle::newDictionary();
        formResources.replaceKey("/Font", fonts);
        QPDFObjectHandle form = stream("<< /Type /XObject /Subtype /Form /BBox [ 0 0 100 100 ] >>",
            "0 0.6 0 rg 0 0 100 100 re f BT /F1 10 Tf 1 0 0 rg 5 45 Td (Form words) Tj ET");
        // The form names /F1 in its content, so it gets its own resources and does not depend on
        // those of the page that draws it.
        form.getDict().replaceKey("/Resources", formResources);
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im1", image);
        xobjects.replaceKey("/Im2", indexedImage);
        xobjects.replaceKey("/Fm1", form);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        resources.replaceKey("/ColorSpace", spaces);
        resources.replaceKey("/Shading", shadings);
        resources.replaceKey("/XObject", xobjects);
        // As an indirect object the dictionary is written once and the pages refer to it.
        resources = pdf.makeIndirectObject(resources);
        QPDFPageDocumentHelper pages(pdf);
        for (const QByteArray &content : contents) {
            QPDFObjectHandle page
                = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [ 0 0 595.276 841.89 ] >>");
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content.toStdString()));
            // false appends the page after those already there, which keeps page k paired with
            // contents[k].
            pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
        const QByteArray name = QFile::encodeName(path);
        QPDFWriter writer(pdf, name.constData());
        writer.write();
        return true;
    } catch (const std::exception &e) {
        *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

// Each text is parsed into an indirect object and the new list replaces the page's old one. A text
// that is no valid PDF object makes qpdf throw, and the result is false with no target written.
bool AddAnnotations(
    const QString &source, const QString &target, int index, const QList<QByteArray> &annotations)
{
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(source).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (index < 0 || size_t(index) >= pages.size())
            return false;
        QPDFObjectHandle page = pages[size_t(index)].getObjectHandle();
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        QPDFObjectHandle fields = QPDFObjectHandle::newArray();
        for (const QByteArray &text : annotations) {
            QPDFObjectHandle annotation
                = pdf.makeIndirectObject(QPDFObjectHandle::parse(text.toStdString()));
            annots.appendItem(annotation);
            // The name test guards getName, as an annotation may lack /Subtype or hold something
            // else there.
            QPDFObjectHandle subtype = annotation.getKey("/Subtype");
            if (subtype.isName() && subtype.getName() == "/Widget") {
                annotation.replaceKey("/P", page);
                fields.appendItem(annotation);
            }
        }
        page.replaceKey("/Annots", annots);
        // Without a widget the document's form stays as it was; with one, a new form holding just
        // these fields takes its place.
        if (fields.getArrayNItems() > 0) {
            // Viewers make the fields' appearances from their colours and default appearance.
            QPDFObjectHandle form = QPDFObjectHandle::parse(
                "<< /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << "
                "/Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                ">> >> >> >>");
            form.replaceKey("/Fields", fields);
            pdf.getRoot().replaceKey("/AcroForm", form);
        }
        const QByteArray targetName = QFile::encodeName(target);
        QPDFWriter writer(pdf, targetName.constData());
        writer.write();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// key includes its leading slash, as in "/CropBox". An existing value is replaced, and a value
// that does not parse gives false.
bool SetPageKey(const QString &source, const QString &target, int index, const char *key,
    const QByteArray &value)
{
    try {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(source).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (index < 0 || size_t(index) >= pages.size())
            return false;
        pages[size_t(index)].getObjectHandle().replaceKey(
            key, QPDFObjectHandle::parse(value.toStdString()));
        const QByteArray targetName = QFile::encodeName(target);
        QPDFWriter writer(pdf, targetName.constData());
        writer.write();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QImage RenderPage(const QString &path, int page, QString *error)
{
    // The folder and the picture in it go when this returns; by then the image is in memory.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return QImage();
    }
    const QString prefix = dir.filePath(QStringLiteral("page"));
    QProcess pdftoppm;
    // pdftoppm counts pages from 1, so page 0 becomes -f 1 -l 1. With -singlefile it adds no page
    // number to the name, which makes the result exactly prefix plus ".ppm".
    pdftoppm.start(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
            QString::number(page + 1), QStringLiteral("-l"), QString::number(page + 1),
            QStringLiteral("-singlefile"), path, prefix });
    // waitForFinished is also false when the program could not be started or ran past two minutes.
    if (!pdftoppm.waitForFinished(120000) || pdftoppm.exitStatus() != QProcess::NormalExit
        || pdftoppm.exitCode() != 0) {
        *error = QStringLiteral("pdftoppm failed: ")
            + QString::fromLocal8Bit(pdftoppm.readAllStandardError());
        return QImage();
    }
    QImage image(prefix + QStringLiteral(".ppm"));
    if (image.isNull())
        *error = QStringLiteral("pdftoppm wrote no picture");
    // One pixel format for all callers; a null image stays null through the conversion.
    return image.convertToFormat(QImage::Format_RGB32);
}

QVector<QVector<double>> InkCoverage(const QString &path, QString *error)
{
    QVector<QVector<double>> pages;
    QProcess gs;
    // The device writes its figures to standard output, and -q keeps Ghostscript's banner out of
    // them.
    gs.start(QStringLiteral("gs"),
        { QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
            QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=inkcov"),
            QStringLiteral("-sOutputFile=-"), path });
    if (!gs.waitForFinished(120000) || gs.exitStatus() != QProcess::NormalExit
        || gs.exitCode() != 0) {
        *error = QStringLiteral("gs failed: ") + QString::fromLocal8Bit(gs.readAllStandardError());
        return {};
    }
    // One line per page: "0.01234  0.00000  0.00000  0.05000 CMYK OK".
    const QList<QByteArray> lines = gs.readAllStandardOutput().split('\n');
    // simplified() is needed because the figures are two spaces apart, and split would return
    // empty fields between them. The sample line gives "CMYK" at index 4 and the values {0.01234,
    // 0, 0, 0.05}. Lines of another shape, such as the empty last one, are skipped.
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || fields.at(4) != "CMYK")
            continue;
        QVector<double> cmyk;
        for (int i = 0; i < 4; ++i)
            cmyk.append(fields.at(i).toDouble());
        pages.append(cmyk);
    }
    if (pages.isEmpty())
        *error = QStringLiteral("gs printed no coverage");
    return pages;
}

// qpdf walks the image entries of each page's resources, and true makes it enter forms. An image
// shared by two pages counts twice.
int ImageCount(const QString &path)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        int count = 0;
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            page.forEachImage(true,
                [&count](QPDFObjectHandle &, QPDFObjectHandle &, const std::string &) { ++count; });
        }
        return count;
    } catch (const std::exception &) {
        return -1;
    }
}

QMap<QString, QString> JobAttributes(int jobId)
{
    QMap<QString, QString> values;
    // The request names no wanted attributes, for which IPP answers with all of them.
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(
        request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest frees the request itself, so only the response is deleted here. No answer
    // gives an empty map.
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response)
        return values;
    char text[1024];
    for (ipp_attribute_t *attribute = ippFirstAttribute(response); attribute;
         attribute = ippNextAttribute(response)) {
        // Attributes without a name merely separate groups in the response.
        if (!ippGetName(attribute))
            continue;
        // A value longer than the buffer is cut to fit.
        ippAttributeString(attribute, text, sizeof text);
        values.insert(QString::fromUtf8(ippGetName(attribute)), QString::fromUtf8(text));
    }
    ippDelete(response);
    return values;
}

QVector<int> JobIds(const QString &queue)
{
    QVector<int> ids;
    cups_job_t *jobs = nullptr;
    // The 0 asks for jobs of all users. A failed query returns -1, which skips the loop and so
    // looks like a queue without jobs.
    const int count
        = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i)
        ids.append(jobs[i].id);
    cupsFreeJobs(count, jobs);
    return ids;
}

QStringList FilesIn(const QString &folder)
{
    // Hidden files count too, since temporary files may have names that start with a dot.
    // Subfolders are not listed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

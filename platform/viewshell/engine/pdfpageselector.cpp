#include "pdfpageselector.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <exception>
#include <vector>

namespace viewshell {

namespace {

// Hands qpdf's output to a QIODevice, so that the caller decides how a file is committed.
class DevicePipeline : public Pipeline
{
public:
    explicit DevicePipeline(QIODevice *device)
        : Pipeline("QIODevice", nullptr)
        , m_Device(device)
    { }
    void write(unsigned char const *data, size_t length) override
    {
        while (m_Ok && length > 0) {
            const qint64 written
                = m_Device->write(reinterpret_cast<const char *>(data), qint64(length));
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

bool IsLandscape(QPDFPageObjectHelper &page)
{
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
    const bool quarter = ((rotate % 180) + 180) % 180 == 90;
    return quarter ? height > width : width > height;
}

} // namespace

class PdfPageSelectorPrivate
{
public:
    QPDF input;
    QPDF output;
    std::vector<QPDFPageObjectHelper> inputPages;
    int added = 0;
    bool open = false;
    QString error;

    bool Fail(const QString &text)
    {
        error = text;
        return false;
    }
};

PdfPageSelector::PdfPageSelector()
    : d(new PdfPageSelectorPrivate)
{ }

PdfPageSelector::~PdfPageSelector() = default;

bool PdfPageSelector::Open(const QString &path, const QByteArray &password)
{
    try {
        d->input.setSuppressWarnings(true);
        d->output.setSuppressWarnings(true);
        const QByteArray name = QFile::encodeName(path);
        d->input.processFile(name.constData(), password.isEmpty() ? nullptr : password.constData());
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

bool PdfPageSelector::AddPage(int index, GR_PrintSetting::Orientation orientation)
{
    if (!d->open)
        return d->Fail(QStringLiteral("No PDF is open"));
    if (index < 0 || index >= PageCount())
        return d->Fail(QStringLiteral("Page %1 is not in the document").arg(index + 1));
    try {
        // qpdf adds a page that is already in the tree again as a shallow copy.
        QPDFPageDocumentHelper(d->output).addPage(d->inputPages[size_t(index)], false);
        if (orientation != GR_PrintSetting::Orientation::Auto) {
            // QPDF keeps its page list current as pages are added; the helper would copy it.
            QPDFPageObjectHelper added(d->output.getAllPages().back());
            const bool wantLandscape = orientation == GR_PrintSetting::Orientation::Landscape;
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
        DevicePipeline pipeline(out);
        QPDFWriter writer(d->output);
        writer.setOutputPipeline(&pipeline);
        writer.setPreserveEncryption(false);
        writer.write();
        if (!pipeline.ok())
            return d->Fail(QStringLiteral("Cannot write the PDF: ") + out->errorString());
        return true;
    } catch (const std::exception &e) {
        return d->Fail(QStringLiteral("Cannot write the PDF: ") + QString::fromLocal8Bit(e.what()));
    }
}

QString PdfPageSelector::ErrorString() const
{
    return d->error;
}

} // namespace viewshell

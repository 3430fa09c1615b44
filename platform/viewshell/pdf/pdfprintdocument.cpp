#include "pdfprintdocument.h"

#include "frameworklog.h"
#include "qpdffileinput.h"

#include <QtCore/QFileInfo>
#include <QtGui/QImage>

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <limits>

namespace viewshell {

namespace {

// Asks the provider for the document password with the framework's key request.
QByteArray AskKey(IG_SecretKeyProvider *keys)
{
    static const char request[]
        = "{\"SecretKeyType\":\"Password\",\"SecretKeyLayer\":\"Document\"}";
    NRSharedPtr<NRJson> json = NRJsonFactory::ParseJsonString(request, unsigned(-1), nullptr);
    if (!json)
        return QByteArray();
    const CCA_String key = keys->GetSecretKey(json);
    return QByteArray(key.c_str(), key.GetLength());
}

// Hands the key the file was opened with to the poppler module.
class StoredKey : public IG_SecretKeyProvider
{
public:
    explicit StoredKey(const QByteArray &key)
        : m_Key(key)
    { }

    CCA_String GetSecretKey(NRSharedPtr<NRJson>) override
    {
        return CCA_String(m_Key.constData(), m_Key.size());
    }

private:
    const QByteArray &m_Key;
};

enum class Reading { Opened, NeedsPassword, Damaged };

// The page count as a reader takes it: the page tree's /Count where it is a plausible number
// (fewer pages than the objects the trailer's /Size counts), else the pages found by walking
// the tree. Reading every page object only to count them would cost as much as the copy itself.
int PageCountOf(QPDF &pdf)
{
    QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle size = pdf.getTrailer().getKey("/Size");
    if (pages.isDictionary() && size.isInteger()) {
        QPDFObjectHandle count = pages.getKey("/Count");
        if (count.isInteger() && count.getIntValue() >= 0
            && count.getIntValue() < size.getIntValue()
            && count.getIntValue() <= std::numeric_limits<int>::max())
            return int(count.getIntValue());
    }
    const size_t walked = QPDFPageDocumentHelper(pdf).getAllPages().size();
    return int(qMin(walked, size_t(std::numeric_limits<int>::max())));
}

// Reads the cross-reference table and the trailer (a locked file throws here), then the page
// count; `*encrypted` tells whether the file is protected at all.
Reading ReadWithQpdf(const QString &path, const QByteArray &key, int *pages, bool *encrypted)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processInputSource(OpenQpdfFileInput(path), key.isEmpty() ? nullptr : key.constData());
        *encrypted = pdf.isEncrypted();
        *pages = PageCountOf(pdf);
        return Reading::Opened;
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_password)
            return Reading::NeedsPassword;
        FrameworkLog(LogLevel::Debug,
            QStringLiteral("qpdf cannot read the PDF: ") + QString::fromLocal8Bit(e.what()));
        return Reading::Damaged;
    } catch (const std::exception &e) {
        FrameworkLog(LogLevel::Debug,
            QStringLiteral("qpdf cannot read the PDF: ") + QString::fromLocal8Bit(e.what()));
        return Reading::Damaged;
    }
}

} // namespace

std::unique_ptr<G_Document> PdfPrintDocument::Open(
    const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error)
{
    int pages = 0;
    bool encrypted = false;
    QByteArray key;
    Reading reading = ReadWithQpdf(path, key, &pages, &encrypted);
    if (reading == Reading::NeedsPassword) {
        if (!keys) {
            *error = G_OpenError::PasswordNeeded;
            return nullptr;
        }
        key = AskKey(keys);
        if (key.isEmpty()) {
            *error = G_OpenError::PasswordNeeded;
            return nullptr;
        }
        reading = ReadWithQpdf(path, key, &pages, &encrypted);
        if (reading == Reading::NeedsPassword) {
            key.fill('\0');
            *error = G_OpenError::WrongPassword;
            return nullptr;
        }
    }
    if (reading != Reading::Opened) {
        key.fill('\0');
        *error = G_OpenError::Damaged;
        return nullptr;
    }
    std::unique_ptr<G_Document> document(
        new PdfPrintDocument(QFileInfo(path).absoluteFilePath(), key, pages, encrypted));
    key.fill('\0');
    return document;
}

PdfPrintDocument::PdfPrintDocument(
    const QString &path, const QByteArray &key, int pageCount, bool encrypted)
    : m_Path(path)
    , m_Key(key)
    , m_PageCount(pageCount)
    , m_Encrypted(encrypted)
{
    // A deep copy, so that the caller's buffer can be wiped.
    m_Key.detach();
}

PdfPrintDocument::~PdfPrintDocument()
{
    m_Drawn.reset();
    // The key is a secret: do not leave it in freed memory.
    m_Key.fill('\0');
}

G_Document *PdfPrintDocument::Drawn() const
{
    std::call_once(m_DrawnOnce, [this]() {
        StoredKey key(m_Key);
        G_OpenError why = G_OpenError::None;
        m_Drawn = OpenPdfDocument(m_Path, m_Key.isEmpty() ? nullptr : &key, &why);
        if (!m_Drawn)
            FrameworkLog(LogLevel::Warning,
                QStringLiteral("Cannot draw the pages of %1: poppler does not open it (%2)")
                    .arg(m_Path)
                    .arg(int(why)));
        else if (m_Drawn->PageCount() != m_PageCount)
            FrameworkLog(LogLevel::Warning,
                QStringLiteral("%1: poppler reads %2 page(s), qpdf %3")
                    .arg(m_Path)
                    .arg(m_Drawn->PageCount())
                    .arg(m_PageCount));
    });
    return m_Drawn.get();
}

int PdfPrintDocument::PageCount()
{
    return m_PageCount;
}

QImage PdfPrintDocument::RenderPage(int index, double dpi)
{
    if (index < 0 || index >= m_PageCount)
        return QImage();
    G_Document *drawn = Drawn();
    return drawn ? drawn->RenderPage(index, dpi) : QImage();
}

G_Document::Format PdfPrintDocument::DocumentFormat() const
{
    return Format::Pdf;
}

QString PdfPrintDocument::FilePath() const
{
    return m_Path;
}

QByteArray PdfPrintDocument::OpenKey() const
{
    return m_Key;
}

std::optional<bool> PdfPrintDocument::IsEncrypted() const
{
    return m_Encrypted;
}

QSizeF PdfPrintDocument::PageSizePoints(int index) const
{
    // Asked only to draw a page, so poppler's own answer keeps the drawing in its box.
    if (index < 0 || index >= m_PageCount)
        return QSizeF();
    G_Document *drawn = Drawn();
    return drawn ? drawn->PageSizePoints(index) : QSizeF();
}

bool PdfPrintDocument::PaintPage(int index, QPainter *painter, const QRectF &target)
{
    if (index < 0 || index >= m_PageCount)
        return false;
    G_Document *drawn = Drawn();
    return drawn && drawn->PaintPage(index, painter, target);
}

bool PdfPrintDocument::PaintNeedsGuiApplication() const
{
    return true;
}

QString PdfPrintDocument::FormatName() const
{
    return QStringLiteral("PDF");
}

QImage PdfPrintDocument::RenderRegion(int index, double scale, const QRect &region)
{
    if (index < 0 || index >= m_PageCount)
        return QImage();
    G_Document *drawn = Drawn();
    return drawn ? drawn->RenderRegion(index, scale, region) : QImage();
}

QVector<G_TextRun> PdfPrintDocument::PageText(int index)
{
    if (index < 0 || index >= m_PageCount)
        return QVector<G_TextRun>();
    G_Document *drawn = Drawn();
    return drawn ? drawn->PageText(index) : QVector<G_TextRun>();
}

QVector<G_OutlineEntry> PdfPrintDocument::Outline()
{
    G_Document *drawn = Drawn();
    return drawn ? drawn->Outline() : QVector<G_OutlineEntry>();
}

QVector<G_SignatureInfo> PdfPrintDocument::Signatures()
{
    G_Document *drawn = Drawn();
    return drawn ? drawn->Signatures() : QVector<G_SignatureInfo>();
}

QList<QPair<QString, QString>> PdfPrintDocument::Properties()
{
    G_Document *drawn = Drawn();
    return drawn ? drawn->Properties() : QList<QPair<QString, QString>>();
}

} // namespace viewshell

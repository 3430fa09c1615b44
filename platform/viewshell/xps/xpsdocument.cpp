#include "xpsdocument.h"

#include "pagegeometry.h"
#include "xpspdfwriter.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtGui/QPainter>

// gio names a struct member "signals"; Qt's keyword macros are off in this target.
#include <cairo.h>
#include <libgxps/gxps.h>

namespace viewshell {

namespace {

// XPS measures in 1/96 inch.
constexpr double XpsUnitsPerPoint = 96.0 / 72.0;

QSizeF PageSizeFromPage(GXPSDocument *document, unsigned index)
{
    GError *error = nullptr;
    GXPSPage *page = gxps_document_get_page(document, index, &error);
    if (!page) {
        g_clear_error(&error);
        return QSizeF();
    }
    double width = 0, height = 0;
    gxps_page_get_size(page, &width, &height);
    g_object_unref(page);
    return QSizeF(width / XpsUnitsPerPoint, height / XpsUnitsPerPoint);
}

} // namespace

std::unique_ptr<G_Document> XpsDocument::Open(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray name = QFile::encodeName(absolute);
    GFile *gfile = g_file_new_for_path(name.constData());
    GError *error = nullptr;
    GXPSFile *file = gxps_file_new(gfile, &error);
    g_object_unref(gfile);
    if (!file) {
        g_clear_error(&error);
        return nullptr;
    }
    QVector<GXPSDocument *> documents;
    QVector<XpsDocument::PageRef> pages;
    bool sound = gxps_file_get_n_documents(file) > 0;
    for (unsigned d = 0; sound && d < gxps_file_get_n_documents(file); ++d) {
        GXPSDocument *document = gxps_file_get_document(file, d, &error);
        if (!document) {
            g_clear_error(&error);
            sound = false;
            break;
        }
        documents.append(document);
        for (unsigned p = 0; p < gxps_document_get_n_pages(document); ++p) {
            // A PageContent without Width/Height reports success and leaves the size alone.
            double width = 0, height = 0;
            QSizeF size = gxps_document_get_page_size(document, p, &width, &height) && width > 0
                    && height > 0
                ? QSizeF(width / XpsUnitsPerPoint, height / XpsUnitsPerPoint)
                : PageSizeFromPage(document, p);
            // A page that cannot even be read is a broken package, not a blank page.
            if (size.isEmpty()) {
                sound = false;
                break;
            }
            pages.append({ document, p, size });
        }
    }
    if (!sound) {
        for (GXPSDocument *document : documents)
            g_object_unref(document);
        g_object_unref(file);
        return nullptr;
    }
    return std::unique_ptr<G_Document>(new XpsDocument(file, documents, pages, absolute));
}

XpsDocument::XpsDocument(
    GXPSFile *file, QVector<GXPSDocument *> documents, QVector<PageRef> pages, const QString &path)
    : m_File(file)
    , m_Documents(std::move(documents))
    , m_Pages(std::move(pages))
    , m_Path(path)
{ }

XpsDocument::~XpsDocument()
{
    for (GXPSDocument *document : m_Documents)
        g_object_unref(document);
    g_object_unref(m_File);
}

int XpsDocument::PageCount()
{
    return m_Pages.size();
}

QImage XpsDocument::RenderPage(int index, double dpi)
{
    const QSizeF points = PageSizePoints(index);
    const QSize pixels = PixelSizeFor(points, dpi);
    if (pixels.isEmpty())
        return QImage();
    QImage image(pixels, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    image.fill(Qt::white);
    // Cairo's RGB24 is Qt's RGB32 (native-endian xRGB): cairo draws straight into the image.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        image.bits(), CAIRO_FORMAT_RGB24, image.width(), image.height(), image.bytesPerLine());
    cairo_t *cr = cairo_create(surface);
    cairo_scale(cr, image.width() / (points.width() * XpsUnitsPerPoint),
        image.height() / (points.height() * XpsUnitsPerPoint));
    bool rendered = false;
    {
        QMutexLocker lock(&m_Mutex);
        const PageRef &ref = m_Pages.at(index);
        GError *error = nullptr;
        GXPSPage *page = gxps_document_get_page(ref.document, ref.index, &error);
        if (page) {
            rendered = gxps_page_render(page, cr, &error);
            g_object_unref(page);
        }
        g_clear_error(&error);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return rendered ? image : QImage();
}

G_Document::Format XpsDocument::DocumentFormat() const
{
    return Format::Xps;
}

QString XpsDocument::FilePath() const
{
    return m_Path;
}

QByteArray XpsDocument::OpenKey() const
{
    return QByteArray();
}

QSizeF XpsDocument::PageSizePoints(int index) const
{
    if (index < 0 || index >= m_Pages.size())
        return QSizeF();
    return m_Pages.at(index).sizePoints;
}

bool XpsDocument::PaintPage(int index, QPainter *painter, const QRectF &target)
{
    if (!painter || !painter->isActive())
        return false;
    const QSizeF points = PageSizePoints(index);
    const double dpi = DeviceDpiFor(painter, target, points);
    const QImage image = RenderPage(index, dpi);
    if (image.isNull())
        return false;
    painter->drawImage(target, image);
    return true;
}

std::unique_ptr<G_PdfExport> XpsDocument::StartPdfExport(const QString &pdfPath, QString *error)
{
    std::unique_ptr<XpsPdfWriter> writer(new XpsPdfWriter);
    if (!writer->Open(m_Path, pdfPath)) {
        *error = writer->ErrorString();
        return nullptr;
    }
    return writer;
}

bool XpsDocument::PaintNeedsGuiApplication() const
{
    return false;
}

} // namespace viewshell

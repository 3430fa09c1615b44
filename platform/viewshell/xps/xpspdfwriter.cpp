/*
 * Turns an XPS file into a PDF page by page, letting libgxps draw onto a cairo PDF surface. Open
 * loads the documents, flattens their pages into one list and creates the surface; AddPage then
 * renders pages by their index in that list, and Finish completes the file. The calls need that
 * order, since AddPage and Finish fail without a surface. The handles live in the private object
 * until its destructor, and a failing call leaves its reason there for ErrorString.
 */
#include "xpspdfwriter.h"

#include <QtCore/QFile>
#include <QtCore/QPair>
#include <QtCore/QVector>

// gio's headers use the word that Qt's keywords take.
#undef signals
#include <cairo-pdf.h>
#include <cairo.h>
#include <libgxps/gxps.h>

namespace viewshell {

namespace {

// XPS measures pages in 1/96 inch, PDF in 1/72.
constexpr double XpsUnitToPoint = 72.0 / 96.0;

// Copies the message before freeing the error that owns it, so the caller must not use the pointer
// afterwards.
QString TakeError(GError *error)
{
    const QString text
        = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

class XpsPdfWriterPrivate
{
public:
    // When Open stops part way, some handles are still null; whatever was acquired by then is
    // released here.
    ~XpsPdfWriterPrivate()
    {
        if (surface)
            cairo_surface_destroy(surface);
        for (GXPSDocument *document : documents)
            g_object_unref(document);
        if (file)
            g_object_unref(file);
    }

    // Returns false so that a caller can record the reason and leave in one statement. A later
    // success does not clear the text.
    bool Fail(const QString &text)
    {
        error = text;
        return false;
    }

    GXPSFile *file = nullptr;
    // The pages of all fixed documents of the package count as one sequence.
    QVector<GXPSDocument *> documents;
    // The index here is the one AddPage takes: with documents of 3 and 2 pages, entry 3 is page 0
    // of the second document.
    QVector<QPair<GXPSDocument *, guint>> pages;
    cairo_surface_t *surface = nullptr;
    QString error;
};

XpsPdfWriter::XpsPdfWriter()
    : d(new XpsPdfWriterPrivate)
{ }

XpsPdfWriter::~XpsPdfWriter() = default;

bool XpsPdfWriter::Open(const QString &xpsPath, const QString &pdfPath)
{
    GFile *location = g_file_new_for_path(QFile::encodeName(xpsPath).constData());
    GError *error = nullptr;
    d->file = gxps_file_new(location, &error);
    g_object_unref(location);
    if (!d->file)
        return d->Fail(QStringLiteral("Cannot read the XPS file: ") + TakeError(error));
    for (guint n = 0; n < gxps_file_get_n_documents(d->file); ++n) {
        GXPSDocument *document = gxps_file_get_document(d->file, n, &error);
        if (!document)
            return d->Fail(QStringLiteral("Cannot read the XPS document: ") + TakeError(error));
        // This list holds the reference that the destructor releases; `pages` merely borrows the
        // pointer.
        d->documents.append(document);
        for (guint page = 0; page < gxps_document_get_n_pages(document); ++page)
            d->pages.append(qMakePair(document, page));
    }
    // The size is set again for every page before it is drawn.
    d->surface = cairo_pdf_surface_create(QFile::encodeName(pdfPath).constData(), 595, 842);
    if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS)
        return d->Fail(QStringLiteral("Cannot create the PDF: ")
            + QString::fromUtf8(cairo_status_to_string(cairo_surface_status(d->surface))));
    return true;
}

int XpsPdfWriter::PageCount() const
{
    return d->pages.size();
}

bool XpsPdfWriter::AddPage(int index)
{
    if (!d->surface || index < 0 || index >= PageCount())
        return d->Fail(QStringLiteral("Page %1 is not in the document").arg(index + 1));
    GError *error = nullptr;
    GXPSPage *page = gxps_document_get_page(d->pages[index].first, d->pages[index].second, &error);
    if (!page)
        return d->Fail(
            QStringLiteral("Cannot read page %1: %2").arg(index + 1).arg(TakeError(error)));
    gdouble width = 0;
    gdouble height = 0;
    gxps_page_get_size(page, &width, &height);
    // A page of 816 x 1056 units becomes 612 x 792 points. Cairo wants the size before anything is
    // drawn on the page.
    cairo_pdf_surface_set_size(d->surface, width * XpsUnitToPoint, height * XpsUnitToPoint);
    cairo_t *cr = cairo_create(d->surface);
    cairo_scale(cr, XpsUnitToPoint, XpsUnitToPoint);
    const bool drawn = gxps_page_render(page, cr, &error);
    cairo_show_page(cr);
    // Cairo keeps the first error of a context, so one check covers the drawing above; it must be
    // read before the context is destroyed.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    g_object_unref(page);
    if (!drawn)
        return d->Fail(
            QStringLiteral("Cannot draw page %1: %2").arg(index + 1).arg(TakeError(error)));
    if (status != CAIRO_STATUS_SUCCESS)
        return d->Fail(QStringLiteral("Cannot draw page %1: %2")
                           .arg(index + 1)
                           .arg(QString::fromUtf8(cairo_status_to_string(status))));
    return true;
}

bool XpsPdfWriter::Finish()
{
    if (!d->surface)
        return d->Fail(QStringLiteral("No PDF is open"));
    // Finishing writes out what is still pending, so a write error may first show in the status
    // read after it.
    cairo_surface_finish(d->surface);
    const cairo_status_t status = cairo_surface_status(d->surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return d->Fail(QStringLiteral("Cannot write the PDF: ")
            + QString::fromUtf8(cairo_status_to_string(status)));
    return true;
}

QString XpsPdfWriter::ErrorString() const
{
    return d->error;
}

} // namespace viewshell

#ifndef VIEWSHELL_G_DOCUMENT_H
#define VIEWSHELL_G_DOCUMENT_H

// The framework's own view of an open document: what the print engine needs beyond
// IG_Document to choose an output path and to paint pages.

#include <viewshell.h>

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <memory>

class QPainter;

namespace viewshell {

class G_Document : public IG_Document
{
public:
    enum class Format { Pdf, Xps, Ofd };

    virtual Format DocumentFormat() const = 0;
    // The file the document was opened from (absolute path).
    virtual QString FilePath() const = 0;
    // The key the document was opened with; empty for an unprotected document.
    virtual QByteArray OpenKey() const = 0;
    // Page size in PostScript points (1/72 inch); an empty size for an invalid index.
    virtual QSizeF PageSizePoints(int index) const = 0;
    // Paints page `index` so that its whole page box fills `target` (in the painter's
    // coordinates, aspect ratio kept by the caller). Vector output where the format allows.
    // False when the page cannot be drawn.
    virtual bool PaintPage(int index, QPainter *painter, const QRectF &target) = 0;
    // True when PaintPage needs a QGuiApplication (fonts, raster back ends).
    virtual bool PaintNeedsGuiApplication() const = 0;
};

// Format openers; each returns null when the file is not a readable document of its kind.
// `keys` may be null; a protected document without a matching key gives null.
std::unique_ptr<G_Document> OpenPdfDocument(const QString &path, IG_SecretKeyProvider *keys);
std::unique_ptr<G_Document> OpenXpsDocument(const QString &path);
std::unique_ptr<G_Document> OpenOfdDocument(const QString &path);

} // namespace viewshell

#endif // VIEWSHELL_G_DOCUMENT_H

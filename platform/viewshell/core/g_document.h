#ifndef VIEWSHELL_G_DOCUMENT_H
#define VIEWSHELL_G_DOCUMENT_H

// The framework's own view of an open document: what the print engine needs beyond
// IG_Document to choose an output path and to paint pages, and the reader calls. Each format
// module implements it and exports one opener (see formatmodules.h).

#include <viewshell.h>

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <memory>
#include <optional>

class QPainter;

namespace viewshell {

class VIEWSHELL_API G_Document : public IG_Document, public IG_DocumentReader
{
public:
    enum class Format { Pdf, Xps, Ofd };

    virtual Format DocumentFormat() const = 0;
    // The file the document was opened from (absolute path).
    virtual QString FilePath() const = 0;
    // The key the document was opened with; empty for an unprotected document.
    virtual QByteArray OpenKey() const = 0;
    // Whether the file is encrypted, where opening it has told (even when no key was needed);
    // no answer where the format module did not look.
    virtual std::optional<bool> IsEncrypted() const;
    // Page size in PostScript points (1/72 inch); an empty size for an invalid index.
    QSizeF PageSizePoints(int index) const override = 0;
    // Paints page `index` so that its whole page box fills `target` (in the painter's
    // coordinates, aspect ratio kept by the caller). Vector output where the format allows.
    // False when the page cannot be drawn.
    virtual bool PaintPage(int index, QPainter *painter, const QRectF &target) = 0;
    // True when PaintPage needs a QGuiApplication (fonts, raster back ends).
    virtual bool PaintNeedsGuiApplication() const = 0;

    // Reader calls; the defaults suit a format that has no text, outline, seals or properties.
    QString FormatName() const override;
    // Paints the region through PaintPage.
    QImage RenderRegion(int index, double scale, const QRect &region) override;
    QVector<G_TextRun> PageText(int index) override;
    QVector<G_OutlineEntry> Outline() override;
    QVector<G_SignatureInfo> Signatures() override;
    QList<QPair<QString, QString>> Properties() override;
};

// Format openers; each loads its format's module on first use and returns null (with `error`
// set when it is not null) when the file is not a readable document of its kind. `keys` may be
// null; a protected document without a matching key gives null.
VIEWSHELL_API std::unique_ptr<G_Document> OpenPdfDocument(
    const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error = nullptr);
VIEWSHELL_API std::unique_ptr<G_Document> OpenXpsDocument(
    const QString &path, G_OpenError *error = nullptr);
VIEWSHELL_API std::unique_ptr<G_Document> OpenOfdDocument(
    const QString &path, G_OpenError *error = nullptr);

} // namespace viewshell

#endif // VIEWSHELL_G_DOCUMENT_H

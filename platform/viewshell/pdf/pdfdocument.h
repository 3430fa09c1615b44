#ifndef VIEWSHELL_PDFDOCUMENT_H
#define VIEWSHELL_PDFDOCUMENT_H

#include "g_document.h"

#include <memory>
#include <mutex>

namespace Poppler {
class Document;
}

namespace viewshell {

// A PDF document read by poppler. Pages are drawn one at a time under the document's lock
// (poppler's render back end is a per-document setting). Vector painting needs a
// QGuiApplication; without one PaintPage fails instead of crashing.
class PdfDocument : public G_Document
{
public:
    // Opens `path`; null with `*error` set when it cannot be read or unlocked.
    static std::unique_ptr<G_Document> Open(
        const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error);

    PdfDocument(
        std::unique_ptr<Poppler::Document> document, const QString &path, const QByteArray &key);
    ~PdfDocument() override;

    int PageCount() override;
    QImage RenderPage(int index, double dpi) override;

    Format DocumentFormat() const override;
    QString FilePath() const override;
    QByteArray OpenKey() const override;
    QSizeF PageSizePoints(int index) const override;
    bool PaintPage(int index, QPainter *painter, const QRectF &target) override;
    bool PaintNeedsGuiApplication() const override;

    QString FormatName() const override;
    QImage RenderRegion(int index, double scale, const QRect &region) override;
    QVector<G_TextRun> PageText(int index) override;
    QVector<G_OutlineEntry> Outline() override;
    QList<QPair<QString, QString>> Properties() override;

private:
    // Page `index` at `dpi`, the pixels of `region` only unless it is null.
    QImage Render(int index, double dpi, const QRect &region);

    // A standard mutex, which thread checkers see (Qt's is futex-based inside Qt).
    mutable std::mutex m_Mutex;
    std::unique_ptr<Poppler::Document> m_Document;
    QString m_Path;
    QByteArray m_Key;
    int m_PageCount;
};

} // namespace viewshell

#endif // VIEWSHELL_PDFDOCUMENT_H

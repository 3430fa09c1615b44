#ifndef VIEWSHELL_PDFPRINTDOCUMENT_H
#define VIEWSHELL_PDFPRINTDOCUMENT_H

#include "g_document.h"

#include <memory>
#include <mutex>

namespace viewshell {

// A PDF opened for printing. Most print jobs paint nothing: the engine copies, places or hands
// over the file with qpdf and needs only the page count, the protection and the key. So qpdf
// alone opens the file here (what it cannot read, or unlock, is refused the way the poppler
// module refuses it), and the poppler document is opened the first time a page must be drawn
// or a reader call needs it. Safe to use from several threads.
class PdfPrintDocument : public G_Document
{
public:
    // Opens `path`; null with `*error` set when it cannot be read or unlocked.
    static std::unique_ptr<G_Document> Open(
        const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error);

    PdfPrintDocument(const QString &path, const QByteArray &key, int pageCount, bool encrypted);
    ~PdfPrintDocument() override;

    int PageCount() override;
    QImage RenderPage(int index, double dpi) override;

    Format DocumentFormat() const override;
    QString FilePath() const override;
    QByteArray OpenKey() const override;
    std::optional<bool> IsEncrypted() const override;
    QSizeF PageSizePoints(int index) const override;
    bool PaintPage(int index, QPainter *painter, const QRectF &target) override;
    bool PaintNeedsGuiApplication() const override;

    QString FormatName() const override;
    QImage RenderRegion(int index, double scale, const QRect &region) override;
    QVector<G_TextRun> PageText(int index) override;
    QVector<G_OutlineEntry> Outline() override;
    QVector<G_SignatureInfo> Signatures() override;
    QList<QPair<QString, QString>> Properties() override;

private:
    // The poppler document, opened on the first call; null when poppler cannot open the file.
    G_Document *Drawn() const;

    QString m_Path;
    QByteArray m_Key;
    int m_PageCount;
    bool m_Encrypted;
    mutable std::once_flag m_DrawnOnce;
    mutable std::unique_ptr<G_Document> m_Drawn;
};

} // namespace viewshell

#endif // VIEWSHELL_PDFPRINTDOCUMENT_H

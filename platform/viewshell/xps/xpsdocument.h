#ifndef VIEWSHELL_XPSDOCUMENT_H
#define VIEWSHELL_XPSDOCUMENT_H

#include "g_document.h"

#include <QtCore/QMutex>
#include <QtCore/QVector>

typedef struct _GXPSFile GXPSFile;
typedef struct _GXPSDocument GXPSDocument;

namespace viewshell {

// An XPS or OpenXPS package read by libgxps; the pages of all its fixed documents count as one
// sequence. Pages are drawn by cairo, one at a time under the document's lock. PaintPage draws
// a raster at the painter device's resolution (cairo cannot paint onto a QPainter).
class XpsDocument : public G_Document
{
public:
    struct PageRef
    {
        GXPSDocument *document;
        unsigned index;
        QSizeF sizePoints;
    };

    // Opens `path`; null when libgxps cannot read it or one of its pages.
    static std::unique_ptr<G_Document> Open(const QString &path);

    XpsDocument(GXPSFile *file, QVector<GXPSDocument *> documents, QVector<PageRef> pages,
        const QString &path);
    ~XpsDocument() override;

    int PageCount() override;
    QImage RenderPage(int index, double dpi) override;

    Format DocumentFormat() const override;
    QString FilePath() const override;
    QByteArray OpenKey() const override;
    QSizeF PageSizePoints(int index) const override;
    bool PaintPage(int index, QPainter *painter, const QRectF &target) override;
    bool PaintNeedsGuiApplication() const override;
    std::unique_ptr<G_PdfExport> StartPdfExport(const QString &pdfPath, QString *error) override;

private:
    QMutex m_Mutex;
    GXPSFile *m_File;
    QVector<GXPSDocument *> m_Documents;
    QVector<PageRef> m_Pages;
    QString m_Path;
};

} // namespace viewshell

#endif // VIEWSHELL_XPSDOCUMENT_H

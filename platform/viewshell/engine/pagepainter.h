#ifndef VIEWSHELL_PAGEPAINTER_H
#define VIEWSHELL_PAGEPAINTER_H

#include "g_document.h"

#include <QtGui/QPageSize>
#include <QtGui/QPainter>

class QPagedPaintDevice;

namespace viewshell {

// How painted pages are placed. Without `apply` every page keeps its own size, unturned, in
// colour; with it, each page goes on `paper` (or its own size when `paper` is invalid), the
// paper is put in the asked orientation, the page is turned a quarter where its shape differs
// from the paper's, scaled as asked and centred, and drawn in grey when asked.
struct PageLayout
{
    bool apply = false;
    QPageSize paper;
    GR_PrintSetting::Orientation orientation = GR_PrintSetting::Orientation::Auto;
    GR_PrintSetting::Scaling scaling = GR_PrintSetting::Scaling::Fit;
    bool grayscale = false;

    static PageLayout FromSetting(const GR_PrintSetting &setting);
};

// Paints document pages one at a time on a paged device (a QPdfWriter or a QPrinter).
// Failure modes: calls return false and set ErrorString(); the device keeps what was painted.
class PagePainter
{
public:
    PagePainter(G_Document *document, const PageLayout &layout);
    PagePainter(const PagePainter &) = delete;
    PagePainter &operator=(const PagePainter &) = delete;

    // Paints page `index` on a new page of `device` (the first call begins painting).
    bool PaintPage(QPagedPaintDevice *device, int index);
    // Ends painting; true when the device took the pages.
    bool End();
    QString ErrorString() const { return m_Error; }

private:
    bool Fail(const QString &text);

    G_Document *m_Document;
    PageLayout m_Layout;
    QPainter m_Painter;
    int m_Painted = 0;
    QString m_Error;
};

} // namespace viewshell

#endif // VIEWSHELL_PAGEPAINTER_H

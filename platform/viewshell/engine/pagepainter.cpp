#include "pagepainter.h"

#include "pagegeometry.h"

#include <QtGui/QImage>
#include <QtGui/QPagedPaintDevice>

#include <algorithm>

namespace viewshell {

namespace {

// Resolution of the picture a grey page is drawn from: print quality, one page in memory.
constexpr double GrayDpi = 300.0;

bool IsLandscape(const QSizeF &size)
{
    return size.width() > size.height();
}

QSizeF Turned(const QSizeF &size)
{
    return QSizeF(size.height(), size.width());
}

// A grey copy of an RGB32 picture, made on this thread: Qt's own format conversions of large
// images run on the global thread pool. Qt's PDF writer may still store it as an RGB picture
// (which prints with colour inks), so a file job also turns the written page grey afterwards.
QImage GrayOf(const QImage &picture)
{
    QImage gray(picture.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        uchar *out = gray.scanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            out[x] = uchar(qGray(in[x]));
    }
    return gray;
}

} // namespace

PageLayout PageLayout::FromSetting(const GR_PrintSetting &setting)
{
    PageLayout layout;
    layout.paper = PaperFromName(setting.paperSize);
    layout.orientation = setting.orientation;
    layout.scaling = setting.scaling;
    layout.grayscale = setting.colorMode == GR_PrintSetting::ColorMode::Grayscale;
    return layout;
}

PagePainter::PagePainter(G_Document *document, const PageLayout &layout)
    : m_Document(document)
    , m_Layout(layout)
{ }

bool PagePainter::Fail(const QString &text)
{
    m_Error = text;
    return false;
}

bool PagePainter::PaintPage(QPagedPaintDevice *device, int index)
{
    const QSizeF pageSize = m_Document->PageSizePoints(index);
    if (pageSize.isEmpty())
        return Fail(QStringLiteral("Page %1 is not in the document").arg(index + 1));

    QSizeF paper = pageSize;
    bool turn = false;
    if (m_Layout.apply) {
        if (m_Layout.paper.isValid())
            paper = m_Layout.paper.size(QPageSize::Point);
        if (m_Layout.orientation != GR_PrintSetting::Orientation::Auto
            && IsLandscape(paper)
                != (m_Layout.orientation == GR_PrintSetting::Orientation::Landscape))
            paper = Turned(paper);
        turn = IsLandscape(pageSize) != IsLandscape(paper) && pageSize.width() != pageSize.height();
    }

    // A Windows printer takes no new layout once its document is open (Qt allows that only on
    // its PDF engine): later pages set only what differs from the layout in place.
    const QPageSize paperSize(paper, QPageSize::Point, QString(), QPageSize::ExactMatch);
    const QPageLayout current = device->pageLayout();
    if (m_Painted == 0 || current.margins() != QMarginsF(0, 0, 0, 0))
        device->setPageMargins(QMarginsF(0, 0, 0, 0));
    if ((m_Painted == 0 || !current.pageSize().isEquivalentTo(paperSize))
        && !device->setPageSize(paperSize))
        return Fail(QStringLiteral("The device does not take the paper of page %1").arg(index + 1));
    if (m_Painted == 0) {
        if (!m_Painter.begin(device))
            return Fail(QStringLiteral("Cannot start painting on the device"));
    } else if (!device->newPage()) {
        return Fail(QStringLiteral("The device does not take page %1").arg(index + 1));
    }

    const double unit = device->logicalDpiX() / 72.0; // device units per point
    const QSizeF shown = turn ? Turned(pageSize) : pageSize;
    double scale = 1.0;
    if (m_Layout.apply) {
        const double fit = std::min(paper.width() / shown.width(), paper.height() / shown.height());
        if (m_Layout.scaling == GR_PrintSetting::Scaling::Fit)
            scale = fit;
        else if (m_Layout.scaling == GR_PrintSetting::Scaling::Shrink)
            scale = std::min(fit, 1.0);
    }

    const QSizeF drawn = pageSize * scale * unit;
    const QRectF target(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height());
    m_Painter.save();
    m_Painter.translate(paper.width() * unit / 2, paper.height() * unit / 2);
    if (turn)
        m_Painter.rotate(90);
    bool painted = false;
    if (m_Layout.apply && m_Layout.grayscale) {
        QImage picture((pageSize * GrayDpi / 72.0).toSize(), QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter imagePainter(&picture);
            painted = m_Document->PaintPage(index, &imagePainter, QRectF(picture.rect()));
        }
        if (painted)
            m_Painter.drawImage(target, GrayOf(picture));
    } else {
        painted = m_Document->PaintPage(index, &m_Painter, target);
    }
    m_Painter.restore();
    ++m_Painted;
    if (!painted)
        return Fail(QStringLiteral("Cannot paint page %1").arg(index + 1));
    return true;
}

bool PagePainter::End()
{
    if (m_Painted == 0)
        return Fail(QStringLiteral("No page was painted"));
    if (m_Painter.isActive() && !m_Painter.end())
        return Fail(QStringLiteral("The device did not take the pages"));
    return true;
}

} // namespace viewshell

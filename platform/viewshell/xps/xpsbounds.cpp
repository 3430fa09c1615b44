/*
 * Measures where a drawing would leave marks without drawing anything. A QPainter opened on the
 * device sends each primitive to the engine, which turns it into a rectangle in device
 * coordinates, cuts it to the clip and appends it to a list. The device then answers from that
 * list: the areas, their union, or whether two of them overlap. Rectangles lean towards too large,
 * so an overlap can be reported where the shapes themselves do not meet.
 */
#include "xpsbounds.h"

#include <QtGui/QImage>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QPixmap>

#include <algorithm>

namespace viewshell {

namespace {

// Far beyond any page, well within what coordinates hold.
constexpr int DeviceExtent = 1 << 24;

} // namespace

class XpsBoundsEngine : public QPaintEngine
{
public:
    // Every feature, so that QPainter hands over each primitive untransformed and unemulated.
    XpsBoundsEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    { }

    // The areas are not cleared here, so painting twice on one device adds to the same list.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override { }
    Type type() const override { return QPaintEngine::User; }

    void drawPath(const QPainterPath &path) override
    {
        const QPen pen = state->pen();
        if (pen.style() == Qt::NoPen) {
            // The box of the control points contains the whole curve, though it may be larger than
            // it.
            Add(path.controlPointRect(), 0);
        } else if (pen.isCosmetic()) {
            // A cosmetic pen keeps its width in device pixels whatever the transform, so the
            // margin is added after mapping; width 0 still counts as one pixel.
            Add(path.controlPointRect(), qMax(1.0, pen.widthF()));
        } else {
            // The solid stroke's outline covers every dash and cap of it.
            QPainterPathStroker stroker(pen);
            stroker.setDashPattern(Qt::SolidLine);
            Add(stroker.createStroke(path).controlPointRect() | path.controlPointRect(), 0);
        }
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        Q_UNUSED(mode)
        QPainterPath path;
        path.addPolygon(QPolygonF(QVector<QPointF>(points, points + count)));
        drawPath(path);
    }
    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override { Add(r, 0); }
    void drawImage(
        const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        Add(r, 0);
    }
    void drawTiledPixmap(const QRectF &r, const QPixmap &, const QPointF &) override { Add(r, 0); }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // Glyphs may reach outside their nominal box, so one text height is added on every side:
        // ascent 8, descent 2 and width 30 at (100, 50) give x 90 to 140 and y 32 to 62.
        const double height = item.ascent() + item.descent();
        Add(QRectF(p.x() - height, p.y() - item.ascent() - height, item.width() + 2 * height,
                3 * height),
            0);
    }

    QVector<QRectF> m_Areas;

private:
    // Records `area` (in the painter's current coordinates), grown by `pixels` device pixels.
    void Add(const QRectF &area, double pixels)
    {
        QRectF device = state->transform().mapRect(area);
        device.adjust(-pixels, -pixels, pixels, pixels);
        QPainter *p = painter();
        if (p && p->hasClipping())
            device &= state->transform().mapRect(p->clipBoundingRect());
        // Drops what the clip removes entirely and shapes without width or height.
        if (device.isValid() && !device.isEmpty())
            m_Areas.append(device);
    }
};

XpsBoundsDevice::XpsBoundsDevice(int dpi)
    : m_Engine(new XpsBoundsEngine)
    , m_Dpi(qMax(1, dpi))
{ }

XpsBoundsDevice::~XpsBoundsDevice() = default;

QPaintEngine *XpsBoundsDevice::paintEngine() const
{
    return m_Engine.get();
}

const QVector<QRectF> &XpsBoundsDevice::Areas() const
{
    return m_Engine->m_Areas;
}

QRectF XpsBoundsDevice::United() const
{
    QRectF all;
    for (const QRectF &area : m_Engine->m_Areas)
        all |= area;
    return all;
}

bool XpsBoundsDevice::AnyOverlap() const
{
    QVector<QRectF> areas = m_Engine->m_Areas;
    std::sort(areas.begin(), areas.end(),
        [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
    for (int i = 0; i < areas.size(); ++i) {
        // Sorted by left edge, so the first area starting at or beyond this right edge ends the
        // search. Areas that only touch, such as 0 to 10 and 10 to 20, do not overlap.
        for (int j = i + 1; j < areas.size() && areas[j].left() < areas[i].right(); ++j) {
            if (areas[j].top() < areas[i].bottom() && areas[i].top() < areas[j].bottom())
                return true;
        }
    }
    return false;
}

int XpsBoundsDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
    case PdmHeight:
        return DeviceExtent;
    case PdmWidthMM:
    case PdmHeightMM:
        return int(DeviceExtent * 25.4 / m_Dpi);
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return m_Dpi;
    case PdmDepth:
        return 32;
    case PdmNumColors:
        return INT_MAX;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
}

} // namespace viewshell

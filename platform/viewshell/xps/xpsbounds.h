#ifndef VIEWSHELL_XPSBOUNDS_H
#define VIEWSHELL_XPSBOUNDS_H

#include <QtCore/QRectF>
#include <QtCore/QVector>
#include <QtGui/QPaintDevice>

#include <memory>

namespace viewshell {

class XpsBoundsEngine;

// A paint device that draws nothing and keeps, for each drawing operation, the device area it
// would cover (transformed and clipped, conservatively large). Tells whether the parts of a
// translucent group would overlap, and how much of the page the group covers.
class XpsBoundsDevice : public QPaintDevice
{
public:
    // `dpi`: the resolution the drawing code sees, as that of the device it stands in for.
    explicit XpsBoundsDevice(int dpi);
    ~XpsBoundsDevice() override;

    QPaintEngine *paintEngine() const override;
    const QVector<QRectF> &Areas() const;
    QRectF United() const;
    // Whether two of the areas overlap (touching edges do not count).
    bool AnyOverlap() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    Q_DISABLE_COPY(XpsBoundsDevice)
    std::unique_ptr<XpsBoundsEngine> m_Engine;
    int m_Dpi;
};

} // namespace viewshell

#endif // VIEWSHELL_XPSBOUNDS_H

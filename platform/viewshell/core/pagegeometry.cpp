/*
 * Converts between page sizes in points and device pixels under the MaxRasterPixels limit, and
 * looks up paper sizes by name.
 */
#include "pagegeometry.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace viewshell {

QSize PixelSizeFor(const QSizeF &points, double dpi)
{
    // The comparisons are written as negations so that NaN fails them too.
    if (!(dpi > 0) || !std::isfinite(dpi) || !(points.width() > 0) || !(points.height() > 0))
        return QSize();
    // A page of 595 by 842 points at 150 dpi gives 1239.6 by 1754.2, so 1240 by 1754 pixels; a
    // very thin page still gets one pixel.
    const double width = std::max(1.0, std::round(points.width() * dpi / 72.0));
    const double height = std::max(1.0, std::round(points.height() * dpi / 72.0));
    if (!(width * height <= double(MaxRasterPixels)))
        return QSize();
    return QSize(int(width), int(height));
}

double DeviceDpiFor(const QPainter *painter, const QRectF &target, const QSizeF &points)
{
    if (target.isEmpty() || !(points.width() > 0) || !(points.height() > 0))
        return 0;
    const QRectF device = painter->deviceTransform().mapRect(target);
    // The larger of the two ratios wins, so neither direction is rendered below the device's
    // resolution.
    double dpi
        = 72.0 * std::max(device.width() / points.width(), device.height() / points.height());
    const double pixels = points.width() * points.height() * dpi * dpi / (72.0 * 72.0);
    // Pixels grow with the square of the resolution, hence the root; the factor 0.999 leaves a
    // margin for rounding to whole pixels.
    if (pixels > double(MaxRasterPixels))
        dpi *= std::sqrt(double(MaxRasterPixels) / pixels) * 0.999;
    return dpi;
}

QPageSize PaperFromName(const QString &name)
{
    if (name.isEmpty() || name.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0)
        return QPageSize();
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
        const auto pageId = QPageSize::PageSizeId(id);
        if (pageId == QPageSize::Custom)
            continue;
        if (QPageSize::name(pageId).compare(name, Qt::CaseInsensitive) == 0
            || QPageSize::key(pageId).compare(name, Qt::CaseInsensitive) == 0)
            return QPageSize(pageId);
    }
    return QPageSize();
}

} // namespace viewshell

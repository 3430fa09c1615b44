/*
 * Measures ink in part of a rendered page. Both functions hand their area, given in points, to
 * visitArea, which turns it into pixels and passes the grey of each one to a counting lambda.
 */
#include "inkprobe.h"

namespace {

template <typename Visit>
void visitArea(const QImage &image, const QSizeF &pageSize, const QRectF &areaPoints, Visit visit)
{
    const double sx = image.width() / pageSize.width();
    const double sy = image.height() / pageSize.height();
    // Rounded outwards, so pixels the edge only touches count too; the clipping keeps pixel() in
    // range, and an area off the image gives an empty loop.
    const QRect area = QRectF(areaPoints.left() * sx, areaPoints.top() * sy,
        areaPoints.width() * sx, areaPoints.height() * sy)
                           .toAlignedRect()
                           .intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            visit(qGray(image.pixel(x, y)));
    }
}

} // namespace

double darkShare(const QImage &image, const QSizeF &pageSize, const QRectF &areaPoints)
{
    int dark = 0, all = 0;
    visitArea(image, pageSize, areaPoints, [&](int gray) {
        ++all;
        if (gray < 128)
            ++dark;
    });
    return all ? double(dark) / all : 0.0;
}

int nonWhitePixels(const QImage &image, const QSizeF &pageSize, const QRectF &areaPoints)
{
    int count = 0;
    visitArea(image, pageSize, areaPoints, [&](int gray) {
        if (gray < 250)
            ++count;
    });
    return count;
}

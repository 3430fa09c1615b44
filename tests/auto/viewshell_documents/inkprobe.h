#ifndef TESTS_INKPROBE_H
#define TESTS_INKPROBE_H

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QImage>

// Share of dark pixels (gray below 128) inside `areaPoints` of a page of `pageSize` points that
// fills the whole `image`.
double darkShare(const QImage &image, const QSizeF &pageSize, const QRectF &areaPoints);
// Number of pixels that are not white (gray below 250) in that area.
int nonWhitePixels(const QImage &image, const QSizeF &pageSize, const QRectF &areaPoints);

#endif // TESTS_INKPROBE_H

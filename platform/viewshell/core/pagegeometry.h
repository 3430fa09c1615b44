#ifndef VIEWSHELL_PAGEGEOMETRY_H
#define VIEWSHELL_PAGEGEOMETRY_H

#include <viewshell.h>

#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtGui/QPageSize>

class QPainter;

namespace viewshell {

// The largest raster a page is drawn into (pixels), so that a huge resolution or page fails
// cleanly instead of exhausting memory: 2^27 pixels is 512 MB as 32-bit RGB.
constexpr qint64 MaxRasterPixels = qint64(1) << 27;

// Pixel size of a page of `points` at `dpi`, rounded as poppler rounds; an empty size when either
// is unusable or the raster would exceed MaxRasterPixels.
VIEWSHELL_API QSize PixelSizeFor(const QSizeF &points, double dpi);

// The resolution at which `target` (in the painter's coordinates) covers as many device pixels
// as the painter's transform gives it, for a page of `points`; at most what MaxRasterPixels
// allows. 0 when the target is empty.
VIEWSHELL_API double DeviceDpiFor(
    const QPainter *painter, const QRectF &target, const QSizeF &points);

// A paper size from a Qt page size name or key ("A4", "Letter"), in any case; invalid for "Auto",
// empty or unknown names.
VIEWSHELL_API QPageSize PaperFromName(const QString &name);

} // namespace viewshell

#endif // VIEWSHELL_PAGEGEOMETRY_H

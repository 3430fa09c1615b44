#ifndef VIEWSHELL_ARCPATH_H
#define VIEWSHELL_ARCPATH_H

#include <viewshell.h>

#include <QtCore/QPointF>

class QPainterPath;

namespace viewshell {

// Appends the elliptical arc from the path's current point to `end`, given in the endpoint form
// that path data uses (radii, rotation of the x axis in degrees, large-arc and sweep flags), as
// cubic curves of at most a quarter turn each. Radii too small to reach `end` are scaled up until
// they do. What a degenerate arc means is the format's to say; given a zero radius or an arc that
// ends where it starts, this draws a straight line.
VIEWSHELL_API void AppendArc(QPainterPath *path, double rx, double ry, double rotationDegrees,
    bool largeArc, bool sweep, const QPointF &end);

} // namespace viewshell

#endif // VIEWSHELL_ARCPATH_H

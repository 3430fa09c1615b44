/*
 * Converts an arc given by its end points into cubic curves. It works in the ellipse's own axes to
 * find the centre, derives the start angle and the signed turn, then emits equal pieces mapped
 * back through the rotation. Angles are in radians once the rotation has been converted.
 */
#include "arcpath.h"

#include <QtCore/QtMath>
#include <QtGui/QPainterPath>

#include <cmath>

namespace viewshell {

namespace {
constexpr double Pi = 3.14159265358979323846;
} // namespace

void AppendArc(QPainterPath *path, double rx, double ry, double rotationDegrees, bool largeArc,
    bool sweep, const QPointF &end)
{
    const QPointF start = path->currentPosition();
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0 || start == end) {
        path->lineTo(end);
        return;
    }
    // Endpoint to centre parameterisation.
    const double phi = qDegreesToRadians(rotationDegrees);
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (start.x() - end.x()) / 2, dy = (start.y() - end.y()) / 2;
    // Half the chord, turned into the ellipse's axes, where each radius applies to one coordinate.
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    // Above 1 the ellipse cannot span the chord. With both radii 5 and ends 20 apart, lambda is
    // 100 / 25 = 4, so the radii double to 10 and just reach.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push the quotient slightly below zero after scaling, and its root would then be
    // NaN.
    double coef = den == 0 ? 0 : std::sqrt(qMax(0.0, num / den));
    // Two centres fit the same ends and radii, mirrored across the chord; the flags pick one.
    if (largeArc == sweep)
        coef = -coef;
    const double cx1 = coef * rx * y1 / ry;
    const double cy1 = -coef * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (start.x() + end.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (start.y() + end.y()) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The angle lies between minus and plus half a turn, so a full turn is added or removed when
    // its sign disagrees with the sweep direction.
    if (!sweep && delta > 0)
        delta -= 2 * Pi;
    else if (sweep && delta < 0)
        delta += 2 * Pi;
    // The small allowance keeps a quarter turn that rounding made slightly too large from being
    // split in two. Half a turn gives two pieces.
    const int segments = qMax(1, int(std::ceil(std::fabs(delta) / (Pi / 2) - 1e-9)));
    const double step = delta / segments;
    // Handle length for one piece on the unit circle, about 0.5523 for a quarter turn. A negative
    // step makes it negative, which points the handles the other way.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // A point of the unit circle's plane mapped onto the ellipse.
    auto point = [&](double x, double y) {
        return QPointF(
            cx + cosPhi * rx * x - sinPhi * ry * y, cy + sinPhi * rx * x + cosPhi * ry * y);
    };
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double c1 = std::cos(t), s1 = std::sin(t);
        const double c2 = std::cos(t + step), s2 = std::sin(t + step);
        // The last piece ends exactly at `end`, whatever the rounding.
        const QPointF p2 = i == segments - 1 ? end : point(c2, s2);
        path->cubicTo(point(c1 - k * s1, s1 + k * c1), point(c2 + k * s2, s2 - k * c2), p2);
        t += step;
    }
}

} // namespace viewshell

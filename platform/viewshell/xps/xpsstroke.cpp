#include "xpsstroke.h"

#include <QtGui/QPolygonF>

#include <cmath>
#include <numeric>

namespace viewshell {

namespace {

double Length(const QPointF &v)
{
    return std::hypot(v.x(), v.y());
}

// Adds the cap of kind `cap` at `at`, reaching out along the unit vector `out`, for a line of
// half width `h`, and reaching back `back` into the line. Every cap turns the same way, so that
// overlapping caps fill as one.
void AddCap(
    QPainterPath *path, XpsCap cap, const QPointF &at, const QPointF &out, double h, double back)
{
    const QPointF n(-out.y() * h, out.x() * h);
    const QPointF d = out * h;
    const QPointF b = out * -back;
    switch (cap) {
    case XpsCap::Flat:
        return;
    case XpsCap::Square:
        path->moveTo(at + n + b);
        path->lineTo(at + n + d);
        path->lineTo(at - n + d);
        path->lineTo(at - n + b);
        break;
    case XpsCap::Triangle:
        path->moveTo(at + n + b);
        path->lineTo(at + n);
        path->lineTo(at + d);
        path->lineTo(at - n);
        path->lineTo(at - n + b);
        break;
    case XpsCap::Round: {
        // Half a disc as two quarter circles.
        const double k = 0.5522847498;
        path->moveTo(at + n + b);
        path->lineTo(at + n);
        path->cubicTo(at + n + d * k, at + d + n * k, at + d);
        path->cubicTo(at + d - n * k, at - n + d * k, at - n);
        path->lineTo(at - n + b);
        break;
    }
    }
    path->closeSubpath();
}

} // namespace

XpsCap XpsCapOf(const QString &name)
{
    const QString value = name.trimmed();
    if (value == QLatin1String("Square"))
        return XpsCap::Square;
    if (value == QLatin1String("Round"))
        return XpsCap::Round;
    if (value == QLatin1String("Triangle"))
        return XpsCap::Triangle;
    return XpsCap::Flat;
}

bool XpsStrokeCaps(const QPainterPath &geometry, double thickness, const QVector<qreal> &dashes,
    double dashOffset, XpsCap start, XpsCap end, XpsCap dash, double overlap, QPainterPath *caps,
    int maxCaps)
{
    *caps = QPainterPath();
    caps->setFillRule(Qt::WindingFill);
    const double h = thickness / 2;
    if (!(h > 0))
        return true;
    const double back = qBound(0.0, overlap, h);
    const double period = std::accumulate(dashes.begin(), dashes.end(), 0.0) * thickness;
    const bool dashed = !dashes.isEmpty() && period > 0 && std::isfinite(period);
    const QList<QPolygonF> subpaths = geometry.toSubpathPolygons();
    if (dashed) {
        double length = 0;
        for (const QPolygonF &polygon : subpaths) {
            for (int i = 1; i < polygon.size(); ++i)
                length += Length(polygon[i] - polygon[i - 1]);
        }
        if (!(length / period * dashes.size() + 2.0 * subpaths.size() <= maxCaps))
            return false;
    }
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    for (const QPolygonF &polygon : subpaths) {
        if (polygon.size() < 2)
            continue;
        // Qt's stroker joins the ends of a subpath that returns to its start.
        const bool closed = polygon.first() == polygon.last();
        QPointF first, last; // directions of the first and last pieces of non-zero length
        for (int i = 1; i < polygon.size() && first.isNull(); ++i) {
            const QPointF v = polygon[i] - polygon[i - 1];
            if (Length(v) > 0)
                first = v / Length(v);
        }
        for (int i = polygon.size() - 1; i > 0 && last.isNull(); --i) {
            const QPointF v = polygon[i] - polygon[i - 1];
            if (Length(v) > 0)
                last = v / Length(v);
        }
        if (first.isNull())
            continue; // a point: no direction to put caps on
        if (!dashed) {
            if (!closed) {
                AddCap(&result, start, polygon.first(), -first, h, back);
                AddCap(&result, end, polygon.last(), last, h, back);
            }
            continue;
        }
        // Where the pattern stands at the subpath's start: each subpath starts it afresh.
        double phase = std::fmod(dashOffset * thickness, period);
        if (phase < 0)
            phase += period;
        int entry = 0;
        while (phase >= dashes[entry] * thickness && phase > 0) {
            phase -= dashes[entry] * thickness;
            entry = (entry + 1) % dashes.size();
        }
        double remaining = dashes[entry] * thickness - phase;
        bool on = entry % 2 == 0;
        // The dash ends in order; the first dash starts with the start cap and the last one
        // ends with the end cap, closed or not, wherever they lie.
        struct Site
        {
            QPointF at, out;
        };
        QVector<Site> sites;
        if (on)
            sites.append({ polygon.first(), -first });
        for (int i = 1; i < polygon.size(); ++i) {
            const QPointF a = polygon[i - 1];
            const QPointF v = polygon[i] - a;
            const double segment = Length(v);
            if (!(segment > 0))
                continue;
            const QPointF direction = v / segment;
            double at = 0;
            while (remaining <= segment - at) {
                at += remaining;
                sites.append({ a + direction * at, on ? direction : -direction });
                on = !on;
                entry = (entry + 1) % dashes.size();
                remaining = dashes[entry] * thickness;
            }
            remaining -= segment - at;
        }
        if (on)
            sites.append({ polygon.last(), last });
        // Sites alternate between starts and ends of dashes, a start first.
        for (int k = 0; k < sites.size(); ++k) {
            const bool isStart = k % 2 == 0;
            const XpsCap cap = k == 0 ? start : k == sites.size() - 1 && !isStart ? end : dash;
            AddCap(&result, cap, sites[k].at, sites[k].out, h, back);
        }
    }
    *caps = result;
    return true;
}

} // namespace viewshell

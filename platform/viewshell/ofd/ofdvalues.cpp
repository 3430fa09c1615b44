#include "ofdvalues.h"

#include <QtCore/QStringList>
#include <QtCore/QtMath>

#include <cmath>

namespace viewshell {

namespace {

QStringList Tokens(const QString &text)
{
    QStringList out;
    QString current;
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char(',')) {
            if (!current.isEmpty())
                out.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

bool ToNumber(const QString &token, double *value)
{
    bool ok = false;
    const double v = token.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Appends an elliptical arc from the current point to `end` as cubic curves, the endpoint
// form that path data uses.
void arcTo(QPainterPath *path, double rx, double ry, double angleDegrees, bool large, bool sweep,
    const QPointF &end)
{
    const QPointF start = path->currentPosition();
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0 || start == end) {
        path->lineTo(end);
        return;
    }
    const double phi = qDegreesToRadians(angleDegrees);
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (start.x() - end.x()) / 2, dy = (start.y() - end.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coef = den == 0 ? 0 : std::sqrt(qMax(0.0, num / den));
    if (large == sweep)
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
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;
    const int segments = qMax(1, int(std::ceil(std::fabs(delta) / (M_PI / 2) - 1e-9)));
    const double step = delta / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double x, double y) {
        return QPointF(
            cx + cosPhi * rx * x - sinPhi * ry * y, cy + sinPhi * rx * x + cosPhi * ry * y);
    };
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double c1 = std::cos(t), s1 = std::sin(t);
        const double c2 = std::cos(t + step), s2 = std::sin(t + step);
        const QPointF p2 = i == segments - 1 ? end : point(c2, s2);
        path->cubicTo(point(c1 - k * s1, s1 + k * c1), point(c2 + k * s2, s2 - k * c2), p2);
        t += step;
    }
}

} // namespace

bool OfdValues::Numbers(const QString &text, QVector<double> *out)
{
    out->clear();
    const QStringList parts = Tokens(text);
    for (const QString &part : parts) {
        double v = 0;
        if (!ToNumber(part, &v))
            return false;
        out->append(v);
    }
    return true;
}

bool OfdValues::Box(const QString &text, QRectF *out)
{
    QVector<double> v;
    if (!Numbers(text, &v) || v.size() != 4 || v[2] < 0 || v[3] < 0)
        return false;
    *out = QRectF(v[0], v[1], v[2], v[3]);
    return true;
}

bool OfdValues::Boundary(const QString &text, QRectF *out)
{
    QVector<double> v;
    if (!Numbers(text, &v) || v.size() != 4)
        return false;
    *out = QRectF(v[0], v[1], v[2], v[3]);
    return true;
}

QTransform OfdValues::Matrix(const QString &text)
{
    QVector<double> v;
    if (!Numbers(text, &v) || v.size() != 6)
        return QTransform();
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

QVector<double> OfdValues::Deltas(const QString &text, int limit)
{
    QVector<double> out;
    const QStringList parts = Tokens(text);
    for (int i = 0; i < parts.size() && out.size() < limit; ++i) {
        double v = 0;
        if (parts[i] == QLatin1String("g")) {
            double count = 0;
            if (i + 2 >= parts.size() || !ToNumber(parts[i + 1], &count)
                || !ToNumber(parts[i + 2], &v))
                break;
            for (int n = 0; n < int(qBound(0.0, count, double(limit))) && out.size() < limit; ++n)
                out.append(v);
            i += 2;
        } else if (ToNumber(parts[i], &v)) {
            out.append(v);
        } else {
            break;
        }
    }
    return out;
}

bool OfdValues::Boolean(const QString &text, bool fallback)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return fallback;
}

double OfdValues::Number(const QString &text, double fallback)
{
    double v = 0;
    return ToNumber(text.trimmed(), &v) ? v : fallback;
}

bool OfdValues::Path(const QString &data, QPainterPath *out)
{
    const QStringList parts = Tokens(data);
    QPainterPath path;
    int i = 0;
    auto take = [&](int count, double *values) {
        for (int n = 0; n < count; ++n) {
            if (i >= parts.size() || !ToNumber(parts[i], &values[n]))
                return false;
            ++i;
        }
        return true;
    };
    while (i < parts.size()) {
        const QString op = parts[i++];
        double v[7];
        if (op == QLatin1String("M") || op == QLatin1String("S")) {
            if (!take(2, v))
                return false;
            path.moveTo(v[0], v[1]);
        } else if (op == QLatin1String("L")) {
            if (!take(2, v))
                return false;
            path.lineTo(v[0], v[1]);
        } else if (op == QLatin1String("Q")) {
            if (!take(4, v))
                return false;
            path.quadTo(v[0], v[1], v[2], v[3]);
        } else if (op == QLatin1String("B")) {
            if (!take(6, v))
                return false;
            path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (op == QLatin1String("A")) {
            if (!take(7, v))
                return false;
            arcTo(&path, v[0], v[1], v[2], v[3] != 0, v[4] != 0, QPointF(v[5], v[6]));
        } else if (op == QLatin1String("C")) {
            path.closeSubpath();
        } else {
            return false;
        }
    }
    *out = path;
    return true;
}

} // namespace viewshell

/*
 * Parses attribute strings into numbers, rectangles, transforms, advance lists and painter paths,
 * keeping no state between calls. One splitter cuts the text into tokens and one finite-number
 * test converts them; the fixed-length readers build on Numbers, while Deltas and Path walk the
 * tokens themselves. Box, Boundary and Path write their output only on full success, whereas
 * Numbers clears its output first and leaves the values read so far when it fails.
 */
#include "ofdvalues.h"

#include "arcpath.h"

#include <QtCore/QStringList>

#include <cmath>

namespace viewshell {

namespace {

// Commas separate like white space, and runs of separators give no empty tokens: "1,,2 3" yields
// 1, 2 and 3.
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

} // namespace

// Empty text succeeds with an empty list, so callers must check the size themselves.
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

// The rectangle is not normalized: a negative width or height reaches the caller as written.
bool OfdValues::Boundary(const QString &text, QRectF *out)
{
    QVector<double> v;
    if (!Numbers(text, &v) || v.size() != 4)
        return false;
    *out = QRectF(v[0], v[1], v[2], v[3]);
    return true;
}

// The last two values are the translation.
QTransform OfdValues::Matrix(const QString &text)
{
    QVector<double> v;
    if (!Numbers(text, &v) || v.size() != 6)
        return QTransform();
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// "g 3 2.5 4" gives 2.5, 2.5, 2.5, 4. A bad token ends the list, but the values before it are
// kept.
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
            // The count is clamped while still a double, so a huge one cannot overflow the cast to
            // int; a negative one repeats nothing.
            for (int n = 0; n < int(qBound(0.0, count, double(limit))) && out.size() < limit; ++n)
                out.append(v);
            // Skips the count and the value; the loop's own step passes the "g".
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

// Operators must stand apart from their operands and are not implied: "M0 0" fails on its first
// token, and "L 1 1 2 2" fails at the first 2, which is read as an operator.
bool OfdValues::Path(const QString &data, QPainterPath *out)
{
    const QStringList parts = Tokens(data);
    QPainterPath path;
    int i = 0;
    // Moves i only past tokens that convert, and reports failure when the operands run out.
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
            // The fourth and fifth operands are flags, true for any nonzero number.
            AppendArc(&path, v[0], v[1], v[2], v[3] != 0, v[4] != 0, QPointF(v[5], v[6]));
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

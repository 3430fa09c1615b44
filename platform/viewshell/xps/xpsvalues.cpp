/*
 * Converts the attribute strings of XPS markup into Qt numbers, colours, matrices, points,
 * rectangles and painter paths. Scanner does the low-level reading; XpsNumbers collects its
 * numbers into a list, and the fixed-size values check how long that list is. XpsPathData runs its
 * own Scanner as a small command interpreter, while XpsPathGeometry walks an element tree and
 * combines the other helpers. Both draw arcs through XpsArcTo. Unreadable input gives a default
 * value or the part of the path read so far.
 */
#include "xpsvalues.h"

#include "arcpath.h"
#include "xpsxml.h"

#include <cmath>

namespace viewshell {

namespace {

// Reads numbers and command letters of path data one at a time.
class Scanner
{
public:
    explicit Scanner(const QString &text)
        : m_Text(text)
    { }

    void SkipSeparators()
    {
        while (m_Pos < m_Text.size()
            && (m_Text.at(m_Pos).isSpace() || m_Text.at(m_Pos) == QLatin1Char(',')))
            ++m_Pos;
    }
    bool AtEnd()
    {
        SkipSeparators();
        return m_Pos >= m_Text.size();
    }
    QChar Peek()
    {
        SkipSeparators();
        return m_Pos < m_Text.size() ? m_Text.at(m_Pos) : QChar();
    }
    bool PeekNumber()
    {
        const QChar c = Peek();
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+')
            || c == QLatin1Char('.');
    }
    // Checks no bounds and skips no separators, so it may be called only after AtEnd() or a peek
    // has done the skipping and found a character.
    QChar TakeChar() { return m_Text.at(m_Pos++); }
    // Takes the longest number at the position, so values need no separator when a sign or second
    // dot tells them apart: "1-2e3" gives 1, then -2000, and "1.5.5" gives 1.5, then 0.5. On
    // failure the position returns to the number's start.
    bool Number(double *value)
    {
        SkipSeparators();
        const int start = m_Pos;
        if (m_Pos < m_Text.size()
            && (m_Text.at(m_Pos) == QLatin1Char('-') || m_Text.at(m_Pos) == QLatin1Char('+')))
            ++m_Pos;
        bool dot = false;
        while (m_Pos < m_Text.size()
            && (m_Text.at(m_Pos).isDigit() || (!dot && m_Text.at(m_Pos) == QLatin1Char('.')))) {
            dot = dot || m_Text.at(m_Pos) == QLatin1Char('.');
            ++m_Pos;
        }
        if (m_Pos < m_Text.size()
            && (m_Text.at(m_Pos) == QLatin1Char('e') || m_Text.at(m_Pos) == QLatin1Char('E'))) {
            int e = m_Pos + 1;
            if (e < m_Text.size()
                && (m_Text.at(e) == QLatin1Char('-') || m_Text.at(e) == QLatin1Char('+')))
                ++e;
            // An exponent counts only if a digit follows; in "2e" the number is 2 and the "e"
            // stays unread.
            if (e < m_Text.size() && m_Text.at(e).isDigit()) {
                m_Pos = e;
                while (m_Pos < m_Text.size() && m_Text.at(m_Pos).isDigit())
                    ++m_Pos;
            }
        }
        bool ok = false;
        *value = m_Text.midRef(start, m_Pos - start).toDouble(&ok);
        // Overflowing values such as 1e999 are refused here, so no infinity gets into the
        // geometry.
        if (!ok || !std::isfinite(*value)) {
            m_Pos = start;
            return false;
        }
        return true;
    }
    // On failure `point` is untouched, but x may already be consumed, so the caller cannot retry
    // from the same place.
    bool Point(QPointF *point)
    {
        double x = 0, y = 0;
        if (!Number(&x) || !Number(&y))
            return false;
        *point = QPointF(x, y);
        return true;
    }

private:
    // A reference, not a copy: the string must outlive the scanner.
    const QString &m_Text;
    int m_Pos = 0;
};

// Applies the sRGB transfer curve after clamping to 0..1: the part near black is linear, the rest
// a power curve. A linear 0.5 becomes about 0.735.
double ScRgbToSrgb(double linear)
{
    linear = qBound(0.0, linear, 1.0);
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

bool Flag(const QString &text)
{
    return text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Stops at the first thing that is not a number and keeps what came before: "1,2,x,3" gives 1 and
// 2. Callers detect bad input by the count, so text after a complete set of numbers goes
// unnoticed.
QVector<double> XpsNumbers(const QString &text)
{
    QVector<double> numbers;
    Scanner scanner(text);
    double value = 0;
    while (!scanner.AtEnd() && scanner.Number(&value))
        numbers.append(value);
    return numbers;
}

QColor XpsColor(const QString &text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("sc#"))) {
        const QVector<double> v = XpsNumbers(t.mid(3));
        if (v.size() == 3)
            return QColor::fromRgbF(ScRgbToSrgb(v[0]), ScRgbToSrgb(v[1]), ScRgbToSrgb(v[2]));
        // With four numbers the first is alpha, which is clamped but not put through the colour
        // curve.
        if (v.size() == 4)
            return QColor::fromRgbF(
                ScRgbToSrgb(v[1]), ScRgbToSrgb(v[2]), ScRgbToSrgb(v[3]), qBound(0.0, v[0], 1.0));
        return QColor();
    }
    if (t.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint value = t.midRef(1).toUInt(&ok, 16);
        if (!ok)
            return QColor();
        // The length decides the form. Six digits carry no alpha, so it is set to opaque; eight
        // digits already have alpha in the top byte, as QRgb does, so "#80FF0000" is red with
        // alpha 128.
        if (t.size() == 7)
            return QColor::fromRgb(0xff000000u | value);
        if (t.size() == 9)
            return QColor::fromRgba(value);
        return QColor();
    }
    if (t.startsWith(QLatin1String("ContextColor"))) {
        // Without colour management the profile's components stand for themselves: alpha,
        // then grey, RGB or CMYK.
        const int space = t.indexOf(QLatin1Char(' '), 13);
        // The search begins at 13, past "ContextColor" and its space, and so finds the space
        // behind the profile name. "ContextColor /p.icc 1,0.5" leaves 1 and 0.5: an opaque mid
        // grey.
        const QVector<double> v = space < 0 ? QVector<double>() : XpsNumbers(t.mid(space));
        auto c = [&v](int i) { return qBound(0.0, v.value(i), 1.0); };
        switch (v.size()) {
        case 2:
            return QColor::fromRgbF(c(1), c(1), c(1), c(0));
        case 4:
            return QColor::fromRgbF(c(1), c(2), c(3), c(0));
        case 5:
            return QColor::fromCmykF(c(1), c(2), c(3), c(4), c(0)).toRgb();
        default:
            return QColor();
        }
    }
    return QColor();
}

// `ok` lets a caller tell a stated identity matrix from unreadable text, as both return the same
// transform.
QTransform XpsMatrix(const QString &text, bool *ok)
{
    const QVector<double> v = XpsNumbers(text);
    if (ok)
        *ok = v.size() == 6;
    if (v.size() != 6)
        return QTransform();
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

QPointF XpsPoint(const QString &text, bool *ok)
{
    const QVector<double> v = XpsNumbers(text);
    if (ok)
        *ok = v.size() == 2;
    return v.size() == 2 ? QPointF(v[0], v[1]) : QPointF();
}

QRectF XpsRect(const QString &text)
{
    const QVector<double> v = XpsNumbers(text);
    return v.size() == 4 ? QRectF(v[0], v[1], v[2], v[3]) : QRectF();
}

// The arc's start is the path's own current position, so the path must already stand at the right
// point when this is called.
void XpsArcTo(QPainterPath *path, const QSizeF &radii, double rotationDegrees, bool largeArc,
    bool sweep, const QPointF &to)
{
    // An arc that ends where it starts draws nothing; one with a vanishing radius is a line.
    if (path->currentPosition() == to)
        return;
    // With such a radius there is no ellipse to compute, so the arc calculation is kept away from
    // it.
    if (std::fabs(radii.width()) < 1e-9 || std::fabs(radii.height()) < 1e-9) {
        path->lineTo(to);
        return;
    }
    AppendArc(path, radii.width(), radii.height(), rotationDegrees, largeArc, sweep, to);
}

// Runs one command per turn of the loop. `command` survives the turn, so further numbers repeat
// it: "M0,0 10,0 10,10 Z" is a move, two lines and a close. `current`, `start` and `lastControl`
// are held in absolute coordinates, whichever form the command used.
QPainterPath XpsPathData(const QString &text)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    Scanner s(text);
    QChar command;
    QPointF current, lastControl, start;
    QChar previous;
    while (!s.AtEnd()) {
        if (!s.PeekNumber()) {
            command = s.TakeChar();
        } else if (command.isNull()) {
            // Numbers with no command to repeat, at the start or after F or Z, end the parse.
            break;
        } else if (command == QLatin1Char('M')) {
            command = QLatin1Char('L'); // pairs after a move are lines
        } else if (command == QLatin1Char('m')) {
            command = QLatin1Char('l');
        }
        const bool relative = command.isLower();
        // A copy made before `current` moves, so the points of one relative segment all count from
        // that segment's start.
        const QPointF base = relative ? current : QPointF();
        QPointF p, c1, c2;
        double x = 0, y = 0;
        bool ok = true;
        switch (command.toUpper().unicode()) {
        case 'F':
            ok = s.Number(&x);
            path.setFillRule(x != 0 ? Qt::WindingFill : Qt::OddEvenFill);
            // A fill rule takes one number and must not repeat; the next item has to be a command
            // letter.
            command = QChar();
            break;
        case 'M':
            if ((ok = s.Point(&p))) {
                // `start` is remembered because Z returns to it.
                current = start = base + p;
                path.moveTo(current);
            }
            break;
        case 'L':
            if ((ok = s.Point(&p))) {
                current = base + p;
                path.lineTo(current);
            }
            break;
        case 'H':
            if ((ok = s.Number(&x))) {
                current.setX(relative ? current.x() + x : x);
                path.lineTo(current);
            }
            break;
        case 'V':
            if ((ok = s.Number(&y))) {
                current.setY(relative ? current.y() + y : y);
                path.lineTo(current);
            }
            break;
        case 'C':
            if ((ok = s.Point(&c1) && s.Point(&c2) && s.Point(&p))) {
                lastControl = base + c2;
                current = base + p;
                path.cubicTo(base + c1, lastControl, current);
            }
            break;
        case 'S':
            if ((ok = s.Point(&c2) && s.Point(&p))) {
                // The first control point mirrors the previous one around the current point, but
                // only right after C or S, the commands that set `lastControl`. With a control at
                // (8,0) and the current point at (10,5) it is (12,10). Otherwise it is the current
                // point itself.
                const bool smooth = previous.toUpper() == QLatin1Char('C')
                    || previous.toUpper() == QLatin1Char('S');
                const QPointF reflected = smooth ? 2 * current - lastControl : current;
                lastControl = base + c2;
                current = base + p;
                path.cubicTo(reflected, lastControl, current);
            }
            break;
        case 'Q':
            if ((ok = s.Point(&c1) && s.Point(&p))) {
                current = base + p;
                path.quadTo(base + c1, current);
            }
            break;
        case 'A': {
            QPointF radii;
            double rotation = 0, large = 0, sweep = 0;
            if ((ok = s.Point(&radii) && s.Number(&rotation) && s.Number(&large) && s.Number(&sweep)
                        && s.Point(&p))) {
                XpsArcTo(&path, QSizeF(radii.x(), radii.y()), rotation, large != 0, sweep != 0,
                    base + p);
                current = base + p;
            }
            break;
        }
        case 'Z':
            path.closeSubpath();
            // Relative commands after a close count from the start of the closed figure.
            current = start;
            command = QChar();
            break;
        default:
            ok = false;
            break;
        }
        // Incomplete arguments or an unknown letter end the parse; the segments added so far are
        // still returned.
        if (!ok)
            break;
        // Null after F and Z, so an S that follows them does not mirror a control point.
        previous = command;
    }
    return path;
}

// Draws the Figures data first, appends the PathFigure children, then sets the fill rule and
// applies the transform to the whole.
QPainterPath XpsPathGeometry(const XmlNode &geometry)
{
    QPainterPath path;
    const bool nonZero = geometry.Attribute(QStringLiteral("FillRule")) == QLatin1String("NonZero");
    if (geometry.HasAttribute(QStringLiteral("Figures")))
        path = XpsPathData(geometry.Attribute(QStringLiteral("Figures")));
    for (const auto &figure : geometry.m_Children) {
        if (figure->m_Name != QLatin1String("PathFigure"))
            continue;
        // An unfilled figure still strokes; Qt has no per-figure fill flag, so it is kept.
        path.moveTo(XpsPoint(figure->Attribute(QStringLiteral("StartPoint"))));
        for (const auto &segment : figure->m_Children) {
            const QString &kind = segment->m_Name;
            if (kind == QLatin1String("ArcSegment")) {
                const QPointF size = XpsPoint(segment->Attribute(QStringLiteral("Size")));
                XpsArcTo(&path, QSizeF(size.x(), size.y()),
                    XpsNumbers(segment->Attribute(QStringLiteral("RotationAngle"))).value(0),
                    Flag(segment->Attribute(QStringLiteral("IsLargeArc"))),
                    segment->Attribute(QStringLiteral("SweepDirection"))
                        == QLatin1String("Clockwise"),
                    XpsPoint(segment->Attribute(QStringLiteral("Point"))));
                continue;
            }
            // Either one list of points or separately named ones; joining the names in this order
            // puts the control points before the end point.
            QVector<double> v;
            if (segment->HasAttribute(QStringLiteral("Points")))
                v = XpsNumbers(segment->Attribute(QStringLiteral("Points")));
            else
                for (const char *name : { "Point1", "Point2", "Point3", "Point" })
                    v += XpsNumbers(segment->Attribute(QLatin1String(name)));
            QVector<QPointF> points;
            // A last number without a partner is dropped.
            for (int i = 0; i + 1 < v.size(); i += 2)
                points.append(QPointF(v[i], v[i + 1]));
            if (kind == QLatin1String("LineSegment") || kind == QLatin1String("PolyLineSegment")) {
                for (const QPointF &p : qAsConst(points))
                    path.lineTo(p);
            } else if (kind == QLatin1String("BezierSegment")
                || kind == QLatin1String("PolyBezierSegment")) {
                // Each curve takes two control points and an end point. Points left over are
                // ignored, so 7 points draw two curves.
                for (int i = 0; i + 2 < points.size(); i += 3)
                    path.cubicTo(points[i], points[i + 1], points[i + 2]);
            } else if (kind == QLatin1String("QuadraticBezierSegment")
                || kind == QLatin1String("PolyQuadraticBezierSegment")) {
                for (int i = 0; i + 1 < points.size(); i += 2)
                    path.quadTo(points[i], points[i + 1]);
            }
        }
        if (Flag(figure->Attribute(QStringLiteral("IsClosed"))))
            path.closeSubpath();
    }
    // Set last, because the Figures data may have chosen a rule of its own; the element's
    // attribute overrides it.
    path.setFillRule(nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    bool ok = false;
    QTransform transform = XpsMatrix(geometry.Attribute(QStringLiteral("Transform")), &ok);
    const XmlNode *holder = geometry.Child(QStringLiteral("PathGeometry.Transform"));
    const XmlNode *matrix = holder ? holder->Child(QStringLiteral("MatrixTransform")) : nullptr;
    // The child element is consulted only when the attribute did not hold six numbers; if neither
    // can be read, the path stays unmapped.
    if (!ok && matrix)
        transform = XpsMatrix(matrix->Attribute(QStringLiteral("Matrix")), &ok);
    return ok ? transform.map(path) : path;
}

} // namespace viewshell

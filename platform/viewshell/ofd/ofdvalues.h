#ifndef VIEWSHELL_OFDVALUES_H
#define VIEWSHELL_OFDVALUES_H

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>

namespace viewshell {

// Readers of the attribute value syntaxes of OFD: number lists, boxes, matrices, glyph
// advances and abbreviated path data. Malformed values read as "absent" (false, empty).
class OfdValues
{
public:
    // Whitespace-separated numbers; false when a token is not a finite number.
    static bool Numbers(const QString &text, QVector<double> *out);
    // "x y w h" with w and h not negative.
    static bool Box(const QString &text, QRectF *out);
    // An object's "x y w h", where producers also write negative sizes.
    static bool Boundary(const QString &text, QRectF *out);
    // "a b c d e f"; identity when absent or malformed.
    static QTransform Matrix(const QString &text);
    // Advances with "g N v" standing for N times v; at most `limit` values are produced.
    static QVector<double> Deltas(const QString &text, int limit);
    static bool Boolean(const QString &text, bool fallback);
    static double Number(const QString &text, double fallback);
    // M, S, L, Q, B, A and C operators; false on an unknown operator or missing operands.
    static bool Path(const QString &data, QPainterPath *out);
};

} // namespace viewshell

#endif // VIEWSHELL_OFDVALUES_H

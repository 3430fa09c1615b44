#ifndef VIEWSHELL_XPSVALUES_H
#define VIEWSHELL_XPSVALUES_H

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>

namespace viewshell {

class XmlNode;

// The numbers of a list such as "1,2 3.5,-4" or "1-2e3" (separators: commas and white space).
QVector<double> XpsNumbers(const QString &text);
// "#RRGGBB", "#AARRGGBB", "sc#r,g,b", "sc#a,r,g,b" or an ICC "ContextColor" (its components
// read as grey, RGB or CMYK); invalid when unreadable.
QColor XpsColor(const QString &text);
// "m11,m12,m21,m22,dx,dy"; identity when unreadable.
QTransform XpsMatrix(const QString &text, bool *ok = nullptr);
QPointF XpsPoint(const QString &text, bool *ok = nullptr);
QRectF XpsRect(const QString &text);
// Path data in the abbreviated syntax; `*nonZero` set by a leading F1.
QPainterPath XpsPathData(const QString &text);
// A PathGeometry element (Figures attribute and PathFigure children).
QPainterPath XpsPathGeometry(const XmlNode &geometry);
// Appends an elliptical arc from the path's current point to `to`.
void XpsArcTo(QPainterPath *path, const QSizeF &radii, double rotationDegrees, bool largeArc,
    bool sweep, const QPointF &to);

} // namespace viewshell

#endif // VIEWSHELL_XPSVALUES_H

#ifndef VIEWSHELL_XPSSTROKE_H
#define VIEWSHELL_XPSSTROKE_H

#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QPainterPath>

namespace viewshell {

// The line caps of XPS strokes. A path's start, end and dash ends each have their own, where
// Qt's pen has one for all ends, and Triangle has no pen equivalent.
enum class XpsCap { Flat, Square, Round, Triangle };

// "Flat", "Square", "Round" or "Triangle"; Flat for anything else.
XpsCap XpsCapOf(const QString &name);

// The caps of a stroke drawn with flat pen caps, as one area to fill beside it: a start cap at
// the start of each subpath's first dash, an end cap at the end of its last dash and a dash
// cap at the other ends of its dashes; a solid subpath has its caps at its ends unless closed.
// `dashes` and `dashOffset` are in units of `thickness`, as a pen's are; no dashes for a solid
// line. A subpath whose ends meet is closed, as Qt's stroker takes it. False (and nothing in
// `caps`) when the dashes would make more than `maxCaps` caps. Each cap reaches `overlap` (at most
// half the thickness) back over its line, which hides the seam between the two where overlapping
// does not show (an opaque stroke).
bool XpsStrokeCaps(const QPainterPath &geometry, double thickness, const QVector<qreal> &dashes,
    double dashOffset, XpsCap start, XpsCap end, XpsCap dash, double overlap, QPainterPath *caps,
    int maxCaps = 200000);

} // namespace viewshell

#endif // VIEWSHELL_XPSSTROKE_H

#ifndef CORE_STYLEICON_H
#define CORE_STYLEICON_H

#include <QtGui/QIcon>
#include <QtWidgets/QStyle>

class QWidget;

// The style's standard icon `which` for `widget`, read from the style the first time it is
// drawn or measured: a menu icon that is never shown costs nothing at start, and a tool-bar
// icon is read when the window first paints. Falls back to the application's style once the
// widget is gone.
QIcon StyleIcon(QWidget *widget, QStyle::StandardPixmap which);

#endif // CORE_STYLEICON_H

// The start-up library that the launcher loads on a first start only.

#include "firststart.h"

#include <QtCore/QtGlobal>

extern "C" Q_DECL_EXPORT int NorvaleRunFirstStart(
    QApplication &app, const QStringList &arguments, ActivationWindowSetter setActivationWindow)
{
    return RunFirstStart(app, arguments, setActivationWindow);
}

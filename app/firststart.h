#ifndef APP_FIRSTSTART_H
#define APP_FIRSTSTART_H

#include "launcher.h"

// A first start from the application context on: prepares and loads the plug-ins and runs the
// event loop (its result); 1 when the core plug-in is missing, broken, disabled or leaves no
// object after loading, after saying so. `app` is the single-instance application object.
int RunFirstStart(
    QApplication &app, const QStringList &arguments, ActivationWindowSetter setActivationWindow);

#endif // APP_FIRSTSTART_H

#ifndef APP_LAUNCHER_H
#define APP_LAUNCHER_H

#include <QtCore/QStringList>

namespace SharedTools {
class QtSingleApplication;
}

// The launcher's life after its application object exists: forwards the command line to a
// running instance (0), or prepares and loads the plug-ins and runs the event loop (its
// result); 1 when the core plug-in is missing, broken, disabled or leaves no object after
// loading, after saying so.
int RunLauncher(SharedTools::QtSingleApplication &app);

// The text a second start sends: the arguments joined by U+007F, each argument after the
// program path that names an existing file relative to the working folder made absolute
// (the running instance works in its own folder); all others as typed.
QString ForwardedMessage(const QStringList &arguments);

#endif // APP_LAUNCHER_H

#ifndef APP_LAUNCHER_H
#define APP_LAUNCHER_H

namespace SharedTools {
class QtSingleApplication;
}

// The launcher's life after its application object exists: forwards the command line to a
// running instance (0), or prepares and loads the plug-ins and runs the event loop (its
// result); 1 when the core plug-in is missing, broken, disabled or leaves no object after
// loading, after saying so.
int RunLauncher(SharedTools::QtSingleApplication &app);

#endif // APP_LAUNCHER_H

#ifndef APP_LAUNCHER_H
#define APP_LAUNCHER_H

#include <QtCore/QStringList>

class QApplication;
class QWidget;

namespace SharedTools {
class QtSingleApplication;
}

// Makes `window` the window that a message from a second start raises.
typedef void (*ActivationWindowSetter)(QApplication &app, QWidget *window);

// A first start's life from the application context on (see firststart.h).
typedef int (*FirstStartFunction)(
    QApplication &app, const QStringList &arguments, ActivationWindowSetter setActivationWindow);

// The launcher's life after its application object exists: forwards the command line to a
// running instance (0), or runs `firstStart` and returns its result. A second start thus loads
// nothing of the reader.
int RunLauncher(SharedTools::QtSingleApplication &app, FirstStartFunction firstStart);

// The first start as the installed launcher runs it: the start-up library beside the
// executable, loaded now, does the work. 1 when it cannot be loaded, after saying why.
int RunFirstStartModule(
    QApplication &app, const QStringList &arguments, ActivationWindowSetter setActivationWindow);

// The text a second start sends: the arguments joined by U+007F, each argument after the
// program path that names an existing file relative to the working folder made absolute
// (the running instance works in its own folder); all others as typed.
QString ForwardedMessage(const QStringList &arguments);

#endif // APP_LAUNCHER_H

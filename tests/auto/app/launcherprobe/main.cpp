// The launcher's own main, except that every message box is closed at once and its text is
// printed, so that a start-up that stops at a message can run unattended.
// Usage: launcherprobe [arguments]
#include "../messageboxwatcher.h"

#include "appdir.h"
#include "firststart.h"

#include <qtsingleapplication.h>

#include <QtCore/QTextStream>

int main(int argc, char **argv)
{
    SharedTools::QtSingleApplication app(ApplicationId(), argc, argv);
    MessageBoxWatcher watcher;
    const int result = RunLauncher(app, RunFirstStart);
    QTextStream out(stdout);
    for (const MessageBoxWatcher::Box &box : qAsConst(watcher.boxes))
        out << "box " << box.title << '\n' << box.text << '\n';
    return result;
}

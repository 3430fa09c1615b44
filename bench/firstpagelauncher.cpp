// The launcher as it is, its start-up library loaded as the launcher loads it, watched until its
// window paints the first page of the document.
// With BENCH_STAY set it stays the running instance until its standard input closes.

#include "startupwatch.h"

#include <appdir.h>
#include <launcher.h>
#include <qtsingleapplication.h>

#include <QtCore/QSocketNotifier>

#include <unistd.h>

int main(int argc, char **argv)
{
    SharedTools::QtSingleApplication app(ApplicationId(), argc, argv);
    const bool stay = qEnvironmentVariableIsSet("BENCH_STAY");
    FirstPageWatch watch(!stay);
    app.installEventFilter(&watch);
    QSocketNotifier input(0, QSocketNotifier::Read);
    input.setEnabled(stay);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app]() {
        char buffer[64];
        if (read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return RunLauncher(app, RunFirstStartModule);
}

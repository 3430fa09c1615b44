/*
 * Decides whether this process is a first or a second start. With a peer running, the command line
 * is sent to it and the process ends; otherwise control passes to the given start function, which
 * in RunFirstStartModule is looked up in a library at run time.
 */
#include "launcher.h"

#include "appdir.h"

#include <qtsingleapplication.h>

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>

namespace {

void SetActivationWindow(QApplication &app, QWidget *window)
{
    // The cast holds because RunLauncher passes its own QtSingleApplication on as the plain `app`
    // that comes back here.
    static_cast<SharedTools::QtSingleApplication &>(app).setWindowToActivate(window, true);
}

} // namespace

QString ForwardedMessage(const QStringList &arguments)
{
    QStringList forwarded = arguments;
    for (int i = 1; i < forwarded.size(); ++i) {
        const QFileInfo file(forwarded.at(i));
        // Started in "/home/u", an existing "a.pdf" becomes "/home/u/a.pdf"; an option such as
        // "-x" stays unchanged unless a file has that name.
        if (file.isRelative() && file.isFile())
            forwarded[i] = file.absoluteFilePath();
    }
    return forwarded.join(QChar(0x7F));
}

int RunLauncher(SharedTools::QtSingleApplication &app, FirstStartFunction firstStart)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (app.isPeerRunning(-1)) {
        const QString message = ForwardedMessage(arguments);
        qDebug() << "main" << message;
        app.sendMessage(message, 5000, -1);
        return 0;
    }
    return firstStart(app, arguments, SetActivationWindow);
}

int RunFirstStartModule(
    QApplication &app, const QStringList &arguments, ActivationWindowSetter setActivationWindow)
{
    // Kept loaded for the life of the process: the plug-ins and the context come from it.
    QLibrary module(CanonicalAppDir() + QLatin1Char('/') + QLatin1String(NORVALE_STARTUP_MODULE));
    // resolve() loads the library on demand, so the one null test covers both a missing library
    // and a missing function.
    const auto run = reinterpret_cast<FirstStartFunction>(module.resolve("NorvaleRunFirstStart"));
    if (!run) {
        qWarning() << "main" << module.errorString();
        return 1;
    }
    return run(app, arguments, setActivationWindow);
}

#include "launcher.h"

#include "appdir.h"
#include "appmaincontext.h"
#include "appupdatethread.h"
#include "coreplugin.h"
#include "pluginpaths.h"
#include "threadpool.h"
#include "translators.h"
#include "usersettings.h"

#include <pluginhost.h>
#include <qtsingleapplication.h>

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>

using PluginHost::IPlugin;
using PluginHost::PluginManager;
using PluginHost::PluginSpec;

namespace {

// Steps after the context exists; the caller deletes the manager and the context afterwards.
int PrepareAndRun(SharedTools::QtSingleApplication &app, const QStringList &arguments,
    AppMainContext *context, PluginManager *manager)
{
    const QString appDir = CanonicalAppDir();
    manager->SetPluginPaths(MakePluginPaths(appDir));
    InstallSettings();
    InitTranslators(&app, appDir);

    PluginSpec *core = FindCorePlugin();
    if (!core)
        return 1;
    core->SetArguments(arguments);
    manager->LoadPlugins(0);
    ReportPluginErrors();

    IPlugin *plugin = core->Plugin();
    // No core object means no window to close: the loop would keep this instance alive for good.
    if (!plugin)
        return 1;
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, manager, &PluginManager::Shutdown);
    QObject::connect(&app, &SharedTools::QtSingleApplication::fileOpenRequest, plugin,
        &IPlugin::FileOpenRequest);
    plugin->SetMainContext(context, nullptr);
    app.setWindowToActivate(plugin->MainWindow(), true);
    StartUpdateThread();
    return QApplication::exec();
}

} // namespace

QString ForwardedMessage(const QStringList &arguments)
{
    QStringList forwarded = arguments;
    for (int i = 1; i < forwarded.size(); ++i) {
        const QFileInfo file(forwarded.at(i));
        if (file.isRelative() && file.isFile())
            forwarded[i] = file.absoluteFilePath();
    }
    return forwarded.join(QChar(0x7F));
}

int RunLauncher(SharedTools::QtSingleApplication &app)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (app.isPeerRunning(-1)) {
        const QString message = ForwardedMessage(arguments);
        qDebug() << "main" << message;
        app.sendMessage(message, 5000, -1);
        return 0;
    }

    QString contextDir;
    AppMainContext *context = CreateAppMainContext(contextDir);
    SizeGlobalThreadPool();
    PluginManager *manager = PluginManager::Instance();
    const int result = PrepareAndRun(app, arguments, context, manager);
    delete manager;
    delete context;
    return result;
}

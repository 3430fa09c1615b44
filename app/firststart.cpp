#include "firststart.h"

#include "appdir.h"
#include "appmaincontext.h"
#include "appupdatethread.h"
#include "coreplugin.h"
#include "pluginpaths.h"
#include "threadpool.h"
#include "translators.h"
#include "usersettings.h"

#include <pluginhost.h>

#include <QtCore/QDebug>
#include <QtWidgets/QApplication>

using PluginHost::IPlugin;
using PluginHost::PluginManager;
using PluginHost::PluginSpec;

namespace {

// Steps after the context exists; the caller deletes the manager and the context afterwards.
int PrepareAndRun(QApplication &app, const QStringList &arguments,
    ActivationWindowSetter setActivationWindow, AppMainContext *context, PluginManager *manager)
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
    // By name: the single-instance class lives in the launcher's executable, not here.
    if (!QObject::connect(
            &app, SIGNAL(fileOpenRequest(QString)), plugin, SLOT(FileOpenRequest(QString))))
        qWarning() << "main"
                   << "file-open requests do not reach the core plug-in";
    plugin->SetMainContext(context, nullptr);
    setActivationWindow(app, plugin->MainWindow());
    StartUpdateThread();
    return QApplication::exec();
}

} // namespace

int RunFirstStart(
    QApplication &app, const QStringList &arguments, ActivationWindowSetter setActivationWindow)
{
    QString contextDir;
    AppMainContext *context = CreateAppMainContext(contextDir);
    SizeGlobalThreadPool();
    PluginManager *manager = PluginManager::Instance();
    const int result = PrepareAndRun(app, arguments, setActivationWindow, context, manager);
    delete manager;
    delete context;
    return result;
}

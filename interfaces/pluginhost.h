#ifndef INTERFACES_PLUGINHOST_H
#define INTERFACES_PLUGINHOST_H

// The plug-in manager as the launcher and the plug-ins use it.
//
// Plug-in description files ("<Name>.pluginspec") are UTF-8 text, one "Key = Value" per
// line; blank lines and lines starting with "#" are ignored, keys are case-sensitive:
//
//   Name = Core                 required; the plug-in's unique name
//   Version = 5.5.0             required
//   Library = core              required; the library file, relative to this file's folder
//                               ("lib" prefix and ".so"/".dll" suffix may be left out)
//   Depends = Other, Another    optional; names of plug-ins that must load first
//
// A plug-in library holds one QObject derived from PluginHost::IPlugin, declared with
// Q_PLUGIN_METADATA(IID PLUGINHOST_IPLUGIN_IID). A plug-in is turned off by listing its name
// in the settings key "Plugins/Disabled" (a list of names).

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

#if defined(_WIN32)
#if defined(PLUGINHOST_BUILDING)
#define PLUGINHOST_API __declspec(dllexport)
#else
#define PLUGINHOST_API __declspec(dllimport)
#endif
#else
#define PLUGINHOST_API __attribute__((visibility("default")))
#endif

#define PLUGINHOST_IPLUGIN_IID "org.norvaledocs.PluginHost.IPlugin/1.0"

class QSettings;
class QWidget;

namespace apps {
class MainContext;
}

namespace PluginHost {

class PluginManagerPrivate;
class PluginSpecPrivate;

// The object a plug-in library provides. The manager calls Initialize once after loading,
// AboutToShutdown once at shutdown, then deletes the object.
class PLUGINHOST_API IPlugin : public QObject
{
    Q_OBJECT
public:
    explicit IPlugin(QObject *parent = nullptr);
    ~IPlugin() override;

    // `arguments` are those set on the plug-in's entry. False (with a reason in
    // `errorString`) makes the load fail; the object is then deleted.
    virtual bool Initialize(const QStringList &arguments, QString *errorString) = 0;
    virtual void AboutToShutdown();

    // Hands over the application context; `reserved` is always null. The context outlives
    // the plug-in object.
    virtual bool SetMainContext(apps::MainContext *context, void *reserved) = 0;
    // The plug-in's main window, or null when it has none. Owned by the plug-in.
    virtual QWidget *MainWindow() = 0;

public Q_SLOTS:
    // A text of the application's file-open requests.
    virtual void FileOpenRequest(const QString &text) = 0;
};

// One plug-in as its .pluginspec file describes it. Owned by the manager.
class PLUGINHOST_API PluginSpec
{
public:
    ~PluginSpec();
    PluginSpec(const PluginSpec &) = delete;
    PluginSpec &operator=(const PluginSpec &) = delete;

    QString Name() const;
    QString Version() const;
    QStringList Dependencies() const;
    // Absolute path of the .pluginspec file.
    QString FilePath() const;
    // The library path as given in the file, resolved against the file's folder.
    QString LibraryPath() const;

    void SetArguments(const QStringList &arguments);
    QStringList Arguments() const;

    // True when the .pluginspec file could not be read or the plug-in failed to load.
    bool HasError() const;
    QString ErrorString() const;
    // False when the settings turn the plug-in off.
    bool IsEnabled() const;
    // The plug-in object after a successful load, else null.
    IPlugin *Plugin() const;

private:
    friend class PluginManager;
    friend class PluginManagerPrivate;
    PluginSpec();
    std::unique_ptr<PluginSpecPrivate> d;
};

// Finds, loads and shuts down the plug-ins. One instance per process, used on the GUI
// thread. Failures never throw: each becomes an entry of ErrorInfo (key: plug-in name, or
// the file path for an unreadable .pluginspec file) and an error on the plug-in concerned.
class PLUGINHOST_API PluginManager : public QObject
{
    Q_OBJECT
public:
    // Created on first use; deleting it shuts down and unloads every plug-in.
    static PluginManager *Instance();
    ~PluginManager() override;

    // Reads every "*.pluginspec" in the folders and their subfolders, in place of those read
    // before. Ignored once plug-ins are loaded.
    void SetPluginPaths(const QStringList &paths);
    QStringList PluginPaths() const;

    // Not owned.
    void SetSettings(QSettings *settings);
    QSettings *Settings() const;

    // "Core" first, the others by name.
    QList<PluginSpec *> Plugins() const;

    // Load type 0 loads every enabled plug-in without errors whose dependencies load, each
    // after its dependencies. Runs once.
    void LoadPlugins(int loadType);

    bool HasError() const;
    QHash<QString, QString> ErrorInfo() const;

public Q_SLOTS:
    // Calls AboutToShutdown and deletes the plug-in objects in reverse load order. Runs once.
    void Shutdown();

private:
    PluginManager();
    std::unique_ptr<PluginManagerPrivate> d;
};

} // namespace PluginHost

#endif // INTERFACES_PLUGINHOST_H

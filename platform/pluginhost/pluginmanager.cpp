#include "pluginentry_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>

#include <algorithm>
#include <vector>

namespace PluginHost {

namespace {

const char kCoreName[] = "Core";
const char kDisabledKey[] = "Plugins/Disabled";

QString Tr(const char *text)
{
    return QCoreApplication::translate("PluginHost", text);
}

PluginManager *g_instance = nullptr;

} // namespace

class PluginManagerPrivate
{
public:
    void ReadSpecs();
    void ApplySettings();
    void SetError(PluginSpec *spec, const QString &text);
    PluginSpec *Find(const QString &name) const;
    bool Resolve(PluginSpec *spec, QHash<PluginSpec *, int> &state);
    bool Load(PluginSpec *spec);
    void Unload(PluginSpec *spec);

    QStringList paths;
    QSettings *settings = nullptr;
    std::vector<std::unique_ptr<PluginSpec>> specs;
    QList<PluginSpec *> loadOrder;
    QHash<QString, QString> errors;
    bool loaded = false;
    bool shutDown = false;
};

void PluginManagerPrivate::SetError(PluginSpec *spec, const QString &text)
{
    spec->d->errorString = text;
    const QString key
        = spec->d->name.isEmpty() ? QDir::toNativeSeparators(spec->d->filePath) : spec->d->name;
    errors.insert(key, text);
}

void PluginManagerPrivate::ReadSpecs()
{
    specs.clear();
    errors.clear();
    QStringList files;
    for (const QString &path : qAsConst(paths)) {
        QDirIterator it(path, QStringList(QStringLiteral("*.pluginspec")), QDir::Files,
            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList found;
        while (it.hasNext())
            found.append(it.next());
        std::sort(found.begin(), found.end());
        files += found;
    }
    QHash<QString, PluginSpec *> byName;
    for (const QString &file : qAsConst(files)) {
        std::unique_ptr<PluginSpec> spec(new PluginSpec);
        if (!spec->d->Read(file)) {
            const QString text = spec->d->errorString;
            // Keyed by file: a .pluginspec file that cannot be read has no trustworthy name.
            spec->d->name.clear();
            SetError(spec.get(), text);
        } else if (PluginSpec *other = byName.value(spec->d->name)) {
            const QString text
                = Tr("Another plug-in named %1 was found first in %2")
                      .arg(spec->d->name, QDir::toNativeSeparators(other->FilePath()));
            spec->d->errorString = text;
            errors.insert(QDir::toNativeSeparators(spec->d->filePath), text);
        } else {
            byName.insert(spec->d->name, spec.get());
        }
        specs.push_back(std::move(spec));
    }
    // Core first, then by name; the stable sort keeps duplicates behind their original.
    std::stable_sort(specs.begin(), specs.end(),
        [](const std::unique_ptr<PluginSpec> &a, const std::unique_ptr<PluginSpec> &b) {
            const bool aCore = a->d->SortName() == QLatin1String(kCoreName);
            const bool bCore = b->d->SortName() == QLatin1String(kCoreName);
            if (aCore != bCore)
                return aCore;
            return a->d->SortName() < b->d->SortName();
        });
    ApplySettings();
}

void PluginManagerPrivate::ApplySettings()
{
    const QStringList disabled
        = settings ? settings->value(QLatin1String(kDisabledKey)).toStringList() : QStringList();
    for (const auto &spec : specs)
        spec->d->enabled = !disabled.contains(spec->d->SortName());
}

PluginSpec *PluginManagerPrivate::Find(const QString &name) const
{
    for (const auto &spec : specs) {
        // A duplicate never stands in for the original.
        if (spec->d->name == name && !spec->HasError())
            return spec.get();
    }
    for (const auto &spec : specs) {
        if (spec->d->name == name)
            return spec.get();
    }
    return nullptr;
}

// Depth-first: dependencies enter the load order before their dependents.
// state: 1 being resolved, 2 will load, 3 will not load.
bool PluginManagerPrivate::Resolve(PluginSpec *spec, QHash<PluginSpec *, int> &state)
{
    const int current = state.value(spec);
    if (current == 2)
        return true;
    if (current == 3)
        return false;
    if (current == 1) {
        SetError(
            spec, Tr("Plug-in %1 depends on itself through its dependencies").arg(spec->Name()));
        state.insert(spec, 3);
        return false;
    }
    if (spec->HasError() || !spec->IsEnabled()) {
        state.insert(spec, 3);
        return false;
    }
    state.insert(spec, 1);
    for (const QString &name : qAsConst(spec->d->dependencies)) {
        PluginSpec *dependency = Find(name);
        QString reason;
        if (!dependency)
            reason = Tr("Plug-in %1 needs %2, which was not found").arg(spec->Name(), name);
        else if (!dependency->IsEnabled())
            reason = Tr("Plug-in %1 needs %2, which is disabled").arg(spec->Name(), name);
        else if (!Resolve(dependency, state) && !spec->HasError())
            reason = Tr("Plug-in %1 needs %2, which cannot be loaded").arg(spec->Name(), name);
        if (!reason.isEmpty() || spec->HasError()) {
            if (!reason.isEmpty())
                SetError(spec, reason);
            state.insert(spec, 3);
            return false;
        }
    }
    state.insert(spec, 2);
    loadOrder.append(spec);
    return true;
}

bool PluginManagerPrivate::Load(PluginSpec *spec)
{
    for (const QString &name : qAsConst(spec->d->dependencies)) {
        PluginSpec *dependency = Find(name);
        if (!dependency || !dependency->Plugin()) {
            SetError(spec, Tr("Plug-in %1 needs %2, which failed to load").arg(spec->Name(), name));
            return false;
        }
    }
    const QString library = spec->LibraryPath();
    std::unique_ptr<QPluginLoader> loader(new QPluginLoader(library));
    if (loader->fileName().isEmpty()) {
        SetError(spec,
            Tr("The library %1 of plug-in %2 was not found")
                .arg(QDir::toNativeSeparators(library), spec->Name()));
        return false;
    }
    const QString iid = loader->metaData().value(QStringLiteral("IID")).toString();
    if (iid.isEmpty()) {
        SetError(spec,
            Tr("%1 is not a plug-in library: %2")
                .arg(QDir::toNativeSeparators(loader->fileName()), loader->errorString()));
        return false;
    }
    if (iid != QLatin1String(PLUGINHOST_IPLUGIN_IID)) {
        SetError(spec,
            Tr("The library %1 of plug-in %2 provides the interface %3 instead of %4")
                .arg(QDir::toNativeSeparators(loader->fileName()), spec->Name(), iid,
                    QLatin1String(PLUGINHOST_IPLUGIN_IID)));
        return false;
    }
    // Deleting the manager is meant to unload the libraries for real.
    loader->setLoadHints(QLibrary::LoadHints());
    if (!loader->load()) {
        SetError(spec, Tr("Cannot load plug-in %1: %2").arg(spec->Name(), loader->errorString()));
        return false;
    }
    IPlugin *plugin = qobject_cast<IPlugin *>(loader->instance());
    if (!plugin) {
        SetError(spec,
            Tr("The library %1 of plug-in %2 holds no plug-in object of the expected class")
                .arg(QDir::toNativeSeparators(loader->fileName()), spec->Name()));
        loader->unload();
        return false;
    }
    QString reason;
    if (!plugin->Initialize(spec->d->arguments, &reason)) {
        // A deep copy: the text may point into the library's constant data, unmapped below.
        reason = QString(reason.constData(), reason.size());
        SetError(spec,
            Tr("Plug-in %1 failed to initialise: %2")
                .arg(spec->Name(), reason.isEmpty() ? Tr("no reason given") : reason));
        delete plugin;
        loader->unload();
        return false;
    }
    spec->d->plugin = plugin;
    spec->d->loader = std::move(loader);
    return true;
}

void PluginManagerPrivate::Unload(PluginSpec *spec)
{
    delete spec->d->plugin.data();
    if (spec->d->loader) {
        spec->d->loader->unload();
        spec->d->loader.reset();
    }
}

PluginManager *PluginManager::Instance()
{
    if (!g_instance)
        g_instance = new PluginManager;
    return g_instance;
}

PluginManager::PluginManager()
    : d(new PluginManagerPrivate)
{ }

PluginManager::~PluginManager()
{
    Shutdown();
    for (auto it = d->loadOrder.crbegin(); it != d->loadOrder.crend(); ++it)
        d->Unload(*it);
    if (g_instance == this)
        g_instance = nullptr;
}

void PluginManager::SetPluginPaths(const QStringList &paths)
{
    if (d->loaded)
        return;
    d->paths = paths;
    d->ReadSpecs();
}

QStringList PluginManager::PluginPaths() const
{
    return d->paths;
}

void PluginManager::SetSettings(QSettings *settings)
{
    d->settings = settings;
    if (!d->loaded)
        d->ApplySettings();
}

QSettings *PluginManager::Settings() const
{
    return d->settings;
}

QList<PluginSpec *> PluginManager::Plugins() const
{
    QList<PluginSpec *> result;
    for (const auto &spec : d->specs)
        result.append(spec.get());
    return result;
}

void PluginManager::LoadPlugins(int loadType)
{
    if (loadType != 0) {
        d->errors.insert(QStringLiteral("PluginManager"),
            Tr("Unknown load type %1; nothing was loaded").arg(loadType));
        return;
    }
    if (d->loaded)
        return;
    d->loaded = true;
    d->ApplySettings();
    QHash<PluginSpec *, int> state;
    for (const auto &spec : d->specs)
        d->Resolve(spec.get(), state);
    const QList<PluginSpec *> order = d->loadOrder;
    d->loadOrder.clear();
    for (PluginSpec *spec : order) {
        if (d->Load(spec))
            d->loadOrder.append(spec);
    }
}

bool PluginManager::HasError() const
{
    return !d->errors.isEmpty();
}

QHash<QString, QString> PluginManager::ErrorInfo() const
{
    return d->errors;
}

void PluginManager::Shutdown()
{
    if (d->shutDown)
        return;
    d->shutDown = true;
    for (auto it = d->loadOrder.crbegin(); it != d->loadOrder.crend(); ++it) {
        if (IPlugin *plugin = (*it)->Plugin())
            plugin->AboutToShutdown();
    }
    for (auto it = d->loadOrder.crbegin(); it != d->loadOrder.crend(); ++it)
        delete (*it)->d->plugin.data();
}

} // namespace PluginHost

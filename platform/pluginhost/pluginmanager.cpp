/*
 * Finds plug-ins, loads them in dependency order and takes them down in reverse. SetPluginPaths
 * reads the .pluginspec files into entries, then LoadPlugins resolves dependencies into loadOrder
 * and loads each library in that order. A failure is stored in its entry and in the errors table,
 * and the remaining plug-ins are still tried. Shutdown notifies and deletes the plug-in objects
 * but leaves their libraries mapped; the destructor unloads those afterwards. Paths must be set
 * before loading, because loadOrder points into entries.
 */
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
    void SetError(PluginSpec *entry, const QString &text);
    PluginSpec *Find(const QString &name) const;
    bool Resolve(PluginSpec *entry, QHash<PluginSpec *, int> &state);
    bool Load(PluginSpec *entry);
    void Unload(PluginSpec *entry);

    QStringList paths;
    QSettings *settings = nullptr;
    // Owns the specs; loadOrder and the pointers returned by Plugins refer to these objects.
    std::vector<std::unique_ptr<PluginSpec>> entries;
    // Holds the resolved plan at first; after LoadPlugins, just the plug-ins that really loaded.
    QList<PluginSpec *> loadOrder;
    // Message by plug-in name, or by file path where the name is unknown or belongs to another
    // entry.
    QHash<QString, QString> errors;
    bool loaded = false;
    bool shutDown = false;
};

// Records the failure twice: in the entry, where HasError keeps it from being resolved, and in the
// table for ErrorInfo. A later error of the same plug-in replaces the earlier one.
void PluginManagerPrivate::SetError(PluginSpec *entry, const QString &text)
{
    entry->d->errorString = text;
    const QString key
        = entry->d->name.isEmpty() ? QDir::toNativeSeparators(entry->d->filePath) : entry->d->name;
    errors.insert(key, text);
}

void PluginManagerPrivate::ReadSpecs()
{
    entries.clear();
    errors.clear();
    QStringList files;
    for (const QString &path : qAsConst(paths)) {
        QDirIterator it(path, QStringList(QStringLiteral("*.pluginspec")), QDir::Files,
            QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList found;
        while (it.hasNext())
            found.append(it.next());
        // QDirIterator promises no order. Sorting within each path makes the choice between
        // duplicates repeatable, and an earlier path wins over a later one.
        std::sort(found.begin(), found.end());
        files += found;
    }
    QHash<QString, PluginSpec *> byName;
    for (const QString &file : qAsConst(files)) {
        std::unique_ptr<PluginSpec> entry(new PluginSpec);
        if (!entry->d->Read(file)) {
            const QString text = entry->d->errorString;
            // Keyed by file: a .pluginspec file that cannot be read has no trustworthy name.
            entry->d->name.clear();
            SetError(entry.get(), text);
        } else if (PluginSpec *other = byName.value(entry->d->name)) {
            const QString text
                = Tr("Another plug-in named %1 was found first in %2")
                      .arg(entry->d->name, QDir::toNativeSeparators(other->FilePath()));
            // SetError would file this under the shared name and so blame the original; the file
            // path keeps the two apart.
            entry->d->errorString = text;
            errors.insert(QDir::toNativeSeparators(entry->d->filePath), text);
        } else {
            byName.insert(entry->d->name, entry.get());
        }
        // Moving the unique_ptr leaves the spec at its address, so the pointers in byName stay
        // valid.
        entries.push_back(std::move(entry));
    }
    // Core first, then by name; the stable sort keeps duplicates behind their original.
    std::stable_sort(entries.begin(), entries.end(),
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
    // Matching uses SortName, so an unreadable file can be disabled by its base name, and a
    // disabled name covers its duplicates too.
    for (const auto &entry : entries)
        entry->d->enabled = !disabled.contains(entry->d->SortName());
}

PluginSpec *PluginManagerPrivate::Find(const QString &name) const
{
    for (const auto &entry : entries) {
        // A duplicate never stands in for the original.
        if (entry->d->name == name && !entry->HasError())
            return entry.get();
    }
    // Falls back to an entry with an error, so that Resolve can say it is disabled or cannot be
    // loaded instead of not found.
    for (const auto &entry : entries) {
        if (entry->d->name == name)
            return entry.get();
    }
    return nullptr;
}

// Depth-first: dependencies enter the load order before their dependents.
// state: 1 being resolved, 2 will load, 3 will not load.
bool PluginManagerPrivate::Resolve(PluginSpec *entry, QHash<PluginSpec *, int> &state)
{
    // An entry not visited yet has no state and reads as 0.
    const int current = state.value(entry);
    if (current == 2)
        return true;
    if (current == 3)
        return false;
    // Reaching an entry still being resolved closes a cycle. With A needing B and B needing A, the
    // inner call marks A, B then fails because A cannot be loaded, and the outer call for A finds
    // the error already set.
    if (current == 1) {
        SetError(
            entry, Tr("Plug-in %1 depends on itself through its dependencies").arg(entry->Name()));
        state.insert(entry, 3);
        return false;
    }
    if (entry->HasError() || !entry->IsEnabled()) {
        state.insert(entry, 3);
        return false;
    }
    state.insert(entry, 1);
    for (const QString &name : qAsConst(entry->d->dependencies)) {
        PluginSpec *dependency = Find(name);
        QString reason;
        if (!dependency)
            reason = Tr("Plug-in %1 needs %2, which was not found").arg(entry->Name(), name);
        else if (!dependency->IsEnabled())
            reason = Tr("Plug-in %1 needs %2, which is disabled").arg(entry->Name(), name);
        else if (!Resolve(dependency, state) && !entry->HasError())
            reason = Tr("Plug-in %1 needs %2, which cannot be loaded").arg(entry->Name(), name);
        // An error set on this entry during the recursion is the cycle message; it is kept, not
        // replaced by a vaguer reason.
        if (!reason.isEmpty() || entry->HasError()) {
            if (!reason.isEmpty())
                SetError(entry, reason);
            state.insert(entry, 3);
            return false;
        }
    }
    state.insert(entry, 2);
    loadOrder.append(entry);
    return true;
}

bool PluginManagerPrivate::Load(PluginSpec *entry)
{
    // Resolve checked the plan only; a dependency may since have failed to load or initialise,
    // which leaves its Plugin() null.
    for (const QString &name : qAsConst(entry->d->dependencies)) {
        PluginSpec *dependency = Find(name);
        if (!dependency || !dependency->Plugin()) {
            SetError(
                entry, Tr("Plug-in %1 needs %2, which failed to load").arg(entry->Name(), name));
            return false;
        }
    }
    const QString library = entry->LibraryPath();
    std::unique_ptr<QPluginLoader> loader(new QPluginLoader(library));
    // QPluginLoader leaves the file name empty when it cannot locate the library.
    if (loader->fileName().isEmpty()) {
        SetError(entry,
            Tr("The library %1 of plug-in %2 was not found")
                .arg(QDir::toNativeSeparators(library), entry->Name()));
        return false;
    }
    // The metadata is read without loading the library, so a wrong file or interface is turned
    // away before any of its code runs.
    const QString iid = loader->metaData().value(QStringLiteral("IID")).toString();
    if (iid.isEmpty()) {
        SetError(entry,
            Tr("%1 is not a plug-in library: %2")
                .arg(QDir::toNativeSeparators(loader->fileName()), loader->errorString()));
        return false;
    }
    if (iid != QLatin1String(PLUGINHOST_IPLUGIN_IID)) {
        SetError(entry,
            Tr("The library %1 of plug-in %2 provides the interface %3 instead of %4")
                .arg(QDir::toNativeSeparators(loader->fileName()), entry->Name(), iid,
                    QLatin1String(PLUGINHOST_IPLUGIN_IID)));
        return false;
    }
    // Deleting the manager is meant to unload the libraries for real.
    loader->setLoadHints(QLibrary::LoadHints());
    if (!loader->load()) {
        SetError(entry, Tr("Cannot load plug-in %1: %2").arg(entry->Name(), loader->errorString()));
        return false;
    }
    IPlugin *plugin = qobject_cast<IPlugin *>(loader->instance());
    if (!plugin) {
        SetError(entry,
            Tr("The library %1 of plug-in %2 holds no plug-in object of the expected class")
                .arg(QDir::toNativeSeparators(loader->fileName()), entry->Name()));
        loader->unload();
        return false;
    }
    QString reason;
    if (!plugin->Initialize(entry->d->arguments, &reason)) {
        // A deep copy: the text may point into the library's constant data, unmapped below.
        reason = QString(reason.constData(), reason.size());
        SetError(entry,
            Tr("Plug-in %1 failed to initialise: %2")
                .arg(entry->Name(), reason.isEmpty() ? Tr("no reason given") : reason));
        // The destructor's code lives in the library, so the object must go before the unload.
        delete plugin;
        loader->unload();
        return false;
    }
    // Set only after Initialize succeeded, so a non-null Plugin() tells dependents that this one
    // is ready.
    entry->d->plugin = plugin;
    entry->d->loader = std::move(loader);
    return true;
}

void PluginManagerPrivate::Unload(PluginSpec *entry)
{
    // After Shutdown the pointer is already null and the delete does nothing; otherwise the object
    // must go before its library.
    delete entry->d->plugin.data();
    if (entry->d->loader) {
        entry->d->loader->unload();
        entry->d->loader.reset();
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
    // Every plug-in object is deleted before the first library is unloaded; the libraries then go
    // dependents first.
    Shutdown();
    for (auto it = d->loadOrder.crbegin(); it != d->loadOrder.crend(); ++it)
        d->Unload(*it);
    if (g_instance == this)
        g_instance = nullptr;
}

void PluginManager::SetPluginPaths(const QStringList &paths)
{
    // Reading again would destroy the specs that loadOrder points to.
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
    // Once loading has begun the enabled flags stay as they were used.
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
    for (const auto &entry : d->entries)
        result.append(entry.get());
    return result;
}

void PluginManager::LoadPlugins(int loadType)
{
    // The loaded flag is untouched here, so a later call with 0 still works.
    if (loadType != 0) {
        d->errors.insert(QStringLiteral("PluginManager"),
            Tr("Unknown load type %1; nothing was loaded").arg(loadType));
        return;
    }
    if (d->loaded)
        return;
    d->loaded = true;
    // The settings may have changed since the specs were read.
    d->ApplySettings();
    QHash<PluginSpec *, int> state;
    for (const auto &entry : d->entries)
        d->Resolve(entry.get(), state);
    // The plan is copied and the list rebuilt from successes, so shutdown and unloading skip
    // plug-ins that failed.
    const QList<PluginSpec *> order = d->loadOrder;
    d->loadOrder.clear();
    for (PluginSpec *entry : order) {
        if (d->Load(entry))
            d->loadOrder.append(entry);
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
    // Set before the notices go out, so a plug-in calling Shutdown from its notice returns at
    // once.
    d->shutDown = true;
    // Two passes: each plug-in gets its notice while the others still exist, and deletion starts
    // only then. For the load order Core, Text both passes run Text, then Core.
    for (auto it = d->loadOrder.crbegin(); it != d->loadOrder.crend(); ++it) {
        if (IPlugin *plugin = (*it)->Plugin())
            plugin->AboutToShutdown();
    }
    for (auto it = d->loadOrder.crbegin(); it != d->loadOrder.crend(); ++it)
        delete (*it)->d->plugin.data();
}

} // namespace PluginHost

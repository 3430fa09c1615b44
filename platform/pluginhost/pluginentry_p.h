#ifndef PLUGINHOST_PLUGINENTRY_P_H
#define PLUGINHOST_PLUGINENTRY_P_H

#include <pluginhost.h>

#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>

#include <memory>

namespace PluginHost {

// What the manager knows of one plug-in. Read fills the fields from a .pluginspec file and sets
// errorString when the file is unusable.
class PluginSpecPrivate
{
public:
    bool Read(const QString &path);
    // The name used for ordering and lookup: the name the file gives, or the file's base name when
    // the file could not be read.
    QString SortName() const;

    QString filePath;
    QString name;
    QString version;
    QString library;
    QStringList dependencies;
    QStringList arguments;
    QString errorString;
    bool enabled = true;
    QPointer<IPlugin> plugin;
    std::unique_ptr<QPluginLoader> loader;
};

} // namespace PluginHost

#endif // PLUGINHOST_PLUGINENTRY_P_H

#ifndef APP_PLUGINPATHS_H
#define APP_PLUGINPATHS_H

#include <QtCore/QStringList>

// The version whose per-user plug-in folder the reader uses.
QString PluginVersion();

// The plug-in folders, in search order: "<appDir>/addons", then the per-user plug-in folder
// for PluginVersion(). Neither is created or checked.
QStringList MakePluginPaths(const QString &appDir);

#endif // APP_PLUGINPATHS_H

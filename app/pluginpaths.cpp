#include "pluginpaths.h"

#include "appdir.h"

#include <QtGui/QDesktopServices>

QString PluginVersion()
{
    return QStringLiteral("5.5.0");
}

QStringList MakePluginPaths(const QString &appDir)
{
    // The Qt 4 compatible location on purpose: user plug-ins of older versions live there, and
    // it differs from QStandardPaths (on Linux "<data>/data/<organisation>/<application>").
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QString dataLocation = QDesktopServices::storageLocation(QDesktopServices::DataLocation);
    QT_WARNING_POP
    const QString id = ApplicationId();
    return QStringList({ appDir + QLatin1Char('/') + QLatin1String("addons"),
        dataLocation + QLatin1Char('/') + id + QLatin1Char('/') + id + QLatin1String("/plugins/")
            + PluginVersion() });
}

#include "appupdatethread.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

// The desktop services would only open the file as a document here: run it directly.
QString UpdaterPath(const QString &appDir)
{
    return appDir + QLatin1String("/AppUpdate");
}

bool StartUpdater(const QString &appDir)
{
    const QFileInfo updater(UpdaterPath(appDir));
    if (!updater.isFile() || !updater.isExecutable())
        return false;
    return QProcess::startDetached(updater.filePath(), QStringList());
}

/*
 * Finds the updater beside the executable and opens it through the desktop services.
 */
#include "appupdatethread.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

QString UpdaterPath(const QString &appDir)
{
    return appDir + QLatin1String("/AppUpdate.exe");
}

bool StartUpdater(const QString &appDir)
{
    const QString path = UpdaterPath(appDir);
    if (!QFileInfo::exists(path))
        return false;
    // fromLocalFile keeps a "#" or "%" in the folder name from being read as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}

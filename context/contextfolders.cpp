/*
 * Derives the per-user folders from Qt's application data location and makes up temporary file
 * names. The first DataFolder call computes, creates and caches the folder; ConfigFolder builds on
 * that cached text, so a failure to create it lasts for the whole process.
 */
#include "contextfolders.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>

namespace {

// AppLocalDataLocation is the location value 9, the per-user application data folder.
QString MakeDataFolder()
{
    const QString text = ContextFolders::DataFolderForLocation(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    const QDir dir;
    return dir.exists(text) || dir.mkpath(text) ? text : QString();
}

} // namespace

namespace ContextFolders {

QString DataFolderForLocation(QString location)
{
    location.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "/home/u/share/App" is cut to "/home/u/share" and becomes
    // "/home/u/share/norvale/norvaledocs". Text without a separator is kept whole.
    const int last = location.lastIndexOf(QLatin1Char('/'));
    if (last >= 0)
        location.truncate(last);
    while (location.endsWith(QLatin1Char('/')))
        location.chop(1);
    return location + QLatin1String("/norvale/norvaledocs");
}

QString DataFolder()
{
    // Function-local statics are initialised once; other threads wait for the first.
    static const QString folder = MakeDataFolder();
    return folder;
}

QString ConfigFolder()
{
    // When the data folder is empty this is just "/configs".
    static const QString folder = DataFolder() + QLatin1String("/configs");
    return folder;
}

QString TempFileName(const QString &suffix)
{
    // Id128 leaves out the braces and hyphens, giving the bare 32 digits.
    QString name = QUuid::createUuid().toString(QUuid::Id128);
    if (suffix.isEmpty())
        name += QLatin1String(".tmp");
    else if (suffix.startsWith(QLatin1Char('.')))
        name += suffix;
    else
        name += QLatin1Char('.') + suffix;
    return name;
}

} // namespace ContextFolders

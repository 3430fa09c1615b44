#include "contextfolders.h"

#include <QtCore/QDir>

// The temporary folder is per user here already.

namespace ContextFolders {

QString TempFolder()
{
    QString folder = QDir::tempPath();
    if (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    const QString candidate = folder + QLatin1String("/norvale/norvaledocs");
    if (QDir().mkpath(candidate))
        folder = candidate;
    return QDir::toNativeSeparators(folder);
}

} // namespace ContextFolders

#include "instancescope.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

// The temporary folder, the pipes and the named objects are the user's own here: everything
// found is trusted and the shared folder is always used.

namespace SharedTools {
namespace InstanceScope {

QString folder()
{
    return QDir(QDir::tempPath()).absolutePath();
}

bool isPrivate()
{
    return false;
}

QString serverName(const QString &socketName)
{
    return socketName;
}

Trust openOwnFile(QFile &file, const QString &path)
{
    file.setFileName(path);
    return file.open(QIODevice::ReadWrite) ? Own : Absent;
}

Trust fileTrust(const QString &path)
{
    return QFileInfo::exists(path) ? Own : Absent;
}

QString privateFolder(bool)
{
    return QString();
}

void usePrivate(const QString &) { }

} // namespace InstanceScope
} // namespace SharedTools

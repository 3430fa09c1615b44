// Loaded libraries from the process's memory map.
#include <QtCore/QFile>
#include <QtCore/QString>

bool IsLibraryMapped(const QString &canonicalPath)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(canonicalPath.toUtf8());
}

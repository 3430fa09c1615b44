/*
 * Decides where the single-instance files live and whether what is found there belongs to the
 * effective user. privatePath is the shared state: while it is empty, names resolve in the
 * temporary folder; once usePrivate sets it, folder, isPrivate and serverName switch together. A
 * caller should pass on the result of privateFolder only when it is not empty, since an empty path
 * means the shared folder.
 */
#include "instancescope.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The shared temporary folder is open to every local user: nothing found there is used unless
// it is ours.

namespace SharedTools {
namespace InstanceScope {

namespace {

QString privatePath;

// lstat does not follow a symbolic link, so a link fails the folder test. Mode 0700 passes; 0750
// does not, as 0750 & 077 leaves 050.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info;
    if (path.isEmpty() || path.at(0) != '/' || ::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool isOwnFile(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}
} // namespace

QString folder()
{
    return privatePath.isEmpty() ? QDir(QDir::tempPath()).absolutePath() : privatePath;
}

bool isPrivate()
{
    return !privatePath.isEmpty();
}

QString serverName(const QString &socketName)
{
    return privatePath.isEmpty() ? socketName : privatePath + QLatin1Char('/') + socketName;
}

Trust openOwnFile(QFile &file, const QString &path)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_NOFOLLOW makes open fail on a symbolic link, which fileTrust then reports as Foreign.
    if (fd < 0)
        return fileTrust(path) == Foreign ? Foreign : Absent;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !isOwnFile(info)) {
        ::close(fd);
        return Foreign;
    }
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Absent;
    }
    return Own;
}

Trust fileTrust(const QString &path)
{
    struct stat info;
    // Only a missing path is Absent; one that cannot be examined counts as Foreign.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? Absent : Foreign;
    const bool ours
        = (S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode)) && info.st_uid == ::geteuid();
    return ours ? Own : Foreign;
}

QString privateFolder(bool create)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    const QString candidate = QDir(QDir::tempPath()).absolutePath() + QLatin1String("/norvale-")
        + QString::number(::geteuid());
    const QByteArray encoded = QFile::encodeName(candidate);
    if (create)
        ::mkdir(encoded.constData(), 0700); // checked below, whoever made it
    return isPrivateFolder(encoded) ? candidate : QString();
}

void usePrivate(const QString &privateFolder)
{
    privatePath = privateFolder;
}

} // namespace InstanceScope
} // namespace SharedTools

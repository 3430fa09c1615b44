#include "contextfolders.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

// The system temporary folder is shared by all users here: a folder under a fixed name could
// be made first by someone else, who could then read our files or plant links where our log
// file goes. So the fixed name carries the user id and is used only when it is a real folder
// of ours that nobody else can enter; otherwise a folder made for this process is used.

namespace {

bool IsPrivateFolder(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Makes the folder with mode 0700 unless it exists, then checks what is there.
bool MakePrivateFolder(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(encoded);
}

// A folder made for this process, kept (and removed) with it; made again if it has gone.
QString ProcessFolder(const QString &tempPath)
{
    static QMutex mutex;
    static std::unique_ptr<QTemporaryDir> folder;
    QMutexLocker locker(&mutex);
    if (folder && folder->isValid() && IsPrivateFolder(QFile::encodeName(folder->path())))
        return folder->path();
    if (folder)
        folder->setAutoRemove(false); // what is at its path now may not be ours to remove
    folder.reset(new QTemporaryDir(tempPath + QLatin1String("/norvale-")
        + QString::number(::geteuid()) + QLatin1String("-XXXXXX")));
    return folder->isValid() ? folder->path() : QString();
}

} // namespace

namespace ContextFolders {

QString TempFolder()
{
    QString tempPath = QDir::tempPath();
    if (tempPath.endsWith(QLatin1Char('\\')))
        tempPath.chop(1);
    const QString userFolder = tempPath + QLatin1String("/norvale-") + QString::number(::geteuid());
    const QString folder = userFolder + QLatin1String("/norvaledocs");
    if (MakePrivateFolder(userFolder) && QDir().mkpath(folder))
        return QDir::toNativeSeparators(folder);
    return QDir::toNativeSeparators(ProcessFolder(tempPath));
}

} // namespace ContextFolders

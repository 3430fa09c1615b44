/*
 * Fills Facts from stat, which follows symbolic links, so device and inode number identify the
 * file behind any spelling of the path.
 */
#include "outputfile.h"

#include <QtCore/QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace outputfile {

bool ReadFacts(const QString &path, Facts *facts)
{
    *facts = Facts();
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    // A missing file is a valid answer: true, with exists still false.
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    facts->exists = true;
    facts->regular = S_ISREG(info.st_mode);
    facts->ownerWritable = (info.st_mode & S_IWUSR) != 0;
    facts->callerMayWrite = ::access(name.constData(), W_OK) == 0;
    facts->device = static_cast<quint64>(info.st_dev);
    facts->file = static_cast<quint64>(info.st_ino);
    return true;
}

} // namespace outputfile

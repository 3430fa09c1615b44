#include "printingloader.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

namespace printingloader {

QString OwnFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&OwnFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace printingloader

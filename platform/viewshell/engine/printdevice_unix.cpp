/*
 * Finds the engine library's folder by asking the dynamic linker which loaded file contains this
 * very function's address.
 */
#include "printdevice.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

namespace viewshell {

QString EngineLibraryFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&EngineLibraryFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace viewshell

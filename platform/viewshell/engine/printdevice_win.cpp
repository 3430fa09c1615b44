/*
 * Finds the engine library's folder from the module that contains this function's own address, not
 * from the running program.
 */
#include "printdevice.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <windows.h>

namespace viewshell {

QString EngineLibraryFolder()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&EngineLibraryFolder), &module))
        return QString();
    wchar_t name[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, name, DWORD(sizeof name / sizeof name[0]));
    // A length equal to the buffer's size means the path was cut short, so it counts as a failure.
    if (length == 0 || length >= sizeof name / sizeof name[0])
        return QString();
    return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(name, int(length))))
        .absolutePath();
}

} // namespace viewshell

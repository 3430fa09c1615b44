/*
 * Fills Facts from an open handle, so volume serial number and file index identify the file behind
 * any spelling of the path.
 */
#include "outputfile.h"

#include <QtCore/QDir>

#include <windows.h>

namespace outputfile {

bool ReadFacts(const QString &path, Facts *facts)
{
    *facts = Facts();
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Opened without any access right, only to read its identity; folders need the flag.
    HANDLE handle
        = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Nothing at the path is a valid answer, with exists left false; other errors, such as denied
    // access, return false.
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    if (!known)
        return false;
    facts->exists = true;
    facts->regular = type == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    facts->ownerWritable = !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    // No access test is made here: the read-only attribute alone decides both write facts.
    facts->callerMayWrite = facts->ownerWritable;
    facts->device = info.dwVolumeSerialNumber;
    // Widened before the shift: high 1 and low 2 give 0x100000002.
    facts->file = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

} // namespace outputfile

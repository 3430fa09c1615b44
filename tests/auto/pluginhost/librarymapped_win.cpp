// Loaded libraries from the loader: a module handle exists only while the DLL is loaded.
#include <QtCore/QDir>
#include <QtCore/QString>

#include <windows.h>

bool IsLibraryMapped(const QString &canonicalPath)
{
    const std::wstring path = QDir::toNativeSeparators(canonicalPath).toStdWString();
    return GetModuleHandleW(path.c_str()) != nullptr;
}

/*
 * Loads the printer-device module from beside the engine library once per process, and keeps
 * either its support object or the reason it failed, so that later calls get the same answer
 * without a second attempt.
 */
#include "printdevice.h"

#include <QtCore/QLibrary>

#include <mutex>

namespace viewshell {

const PrintDeviceSupport *DeviceSupport(QString *error)
{
    static std::once_flag once;
    static const PrintDeviceSupport *support = nullptr;
    static QString *failure = nullptr;
    // Kept loaded for the process: the devices it made may outlive any job.
    static QLibrary *library = nullptr;
    std::call_once(once, []() {
        library = new QLibrary(EngineLibraryFolder() + QStringLiteral("/" VIEWSHELL_DEVICE_MODULE));
        auto entry = reinterpret_cast<ViewshellPrintDeviceEntry>(
            library->resolve(VIEWSHELL_DEVICE_ENTRY_NAME));
        if (!entry)
            failure = new QString(library->errorString());
        else if (!(support = entry(VIEWSHELL_DEVICE_INTERFACE_VERSION)))
            failure = new QString(
                library->fileName() + QStringLiteral(" is of another version of the engine"));
    });
    // Both failing branches above set `failure`, so it can be dereferenced whenever `support` is
    // null.
    if (!support && error)
        *error = *failure;
    return support;
}

} // namespace viewshell

#include "printqueue.h"

#include "printdevice.h"

namespace viewshell {

bool PrintQueue::IsQueueDevice(const PrintDevice *)
{
    // Windows printers take jobs through their own driver, painted on the device.
    return false;
}

bool PrintQueue::IsQueue(const QString &)
{
    return false;
}

bool PrintQueue::CanAbort(const PrintDevice *device)
{
    // The Windows print engine abandons a started document (AbortDoc).
    return device && device->IsNative();
}

bool PrintQueue::Printers(QStringList *, QString *)
{
    // The spooler's printers are listed through Qt's print support.
    return false;
}

bool PrintQueue::Submit(const Job &, const CancelCheck &, QString *error)
{
    *error = QStringLiteral("This system has no print queue that takes PDF jobs");
    return false;
}

} // namespace viewshell

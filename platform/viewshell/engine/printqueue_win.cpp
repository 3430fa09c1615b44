#include "printqueue.h"

#include <QtPrintSupport/QPrinter>

namespace viewshell {

bool PrintQueue::IsQueueDevice(QPrinter *)
{
    // Windows printers take jobs through their own driver, painted on the device.
    return false;
}

bool PrintQueue::IsQueue(const QString &)
{
    return false;
}

bool PrintQueue::CanAbort(QPrinter *printer)
{
    // The Windows print engine abandons a started document (AbortDoc).
    return printer && printer->outputFormat() == QPrinter::NativeFormat;
}

bool PrintQueue::Submit(const Job &, const CancelCheck &, QString *error)
{
    *error = QStringLiteral("This system has no print queue that takes PDF jobs");
    return false;
}

} // namespace viewshell

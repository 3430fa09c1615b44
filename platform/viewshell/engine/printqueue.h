#ifndef VIEWSHELL_PRINTQUEUE_H
#define VIEWSHELL_PRINTQUEUE_H

#include <viewshell.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace viewshell {

class PrintDevice;

// The system's print queues as the engine uses them: recognising a device that stands for a
// queue, and handing a finished PDF to the scheduler with the job's options as job attributes.
namespace PrintQueue {

// True when the device is a printer on a queue of the system's scheduler that takes PDF.
bool IsQueueDevice(const PrintDevice *device);
// True when `name` is a queue of the system's scheduler that takes PDF.
bool IsQueue(const QString &name);
// True when the device can drop a started job (its abort really aborts).
bool CanAbort(const PrintDevice *device);
// The scheduler's printers ("queue" or "queue/instance", in its order) and the default one's
// name (empty when there is none), asked of it directly; false where the system's printers are
// known only through Qt's print support.
bool Printers(QStringList *names, QString *defaultName);

struct Job
{
    QString queue;
    QString pdfPath;
    QString jobName;
    GR_PrintSetting setting;
};

// Asked between the chunks of a submission; true stops it and cancels the job.
using CancelCheck = std::function<bool()>;

// Submits the PDF; returns true only when the scheduler accepted the job. On false, `error`
// says why and no job of this call is left in the queue.
bool Submit(const Job &job, const CancelCheck &canceled, QString *error);

} // namespace PrintQueue

} // namespace viewshell

#endif // VIEWSHELL_PRINTQUEUE_H

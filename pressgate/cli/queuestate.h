#ifndef PRESSGATE_CLI_QUEUESTATE_H
#define PRESSGATE_CLI_QUEUESTATE_H

#include <QtCore/QString>

// What the print system says of a queue, so the command line can tell why a job failed or
// where it waits: the library's reply alone does not say.
namespace queuestate {

struct State
{
    bool known = false; // false: the queue was not found or the system cannot say
    QString name; // the queue's own spelling
    bool acceptingJobs = true;
    bool stopped = false;
};

// True where the system's queues take a PDF as it is (CUPS); false where pages are painted on
// the printer (the Windows spooler).
bool QueuesTakePdf();

// The queue of that name (compared ignoring case), or the default queue for an empty name.
State Of(const QString &queue);

} // namespace queuestate

#endif // PRESSGATE_CLI_QUEUESTATE_H

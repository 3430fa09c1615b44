#ifndef CORE_PRINTRUN_H
#define CORE_PRINTRUN_H

#include <QtCore/QString>

class IG_Document;
class IG_TaskMonitor;

// Runs one print request on an open document with the framework's engine, as the print
// library reads a request: the print setting takes the whole request; a file job goes to the
// default device's output file, a printer job to the queue of that name (compared ignoring
// case). Blocks until the job ends; false with the reason in `error` on failure.
bool RunPrintRequest(
    IG_Document *document, const QString &requestJson, IG_TaskMonitor *monitor, QString *error);

#endif // CORE_PRINTRUN_H

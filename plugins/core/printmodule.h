#ifndef CORE_PRINTMODULE_H
#define CORE_PRINTMODULE_H

#include <QtCore/QString>

class IG_Document;
class IG_TaskMonitor;
class QWidget;

// The print dialog and the print engine live in a library of their own beside the plug-in
// ("coreprint"), loaded the first time the user prints: a start that only reads a document
// maps neither Qt's print support nor the print queues' libraries. Used on the GUI thread,
// except the print function once it has been found. A module that cannot be loaded is an
// error string, never a crash.
namespace PrintModule {

// The folder that holds the module; the plug-in gives its own.
void SetFolder(const QString &folder);
QString Folder();

// True once the module is loaded; loads it on first use. `error` says why not.
bool Load(QString *error);

// Runs the print dialog; true with the request in `json` when the user accepted it.
bool ExecDialog(
    const QString &documentPath, int pageCount, int currentPage, QWidget *parent, QString *json);

// Prints `requestJson` with the framework's engine; blocks until the job ends. May run on
// any thread once Load has succeeded.
using PrintFunction = bool (*)(
    IG_Document *document, const QString &requestJson, IG_TaskMonitor *monitor, QString *error);
PrintFunction Printer();

} // namespace PrintModule

#endif // CORE_PRINTMODULE_H

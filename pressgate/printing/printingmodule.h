#ifndef PRESSGATE_PRINTINGMODULE_H
#define PRESSGATE_PRINTINGMODULE_H

// The print library's printing module: the print queues and the framework's print engine (which
// loads Qt's print support only for a job that paints on a printer device, or to list printers).
// The library loads it the first time a request lists printers or runs a job, so a program that
// only links the library (or asks for nothing that prints) pays for none of it. Both sides are
// built from this tree together; the entry point still checks the interface version, so a stale
// module is refused instead of misread.

#include <QtCore/QString>
#include <QtCore/QVector>

class GR_PrintEngine;
class GR_PrintSetting;
class IG_Document;
class IG_TaskMonitor;

namespace printing {

struct PrinterFacts
{
    QString name;
    bool idle = false;
    bool isDefault = false;
};

// Where a job goes, as the module found it; its device (QPrinter) is made only for a job that
// paints on one, since making it asks the scheduler for the queue's driver and options.
class Printer;

// Objects made by the module are destroyed by it too.
class Module
{
public:
    // The printers the system offers, in its order.
    virtual QVector<PrinterFacts> Printers() = 0;

    // An engine set up with the document and a copy of the setting.
    virtual GR_PrintEngine *CreateEngine(IG_Document *document, const GR_PrintSetting &setting) = 0;
    virtual void DestroyEngine(GR_PrintEngine *engine) = 0;

    // The first printer whose name matches `name` ignoring case, told to the engine as a
    // printer chosen by name; null when none matches.
    virtual Printer *OpenNamedPrinter(GR_PrintEngine *engine, const QString &name) = 0;
    // The default printer, or for a job into `outputFile` nothing but that file; null when a
    // job on paper has no default printer.
    virtual Printer *OpenDefaultPrinter(bool virtualJob, const QString &outputFile) = 0;
    virtual void DestroyPrinter(Printer *printer) = 0;

    // Runs the job to its end; true when it was printed.
    virtual bool Run(GR_PrintEngine *engine, IG_TaskMonitor *monitor, const QString &outputFile,
        Printer *printer)
        = 0;

protected:
    ~Module() = default;
};

constexpr int InterfaceVersion = 2;

} // namespace printing

#if defined(_WIN32)
#define PRESSGATE_PRINTING_EXPORT __declspec(dllexport)
#else
#define PRESSGATE_PRINTING_EXPORT __attribute__((visibility("default")))
#endif

// The module's one entry point: its Module, or null when `version` is not its InterfaceVersion.
#define PRESSGATE_PRINTING_ENTRY_NAME "PressgatePrintingModule"
using PressgatePrintingEntry = printing::Module *(*)(int version);

#endif // PRESSGATE_PRINTINGMODULE_H

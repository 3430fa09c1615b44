#ifndef VIEWSHELL_PRINTDEVICE_H
#define VIEWSHELL_PRINTDEVICE_H

// Printer devices (QPrinter) as the engine uses them. Qt's print support lives in a module of its
// own beside the engine library, loaded the first time a job paints on a device, a device is
// made or the printers are listed: a job that writes its PDF with qpdf, into a file or straight
// to a queue, loads neither Qt's print support nor what it pulls in (Qt Widgets).

#include <viewshell.h>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <memory>

class QPagedPaintDevice;
class QPrinter;

namespace viewshell {

class PrintDevice
{
public:
    virtual ~PrintDevice() = default;
    virtual QPagedPaintDevice *PaintDevice() = 0;
    // A device of the system's own print engine (a queue, a Windows printer), not a file.
    virtual bool IsNative() const = 0;
    // A device that writes PDF into OutputFileName() itself.
    virtual bool IsPdf() const = 0;
    virtual QString OutputFileName() const = 0;
    virtual QString PrinterName() const = 0;
    // Full page, copies, collate, duplex, colour and the job's name, as the setting says.
    virtual void Prepare(const GR_PrintSetting &setting, const QString &jobName) = 0;
    virtual void Abort() = 0;
};

// What the module offers; made by it and never destroyed.
class PrintDeviceSupport
{
public:
    // The caller's device, not owned by the result.
    virtual std::unique_ptr<PrintDevice> Wrap(QPrinter *printer) const = 0;
    // A device of its own for the printer `name`; null when there is no such printer.
    virtual std::unique_ptr<PrintDevice> Open(const QString &name) const = 0;
    virtual QVector<GR_PrinterFacts> Printers() const = 0;
    virtual QStringList PrinterNames() const = 0;
    virtual QString DefaultPrinterName() const = 0;

protected:
    ~PrintDeviceSupport() = default;
};

// The module, loaded on first use and kept for the process; null with `*error` set when it
// cannot be loaded (every later call answers the same).
const PrintDeviceSupport *DeviceSupport(QString *error);

// The folder of the engine library's own file, where the module lies.
QString EngineLibraryFolder();

} // namespace viewshell

#if defined(_WIN32)
#define VIEWSHELL_DEVICE_EXPORT __declspec(dllexport)
#else
#define VIEWSHELL_DEVICE_EXPORT __attribute__((visibility("default")))
#endif

#define VIEWSHELL_DEVICE_MODULE "viewshell_printdevice"
#define VIEWSHELL_DEVICE_ENTRY_NAME "ViewshellPrintDeviceSupport"
// Both sides are built together; the version still keeps a stale module from being misread.
#define VIEWSHELL_DEVICE_INTERFACE_VERSION 1
using ViewshellPrintDeviceEntry = const viewshell::PrintDeviceSupport *(*)(int version);

#endif // VIEWSHELL_PRINTDEVICE_H

// The engine's printer devices: everything that needs Qt's print support.
#include "printdevice.h"

#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

namespace {

using namespace viewshell;

// Adapts a QPrinter to PrintDevice. Calls go through `m_Printer`; `m_Owned` is empty for a
// caller's printer and holds the same object for one opened here, so only then does destroying the
// adapter delete the printer.
class PrinterDevice final : public PrintDevice
{
public:
    PrinterDevice(QPrinter *printer, std::unique_ptr<QPrinter> owned)
        : m_Printer(printer)
        , m_Owned(std::move(owned))
    { }

    QPagedPaintDevice *PaintDevice() override { return m_Printer; }
    bool IsNative() const override { return m_Printer->outputFormat() == QPrinter::NativeFormat; }
    bool IsPdf() const override { return m_Printer->outputFormat() == QPrinter::PdfFormat; }
    QString OutputFileName() const override { return m_Printer->outputFileName(); }
    QString PrinterName() const override { return m_Printer->printerName(); }

    void Prepare(const GR_PrintSetting &setting, const QString &jobName) override
    {
        // On a full page the origin is the paper's corner, not the corner of the printable area.
        m_Printer->setFullPage(true);
        m_Printer->setCopyCount(qMax(1, setting.copies));
        m_Printer->setCollateCopies(setting.collate);
        // A value other than the two edges turns duplex off explicitly, so the queue's own default
        // does not apply.
        m_Printer->setDuplex(setting.duplex == GR_PrintSetting::Duplex::LongEdge
                ? QPrinter::DuplexLongSide
                : setting.duplex == GR_PrintSetting::Duplex::ShortEdge ? QPrinter::DuplexShortSide
                                                                       : QPrinter::DuplexNone);
        m_Printer->setColorMode(setting.colorMode == GR_PrintSetting::ColorMode::Grayscale
                ? QPrinter::GrayScale
                : QPrinter::Color);
        m_Printer->setDocName(jobName);
    }

    void Abort() override { m_Printer->abort(); }

private:
    QPrinter *m_Printer;
    std::unique_ptr<QPrinter> m_Owned;
};

class Support final : public PrintDeviceSupport
{
public:
    std::unique_ptr<PrintDevice> Wrap(QPrinter *printer) const override
    {
        return std::make_unique<PrinterDevice>(printer, nullptr);
    }

    std::unique_ptr<PrintDevice> Open(const QString &name) const override
    {
        // Making the device asks the scheduler for the queue's driver and options.
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        // An unknown name gives a null info, answered before a QPrinter is made for it.
        if (info.isNull())
            return nullptr;
        auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        // `device` keeps the address while ownership moves into the second argument, so both
        // members refer to one printer.
        QPrinter *device = printer.get();
        return std::make_unique<PrinterDevice>(device, std::move(printer));
    }

    QVector<GR_PrinterFacts> Printers() const override
    {
        QVector<GR_PrinterFacts> facts;
        const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
        facts.reserve(printers.size());
        for (const QPrinterInfo &info : printers) {
            GR_PrinterFacts printer;
            printer.name = info.printerName();
            // A printer that is busy and one in an error state both read as not idle.
            printer.idle = info.state() == QPrinter::Idle;
            printer.isDefault = info.isDefault();
            facts.append(printer);
        }
        return facts;
    }

    QStringList PrinterNames() const override { return QPrinterInfo::availablePrinterNames(); }

    QString DefaultPrinterName() const override { return QPrinterInfo::defaultPrinterName(); }
};

} // namespace

// C linkage keeps the exported name unmangled, so the loader can resolve it by its plain text. The
// caller passes the version it was built with, and gets null on a mismatch before it makes a
// virtual call.
extern "C" VIEWSHELL_DEVICE_EXPORT const PrintDeviceSupport *ViewshellPrintDeviceSupport(
    int version)
{
    // Never destroyed: the module stays loaded until the process ends.
    static const Support *const support = new Support;
    return version == VIEWSHELL_DEVICE_INTERFACE_VERSION ? support : nullptr;
}

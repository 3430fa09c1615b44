#include "printingmodule.h"

#include <viewshell.h>

#include <QtCore/QDebug>
#include <QtCore/QStringList>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

namespace {

class PrintingModule final : public printing::Module
{
public:
    QVector<printing::PrinterFacts> Printers() override
    {
        QVector<printing::PrinterFacts> facts;
        const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
        facts.reserve(printers.size());
        for (const QPrinterInfo &info : printers) {
            printing::PrinterFacts printer;
            printer.name = info.printerName();
            printer.idle = info.state() == QPrinter::Idle;
            printer.isDefault = info.isDefault();
            facts.append(printer);
        }
        return facts;
    }

    GR_PrintEngine *CreateEngine(IG_Document *document, const GR_PrintSetting &setting) override
    {
        auto *engine = new GR_PrintEngine;
        engine->SetGDocument(document);
        engine->SetPrintSetting(setting);
        return engine;
    }

    void DestroyEngine(GR_PrintEngine *engine) override { delete engine; }

    QPrinter *OpenNamedPrinter(GR_PrintEngine *engine, const QString &name) override
    {
        // The names alone come from one listing; only the queue asked for is opened as a
        // device (each device reads its queue's attributes and driver from the scheduler).
        const QStringList names = QPrinterInfo::availablePrinterNames();
        for (const QString &known : names) {
            qDebug() << "PrintOperation::Print" << known << name;
            if (QString::compare(known, name, Qt::CaseInsensitive) != 0)
                continue;
            const QPrinterInfo info = QPrinterInfo::printerInfo(known);
            if (info.isNull())
                return nullptr;
            engine->SetPrinterProperty();
            return new QPrinter(info, QPrinter::HighResolution);
        }
        return nullptr;
    }

    QPrinter *OpenDefaultPrinter(bool virtualJob, const QString &outputFile) override
    {
        // A job into a file writes the file itself and never reaches a printer: asking the
        // scheduler for its default queue would only cost a round trip.
        if (virtualJob) {
            qDebug() << "DefaultPrinter: not asked for a job into" << outputFile;
            auto *printer = new QPrinter(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(outputFile);
            return printer;
        }
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        qDebug() << "DefaultPrinter:" << info;
        // A job for paper with no default printer would go to whatever queue Qt picks.
        if (info.isNull())
            return nullptr;
        auto *printer = new QPrinter(info, QPrinter::HighResolution);
        printer->setOutputFileName(outputFile);
        return printer;
    }

    void DestroyPrinter(QPrinter *printer) override { delete printer; }

    bool Run(GR_PrintEngine *engine, IG_TaskMonitor *monitor, const QString &outputFile,
        QPrinter *printer) override
    {
        engine->SetPrintProgressDlg(monitor);
        engine->SetOutputFileName(outputFile);
        engine->SetPrinterDC(printer);
        return engine->PerformPrintTask();
    }
};

} // namespace

extern "C" PRESSGATE_PRINTING_EXPORT printing::Module *PressgatePrintingModule(int version)
{
    // Never destroyed: the library keeps the module loaded until the process ends.
    static PrintingModule *const module = new PrintingModule;
    return version == printing::InterfaceVersion ? module : nullptr;
}

#include "printingmodule.h"

#include <viewshell.h>

#include <QtCore/QDebug>
#include <QtCore/QStringList>

namespace printing {

// The queue a job goes to, by name: the engine makes its device only if the job paints on one.
class Printer
{
public:
    QString queue; // empty for a job into a file
};

} // namespace printing

namespace {

class PrintingModule final : public printing::Module
{
public:
    QVector<printing::PrinterFacts> Printers() override
    {
        QVector<printing::PrinterFacts> facts;
        const QVector<GR_PrinterFacts> printers = GR_Printers::List();
        facts.reserve(printers.size());
        for (const GR_PrinterFacts &info : printers) {
            printing::PrinterFacts printer;
            printer.name = info.name;
            printer.idle = info.idle;
            printer.isDefault = info.isDefault;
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

    printing::Printer *OpenNamedPrinter(GR_PrintEngine *engine, const QString &name) override
    {
        // The names alone come from one listing (asked of the scheduler itself where it can
        // be); the queue's device is made only if the job needs one (each device reads its
        // queue's attributes and driver from the scheduler).
        const QStringList names = GR_Printers::Names();
        for (const QString &known : names) {
            qDebug() << "PrintOperation::Print" << known << name;
            if (QString::compare(known, name, Qt::CaseInsensitive) != 0)
                continue;
            engine->SetPrinterProperty();
            auto *printer = new printing::Printer;
            printer->queue = known;
            return printer;
        }
        return nullptr;
    }

    printing::Printer *OpenDefaultPrinter(bool virtualJob, const QString &outputFile) override
    {
        // A job into a file writes the file itself and never reaches a printer: asking the
        // scheduler for its default queue would only cost a round trip, and the file needs no
        // device at all.
        if (virtualJob) {
            qDebug() << "DefaultPrinter: not asked for a job into" << outputFile;
            return new printing::Printer;
        }
        const QString name = GR_Printers::DefaultName();
        qDebug() << "DefaultPrinter:" << name;
        // A job for paper with no default printer would go to whatever queue Qt picks.
        if (name.isEmpty())
            return nullptr;
        auto *printer = new printing::Printer;
        printer->queue = name;
        return printer;
    }

    void DestroyPrinter(printing::Printer *printer) override { delete printer; }

    bool Run(GR_PrintEngine *engine, IG_TaskMonitor *monitor, const QString &outputFile,
        printing::Printer *printer) override
    {
        engine->SetPrintProgressDlg(monitor);
        engine->SetOutputFileName(outputFile);
        if (!printer->queue.isEmpty())
            engine->SetPrinterQueue(printer->queue, nullptr);
        const bool printed = engine->PerformPrintTask();
        // The engine outlives the printer, which goes with the request.
        engine->SetPrinterQueue(QString(), nullptr);
        engine->SetPrinterDC(nullptr);
        return printed;
    }
};

} // namespace

extern "C" PRESSGATE_PRINTING_EXPORT printing::Module *PressgatePrintingModule(int version)
{
    // Never destroyed: the library keeps the module loaded until the process ends.
    static PrintingModule *const module = new PrintingModule;
    return version == printing::InterfaceVersion ? module : nullptr;
}

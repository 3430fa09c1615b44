/*
 * Turns a JSON request into one run of the print engine, on a named queue, the default printer or
 * an output file. The request is read twice, by the print setting as a whole and here for the keys
 * that choose the target. The target is settled before the engine starts, so a missing file name
 * or an unknown printer fails with nothing printed.
 */
#include "printrun.h"

#include <viewshell.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <memory>

bool RunPrintRequest(
    IG_Document *document, const QString &requestJson, IG_TaskMonitor *monitor, QString *error)
{
    const QJsonObject request = QJsonDocument::fromJson(requestJson.toUtf8()).object();
    GR_PrintSetting setting;
    setting.FromJson(requestJson);
    // No pages means the whole document. Page numbers count from 0: three pages give 0, 1, 2.
    if (setting.pages.isEmpty()) {
        for (int page = 0; page < document->PageCount(); ++page)
            setting.pages.append(page);
    }
    // Only an explicit JSON false selects a real printer; a missing key, or a value such as 0 that
    // is not a boolean, counts as a file job.
    const bool toFile = request.value(QStringLiteral("VirtualPrinter")).toBool(true);
    const QString output
        = toFile ? request.value(QStringLiteral("OutputFileName")).toString() : QString();
    if (toFile) {
        setting.virtualPrinter = 1;
        if (output.isEmpty()) {
            *error = QCoreApplication::translate("PrintJob", "No output file was given.");
            return false;
        }
    }
    GR_PrintEngine engine;
    engine.SetGDocument(document);
    engine.SetPrintSetting(setting);
    std::unique_ptr<QPrinter> printer;
    if (!toFile && !setting.printerName.isEmpty()) {
        for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
            if (info.printerName().compare(setting.printerName, Qt::CaseInsensitive) == 0) {
                engine.SetPrinterProperty();
                printer.reset(new QPrinter(info, QPrinter::HighResolution));
                break;
            }
        }
        // A named printer that is not found is an error, never a silent switch to the default one.
        if (!printer) {
            *error = QCoreApplication::translate("PrintJob", "The printer was not found.");
            return false;
        }
    } else {
        printer.reset(new QPrinter(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution));
        printer->setOutputFileName(output);
    }
    engine.SetPrintProgressDlg(monitor);
    engine.SetOutputFileName(output);
    engine.SetPrinterDC(printer.get());
    const bool printed = engine.PerformPrintTask();
    if (!printed)
        *error = engine.ErrorString();
    return printed;
}

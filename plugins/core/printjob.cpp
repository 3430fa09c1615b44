/*
 * Runs one print request on a thread of its own and reports the outcome on the thread the job
 * object lives in. Start launches Run, whose result is stored under the mutex; a queued call then
 * brings OnThreadDone, which joins the thread and emits Finished. That last step needs a running
 * event loop. Cancel only sets an atomic flag in the monitor, so a cancelled job also ends through
 * Finished.
 */
#include "printjob.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <memory>

PrintMonitor::PrintMonitor() = default;
PrintMonitor::~PrintMonitor() = default;

void PrintMonitor::Start(int, int, int, int total)
{
    Q_EMIT Progress(0, total);
}

void PrintMonitor::SetProgress(int step, CCA_String &, int total)
{
    Q_EMIT Progress(step, total);
}

void PrintMonitor::Cancel()
{
    m_Canceled = true;
}

bool PrintMonitor::IsCanceled()
{
    return m_Canceled;
}

PrintJob::PrintJob(IG_Document *document, const QString &requestJson, QObject *parent)
    : QObject(parent)
    , m_Document(document)
    , m_Request(requestJson)
{ }

PrintJob::~PrintJob()
{
    // Destroying a std::thread that is still joinable ends the program, so the job is cancelled
    // and waited for. This blocks until Run returns.
    if (m_Thread.joinable()) {
        m_Monitor.Cancel();
        m_Thread.join();
    }
}

PrintMonitor *PrintJob::Monitor()
{
    return &m_Monitor;
}

bool PrintJob::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Running;
}

void PrintJob::Start()
{
    // The thread stays joinable until OnThreadDone joins it, so a second Start before then does
    // nothing.
    if (m_Thread.joinable())
        return;
    m_Running = true;
    m_Thread = std::thread([this] {
        QString error;
        const bool printed = Run(&error);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Printed = printed;
            m_Error = error;
            m_Running = false;
        }
        // Queued, because OnThreadDone joins this very thread and so must not run on it.
        QMetaObject::invokeMethod(this, "OnThreadDone", Qt::QueuedConnection);
    });
}

void PrintJob::OnThreadDone()
{
    if (m_Thread.joinable())
        m_Thread.join();
    // A cancel that comes after printing ended but before this point still counts as cancelled.
    const bool cancelled = m_Monitor.IsCanceled();
    bool printed = false;
    QString error;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        printed = m_Printed;
        error = m_Error;
    }
    Q_EMIT Finished(printed && !cancelled, cancelled ? QString() : error);
}

void PrintJob::Cancel()
{
    m_Monitor.Cancel();
}

bool PrintJob::Run(QString *error)
{
    const QJsonObject request = QJsonDocument::fromJson(m_Request.toUtf8()).object();
    GR_PrintSetting setting;
    setting.FromJson(m_Request);
    // A setting without pages means the whole document, as indexes from 0.
    if (setting.pages.isEmpty()) {
        for (int page = 0; page < m_Document->PageCount(); ++page)
            setting.pages.append(page);
    }
    // A request that lacks VirtualPrinter is taken as a file job and so needs an output file.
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
    engine.SetGDocument(m_Document);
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
        if (!printer) {
            *error = QCoreApplication::translate("PrintJob", "The printer was not found.");
            return false;
        }
    } else {
        // Also reached by a printer job without a name: output is then empty, and QPrinter prints
        // to the default printer instead of a file.
        printer.reset(new QPrinter(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution));
        printer->setOutputFileName(output);
    }
    engine.SetPrintProgressDlg(&m_Monitor);
    engine.SetOutputFileName(output);
    engine.SetPrinterDC(printer.get());
    const bool printed = engine.PerformPrintTask();
    if (!printed)
        *error = engine.ErrorString();
    return printed;
}

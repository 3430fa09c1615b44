/*
 * Runs a print request on a thread of its own and reports the outcome on the thread the job object
 * lives in. Start resolves the print function and passes it to the new thread, which calls Run,
 * stores the result under the mutex and queues OnThreadDone; that slot joins the thread and emits
 * Finished. Cancelling only sets a flag in the monitor, for the engine to poll.
 */
#include "printjob.h"

#include "printmodule.h"

#include <QtCore/QCoreApplication>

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
    // Cancel comes before the join, so that the wait ends once the print function notices the
    // flag. Destroying a std::thread that is still joinable would end the program.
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
    // The thread stays joinable until OnThreadDone has run, so a second Start before then does
    // nothing.
    if (m_Thread.joinable())
        return;
    m_Running = true;
    // The module is loaded here, on the GUI thread; the job's thread only calls into it.
    PrintModule::PrintFunction print = nullptr;
    QString loadError;
    if (PrintModule::Load(&loadError))
        print = PrintModule::Printer();
    else
        m_LoadError = QCoreApplication::translate("PrintJob", "Printing is not available: %1")
                          .arg(loadError);
    m_Thread = std::thread([this, print] {
        QString error;
        const bool printed = Run(print, &error);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Printed = printed;
            m_Error = error;
            m_Running = false;
        }
        // Queued, because the slot joins this very thread, and a thread cannot join itself.
        QMetaObject::invokeMethod(this, "OnThreadDone", Qt::QueuedConnection);
    });
}

void PrintJob::OnThreadDone()
{
    if (m_Thread.joinable())
        m_Thread.join();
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

bool PrintJob::Run(PrintModule::PrintFunction print, QString *error)
{
    if (!print) {
        *error = m_LoadError;
        return false;
    }
    return print(m_Document, m_Request, &m_Monitor, error);
}

#ifndef CORE_PRINTJOB_H
#define CORE_PRINTJOB_H

#include "printmodule.h"

#include <viewshell.h>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <mutex>
#include <thread>

// Progress of a running print job, as the engine reports it from its thread. Cancel may come
// from any thread; the engine asks IsCanceled between pages.
class PrintMonitor : public QObject, public IG_TaskMonitor
{
    Q_OBJECT
public:
    PrintMonitor();
    ~PrintMonitor() override;

    void Start(int copies, int firstPage, int pageCount, int total) override;
    void SetProgress(int step, CCA_String &text, int total) override;
    void Cancel() override;
    bool IsCanceled() override;

Q_SIGNALS:
    // Emitted on the engine's thread; connect queued.
    void Progress(int step, int total);

private:
    std::atomic<bool> m_Canceled { false };
};

// One print job for an open document: the print module (loaded on the first job) runs the
// request with the framework's engine on a thread of its own. The document must stay open
// until Finished; a module that cannot be loaded makes the job finish with that error.
class PrintJob : public QObject
{
    Q_OBJECT
public:
    PrintJob(IG_Document *document, const QString &requestJson, QObject *parent = nullptr);
    ~PrintJob() override;

    void Start();
    void Cancel();
    PrintMonitor *Monitor();
    bool IsRunning() const;

Q_SIGNALS:
    // `printed` false with an empty error when the job was cancelled.
    void Finished(bool printed, const QString &error);

private Q_SLOTS:
    void OnThreadDone();

private:
    // Runs on the job's thread; `print` is null when the print module could not be loaded.
    bool Run(PrintModule::PrintFunction print, QString *error);

    IG_Document *m_Document;
    QString m_Request;
    QString m_LoadError;
    PrintMonitor m_Monitor;
    std::thread m_Thread;
    // The outcome, passed from the job's thread under the mutex.
    mutable std::mutex m_Mutex;
    bool m_Running = false;
    bool m_Printed = false;
    QString m_Error;
};

#endif // CORE_PRINTJOB_H

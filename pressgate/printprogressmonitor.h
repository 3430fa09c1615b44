#ifndef PRESSGATE_PRINTPROGRESSMONITOR_H
#define PRESSGATE_PRINTPROGRESSMONITOR_H

#include <viewshell.h>

#include <QtCore/QObject>

#include <atomic>

// Records the steps the print engine reports and the cancel flag of one job. The engine calls
// it on the thread that runs Print while other threads read the progress and raise the flag:
// every member is read and written as one atomic value, so nobody sees a torn value. A total
// of 0 or less (or a step before Start) gives a fraction of 0 rather than a division by zero.
class PrintProgressMonitor : public QObject, public IG_TaskMonitor
{
    Q_OBJECT

public:
    PrintProgressMonitor();
    ~PrintProgressMonitor() override;

    void Start(int copies, int firstPage, int pageCount, int total) override;
    void SetProgress(int step, CCA_String &text, int total) override;
    void Cancel() override;
    bool IsCanceled() override;

    float Progress() const;

private:
    Q_DISABLE_COPY(PrintProgressMonitor)

    std::atomic<bool> m_Canceled { false };
    std::atomic<int> m_Current { 0 };
    std::atomic<int> m_Total { 0 };
    std::atomic<float> m_Progress { 0.0f };
};

#endif // PRESSGATE_PRINTPROGRESSMONITOR_H

#ifndef VIEWSHELL_JOBPROGRESS_H
#define VIEWSHELL_JOBPROGRESS_H

#include <viewshell.h>

namespace viewshell {

// Steps one job's task monitor (which may be absent): the total is fixed at Start, and the
// last step is reported only by a job that succeeded, so a monitor never reads complete for a
// failed or cancelled job.
class JobProgress
{
public:
    explicit JobProgress(IG_TaskMonitor *monitor)
        : m_Monitor(monitor)
    { }

    void Start(int copies, int firstPage, int pageCount, int total)
    {
        m_Total = total;
        if (m_Monitor)
            m_Monitor->Start(copies, firstPage, pageCount, total);
    }
    void Step(const char *what)
    {
        ++m_Step;
        if (m_Monitor) {
            CCA_String text(what, -1);
            m_Monitor->SetProgress(m_Step, text, m_Total);
        }
    }
    bool Canceled() const { return m_Monitor && m_Monitor->IsCanceled(); }
    int StepsDone() const { return m_Step; }

private:
    IG_TaskMonitor *m_Monitor;
    int m_Total = 0;
    int m_Step = 0;
};

} // namespace viewshell

#endif // VIEWSHELL_JOBPROGRESS_H

/*
 * Turns the engine's step reports into a fraction: Start sets the total, SetProgress divides each
 * step by it, and a status query reads the result through Progress.
 */
#include "printprogressmonitor.h"

#include <QtCore/QDebug>
#include <QtCore/QString>

PrintProgressMonitor::PrintProgressMonitor() = default;

PrintProgressMonitor::~PrintProgressMonitor() = default;

void PrintProgressMonitor::Start(int copies, int firstPage, int pageCount, int total)
{
    Q_UNUSED(copies);
    Q_UNUSED(firstPage);
    Q_UNUSED(pageCount);
    // Stored before SetProgress, which divides by m_Total and ignores its own total: step 1 of 4
    // gives 0.25.
    m_Total.store(total);
    CCA_String text("", -1);
    SetProgress(1, text, total);
}

void PrintProgressMonitor::SetProgress(int step, CCA_String &text, int total)
{
    Q_UNUSED(text);
    Q_UNUSED(total);
    m_Current.store(step);
    const int steps = m_Total.load();
    const float progress = steps > 0 ? static_cast<float>(step) / static_cast<float>(steps) : 0.0f;
    m_Progress.store(progress);
    const float percent = progress * 100.0f;
    qDebug() << "Progress:" << QString::asprintf("%.2f%%", static_cast<double>(percent));
}

void PrintProgressMonitor::Cancel()
{
    // Stops nothing itself; IsCanceled passes the flag on.
    m_Canceled.store(true);
}

bool PrintProgressMonitor::IsCanceled()
{
    return m_Canceled.load();
}

float PrintProgressMonitor::Progress() const
{
    return m_Progress.load();
}

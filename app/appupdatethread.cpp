/*
 * Launches the updater from a worker on its own thread. The thread's start runs the slot, whose
 * signal ends the thread, and that end frees both objects.
 */
#include "appupdatethread.h"

#include "appdir.h"

#include <QtCore/QThread>

void AppUpdateThread::Slot_AppUpdate()
{
    StartUpdater(CanonicalAppDir());
    Q_EMIT Signal_Quit();
}

QPair<QThread *, AppUpdateThread *> StartUpdateThread()
{
    QThread *thread = new QThread;
    AppUpdateThread *worker = new AppUpdateThread;
    worker->moveToThread(thread);
    // The QThread object belongs to the creating thread, so this quit is queued there and runs
    // once that thread's event loop does.
    QObject::connect(worker, &AppUpdateThread::Signal_Quit, thread, &QThread::quit);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::started, worker, &AppUpdateThread::Slot_AppUpdate);
    thread->start(QThread::InheritPriority);
    return qMakePair(thread, worker);
}

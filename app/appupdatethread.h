#ifndef APP_APPUPDATETHREAD_H
#define APP_APPUPDATETHREAD_H

#include <QtCore/QObject>
#include <QtCore/QPair>

class QThread;

// Starts the updater from a short-lived thread. Lives on that thread; the wiring made by
// StartUpdateThread deletes the worker and the thread once the thread has finished. A missing
// updater, or one that cannot start, is not reported.
class AppUpdateThread : public QObject
{
    Q_OBJECT
public:
    AppUpdateThread() = default;

Q_SIGNALS:
    void Signal_Quit();

public Q_SLOTS:
    // Starts the updater when it is there, then asks the thread to finish.
    void Slot_AppUpdate();
};

// Creates the worker and its thread, wires them and starts the thread. Returns both only so
// that a caller can watch them go; nobody needs to keep them.
QPair<QThread *, AppUpdateThread *> StartUpdateThread();

// Platform part: the updater's path in `appDir`, and starting it with no arguments, detached.
// False when it is absent or does not start.
QString UpdaterPath(const QString &appDir);
bool StartUpdater(const QString &appDir);

#endif // APP_APPUPDATETHREAD_H

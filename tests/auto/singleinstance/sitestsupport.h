#ifndef SINGLEINSTANCE_TESTS_SITESTSUPPORT_H
#define SINGLEINSTANCE_TESTS_SITESTSUPPORT_H

// Small fixtures shared by the single-instance tests: the helper process, unique names and a
// look at the System V objects behind a lock name.

#include "oslayer_unix.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUuid>
#include <QtTest/QTest>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

namespace SiTest {

union semun_t {
    int val;
    semid_ds *buf;
    unsigned short *array;
    seminfo *info;
};

inline QString uniqueName(const QString &prefix)
{
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString().mid(1, 8);
}

// Removes a segment of ours under the key of `keyFile` that nobody is attached to: one that
// killed processes left under an earlier file with the same 16 bits of inode (file systems hand
// freed inodes out again at once), which would stop a test from making its own segment there.
inline void removeSegmentLeftAt(const QString &keyFile)
{
    const key_t key = ftok(QFile::encodeName(keyFile).constData(), 'Q');
    const int id = key == key_t(-1) ? -1 : shmget(key, 0, 0);
    shmid_ds status;
    if (id >= 0 && shmctl(id, IPC_STAT, &status) == 0 && status.shm_nattch == 0
        && status.shm_perm.uid == geteuid())
        shmctl(id, IPC_RMID, nullptr);
}

inline QString semaphoreName(const QString &path)
{
    return QStringLiteral("QtLockedFile semaphore ") + QFileInfo(path).absoluteFilePath().toLower();
}

inline QString mutexName(const QString &path)
{
    return QStringLiteral("QtLockedFile mutex ") + QFileInfo(path).absoluteFilePath().toLower();
}

inline int setId(const QString &name)
{
    return semget(SharedTools::OsLayer::systemVKey(name.toUtf8().toStdString()), 0, 0);
}

inline bool setExists(const QString &name)
{
    return setId(name) >= 0;
}

// Free units of a named semaphore, -1 when there is no such set.
inline int freeUnits(const QString &name)
{
    const int id = setId(name);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

inline void removeSet(const QString &name)
{
    const int id = setId(name);
    if (id >= 0)
        semctl(id, 0, IPC_RMID);
}

// One helper process with line-wise access to what it prints.
class Helper
{
public:
    Helper() { process.setProcessChannelMode(QProcess::SeparateChannels); }
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QStringList &arguments)
    {
        startProgram(QStringLiteral(SI_HELPER_PATH), arguments);
    }

    // Any program; `keepErrors` keeps its standard error for errors() instead of showing it.
    void startProgram(const QString &program, const QStringList &arguments, bool keepErrors = false)
    {
        process.setReadChannel(QProcess::StandardOutput);
        process.setProcessChannelMode(
            keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
    }

    QString errors() { return QString::fromLocal8Bit(process.readAllStandardError()); }

    bool started() { return process.waitForStarted(10000); }

    // The next line that starts with `prefix` (earlier lines are kept in seen()).
    QByteArray waitForLine(const QByteArray &prefix, int timeoutMs = 20000)
    {
        return nextLine(prefix, timeoutMs, false);
    }

    // As waitForLine(), but keeps this thread's event loop running (for an owner in the test).
    QByteArray waitForLineWhileServing(const QByteArray &prefix, int timeoutMs = 20000)
    {
        return nextLine(prefix, timeoutMs, true);
    }

    // Exit code after a normal end, -1 after a crash or time-out.
    int finish(int timeoutMs = 30000)
    {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
            return -1;
        while (process.canReadLine())
            lines.append(process.readLine().trimmed());
        if (process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    // As finish(), but keeps this thread's event loop running (for an owner in the test).
    int finishWhileServing(int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && !timer.hasExpired(timeoutMs))
            QTest::qWait(20);
        return finish(1000);
    }

    void closeInput() { process.closeWriteChannel(); }

    void crash()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }

    qint64 pid() const { return process.processId(); }
    QList<QByteArray> seen() const { return lines; }

    QProcess process;

private:
    QByteArray nextLine(const QByteArray &prefix, int timeoutMs, bool serving)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                lines.append(line);
                if (line.startsWith(prefix))
                    return line;
            }
            if (timer.hasExpired(timeoutMs) || process.state() == QProcess::NotRunning) {
                if (process.state() == QProcess::NotRunning && process.canReadLine())
                    continue;
                return QByteArray();
            }
            if (serving)
                QTest::qWait(20);
            else
                process.waitForReadyRead(100);
        }
    }

    QList<QByteArray> lines;
};

inline QByteArray encoded(const QString &message)
{
    return message.toUtf8().toPercentEncoding();
}

// Removes the semaphore sets of `uid` made since `since`: what a helper killed as that user
// leaves behind when nobody locks its names again.
inline void removeSetsOfUser(uid_t uid, time_t since)
{
    seminfo info;
    semun_t arg;
    arg.info = &info;
    const int highest = semctl(0, 0, SEM_INFO, arg);
    for (int index = 0; index <= highest; ++index) {
        semid_ds status;
        arg.buf = &status;
        const int id = semctl(index, 0, SEM_STAT, arg);
        if (id >= 0 && status.sem_perm.uid == uid && status.sem_ctime >= since)
            semctl(id, 0, IPC_RMID);
    }
}

inline bool runningAsRoot()
{
    return geteuid() == 0;
}

} // namespace SiTest

#endif // SINGLEINSTANCE_TESTS_SITESTSUPPORT_H

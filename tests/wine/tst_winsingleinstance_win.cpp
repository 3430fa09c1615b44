// The single-instance layer on Windows, across real processes (si_helper): the locked file
// over named semaphores and mutexes (shared and exclusive, waiting, a holder killed), the
// local peer over named pipes with two and ten senders, and the session id in the names.

#include "qtlocalpeer.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

#include <windows.h>

namespace {

// Drives a separate helper program to check locking and message passing between real processes,
// then checks in-process the name built for the current session. The lock tests start a long-lived
// holder, wait until it prints "locked", and probe the same path with short runs whose exit code
// is the answer. The peer test starts one owner and a number of senders, then compares what the
// owner printed with what was sent. Each lock or peer test makes its own random path or id, so
// leftovers from one cannot affect another.
const QString kHelper = QStringLiteral(SI_HELPER_PATH);

// Runs the helper to its end; its exit code, or -1 when it did not end in time.
int RunHelper(const QStringList &arguments)
{
    QProcess helper;
    helper.start(kHelper, arguments);
    // This also fails when the helper could not be started, so that case gives -1 too.
    if (!helper.waitForFinished(30000)) {
        helper.kill();
        helper.waitForFinished(10000);
        return -1;
    }
    // A crash becomes -1 as well, so it cannot pass for the exit code 1 that the lock tests expect
    // from a refused try.
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

// A helper holding the lock on `path` until its standard input closes.
std::unique_ptr<QProcess> StartHolder(const QString &path, const QString &mode)
{
    // Destroying a QProcess kills a process that still runs, so a check that fails and returns
    // early leaves no holder behind.
    auto holder = std::make_unique<QProcess>();
    holder->start(kHelper, { QStringLiteral("hold"), path, mode });
    return holder;
}

// Lines that don't match are read and dropped. False means either that the time ran out or that
// the process ended with no full line left, so a caller that cares must check the state itself.
bool WaitForLine(QProcess *process, const QByteArray &line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (process->canReadLine() && process->readLine().trimmed() == line)
            return true;
        // Waits in slices of 200 ms, so the time limit can be overrun by about one slice. Output
        // still buffered is read before the end of the process counts.
        if (!process->canReadLine() && !process->waitForReadyRead(200)
            && process->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

} // namespace

class tst_WinSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sharedAndExclusive();
    void waitingHolderGetsTheLockWhenReleased();
    void killedHolderFreesTheLock_data();
    void killedHolderFreesTheLock();
    void peerReceivesEveryMessage_data();
    void peerReceivesEveryMessage();
    void namesCarryTheSession();

private:
    QString LockPath() const
    {
        // Each call gives a new name, so a test must keep the result and pass the same path to all
        // its helpers.
        return m_Dir.filePath(
            QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".lock"));
    }
    QTemporaryDir m_Dir;
};

void tst_WinSingleInstance::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY2(QFile::exists(kHelper), qPrintable(kHelper));
}

void tst_WinSingleInstance::sharedAndExclusive()
{
    const QString path = LockPath();
    auto holder = StartHolder(path, QStringLiteral("shared"));
    // Without this wait the tries below could run before the holder has the lock.
    QVERIFY(WaitForLine(holder.get(), "locked", 30000));
    // Shared holders share; an exclusive one must wait.
    QCOMPARE(RunHelper({ QStringLiteral("try"), path, QStringLiteral("shared") }), 0);
    QCOMPARE(RunHelper({ QStringLiteral("try"), path, QStringLiteral("exclusive") }), 1);
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished(30000));
    QCOMPARE(holder->exitCode(), 0);
    QCOMPARE(RunHelper({ QStringLiteral("try"), path, QStringLiteral("exclusive") }), 0);

    auto exclusive = StartHolder(path, QStringLiteral("exclusive"));
    QVERIFY(WaitForLine(exclusive.get(), "locked", 30000));
    QCOMPARE(RunHelper({ QStringLiteral("try"), path, QStringLiteral("shared") }), 1);
    exclusive->closeWriteChannel();
    QVERIFY(exclusive->waitForFinished(30000));
    QCOMPARE(RunHelper({ QStringLiteral("try"), path, QStringLiteral("shared") }), 0);
}

void tst_WinSingleInstance::waitingHolderGetsTheLockWhenReleased()
{
    const QString path = LockPath();
    auto first = StartHolder(path, QStringLiteral("exclusive"));
    QVERIFY(WaitForLine(first.get(), "locked", 30000));
    auto second = StartHolder(path, QStringLiteral("shared"));
    // It waits as long as the first holds the lock.
    QVERIFY(!WaitForLine(second.get(), "locked", 1500));
    // WaitForLine also returns false for a helper that has ended; this shows that the second one
    // is still waiting.
    QCOMPARE(second->state(), QProcess::Running);
    first->closeWriteChannel();
    QVERIFY(first->waitForFinished(30000));
    QVERIFY(WaitForLine(second.get(), "locked", 30000));
    second->closeWriteChannel();
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitCode(), 0);
}

void tst_WinSingleInstance::killedHolderFreesTheLock_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("shared") << QStringLiteral("shared");
    QTest::newRow("exclusive") << QStringLiteral("exclusive");
}

// A holder that dies without unlocking must not keep others out for good.
void tst_WinSingleInstance::killedHolderFreesTheLock()
{
    QFETCH(QString, mode);
    const QString path = LockPath();
    auto holder = StartHolder(path, mode);
    QVERIFY(WaitForLine(holder.get(), "locked", 30000));
    holder->kill();
    // Killing only asks for the end, so the try must wait until the process is really gone.
    QVERIFY(holder->waitForFinished(30000));
    // Exclusive is asked for in both rows: a shared try would succeed even if a dead shared holder
    // still counted.
    QCOMPARE(RunHelper({ QStringLiteral("try"), path, QStringLiteral("exclusive") }), 0);
}

void tst_WinSingleInstance::peerReceivesEveryMessage_data()
{
    QTest::addColumn<int>("senders");
    // The number leaves out the owner: 1 sender makes two processes, 9 make ten.
    QTest::newRow("two processes") << 1;
    QTest::newRow("ten processes") << 9;
}

void tst_WinSingleInstance::peerReceivesEveryMessage()
{
    QFETCH(int, senders);
    const QString id
        = QStringLiteral("wine-peer-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcess owner;
    owner.start(kHelper, { QStringLiteral("peer-own"), id, QString::number(senders) });
    QVERIFY(owner.waitForStarted(30000));
    // The owner is ready once a first sender is acknowledged. A probe made before the owner
    // holds its name fails at once; one that reached it waits long enough for the ack, since the
    // owner of a single message ends after it and a resent probe would find nobody.
    int first = 1;
    for (int attempt = 0; attempt < 60 && first != 0; ++attempt) {
        first = RunHelper({ QStringLiteral("peer-send"), id, QStringLiteral("message-0"),
            QStringLiteral("10000") });
        if (first != 0)
            QThread::msleep(250);
    }
    QCOMPARE(first, 0);
    std::vector<std::unique_ptr<QProcess>> others;
    for (int i = 1; i < senders; ++i) {
        others.push_back(std::make_unique<QProcess>());
        others.back()->start(kHelper,
            { QStringLiteral("peer-send"), id, QStringLiteral("message-%1").arg(i),
                QStringLiteral("10000") });
    }
    for (auto &sender : others) {
        QVERIFY(sender->waitForFinished(30000));
        QCOMPARE(sender->exitCode(), 0);
    }
    QVERIFY(owner.waitForFinished(30000));
    QCOMPARE(owner.exitCode(), 0);
    QStringList got;
    for (const QByteArray &line : owner.readAllStandardOutput().split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith("message "))
            got << QString::fromUtf8(QByteArray::fromPercentEncoding(text.mid(8)));
    }
    // The readiness probe resends "message-0" when its ack came too late, so it may arrive twice.
    got.removeDuplicates();
    got.sort();
    QStringList expected;
    for (int i = 0; i < senders; ++i)
        expected << QStringLiteral("message-%1").arg(i);
    expected.sort();
    QCOMPARE(got, expected);
}

void tst_WinSingleInstance::namesCarryTheSession()
{
    DWORD session = 0;
    QVERIFY(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    const QString name = SharedTools::sessionScopedName(QStringLiteral("reader"));
    // The session is written in lowercase hexadecimal: session 10 must end the name with "-a".
    QVERIFY2(name.endsWith(QLatin1Char('-') + QString::number(qulonglong(session), 16)),
        qPrintable(name));
    QVERIFY(name.startsWith(QStringLiteral("qtsingleapplication-")));
}

QTEST_GUILESS_MAIN(tst_WinSingleInstance)
#include "tst_winsingleinstance_win.moc"

// The locked file: its QFile part, its warnings and the edge cases of sharing and exclusion.
#include "qtlockedfile.h"
#include "sitestsupport.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using SharedTools::QtLockedFile;

namespace {

// Counts warnings while it lives, for the cases that must stay silent.
class WarningCounter
{
public:
    // A message handler is a plain function without an object, so the count and the former handler
    // are static. Only one counter may therefore live at a time: a nested one would store handle()
    // as `previous`, and handle() would then call itself without end.
    WarningCounter()
    {
        count = 0;
        previous = qInstallMessageHandler(&WarningCounter::handle);
    }
    // Puts the former handler back, so only messages within the object's scope are counted.
    ~WarningCounter() { qInstallMessageHandler(previous); }
    int warnings() const { return count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            ++count;
        // Passes the message on, so it still appears in the test log.
        if (previous)
            previous(type, context, text);
    }
    static int count;
    static QtMessageHandler previous;
};
int WarningCounter::count = 0;
QtMessageHandler WarningCounter::previous = nullptr;

} // namespace

// Looks at each lock from several sides: the answers of QtLockedFile, the free units of its
// semaphore and what helper processes can get. The semaphore has 100 units, of which a shared lock
// takes one and an exclusive lock takes all. A count of 99 thus means one shared holder, and 0 an
// exclusive one or one still collecting.
class tst_QtLockedFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void notOpenedFails_data();
    void notOpenedFails();
    void heldModeReturnsAtOnce_data();
    void heldModeReturnsAtOnce();
    void hundredSharedHoldersAndNoMore();
    void otherProcessSeesTheLock();
    void exclusiveAgainstSharedHolderGivesUnitsBack();
    void exclusiveWhileAnotherCollectsFailsAtOnce();
    void unlockAndDestructionOnDisk_data();
    void unlockAndDestructionOnDisk();
    void foreignObjectIsRefused_data();
    void foreignObjectIsRefused();

private:
    // Shared by all tests of the class and removed with it; the tests stay apart through the file
    // name.
    QTemporaryDir dir;
    QString path;
};

void tst_QtLockedFile::init()
{
    // If this fails, QTest doesn't run the test function, so no test works with an unusable path.
    QVERIFY(dir.isValid());
    // The capital letter stays in the file name, while the semaphore names are made from the
    // lower-case path.
    path = dir.filePath(SiTest::uniqueName(QStringLiteral("Locked")));
}

void tst_QtLockedFile::cleanup()
{
    // System V sets outlive the processes that used them, so one left by a failed test would stay
    // in the system. Removing a set that is already gone does nothing.
    SiTest::removeSet(SiTest::semaphoreName(path));
    SiTest::removeSet(SiTest::mutexName(path));
}

void tst_QtLockedFile::notOpenedFails_data()
{
    QTest::addColumn<bool>("lock");
    QTest::addColumn<QString>("warning");
    QTest::newRow("lock") << true << QStringLiteral("QtLockedFile::lock(): file is not opened");
    QTest::newRow("unlock") << false
                            << QStringLiteral("QtLockedFile::unlock(): file is not opened");
}

void tst_QtLockedFile::notOpenedFails()
{
    QFETCH(bool, lock);
    QFETCH(QString, warning);
    QtLockedFile file(path);
    QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    // Both calls must return false on a file that was never opened, each with its own warning.
    QVERIFY(!(lock ? file.lock(QtLockedFile::ExclusiveLock, false) : file.unlock()));
    QVERIFY(!file.isLocked());
}

void tst_QtLockedFile::heldModeReturnsAtOnce_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("freeWhileHeld");
    // One shared holder leaves 99 of 100 units. If the second call took another one, 98 would be
    // left.
    QTest::newRow("shared") << int(QtLockedFile::SharedLock) << 99;
    QTest::newRow("exclusive") << int(QtLockedFile::ExclusiveLock) << 0;
}

void tst_QtLockedFile::heldModeReturnsAtOnce()
{
    QFETCH(int, mode);
    QFETCH(int, freeWhileHeld);
    QtLockedFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.lock(QtLockedFile::LockMode(mode), false));
    // A second take would leave fewer free units (shared) or fail (exclusive).
    QVERIFY(file.lock(QtLockedFile::LockMode(mode), false));
    QCOMPARE(SiTest::freeUnits(SiTest::semaphoreName(path)), freeWhileHeld);
    QCOMPARE(int(file.lockMode()), mode);
}

void tst_QtLockedFile::hundredSharedHoldersAndNoMore()
{
    std::vector<std::unique_ptr<QtLockedFile>> holders;
    for (int i = 0; i < 100; ++i) {
        // Each object is a holder of its own, although all of them use the same path in the same
        // process.
        holders.emplace_back(new QtLockedFile(path));
        QVERIFY(holders.back()->open(QIODevice::ReadWrite));
        QVERIFY(holders.back()->lock(QtLockedFile::SharedLock, false));
    }
    QtLockedFile extra(path);
    QVERIFY(extra.open(QIODevice::ReadWrite));
    // Starts right before the refused request: a busy lock is a normal answer and must not be
    // reported as a warning.
    WarningCounter counter;
    QVERIFY(!extra.lock(QtLockedFile::SharedLock, false));
    QCOMPARE(counter.warnings(), 0);
    QVERIFY(!extra.isLocked());
}

void tst_QtLockedFile::otherProcessSeesTheLock()
{
    QtLockedFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.lock(QtLockedFile::ExclusiveLock, false));
    SiTest::Helper busy;
    busy.start({ QStringLiteral("try"), path, QStringLiteral("shared") });
    // Even a shared request needs one free unit, and the exclusive lock here holds all of them.
    QCOMPARE(busy.finish(), 1);
    QVERIFY(file.unlock());
    SiTest::Helper free;
    free.start({ QStringLiteral("try"), path, QStringLiteral("exclusive") });
    // An exclusive request needs all 100 units, so success shows that unlock() gave every one
    // back.
    QCOMPARE(free.finish(), 0);
}

void tst_QtLockedFile::exclusiveAgainstSharedHolderGivesUnitsBack()
{
    SiTest::Helper holder;
    holder.start({ QStringLiteral("hold"), path, QStringLiteral("shared") });
    // Without this wait the exclusive request below could come before the helper's lock and
    // succeed.
    QCOMPARE(holder.waitForLine("locked"), QByteArray("locked"));
    QtLockedFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    {
        WarningCounter counter;
        QVERIFY(!file.lock(QtLockedFile::ExclusiveLock, false));
        QCOMPARE(counter.warnings(), 0);
    }
    // Only the holder's unit may be missing; fewer than 99 would mean that the refused request
    // kept some of those it collected.
    QCOMPARE(SiTest::freeUnits(SiTest::semaphoreName(path)), 99);
    // End of input lets the helper finish, and waiting for its exit makes sure its unit is back
    // before the next request.
    holder.closeInput();
    QCOMPARE(holder.finish(), 0);
    QVERIFY(file.lock(QtLockedFile::ExclusiveLock, false));
}

void tst_QtLockedFile::exclusiveWhileAnotherCollectsFailsAtOnce()
{
    const QString sem = SiTest::semaphoreName(path);
    const QString mutex = SiTest::mutexName(path);
    SiTest::Helper shared;
    shared.start({ QStringLiteral("hold"), path, QStringLiteral("shared") });
    // The shared lock has to be in place before the collector starts, or the collector would get
    // all units and never have to wait.
    QCOMPARE(shared.waitForLine("locked"), QByteArray("locked"));
    SiTest::Helper collector;
    collector.start({ QStringLiteral("hold"), path, QStringLiteral("exclusive") });
    // The collector now holds the mutex and all units but the shared holder's.
    QTRY_VERIFY_WITH_TIMEOUT(SiTest::freeUnits(mutex) == 0 && SiTest::freeUnits(sem) == 0, 10000);

    QtLockedFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    {
        WarningCounter counter;
        // The collector holds the mutex, so a request that may not wait has to fail here instead
        // of queueing behind it.
        QVERIFY(!file.lock(QtLockedFile::ExclusiveLock, false));
        QCOMPARE(counter.warnings(), 0);
    }
    // The refused request must neither take units nor give back any that belong to the collector.
    QCOMPARE(SiTest::freeUnits(sem), 0);
    QVERIFY(collector.seen().isEmpty());

    shared.crash(); // its unit comes back and completes the collector's lock
    QCOMPARE(collector.waitForLine("locked"), QByteArray("locked"));
    collector.closeInput();
    QCOMPARE(collector.finish(), 0);
    // Once the collector is done both sets must be gone, although `file` is still open: its failed
    // request may not keep them in use.
    QVERIFY(!SiTest::setExists(sem));
    QVERIFY(!SiTest::setExists(mutex));
}

void tst_QtLockedFile::unlockAndDestructionOnDisk_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<bool>("fileRemains");
    // Here and in the other unlocked row the file stays. Giving up a held lock, by unlock() or by
    // destruction, removes it in the remaining four rows.
    QTest::newRow("unlock without a lock") << int(QtLockedFile::Unlocked) << false << true;
    QTest::newRow("unlock shared") << int(QtLockedFile::SharedLock) << false << false;
    QTest::newRow("unlock exclusive") << int(QtLockedFile::ExclusiveLock) << false << false;
    QTest::newRow("destroy open without a lock") << int(QtLockedFile::Unlocked) << true << true;
    QTest::newRow("destroy shared holder") << int(QtLockedFile::SharedLock) << true << false;
    QTest::newRow("destroy exclusive holder") << int(QtLockedFile::ExclusiveLock) << true << false;
}

void tst_QtLockedFile::unlockAndDestructionOnDisk()
{
    QFETCH(int, mode);
    QFETCH(bool, destroy);
    QFETCH(bool, fileRemains);
    std::unique_ptr<QtLockedFile> file(new QtLockedFile(path));
    QVERIFY(file->open(QIODevice::ReadWrite));
    if (mode != QtLockedFile::Unlocked)
        QVERIFY(file->lock(QtLockedFile::LockMode(mode), false));
    if (destroy) {
        // Destroys the object while the file is open and, in two of the rows, still locked, so the
        // destructor has to release the lock itself.
        file.reset();
    } else {
        QVERIFY(file->unlock());
        // Releasing a held lock closes the file as well, while unlock() without a lock leaves it
        // open; that is why one column serves both checks.
        QCOMPARE(file->isOpen(), fileRemains);
        QVERIFY(!file->isLocked());
    }
    // Has to be checked before `other` is opened, since opening for reading and writing creates a
    // missing file again.
    QCOMPARE(QFile::exists(path), fileRemains);
    // Every unit is back: an exclusive lock by someone else succeeds at once.
    QtLockedFile other(path);
    QVERIFY(other.open(QIODevice::ReadWrite));
    QVERIFY(other.lock(QtLockedFile::ExclusiveLock, false));
}

void tst_QtLockedFile::foreignObjectIsRefused_data()
{
    QTest::addColumn<bool>("mutex");
    QTest::addColumn<QString>("warning");
    // Takes the system's own text for EACCES, so the expected warning also fits when messages are
    // translated.
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("semaphore") << false
                               << QStringLiteral("QtLockedFile::lock(): CreateSemaphore: ")
            + denied;
    QTest::newRow("mutex") << true
                           << QStringLiteral("QtLockedFile::lock(): CreateMutex: ") + denied;
}

void tst_QtLockedFile::foreignObjectIsRefused()
{
    // In the mutex row only the mutex is foreign; the semaphore is made by lock() itself.
    QFETCH(bool, mutex);
    QFETCH(QString, warning);
    const QString name = mutex ? SiTest::mutexName(path) : SiTest::semaphoreName(path);
    // Same key, but readable by everybody: such a set could be someone else's.
    const int id = semget(
        SharedTools::OsLayer::systemVKey(name.toStdString()), 2, IPC_CREAT | IPC_EXCL | 0666);
    // IPC_EXCL makes semget() fail if the set already exists, so past this line lock() is sure to
    // meet the set with mode 0666.
    QVERIFY2(id >= 0, std::strerror(errno));
    QtLockedFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    QVERIFY(!file.lock(QtLockedFile::ExclusiveLock, false));
    QVERIFY(!file.isLocked());
    // A refused lock must leave the file in place, unlike the release of a held one.
    QVERIFY(QFile::exists(path));
    if (mutex) // the failed exclusive request took no unit
        QCOMPARE(SiTest::freeUnits(SiTest::semaphoreName(path)), 100);
}

// A QCoreApplication is enough here, since the tests need only processes and timers and no
// display.
QTEST_GUILESS_MAIN(tst_QtLockedFile)
#include "tst_qtlockedfile.moc"

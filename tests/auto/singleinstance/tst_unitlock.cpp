// The unit-and-mutex lock over the Linux layer: counts, give-backs, races, deaths, clean-up.
#include "sitestsupport.h"
#include "unitlock.h"

#include <QtCore/QDateTime>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using SharedTools::UnitLock;

// Each test works on a name of its own from init(), and several lock objects under that name play
// competing holders inside one process. Helper processes are used where a holder has to die or
// race.
class tst_UnitLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void countsOfSharedAndExclusive();
    void failedExclusiveGivesEveryUnitBack();
    void firstCreationRaceNeverFails();
    void deathGivesUnitsBack_data();
    void deathGivesUnitsBack();
    void removedSetIsReopened();
    void exclusiveHolderLeavesNothingBehind();
    void foreignSetIsRefused_data();
    void foreignSetIsRefused();
    void errorTextLosesOneLineFeed_data();
    void errorTextLosesOneLineFeed();

private:
    // The names are set before the lock is handed out. Every call gives a separate holder of the
    // same set, so two results compete like two processes would.
    std::unique_ptr<UnitLock> makeLock() const
    {
        std::unique_ptr<UnitLock> lock(new UnitLock);
        lock->setNames(semName.toStdString(), mtxName.toStdString());
        return lock;
    }

    // Lives as long as the test object, so all tests share the folder and differ only in the path
    // inside it.
    QTemporaryDir dir;
    QString path;
    QString semName;
    QString mtxName;
};

// Runs before every test function and every data row. The path comes first because both names are
// derived from it.
void tst_UnitLock::init()
{
    QVERIFY(dir.isValid());
    path = dir.filePath(SiTest::uniqueName(QStringLiteral("unitlock")));
    semName = SiTest::semaphoreName(path);
    mtxName = SiTest::mutexName(path);
}

// Semaphore sets outlive the process, so they are removed here even when a test stopped early.
void tst_UnitLock::cleanup()
{
    SiTest::removeSet(semName);
    SiTest::removeSet(mtxName);
}

void tst_UnitLock::countsOfSharedAndExclusive()
{
    std::vector<std::unique_ptr<UnitLock>> holders;
    // A set has 100 units and a shared lock takes one, so these holders use up all of them and the
    // next request finds none.
    for (int i = 0; i < 100; ++i) {
        holders.push_back(makeLock());
        QCOMPARE(holders.back()->lock(UnitLock::SharedLock, false), UnitLock::Ok);
    }
    QCOMPARE(SiTest::freeUnits(semName), 0);
    auto extra = makeLock();
    QCOMPARE(extra->lock(UnitLock::SharedLock, false), UnitLock::Busy);
    QCOMPARE(extra->lock(UnitLock::ExclusiveLock, false), UnitLock::Busy);
    QCOMPARE(SiTest::freeUnits(semName), 0);

    holders.back()->unlock();
    QCOMPARE(SiTest::freeUnits(semName), 1);
    // One unit is free but an exclusive lock needs all 100. The failed request must give back what
    // it took, so the count is 1 again.
    QCOMPARE(extra->lock(UnitLock::ExclusiveLock, false), UnitLock::Busy);
    QCOMPARE(SiTest::freeUnits(semName), 1);

    // The last holder was already unlocked above, so this also checks that a second unlock reports
    // Ok and adds no unit.
    for (auto &holder : holders)
        QCOMPARE(holder->unlock(), UnitLock::Ok);
    QCOMPARE(extra->lock(UnitLock::ExclusiveLock, false), UnitLock::Ok);
    QCOMPARE(SiTest::freeUnits(semName), 0);
    QVERIFY(extra->isLocked());
}

void tst_UnitLock::failedExclusiveGivesEveryUnitBack()
{
    auto shared = makeLock();
    auto exclusive = makeLock();
    QCOMPARE(shared->lock(UnitLock::SharedLock, false), UnitLock::Ok);
    QCOMPARE(exclusive->lock(UnitLock::ExclusiveLock, false), UnitLock::Busy);
    // The shared holder keeps 1 of 100 units; a lower number would mean that the failed request
    // kept some.
    QCOMPARE(SiTest::freeUnits(semName), 99);
    QCOMPARE(exclusive->mode(), UnitLock::Unlocked);
    // The failed request does not keep the mutex either.
    auto second = makeLock();
    // The failed object is still alive here, so a mutex it had kept would stop the second
    // exclusive request.
    QCOMPARE(shared->unlock(), UnitLock::Ok);
    QCOMPARE(second->lock(UnitLock::ExclusiveLock, false), UnitLock::Ok);
}

void tst_UnitLock::firstCreationRaceNeverFails()
{
    // Racers that create the same set at once must all see it with its full count.
    for (int round = 0; round < 6; ++round) {
        const QString racePath = dir.filePath(SiTest::uniqueName(QStringLiteral("race")));
        // All eight processes get the same start time, 700 ms ahead, so that they are up and
        // waiting before they go for the set together.
        const QString start = QString::number(QDateTime::currentMSecsSinceEpoch() + 700);
        std::vector<std::unique_ptr<SiTest::Helper>> racers;
        for (int i = 0; i < 8; ++i) {
            racers.emplace_back(new SiTest::Helper);
            racers.back()->start({ QStringLiteral("race"), racePath, start });
        }
        for (auto &racer : racers)
            QCOMPARE(racer->finish(), 0);
        // cleanup() only knows the names made by init(), so the set of each round is removed here.
        SiTest::removeSet(SiTest::semaphoreName(racePath));
    }
}

void tst_UnitLock::deathGivesUnitsBack_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("shared holder killed") << QStringLiteral("shared");
    QTest::newRow("exclusive holder killed") << QStringLiteral("exclusive");
}

void tst_UnitLock::deathGivesUnitsBack()
{
    QFETCH(QString, mode);
    SiTest::Helper holder;
    holder.start({ QStringLiteral("hold"), path, mode });
    QCOMPARE(holder.waitForLine("locked"), QByteArray("locked"));
    // A shared holder leaves 99 units and an exclusive one none.
    QCOMPARE(SiTest::freeUnits(semName), mode == QLatin1String("shared") ? 99 : 0);
    holder.crash();
    // A killed process runs no code of its own, so the units can only come back through the kernel
    // undoing its operations.
    QCOMPARE(SiTest::freeUnits(semName), 100);
    auto lock = makeLock();
    QCOMPARE(lock->lock(UnitLock::ExclusiveLock, false), UnitLock::Ok);
}

void tst_UnitLock::removedSetIsReopened()
{
    auto owner = makeLock();
    auto other = makeLock();
    QCOMPARE(owner->lock(UnitLock::ExclusiveLock, false), UnitLock::Ok);
    // This attempt fails, but it leaves the object with the set open, which the next steps depend
    // on.
    QCOMPARE(other->lock(UnitLock::SharedLock, false), UnitLock::Busy);
    const int before = SiTest::setId(semName);
    QVERIFY(before >= 0);
    // Releasing every unit removes the set that `other` still has open.
    QCOMPARE(owner->unlock(), UnitLock::Ok);
    QVERIFY(!SiTest::setExists(semName));
    // The id this object remembers now belongs to a removed set, so it must open or create a new
    // one instead of reporting an error.
    QCOMPARE(other->lock(UnitLock::SharedLock, false), UnitLock::Ok);
    QCOMPARE(SiTest::freeUnits(semName), 99);
    // The former owner has to find the set its rival made. Two shared holders on one set leave 98
    // units; two separate sets would show 99.
    QCOMPARE(owner->lock(UnitLock::SharedLock, false), UnitLock::Ok);
    QCOMPARE(SiTest::freeUnits(semName), 98);
}

void tst_UnitLock::exclusiveHolderLeavesNothingBehind()
{
    SiTest::Helper holder;
    holder.start({ QStringLiteral("hold"), path, QStringLiteral("exclusive") });
    QCOMPARE(holder.waitForLine("locked"), QByteArray("locked"));
    QVERIFY(SiTest::setExists(semName));
    // The end of its input tells the helper to let go and exit in an orderly way, unlike the
    // killed holders above.
    holder.closeInput();
    QCOMPARE(holder.finish(), 0);
    QVERIFY(!SiTest::setExists(semName));
    QVERIFY(!SiTest::setExists(mtxName));
}

void tst_UnitLock::foreignSetIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::newRow("own set readable by others") << 0644 << false;
    QTest::newRow("set of another user") << 0600 << true;
}

void tst_UnitLock::foreignSetIsRefused()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    if (otherOwner && !SiTest::runningAsRoot())
        QSKIP("handing a set to another user needs root");
    // IPC_EXCL makes sure that the set is new, with exactly the mode of the data row, before the
    // lock comes across it.
    const int id = semget(
        SharedTools::OsLayer::systemVKey(semName.toStdString()), 2, IPC_CREAT | IPC_EXCL | mode);
    QVERIFY2(id >= 0, std::strerror(errno));
    if (otherOwner) {
        semid_ds info;
        std::memset(&info, 0, sizeof info);
        QCOMPARE(semctl(id, 0, IPC_STAT, &info), 0);
        // The current values were read first, so only the owner changes and IPC_SET writes the
        // mode back as it was.
        info.sem_perm.uid = 65534;
        QCOMPARE(semctl(id, 0, IPC_SET, &info), 0);
    }
    auto lock = makeLock();
    // The set is reachable in both rows, the second one running as root, so the refusal must come
    // from checking owner and mode.
    QCOMPARE(lock->lock(UnitLock::SharedLock, false), UnitLock::CreateSemaphoreFailed);
    QCOMPARE(
        QString::fromStdString(lock->errorText()), QString::fromLocal8Bit(std::strerror(EACCES)));
    QVERIFY(!lock->hasSemaphore());
    // Linux starts new semaphores at 0, so any other value would mean that the lock had filled the
    // refused set with its units.
    QCOMPARE(semctl(id, 0, GETVAL), 0); // untouched
}

void tst_UnitLock::errorTextLosesOneLineFeed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    // Only the final line feed goes: the carriage return before it stays, and of two line feeds
    // one remains.
    QTest::newRow("carriage return and line feed")
        << QByteArray("Access denied.\r\n") << QByteArray("Access denied.\r");
    QTest::newRow("line feed") << QByteArray("Access denied.\n") << QByteArray("Access denied.");
    QTest::newRow("two line feeds") << QByteArray("x\n\n") << QByteArray("x\n");
    QTest::newRow("no line end") << QByteArray("Access denied") << QByteArray("Access denied");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_UnitLock::errorTextLosesOneLineFeed()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(UnitLock::trimmedErrorText(text.toStdString())), expected);
}

// The lock needs no windows, so a plain core application without a display is enough.
QTEST_GUILESS_MAIN(tst_UnitLock)
#include "tst_unitlock.moc"

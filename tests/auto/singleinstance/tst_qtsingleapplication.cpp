// The single-instance application: the instance list, forwarding, raising the window, nested
// event loops, crashed instances and what stays behind after many starts. The test program
// itself is the first instance of its own id; helper processes play the other starts.
#include "qtlocalpeer.h"
#include "qtlockedfile.h"
#include "qtsingleapplication.h"
#include "sitestsupport.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSharedMemory>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFileOpenEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/shm.h>
#include <sys/stat.h>

using SharedTools::QtLocalPeer;
using SharedTools::QtLockedFile;
using SharedTools::QtSingleApplication;
using SharedTools::sessionScopedName;

namespace {

QtSingleApplication *app()
{
    // The cast is unchecked; it holds because main builds a QtSingleApplication before any test
    // function runs.
    return static_cast<QtSingleApplication *>(qApp);
}

// Process ids that no process has (above the kernel's largest pid).
qint64 endedPid(int index)
{
    // The shift binds tighter than the OR, so index 7 gives 1099511627776 + 7. Different small
    // indexes give different ids, and all stay far above Linux's pid limit of 4194304.
    return qint64(1) << 40 | index;
}

// The caller must already be attached. No lock is taken here, so the result only means something
// while no start is changing the list.
QVector<qint64> readList(QSharedMemory &memory)
{
    QVector<qint64> ids;
    const char *data = static_cast<const char *>(memory.constData());
    // Each slot is 8 bytes and the first zero ends the list, so slots holding 5, 0, 7 read as just
    // 5. A completely filled block ends at the slot count instead.
    for (int slot = 0; slot < QtSingleApplication::InstanceSlots; ++slot) {
        qint64 id = 0;
        std::memcpy(&id, data + slot * 8, 8);
        if (id == 0)
            break;
        ids << id;
    }
    return ids;
}

// Makes the list's block as an instance would. A segment that killed processes left under
// another key file with the same 16 bits of inode is in the way of Qt's create: removed.
bool createList(QSharedMemory &memory)
{
    if (memory.create(QtSingleApplication::InstanceListSize))
        return true;
    if (memory.error() != QSharedMemory::AlreadyExists)
        return false;
    SiTest::removeSegmentLeftAt(memory.nativeKey());
    return memory.create(QtSingleApplication::InstanceListSize);
}

QVector<qint64> readList(const QString &id)
{
    QSharedMemory memory(sessionScopedName(id));
    // A block that cannot be attached gives the same empty list as a block whose first slot is
    // zero. The attachment ends with the local object on return.
    if (!memory.attach(QSharedMemory::ReadOnly))
        return QVector<qint64>();
    return readList(memory);
}

// Needs a writable attachment and at most InstanceSlots ids, since the copy loop has no bound of
// its own.
void writeList(QSharedMemory &memory, const QVector<qint64> &ids)
{
    char *data = static_cast<char *>(memory.data());
    // Clearing the whole block first guarantees a zero after the last id, so no older entries show
    // up behind a shorter list.
    std::memset(data, 0, size_t(QtSingleApplication::InstanceListSize));
    for (int slot = 0; slot < ids.size(); ++slot)
        std::memcpy(data + slot * 8, &ids.at(slot), 8);
}

// The result is used both as a file path and as the text from which the tests derive the semaphore
// and mutex names, so it must match the application's own path exactly.
QString instancesLockPath(const QString &id)
{
    return QDir::tempPath() + QLatin1Char('/') + sessionScopedName(id)
        + QStringLiteral("-instances");
}

// Computed, not asked of a peer: making a peer would create the file.
QString peerLockPath(const QString &id, qint64 pid)
{
    // The process id is part of the scoped name, not a suffix after it: for id "a" and pid 42 the
    // text "a-42" is scoped first and "-lockfile" is added afterwards.
    return QDir(QDir::tempPath()).absolutePath() + QLatin1Char('/')
        + sessionScopedName(id + QLatin1Char('-') + QString::number(pid))
        + QStringLiteral("-lockfile");
}

// The names another user's processes get: the session part of a name is the user id here.
QString nameForUser(const QString &id, uid_t uid)
{
    // The checksum runs over the UTF-8 bytes, and both numbers are written in hexadecimal, so uid
    // 65534 gives a name ending in "-fffe". The root process needs this because its own scoped
    // names would carry its own uid.
    const QByteArray utf8 = id.toUtf8();
    return QStringLiteral("qtsingleapplication-")
        + QString::number(qChecksum(utf8.constData(), uint(utf8.size())), 16) + QLatin1Char('-')
        + QString::number(qulonglong(uid), 16);
}

// What another user can put into the shared temporary folder before the reader starts.
enum Planted {
    // Each value is a single bit so that a data row can combine them: KeyFile, OpenSegment and
    // FirstLockFile together are 0x15.
    KeyFile = 0x1, // the instance list's key file, of another user
    OwnKeyFile = 0x2, // the key file, made for the victim
    // Both segment kinds need one of the key file bits as well, because the segment's system key
    // is derived from that file.
    OpenSegment = 0x4, // a segment for everybody under the key file, listing pid 1
    ClosedSegment = 0x8, // a segment only its owner can use
    FirstLockFile = 0x10, // pid 1's peer lock file, unreadable to the victim
    ListLockFile = 0x20, // the list's lock file, unreadable to the victim
    ListLockLink = 0x40 // the list's lock file as a link to another user's file
};

// Objects of uid 0 planted for uid `victim` in `folder`; removes the segment it made.
class Planter
{
public:
    // Only works out names; nothing exists on disk or in the kernel until plant() is called.
    Planter(const QString &folder, const QString &id, uid_t victim)
        : folder(folder)
        , key(nameForUser(id, victim))
        , firstLock(folder + QLatin1Char('/') + nameForUser(id + QStringLiteral("-1"), victim)
              + QStringLiteral("-lockfile"))
        , victim(victim)
    {
        // The native key is a full path under this process's own temporary folder, so only its
        // file name is kept and moved into the victim's folder. The temporary QSharedMemory is
        // never created or attached.
        keyFile = folder + QLatin1Char('/') + QFileInfo(QSharedMemory(key).nativeKey()).fileName();
    }
    // A System V segment outlives the process that made it, so it has to be removed explicitly.
    // The planted files are left to the owner of the folder.
    ~Planter()
    {
        if (segment >= 0)
            shmctl(segment, IPC_RMID, nullptr);
    }

    bool plant(int what)
    {
        if (what & (KeyFile | OwnKeyFile)) {
            if (!makeFile(keyFile, 0640)
                || ((what & OwnKeyFile) && chown(path(keyFile), victim, victim) != 0))
                return false;
        }
        if (what & (OpenSegment | ClosedSegment)) {
            SiTest::removeSegmentLeftAt(keyFile);
            const key_t systemKey = ftok(path(keyFile), 'Q');
            const int mode = (what & OpenSegment) ? 0666 : 0600;
            segment = shmget(
                systemKey, QtSingleApplication::InstanceListSize, IPC_CREAT | IPC_EXCL | mode);
            if (segment < 0)
                return false;
            void *data = shmat(segment, nullptr, 0);
            if (data == reinterpret_cast<void *>(-1))
                return false;
            const qint64 first = 1;
            std::memcpy(data, &first, sizeof first);
            shmdt(data);
        }
        if ((what & FirstLockFile) && !makeFile(firstLock, 0600))
            return false;
        const QString listLock = folder + QLatin1Char('/') + key + QStringLiteral("-instances");
        if ((what & ListLockFile) && !makeFile(listLock, 0600))
            return false;
        if (what & ListLockLink) {
            const QString target = folder + QStringLiteral("/secret");
            if (!makeFile(target, 0600) || !QFile::link(target, listLock))
                return false;
        }
        return true;
    }

    // Only the name is returned, because the test looks for the file either in the shared folder
    // or in the private one.
    QString keyFileName() const { return QFileInfo(keyFile).fileName(); }

private:
    static QByteArray path(const QString &file) { return QFile::encodeName(file); }
    static bool makeFile(const QString &file, mode_t mode)
    {
        // O_EXCL refuses a file that is already there. The later chmod sets the exact mode, since
        // open applies the umask: with umask 077 a requested 0640 would become 0600.
        const int fd = open(path(file).constData(), O_CREAT | O_EXCL | O_WRONLY, mode);
        return fd >= 0 && ::close(fd) == 0 && chmod(path(file).constData(), mode) == 0;
    }

    QString folder;
    QString key;
    QString firstLock;
    QString keyFile;
    uid_t victim;
    // Kernel segment ids start at 0, so -1 marks that no segment was made.
    int segment = -1;
};

// "running 4711" gives 4711 and a line with another beginning gives -1. Text after the prefix that
// is not a number gives 0, which is why callers test for a value above zero.
qint64 runningPid(const QByteArray &line)
{
    return line.startsWith("running ") ? line.mid(8).toLongLong() : -1;
}

qint64 constructedPid(const QByteArray &line)
{
    return line.startsWith("constructed ") ? line.mid(12).toLongLong() : -1;
}

QString socketPath(const QString &id, qint64 pid)
{
    return QDir(QDir::tempPath()).absolutePath() + QLatin1Char('/')
        + sessionScopedName(id + QLatin1Char('-') + QString::number(pid));
}

// Whether some process owns the peer name of `pid`. A probe that finds none holds the name for
// the moment, so it is made only while that process cannot be taking it.
bool ownsItsName(const QString &id, qint64 pid)
{
    QtLocalPeer probe(nullptr, id + QLatin1Char('-') + QString::number(pid));
    return probe.isOwnedElsewhere();
}

} // namespace

class tst_QtSingleApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstInstance();
    void secondStartIsForwardedAndRaisesWindow();
    void raisingOnMessagesCanBeTurnedOff();
    void tenQuickStartsAllArrive();
    void forwardingStartTakesNoName();
    void startThatGoesOnTakesItsName_data();
    void startThatGoesOnTakesItsName();
    void startFindsTheInstanceThatReplacedTheKilledOne();
    void fileOpenEventGivesOneRequest();
    void nestedEventLoopKeepsBothMessages();
    void killedInstanceIsReplaced();
    void manyStartsLeaveNoKernelObjects();
    void fullListOfEndedProcessesMakesRoom();
    void fullListOfLiveProcessesStaysIntact();
    void creatorAppendsToEntriesPresent();
    void newListMeetsSegmentOfAnotherFile_data();
    void newListMeetsSegmentOfAnotherFile();
    void objectsOfAnotherUser_data();
    void objectsOfAnotherUser();
    void lockFileOfAnotherUserIsNoInstance();
};

void tst_QtSingleApplication::firstInstance()
{
    // With no other instance the query gives -1 and sending fails, although this process is itself
    // registered: its own entry must not count as a peer.
    QCOMPARE(app()->firstRunningProcess(), qint64(-1));
    QVERIFY(!app()->isPeerRunning());
    QVERIFY(!app()->sendMessage(QStringLiteral("nobody listens")));
    QCOMPARE(readList(app()->id()), QVector<qint64>({ QCoreApplication::applicationPid() }));
}

void tst_QtSingleApplication::secondStartIsForwardedAndRaisesWindow()
{
    QWidget window;
    window.resize(200, 100);
    window.showMinimized();
    QVERIFY(window.isMinimized());
    app()->setWindowToActivate(&window);
    // Both spies have to exist before the helper starts, otherwise an early message would go
    // uncounted.
    QSignalSpy messages(app(), &QtSingleApplication::messageReceived);
    QSignalSpy requests(app(), &QtSingleApplication::fileOpenRequest);
    // The offscreen platform says so when the window is raised.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");

    // A control character and a letter that takes two bytes in UTF-8 show that the text arrives
    // unchanged. It is encoded for the trip through the helper's command line.
    const QString text
        = QStringLiteral("/usr/bin/app") + QChar(0x7f) + QString::fromUtf8("/tmp/ä.pdf");
    SiTest::Helper second;
    second.start(
        { QStringLiteral("app"), app()->id(), QString::fromLatin1(SiTest::encoded(text)) });
    // The receiving instance lives in this process, so the wait has to keep serving events for the
    // helper's message to be taken.
    QCOMPARE(second.finishWhileServing(), 0);
    QCOMPARE(second.seen(), QList<QByteArray>({ "sent 1" }));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), text);
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), text);
    // Window state and activation may change only after further events, so both are polled instead
    // of checked once.
    QTRY_VERIFY(!window.isMinimized());
    QTRY_VERIFY(window.isActiveWindow());
    // The application object is shared with later tests, whose messages must not try to raise this
    // window.
    app()->setWindowToActivate(&window, false);
}

void tst_QtSingleApplication::raisingOnMessagesCanBeTurnedOff()
{
    QWidget window;
    window.showMinimized();
    // Switching on and then off for the same window checks that the second call takes back what
    // the first set up, not merely that raising was never enabled.
    app()->setWindowToActivate(&window, true);
    app()->setWindowToActivate(&window, false);
    QSignalSpy requests(app(), &QtSingleApplication::fileOpenRequest);
    SiTest::Helper second;
    second.start({ QStringLiteral("app"), app()->id(), QStringLiteral("quiet") });
    QCOMPARE(second.finishWhileServing(), 0);
    QCOMPARE(requests.count(), 1);
    // A wrongly raised window might change state only after more events, so some time has to pass
    // before its minimized state proves anything.
    QTest::qWait(100);
    QVERIFY(window.isMinimized());
    // Turning off automatic raising keeps the window on record, so the explicit activateWindow()
    // below still has something to raise.
    QCOMPARE(app()->activationWindow(), &window);
    // The expected warning must be announced before the call that causes it. QtTest also fails the
    // function if the warning never comes, which confirms that the window was really raised.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    app()->activateWindow();
    QVERIFY(!window.isMinimized());
}

void tst_QtSingleApplication::tenQuickStartsAllArrive()
{
    // Declared before the context object, so it is destroyed after it: the connection is gone
    // before the list that the lambda refers to.
    QStringList received;
    QObject context; // ends the connection also when a check fails early
    connect(app(), &QtSingleApplication::fileOpenRequest, &context,
        [&received](const QString &file) { received << file; });
    QStringList expected;
    std::vector<std::unique_ptr<SiTest::Helper>> starts;
    // All ten processes are started before the first one is waited for, so their sends overlap and
    // compete for the same instance.
    for (int i = 0; i < 10; ++i) {
        expected << QStringLiteral("start-%1").arg(i);
        starts.emplace_back(new SiTest::Helper);
        starts.back()->start({ QStringLiteral("app"), app()->id(), expected.last() });
    }
    for (auto &start : starts)
        QCOMPARE(start->finishWhileServing(60000), 0);
    // Arrival order is not fixed. Sorting as text matches the number order only while the numbers
    // have one digit: "start-10" would sort before "start-2".
    received.sort();
    QCOMPARE(received, expected);
    // Forwarded starts must leave no entry of their own behind, so the list again holds just this
    // process.
    QCOMPARE(readList(app()->id()), QVector<qint64>({ QCoreApplication::applicationPid() }));
}

// Regression: a second start took its own name while it forwarded, so a later start could take
// it for the running instance and send to a process that never reads.
void tst_QtSingleApplication::forwardingStartTakesNoName()
{
    QSignalSpy requests(app(), &QtSingleApplication::fileOpenRequest);
    SiTest::Helper second;
    second.start({ QStringLiteral("app"), app()->id(), QStringLiteral("forwarded"),
        QStringLiteral("hold-after-send") });
    QCOMPARE(second.waitForLineWhileServing("sent"), QByteArray("sent 1"));
    const qint64 pid = second.pid();
    QVERIFY(!QFileInfo::exists(peerLockPath(app()->id(), pid)));
    QVERIFY(!QFileInfo::exists(socketPath(app()->id(), pid)));
    QVERIFY(!ownsItsName(app()->id(), pid));
    QCOMPARE(readList(app()->id()), QVector<qint64>({ QCoreApplication::applicationPid() }));
    second.closeInput();
    QCOMPARE(second.finishWhileServing(), 0);
    QTRY_COMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("forwarded"));
}

void tst_QtSingleApplication::startThatGoesOnTakesItsName_data()
{
    QTest::addColumn<bool>("killFirst");
    QTest::addColumn<QString>("option");
    QTest::newRow("the instance it found was killed")
        << true << QStringLiteral("wait-before-check");
    QTest::newRow("it runs its loop without asking") << false << QStringLiteral("no-check");
}

// A start that found a live instance has no name until it goes on as an instance itself; then
// it joins the list and owns its name, and messages reach it.
void tst_QtSingleApplication::startThatGoesOnTakesItsName()
{
    QFETCH(bool, killFirst);
    QFETCH(QString, option);
    const QString id = SiTest::uniqueName(QStringLiteral("tst-goeson"));
    SiTest::Helper first;
    first.start({ QStringLiteral("app"), id, QStringLiteral("-"), QStringLiteral("quit-after=1") });
    const qint64 firstPid = runningPid(first.waitForLine("running"));
    QVERIFY(firstPid > 0);
    // Stay attached: a killed first instance would take the block with it.
    QSharedMemory memory(sessionScopedName(id));
    QVERIFY(memory.attach());

    SiTest::Helper next;
    next.start({ QStringLiteral("app"), id, QStringLiteral("-"),
        QStringLiteral("wait-before-check"), option, QStringLiteral("quit-after=1") });
    const qint64 nextPid = constructedPid(next.waitForLine("constructed"));
    QVERIFY(nextPid > 0);
    QVERIFY(!QFileInfo::exists(peerLockPath(id, nextPid)));
    QVERIFY(!ownsItsName(id, nextPid));
    QCOMPARE(readList(memory), QVector<qint64>({ firstPid }));

    if (killFirst)
        first.crash();
    next.process.write("go\n");
    QCOMPARE(runningPid(next.waitForLine("running")), nextPid);
    QCOMPARE(next.waitForLine("looping"), QByteArray("looping"));
    QVERIFY(ownsItsName(id, nextPid));
    QCOMPARE(readList(memory), QVector<qint64>({ firstPid, nextPid }));

    QtLocalPeer toNext(nullptr, id + QLatin1Char('-') + QString::number(nextPid));
    QVERIFY(toNext.sendToOwner(QStringLiteral("to the next"), 5000, false));
    QCOMPARE(next.waitForLine("message"), QByteArray("message to%20the%20next"));
    QCOMPARE(next.finish(), 0);
    if (!killFirst) {
        QtLocalPeer toFirst(nullptr, id + QLatin1Char('-') + QString::number(firstPid));
        QVERIFY(toFirst.sendToOwner(QStringLiteral("bye"), 5000, false));
        QCOMPARE(first.finish(), 0);
    }
    QCOMPARE(readList(memory), QVector<qint64>());
}

// The instance a start found at first was killed and another start took its place before the
// first one asked again: that one forwards to the new instance instead of running beside it.
void tst_QtSingleApplication::startFindsTheInstanceThatReplacedTheKilledOne()
{
    const QString id = SiTest::uniqueName(QStringLiteral("tst-replaced"));
    SiTest::Helper first;
    first.start({ QStringLiteral("app"), id, QStringLiteral("-") });
    const qint64 firstPid = runningPid(first.waitForLine("running"));
    QVERIFY(firstPid > 0);
    QSharedMemory memory(sessionScopedName(id));
    QVERIFY(memory.attach());
    SiTest::Helper late;
    late.start(
        { QStringLiteral("app"), id, QStringLiteral("late"), QStringLiteral("wait-before-check") });
    QVERIFY(constructedPid(late.waitForLine("constructed")) > 0);
    first.crash();

    SiTest::Helper replacement;
    replacement.start(
        { QStringLiteral("app"), id, QStringLiteral("-"), QStringLiteral("quit-after=1") });
    const qint64 replacementPid = runningPid(replacement.waitForLine("running"));
    QVERIFY(replacementPid > 0);
    late.process.write("go\n");
    QCOMPARE(late.finish(), 0);
    QCOMPARE(late.seen().last(), QByteArray("sent 1"));
    QCOMPARE(replacement.waitForLine("message"), QByteArray("message late"));
    QCOMPARE(replacement.finish(), 0);
    QCOMPARE(readList(memory), QVector<qint64>());
}

void tst_QtSingleApplication::fileOpenEventGivesOneRequest()
{
    QSignalSpy requests(app(), &QtSingleApplication::fileOpenRequest);
    QSignalSpy messages(app(), &QtSingleApplication::messageReceived);
    QFileOpenEvent event(QStringLiteral("/tmp/opened.ofd"));
    // sendEvent delivers directly and returns after the handler ran, so the counts can be checked
    // without waiting.
    QVERIFY(QCoreApplication::sendEvent(app(), &event));
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("/tmp/opened.ofd"));
    // A file opened through the system event must not also be reported as a message, or a receiver
    // connected to both signals would handle it twice.
    QCOMPARE(messages.count(), 0);
}

void tst_QtSingleApplication::nestedEventLoopKeepsBothMessages()
{
    const QString id = SiTest::uniqueName(QStringLiteral("tst-nested"));
    SiTest::Helper first;
    // Starts that are to stay as the running instance get "-" where the other starts get their
    // message text.
    first.start({ QStringLiteral("app"), id, QStringLiteral("-"), QStringLiteral("modal"),
        QStringLiteral("quit-after=2") });
    // The next helper may start only after this line, otherwise it could become the first instance
    // itself.
    QVERIFY(runningPid(first.waitForLine("running")) > 0);
    SiTest::Helper one;
    one.start({ QStringLiteral("app"), id, QStringLiteral("one") });
    QCOMPARE(first.waitForLine("message"), QByteArray("message one"));
    QCOMPARE(one.finish(), 0);
    // The first message's handler now runs a modal dialog.
    SiTest::Helper two;
    two.start({ QStringLiteral("app"), id, QStringLiteral("two") });
    // The second text has to be delivered by the dialog's own event loop, while the handler of the
    // first has not yet returned.
    QCOMPARE(first.waitForLine("message"), QByteArray("message two"));
    QCOMPARE(two.finish(), 0);
    QCOMPARE(first.waitForLine("dialog"), QByteArray("dialog closed"));
    QCOMPARE(first.finish(), 0);
}

void tst_QtSingleApplication::killedInstanceIsReplaced()
{
    const QString id = SiTest::uniqueName(QStringLiteral("tst-killed"));
    SiTest::Helper first;
    first.start({ QStringLiteral("app"), id, QStringLiteral("-") });
    const qint64 firstPid = runningPid(first.waitForLine("running"));
    QVERIFY(firstPid > 0);
    // Stay attached: the block would go with its last user, and the stale list with it.
    QSharedMemory memory(sessionScopedName(id));
    QVERIFY(memory.attach());
    first.crash();
    // These two checks establish the starting point: a killed process cleans up nothing, so both
    // its lock file and its list entry are still there for the next start to deal with.
    QVERIFY(QFile::exists(peerLockPath(id, firstPid)));
    QCOMPARE(readList(memory), QVector<qint64>({ firstPid }));

    SiTest::Helper next;
    next.start({ QStringLiteral("app"), id, QStringLiteral("-"), QStringLiteral("quit-after=1") });
    // The new start finds a listed id whose owner is gone. It must drop that entry and run itself
    // instead of trying to forward to it.
    const qint64 nextPid = runningPid(next.waitForLine("running"));
    QVERIFY2(nextPid > 0, "the start after the crash did not become the running instance");
    QVERIFY(!QFile::exists(peerLockPath(id, firstPid)));

    SiTest::Helper later;
    // A third start shows that the replacement is a full instance: it is found through the list
    // and receives messages.
    later.start({ QStringLiteral("app"), id, QStringLiteral("hello") });
    QCOMPARE(later.finish(), 0);
    QCOMPARE(later.seen(), QList<QByteArray>({ "sent 1" }));
    QCOMPARE(next.waitForLine("message"), QByteArray("message hello"));
    QCOMPARE(next.finish(), 0);
    // The orderly exit takes the last entry out. The list can still be read because this process
    // kept the block attached.
    QCOMPARE(readList(memory), QVector<qint64>());
}

void tst_QtSingleApplication::manyStartsLeaveNoKernelObjects()
{
    const QString id = SiTest::uniqueName(QStringLiteral("tst-many"));
    const QString instances = instancesLockPath(id);
    QStringList names = { SiTest::semaphoreName(instances), SiTest::mutexName(instances) };
    // A set left under one of these names beforehand would make the final check blame the starts
    // for it.
    for (const QString &name : qAsConst(names))
        QVERIFY(!SiTest::setExists(name));
    // Lock names contain the process id, so each round uses new ones. With two names per round and
    // the two of the list lock, 122 names are checked at the end.
    for (int i = 0; i < 60; ++i) {
        SiTest::Helper start;
        start.start({ QStringLiteral("app"), id, QStringLiteral("-"), QStringLiteral("exit-now") });
        const qint64 pid = runningPid(start.waitForLine("running"));
        QVERIFY(pid > 0);
        QCOMPARE(start.finish(), 0);
        const QString peerLock = peerLockPath(id, pid);
        QVERIFY(!QFile::exists(peerLock));
        names << SiTest::semaphoreName(peerLock) << SiTest::mutexName(peerLock);
    }
    QVERIFY(!QFile::exists(instances));
    QStringList left;
    // Leftover names are collected instead of failing at the first, so the comparison shows all of
    // them.
    for (const QString &name : qAsConst(names)) {
        if (SiTest::setExists(name))
            left << name;
    }
    QCOMPARE(left, QStringList());
}

void tst_QtSingleApplication::fullListOfEndedProcessesMakesRoom()
{
    const QString id = SiTest::uniqueName(QStringLiteral("tst-fullended"));
    QSharedMemory memory(sessionScopedName(id));
    QVERIFY(createList(memory));
    QVector<qint64> ended;
    for (int i = 0; i < QtSingleApplication::InstanceSlots - 1; ++i)
        ended << endedPid(i);
    writeList(memory, ended);

    SiTest::Helper start;
    start.start({ QStringLiteral("app"), id, QStringLiteral("-"), QStringLiteral("quit-after=1") });
    const qint64 pid = runningPid(start.waitForLine("running", 60000));
    QVERIFY(pid > 0);
    QCOMPARE(readList(memory), QVector<qint64>({ pid }));
    QtLocalPeer sender(nullptr, id + QLatin1Char('-') + QString::number(pid));
    QVERIFY(sender.sendToOwner(QStringLiteral("bye"), 5000, false));
    QCOMPARE(start.finish(), 0);
    QCOMPARE(readList(memory), QVector<qint64>());
}

void tst_QtSingleApplication::fullListOfLiveProcessesStaysIntact()
{
    const QString id = SiTest::uniqueName(QStringLiteral("tst-fulllive"));
    QSharedMemory memory(sessionScopedName(id));
    QVERIFY(createList(memory));
    QVector<qint64> live;
    std::vector<std::unique_ptr<QtLocalPeer>> owners;
    for (int i = 0; i < QtSingleApplication::InstanceSlots - 1; ++i) {
        live << endedPid(i);
        owners.emplace_back(
            new QtLocalPeer(nullptr, id + QLatin1Char('-') + QString::number(live.last())));
        QVERIFY(!owners.back()->isOwnedElsewhere());
    }
    writeList(memory, live);
    QSignalSpy received(owners.front().get(), &QtLocalPeer::fileOpenRequest);

    SiTest::Helper start;
    start.start({ QStringLiteral("app"), id, QStringLiteral("to%20the%20first") });
    QCOMPARE(start.finishWhileServing(60000), 0);
    QCOMPARE(start.seen(), QList<QByteArray>({ "sent 1" }));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("to the first"));
    QCOMPARE(readList(memory), live);
    const char *data = static_cast<const char *>(memory.constData());
    qint64 lastSlot = -1;
    std::memcpy(&lastSlot, data + (QtSingleApplication::InstanceSlots - 1) * 8, 8);
    QCOMPARE(lastSlot, qint64(0));
}

void tst_QtSingleApplication::creatorAppendsToEntriesPresent()
{
    const QString id = SiTest::uniqueName(QStringLiteral("tst-creator"));
    // Hold the list's lock: the start makes or attaches the block only once it has the lock.
    QtLockedFile guard(instancesLockPath(id));
    QVERIFY(guard.open(QIODevice::ReadWrite));
    QVERIFY(guard.lock(QtLockedFile::ExclusiveLock, false));
    SiTest::Helper start;
    start.start({ QStringLiteral("app"), id, QStringLiteral("appended") });
    QTest::qWait(500);
    QSharedMemory memory(sessionScopedName(id));
    QVERIFY2(createList(memory), "the start made the block without the list's lock");

    // Meanwhile another instance registers, which the start must find once it has the lock.
    const qint64 otherPid = endedPid(7);
    QtLocalPeer other(nullptr, id + QLatin1Char('-') + QString::number(otherPid));
    QVERIFY(!other.isOwnedElsewhere());
    QSignalSpy received(&other, &QtLocalPeer::fileOpenRequest);
    writeList(memory, { otherPid });
    QVERIFY(guard.unlock());

    QCOMPARE(start.finishWhileServing(60000), 0);
    QCOMPARE(start.seen(), QList<QByteArray>({ "sent 1" }));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("appended"));
    QCOMPARE(readList(memory), QVector<qint64>({ otherPid }));
}

void tst_QtSingleApplication::newListMeetsSegmentOfAnotherFile_data()
{
    QTest::addColumn<bool>("stillAttached");
    QTest::newRow("left by killed processes") << false;
    QTest::newRow("of another live list") << true;
}

// Regression: a segment key holds only 16 bits of the key file's inode, so a new list could
// take over a segment that a killed instance left behind, or another live list's, and carry
// that list's entries.
void tst_QtSingleApplication::newListMeetsSegmentOfAnotherFile()
{
    QFETCH(bool, stillAttached);
    const QString id = SiTest::uniqueName(QStringLiteral("tst-keyclash"));
    const QByteArray keyFile = QFile::encodeName(QSharedMemory(sessionScopedName(id)).nativeKey());
    // A file under the same name, given up again, leaves its inode for the list's key file
    // on file systems that hand freed inodes out again at once. The list's lock file, which a
    // start makes first, is there already so that it cannot take the inode.
    QFile lockFile(instancesLockPath(id));
    QVERIFY(lockFile.open(QIODevice::WriteOnly));
    lockFile.close();
    const auto makeAndStat = [&keyFile](struct stat *info) {
        const int fd = open(keyFile.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        return fd >= 0 && close(fd) == 0 && stat(keyFile.constData(), info) == 0;
    };
    struct stat planted;
    struct stat again;
    QVERIFY(makeAndStat(&planted) && unlink(keyFile.constData()) == 0 && makeAndStat(&again));
    if (again.st_ino != planted.st_ino)
        QSKIP("this file system does not hand a freed inode out again at once");
    planted = again;
    SiTest::removeSegmentLeftAt(QFile::decodeName(keyFile));
    const int segment = shmget(ftok(keyFile.constData(), 'Q'),
        QtSingleApplication::InstanceListSize, IPC_CREAT | IPC_EXCL | 0600);
    QVERIFY2(segment >= 0, strerror(errno));
    const auto removeSegment = qScopeGuard([segment]() { shmctl(segment, IPC_RMID, nullptr); });
    void *data = shmat(segment, nullptr, 0);
    QVERIFY(data != reinterpret_cast<void *>(-1));
    const qint64 other = endedPid(11);
    std::memcpy(data, &other, sizeof other);
    if (!stillAttached)
        QCOMPARE(shmdt(data), 0);
    QCOMPARE(unlink(keyFile.constData()), 0);

    SiTest::Helper start;
    start.start({ QStringLiteral("app"), id, QStringLiteral("-"), QStringLiteral("quit-after=1") });
    const qint64 pid = runningPid(start.waitForLine("running", 60000));
    QVERIFY(pid > 0);
    struct stat made;
    QVERIFY(stat(keyFile.constData(), &made) == 0);
    QCOMPARE(readList(id), QVector<qint64>({ pid }));
    shmid_ds status;
    if (stillAttached) {
        qint64 entries[2] = { 0, 0 };
        std::memcpy(entries, data, sizeof entries);
        QCOMPARE(entries[0], other);
        QCOMPARE(entries[1], qint64(0));
        QVERIFY(shmctl(segment, IPC_STAT, &status) == 0);
        QCOMPARE(status.shm_nattch, shmatt_t(1));
        shmdt(data);
    } else if (made.st_ino == planted.st_ino) {
        // The segment was met; nobody could reach it any more.
        QVERIFY2(shmctl(segment, IPC_STAT, &status) != 0, "the segment left behind stays");
    } else {
        QSKIP("another file took the freed inode first: the list met no segment");
    }
    QtLocalPeer sender(nullptr, id + QLatin1Char('-') + QString::number(pid));
    QVERIFY(sender.sendToOwner(QStringLiteral("bye"), 5000, false));
    QCOMPARE(start.finish(), 0);
    QVERIFY(!QFile::exists(QFile::decodeName(keyFile)));
}

// A folder the victim (uid nobody) can reach, with a shared temporary folder in it (mode 1777,
// as the system's) and a copy of the helper; the victim runs the helper through setpriv.
struct VictimFolder
{
    // asVictim() selects the user by name, so this number has to be the system's uid for nobody.
    static const uid_t Victim = 65534;

    bool make()
    {
        shared = root.filePath(QStringLiteral("tmp"));
        helper = root.filePath(QStringLiteral("si_helper"));
        return root.isValid() && chmod(QFile::encodeName(root.path()).constData(), 0755) == 0
            && QDir().mkdir(shared) && chmod(QFile::encodeName(shared).constData(), 01777) == 0
            && QFile::copy(QStringLiteral(SI_HELPER_PATH), helper)
            && chmod(QFile::encodeName(helper).constData(), 0755) == 0 && copySuppressions();
    }

    // The sanitizers' suppression files, which may sit in a tree the victim cannot read: copies
    // the victim can, named in its options instead.
    bool copySuppressions()
    {
        const QStringList variables
            = { QStringLiteral("ASAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS"),
                  QStringLiteral("TSAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS") };
        for (const QString &variable : variables) {
            QStringList options = QString::fromLocal8Bit(qgetenv(variable.toLatin1().constData()))
                                      .split(QLatin1Char(':'));
            for (QString &option : options) {
                if (!option.startsWith(QStringLiteral("suppressions=")))
                    continue;
                const QString copy = root.filePath(variable + QStringLiteral(".supp"));
                if (!QFile::copy(option.mid(13), copy)
                    || chmod(QFile::encodeName(copy).constData(), 0644) != 0)
                    return false;
                option = QStringLiteral("suppressions=") + copy;
            }
            if (options.size() > 1 || !options.value(0).isEmpty())
                sanitizerOptions.insert(variable, options.join(QLatin1Char(':')));
        }
        return true;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), shared);
        environment.insert(QStringLiteral("HOME"), root.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        for (auto option = sanitizerOptions.cbegin(); option != sanitizerOptions.cend(); ++option)
            environment.insert(option.key(), option.value());
        return environment;
    }

    // The supplementary groups are cleared because they would otherwise be inherited and could
    // still give access to root's files. Callers append the message and options.
    QStringList asVictim(const QString &id) const
    {
        return { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups"), helper, QStringLiteral("app"), id };
    }

    QTemporaryDir root;
    QString shared;
    QString helper;
    QMap<QString, QString> sanitizerOptions;
};

void tst_QtSingleApplication::objectsOfAnotherUser_data()
{
    QTest::addColumn<int>("planted");
    QTest::newRow("nothing planted") << 0;
    QTest::newRow("key file, open segment listing pid 1, pid 1's lock file")
        << (KeyFile | OpenSegment | FirstLockFile);
    QTest::newRow("key file and a closed segment") << (KeyFile | ClosedSegment);
    QTest::newRow("own key file, open segment of another user listing pid 1")
        << (OwnKeyFile | OpenSegment | FirstLockFile);
    // A single enumerator has the enum's type, while the column holds int. The combined rows above
    // are int already.
    QTest::newRow("the list's lock file") << int(ListLockFile);
    QTest::newRow("the list's lock file as a link") << int(ListLockLink);
}

// Regression: objects another user planted under our names in the shared temporary folder
// made every start end without a window, or turned single instance off.
void tst_QtSingleApplication::objectsOfAnotherUser()
{
    QFETCH(int, planted);
    if (!SiTest::runningAsRoot())
        QSKIP("objects of another user need root to make them and to run the reader as nobody");
    const uid_t victim = VictimFolder::Victim;
    VictimFolder folder;
    QVERIFY(folder.make());
    const QString &shared = folder.shared;
    const QString id = SiTest::uniqueName(QStringLiteral("tst-foreign"));
    // Declared after the folder and therefore destroyed first, so the segment is removed while its
    // key file still exists.
    Planter planter(shared, id, victim);
    QVERIFY(planter.plant(planted));
    const QProcessEnvironment environment = folder.environment();
    const QStringList asVictim = folder.asVictim(id);
    SiTest::Helper first;
    // QProcess takes the environment at the start, so it has to be set before startProgram().
    first.process.setProcessEnvironment(environment);
    first.startProgram(QStringLiteral("setpriv"),
        asVictim + QStringList({ QStringLiteral("-"), QStringLiteral("quit-after=1") }), true);
    QVERIFY2(runningPid(first.waitForLine("running")) > 0, "the first start opened no instance");
    // Its list lives in the shared folder unless something there was not the victim's.
    const QString privateFolder = shared + QStringLiteral("/norvale-65534");
    // With something planted the key file must be found in the private folder, otherwise in the
    // shared one. The planted copy does not satisfy this, as it lies in the shared folder.
    const QFileInfo keyFile(
        (planted ? privateFolder : shared) + QLatin1Char('/') + planter.keyFileName());
    QVERIFY2(keyFile.exists(), qPrintable(keyFile.filePath()));
    QCOMPARE(keyFile.ownerId(), uint(victim));
    SiTest::Helper second;
    second.process.setProcessEnvironment(environment);
    second.startProgram(QStringLiteral("setpriv"), asVictim + QStringList(QStringLiteral("hello")));
    QCOMPARE(second.finish(), 0);
    QCOMPARE(second.seen(), QList<QByteArray>({ "sent 1" }));
    QCOMPARE(first.waitForLine("message"), QByteArray("message hello"));

    QCOMPARE(first.finish(), 0);
    const QString errors = first.errors();
    QVERIFY2(!errors.contains(QStringLiteral("file is not opened")), qPrintable(errors));
    // However many objects were planted, the fallback is reported exactly once; an undisturbed
    // start reports nothing.
    QCOMPARE(errors.count(QStringLiteral("belongs to another user")), planted ? 1 : 0);
    if (planted) {
        // Hides the outer variable of the same name within this block. The folder must belong to
        // the victim and be unreadable for group and others.
        const QFileInfo folder(privateFolder);
        QCOMPARE(folder.ownerId(), uint(victim));
        QCOMPARE(
            folder.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    } else {
        // Without foreign objects the private folder must not even be created.
        QVERIFY(!QFileInfo::exists(privateFolder));
    }
}

// Regression: a lock file another user put in place of a crashed instance's made every later
// start take that instance for a running one and end without a window.
void tst_QtSingleApplication::lockFileOfAnotherUserIsNoInstance()
{
    if (!SiTest::runningAsRoot())
        QSKIP("objects of another user need root to make them and to run the reader as nobody");
    VictimFolder folder;
    QVERIFY(folder.make());
    // Taken before any helper runs, so the clean-up can limit itself to this user's semaphore sets
    // made since then.
    const time_t start = time(nullptr);
    // The crashed instance's lock stays unclaimed: its semaphores go with the test.
    const auto cleanup
        = qScopeGuard([start]() { SiTest::removeSetsOfUser(VictimFolder::Victim, start); });
    const QString id = SiTest::uniqueName(QStringLiteral("tst-foreignlock"));
    const QStringList asVictim = folder.asVictim(id);
    SiTest::Helper crashed;
    crashed.process.setProcessEnvironment(folder.environment());
    crashed.startProgram(QStringLiteral("setpriv"), asVictim + QStringList(QStringLiteral("-")));
    const qint64 crashedPid = runningPid(crashed.waitForLine("running"));
    QVERIFY(crashedPid > 0);
    crashed.crash(); // its id stays in the list
    const QString lock = folder.shared + QLatin1Char('/')
        + nameForUser(id + QLatin1Char('-') + QString::number(crashedPid), VictimFolder::Victim)
        + QStringLiteral("-lockfile");
    // The path has to be free because the next open uses O_EXCL. The new file at the same path
    // belongs to root with mode 0600, so the victim cannot open it.
    QVERIFY(QFile::remove(lock));
    const int fd = open(QFile::encodeName(lock).constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    close(fd);

    SiTest::Helper next;
    next.process.setProcessEnvironment(folder.environment());
    next.startProgram(QStringLiteral("setpriv"),
        asVictim + QStringList({ QStringLiteral("-"), QStringLiteral("quit-after=1") }), true);
    // A lock file that cannot be opened must not be read as a lock that is held, so the new start
    // has to become the running instance.
    QVERIFY2(
        runningPid(next.waitForLine("running")) > 0, "the start took the crashed one for running");
    // The message must reach the new instance, although the list once held the id of the crashed
    // one as well.
    SiTest::Helper later;
    later.process.setProcessEnvironment(folder.environment());
    later.startProgram(QStringLiteral("setpriv"), asVictim + QStringList(QStringLiteral("hello")));
    QCOMPARE(later.finish(), 0);
    QCOMPARE(later.seen(), QList<QByteArray>({ "sent 1" }));
    QCOMPARE(next.waitForLine("message"), QByteArray("message hello"));
    QCOMPARE(next.finish(), 0);
    const QString errors = next.errors();
    QVERIFY2(!errors.contains(QStringLiteral("file is not opened")), qPrintable(errors));
}

int main(int argc, char **argv)
{
    // Names carry a 16-bit checksum: in the shared temporary folder they could meet those of
    // other runs. The folder stays reachable for the helpers run as another user.
    QTemporaryDir temp;
    if (!temp.isValid() || chmod(QFile::encodeName(temp.path()).constData(), 0755) != 0)
        return 1;
    // Must come before the application is built, since its names and files depend on the temporary
    // folder. Helpers inherit the setting and so meet this instance in the same place.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // Built after the temporary folder and so destroyed before it, which lets the application
    // clean up its files while the folder exists.
    QtSingleApplication application(
        SiTest::uniqueName(QStringLiteral("tst_qtsingleapplication")), argc, argv);
    tst_QtSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtsingleapplication.moc"

// The local peer: names, the wire format both ways, refused and broken frames, ownership.
#include "qtlocalpeer.h"
#include "sitestsupport.h"

#include <QtCore/QDataStream>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

using SharedTools::QtLocalPeer;
using SharedTools::QtLockedFile;
using SharedTools::sessionScopedName;

// Plays the owner with a real QtLocalPeer and talks to it through raw QLocalSocket clients in this
// process and through helper processes that send like a second start. Asking isOwnedElsewhere() is
// what takes ownership, so tests that need an owner call it before a client connects to
// serverName(). Owner and raw clients share one thread, so the owner makes progress only while a
// QTRY macro, qWait() or finishWhileServing() runs the event loop. Apart from names(), the tests
// build their peers on the id that init() renews, which keeps sockets and locks of different runs
// apart.
class tst_QtLocalPeer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void names_data();
    void names();
    void messageArrivesUnchanged_data();
    void messageArrivesUnchanged();
    void frameOnTheWire_data();
    void frameOnTheWire();
    void refusedLength_data();
    void refusedLength();
    void truncatedPayloadIsDropped();
    void silentClientIsBounded();
    void misbehavingClientsDoNotDelayOthers_data();
    void misbehavingClientsDoNotDelayOthers();
    void connectionIsFreed_data();
    void connectionIsFreed();
    void endedOwnerIsTakenOver();
    void ownershipIsTakenOnce();
    void serverAdmitsItsUserOnly();
    void senderRefusesServerOfOtherUser();

private:
    // names() hides this member behind a fetched column of the same name.
    QString id;
};

void tst_QtLocalPeer::init()
{
    // QTest calls init() before each data row as well, so a socket or lock left by one row is
    // never met by the next.
    id = SiTest::uniqueName(QStringLiteral("tst_qtlocalpeer"));
}

void tst_QtLocalPeer::names_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("checksum");
    // Checksums are expected in lower-case hexadecimal without leading zeros, which is why the
    // empty id gives a single 0.
    QTest::newRow("digits 1 to 9") << QStringLiteral("123456789") << QStringLiteral("906e");
    QTest::newRow("empty id") << QString() << QStringLiteral("0");
}

void tst_QtLocalPeer::names()
{
    QFETCH(QString, id);
    QFETCH(QString, checksum);
    // Linux scopes the names by the real user id where Windows has its session number.
    const QString expected = QStringLiteral("qtsingleapplication-") + checksum + QLatin1Char('-')
        + QString::number(qulonglong(getuid()), 16);
    // With user id 1000, which is 3e8 in hexadecimal, the first row expects
    // qtsingleapplication-906e-3e8.
    QCOMPARE(sessionScopedName(id), expected);
    // The peer is only constructed and not asked for ownership, so both names must be ready
    // without it.
    QtLocalPeer peer(nullptr, id);
    QCOMPARE(peer.serverName(), expected);
    const QString lockPath = QDir(QDir::tempPath()).absolutePath() + QLatin1Char('/') + expected
        + QStringLiteral("-lockfile");
    QCOMPARE(peer.lockFilePath(), lockPath);
    QFile::remove(lockPath); // made by the peer, which never locked it
}

void tst_QtLocalPeer::messageArrivesUnchanged_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("/home/reader/report.pdf");
    QTest::newRow("non-ascii") << QString::fromUtf8("/tmp/Grüße/文件 ☃.ofd");
    QTest::newRow("arguments joined by U+007F") << (QStringLiteral("/opt/app") + QChar(0x7f)
        + QStringLiteral("-x") + QChar(0x7f) + QString::fromUtf8("Ä.xps"));
    // QChar(0) is an ordinary character in a QString; the text after it gets lost if some step
    // treats the message as a C string.
    QTest::newRow("zero character inside")
        << (QStringLiteral("before") + QChar(0) + QStringLiteral("after"));
    // U+00E9 takes two bytes in UTF-8, so 524288 characters give 1048576 payload bytes, exactly
    // the limit. refusedLength_data() has the row one byte above it.
    QTest::newRow("largest frame, one MiB") << QString(1024 * 1024 / 2, QChar(0xe9));
}

void tst_QtLocalPeer::messageArrivesUnchanged()
{
    QFETCH(QString, message);
    QtLocalPeer owner(nullptr, id);
    // A false result means that this peer is the owner from here on; without the call the sender
    // would find nobody to answer.
    QVERIFY(!owner.isOwnedElsewhere());
    // Both signals append to one list, so the comparison at the end also fixes their order and
    // shows that each came once.
    QStringList order;
    connect(&owner, &QtLocalPeer::messageReceived, this,
        [&order](const QString &text, QObject *socket) {
            // QVERIFY leaves only the lambda here, but the entry that is then missing makes the
            // final comparison fail too.
            QVERIFY(qobject_cast<QLocalSocket *>(socket));
            order << QStringLiteral("message:") + text;
        });
    connect(&owner, &QtLocalPeer::fileOpenRequest, this,
        [&order](const QString &text) { order << QStringLiteral("file:") + text; });

    // The text travels in a file because a zero character would end a command-line argument early
    // and Linux does not take a single argument of one MiB.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("message")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(message.toUtf8());
    // Closing writes out what QFile still buffers, so the helper finds the whole text.
    file.close();
    SiTest::Helper sender;
    sender.start({ QStringLiteral("peer-send"), id, QLatin1Char('@') + file.fileName(),
        QStringLiteral("5000") });
    QCOMPARE(sender.finishWhileServing(), 0); // acknowledged
    QCOMPARE(order,
        QStringList({ QStringLiteral("message:") + message, QStringLiteral("file:") + message }));
}

void tst_QtLocalPeer::frameOnTheWire_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty message is four zero bytes") << QByteArray(4, '\0') << QString();
    // One character but two bytes, c3 a9, so the big-endian length field says 2.
    QTest::newRow("length counts bytes")
        << QByteArray::fromHex("00000002c3a9") << QString(QChar(0xe9));
    // The explicit size of 3 keeps fromUtf8() from stopping at the zero byte, so three characters
    // are expected.
    QTest::newRow("zero byte is part of the payload")
        << QByteArray::fromHex("00000003610062") << QString::fromUtf8("a\0b", 3);
}

void tst_QtLocalPeer::frameOnTheWire()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.isOwnedElsewhere());
    QSignalSpy received(&owner, &QtLocalPeer::fileOpenRequest);
    QLocalSocket client;
    client.connectToServer(owner.serverName());
    QVERIFY(client.waitForConnected(2000));
    client.write(frame);
    client.flush();
    // The owner lives in this thread and reads the frame only while this macro runs the event
    // loop.
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), message);
    // Waits until exactly the three bytes of the answer are there, so that readAll() can't return
    // a part of it.
    QTRY_COMPARE(client.bytesAvailable(), qint64(3));
    QCOMPARE(client.readAll(), QByteArray("ack"));
}

// Read as signed 32-bit big-endian numbers, the rows announce -1, 1048577 and 2147483647 bytes.
void tst_QtLocalPeer::refusedLength_data()
{
    QTest::addColumn<QByteArray>("length");
    QTest::newRow("negative") << QByteArray::fromHex("ffffffff");
    QTest::newRow("one byte over one MiB") << QByteArray::fromHex("00100001");
    QTest::newRow("largest signed") << QByteArray::fromHex("7fffffff");
}

void tst_QtLocalPeer::refusedLength()
{
    QFETCH(QByteArray, length);
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.isOwnedElsewhere());
    QSignalSpy received(&owner, &QtLocalPeer::messageReceived);
    QLocalSocket client;
    client.connectToServer(owner.serverName());
    QVERIFY(client.waitForConnected(2000));
    // Has to be registered before the frame is sent. It also makes the test fail if the warning
    // never comes.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^QtLocalPeer: Message reception failed")));
    client.write(length + QByteArray("abc"));
    client.flush();
    // The client never closes by itself, so this state can only come from the owner ending the
    // connection.
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received.count(), 0);
    // An empty read shows that the refused frame was not acknowledged.
    QCOMPARE(client.readAll(), QByteArray());
}

void tst_QtLocalPeer::truncatedPayloadIsDropped()
{
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.isOwnedElsewhere());
    QSignalSpy received(&owner, &QtLocalPeer::messageReceived);
    QLocalSocket client;
    client.connectToServer(owner.serverName());
    QVERIFY(client.waitForConnected(2000));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^QtLocalPeer: Message reception failed")));
    // Ten bytes announced, four sent, and the sender stays connected.
    client.write(QByteArray::fromHex("0000000a") + QByteArray("abcd"));
    client.flush();
    // Six bytes never come and the client does not close, so the owner has to give up by itself.
    // Ten seconds instead of the macro's usual five leave room for its waiting.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 10000);
    QCOMPARE(received.count(), 0);
    QCOMPARE(client.readAll(), QByteArray());
}

void tst_QtLocalPeer::silentClientIsBounded()
{
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.isOwnedElsewhere());
    QSignalSpy received(&owner, &QtLocalPeer::fileOpenRequest);
    QLocalSocket silent;
    silent.connectToServer(owner.serverName());
    QVERIFY(silent.waitForConnected(2000));
    // Without an overall bound the owner would wait for the silent client for ever.
    SiTest::Helper sender;
    // The helper takes the text percent-encoded, so %20 has to arrive as a space in the last
    // comparison.
    sender.start({ QStringLiteral("peer-send"), id, QStringLiteral("after%20silence"),
        QStringLiteral("15000") });
    // The 60 seconds only keep the test from hanging: a helper still running then gives -1 instead
    // of 0.
    QCOMPARE(sender.finishWhileServing(60000), 0);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("after silence"));
}

namespace {

// Counts the owner's ends of the connections. findChildren() searches the whole tree, so sockets
// below a server object inside the peer count too, while the tests' own clients have no parent and
// don't.
int connectionObjects(const QtLocalPeer &owner)
{
    return owner.findChildren<QLocalSocket *>().size();
}

} // namespace

void tst_QtLocalPeer::misbehavingClientsDoNotDelayOthers_data()
{
    QTest::addColumn<int>("closing");
    QTest::addColumn<int>("silent");
    QTest::newRow("ten connect and close") << 10 << 0;
    QTest::newRow("five silent") << 0 << 5;
    QTest::newRow("both") << 10 << 5;
}

// Regression: a closed client made the owner spin until a time limit, a silent one made it
// wait, and each held every other client back, so a real second start gave up.
void tst_QtLocalPeer::misbehavingClientsDoNotDelayOthers()
{
    QFETCH(int, closing);
    QFETCH(int, silent);
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.isOwnedElsewhere());
    QSignalSpy received(&owner, &QtLocalPeer::fileOpenRequest);
    // Keeps the client objects alive to the end of the test, so the silent ones stay connected
    // while the sender is being served.
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < closing + silent; ++i) {
        clients.emplace_back(new QLocalSocket);
        clients.back()->connectToServer(owner.serverName());
        QVERIFY(clients.back()->waitForConnected(2000));
        // No event loop runs in this loop, so the owner finds the aborted connections already
        // closed and, in the mixed row, the silent ones queued behind them.
        if (i < closing)
            clients.back()->abort();
    }
    // The launcher's own timeout: the answer must come while they are all still there.
    SiTest::Helper sender;
    sender.start(
        { QStringLiteral("peer-send"), id, QStringLiteral("good"), QStringLiteral("5000") });
    // Zero means that the answer came within the sender's own five seconds; the longer limit here
    // only bounds the test.
    QCOMPARE(sender.finishWhileServing(60000), 0);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("good"));
}

void tst_QtLocalPeer::connectionIsFreed_data()
{
    QTest::addColumn<bool>("sendFrame");
    QTest::addColumn<bool>("closeAtEnd");
    // Equal to closeAtEnd in every row: what decides is whether the client closes, not whether it
    // sent a frame. An answered connection that stays open is held to the same limit as a silent
    // one.
    QTest::addColumn<bool>("freedAtOnce");
    QTest::newRow("sender closes after the answer") << true << true << true;
    QTest::newRow("client closes without sending") << false << true << true;
    QTest::newRow("sender keeps it open after the answer") << true << false << false;
    QTest::newRow("silent client") << false << false << false;
}

// Regression: every connection object was kept for the owner's whole life (about 15 KB per
// message), and a silent client was dropped before the sender's own timeout.
void tst_QtLocalPeer::connectionIsFreed()
{
    QFETCH(bool, sendFrame);
    QFETCH(bool, closeAtEnd);
    QFETCH(bool, freedAtOnce);
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.isOwnedElsewhere());
    // Twenty rounds make objects that pile up visible. The other rows have to sit out the whole
    // connection timeout, so they do it with one client.
    const int rounds = freedAtOnce ? 20 : 1;
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < rounds; ++i) {
        clients.emplace_back(new QLocalSocket);
        QLocalSocket &client = *clients.back();
        client.connectToServer(owner.serverName());
        QVERIFY(client.waitForConnected(2000));
        if (sendFrame) {
            // A complete frame, with length 2 and the two bytes of the text.
            client.write(QByteArray::fromHex("00000002") + "ok");
            QTRY_COMPARE(client.bytesAvailable(), qint64(3));
            QCOMPARE(client.readAll(), QByteArray("ack"));
        }
        // Ends only the connection; the client object stays in the vector, so its destruction
        // plays no part in the result.
        if (closeAtEnd)
            client.disconnectFromServer();
    }
    if (freedAtOnce) {
        // Well inside the bound for silent connections.
        QTRY_COMPARE_WITH_TIMEOUT(connectionObjects(owner), 0, 2000);
        return;
    }
    // The owner accepts a silent client only once the event loop runs, so its object must exist
    // before the waiting below means anything.
    QTRY_COMPARE(connectionObjects(owner), 1);
    // One second before the limit the connection must still be up, and three seconds later it must
    // be gone. Together the two checks allow the owner to drop it from about one second early to
    // two seconds late.
    QTest::qWait(QtLocalPeer::ConnectionTimeoutMs - 1000);
    QCOMPARE(clients.front()->state(), QLocalSocket::ConnectedState);
    QCOMPARE(connectionObjects(owner), 1);
    QTRY_COMPARE_WITH_TIMEOUT(connectionObjects(owner), 0, 3000);
    // The client learns of the close through its own socket event, which may come after the
    // owner's object is gone.
    QTRY_COMPARE(clients.front()->state(), QLocalSocket::UnconnectedState);
}

void tst_QtLocalPeer::endedOwnerIsTakenOver()
{
    SiTest::Helper first;
    first.start({ QStringLiteral("peer-own"), id, QStringLiteral("1") });
    // The kill below must hit a helper that already owns the name, or there would be no socket
    // file left to deal with.
    QCOMPARE(first.waitForLine("owner"), QByteArray("owner"));
    first.crash(); // leaves its socket file behind

    QtLocalPeer peer(nullptr, id);
    QSignalSpy received(&peer, &QtLocalPeer::fileOpenRequest);
    // The leftover socket file must not pass for a living owner, so sending has to fail.
    QVERIFY(!peer.sendToOwner(QStringLiteral("lost"), 2000, false));
    // The same peer that just failed to send now takes over and has to listen under the name the
    // dead process used; the sender below proves that it does.
    QVERIFY(!peer.isOwnedElsewhere());
    SiTest::Helper sender;
    sender.start(
        { QStringLiteral("peer-send"), id, QStringLiteral("second"), QStringLiteral("5000") });
    QCOMPARE(sender.finishWhileServing(), 0);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("second"));
}

void tst_QtLocalPeer::ownershipIsTakenOnce()
{
    QtLocalPeer owner(nullptr, id);
    QVERIFY(!owner.isOwnedElsewhere());
    // Asking again must give the same answer, as the owner may not mistake its own lock for
    // somebody else's.
    QVERIFY(!owner.isOwnedElsewhere());
    // An owner has nobody to send to, so this must return false instead of delivering the text to
    // itself.
    QVERIFY(!owner.sendToOwner(QStringLiteral("to myself"), 1000, false));
    QtLocalPeer other(nullptr, id);
    // A second object counts as another instance even within the same process.
    QVERIFY(other.isOwnedElsewhere());

    QSignalSpy received(&owner, &QtLocalPeer::messageReceived);
    SiTest::Helper sender;
    sender.start(
        { QStringLiteral("peer-send"), id, QStringLiteral("once"), QStringLiteral("5000") });
    QCOMPARE(sender.finishWhileServing(), 0);
    // Keeps the event loop running a little longer, so that a message delivered twice would show
    // up in the count.
    QTest::qWait(200);
    QCOMPARE(received.count(), 1);
}

void tst_QtLocalPeer::serverAdmitsItsUserOnly()
{
    // With a permissive umask a socket without the user-only option is open to everybody.
    const mode_t previous = umask(0);
    QtLocalPeer owner(nullptr, id);
    // The result is stored and verified only after the umask is back: a failing QVERIFY returns at
    // once and would leave umask 0 to the tests that follow. The socket file is made inside this
    // call, so the umask can't be restored earlier.
    const bool owned = !owner.isOwnedElsewhere();
    umask(previous);
    QVERIFY(owned);
    const QFileInfo socketFile(QDir(QDir::tempPath()).filePath(owner.serverName()));
    QVERIFY(socketFile.exists());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mask leaves out the owner's own bits; no bit for group or others may be set.
    QCOMPARE(socketFile.permissions() & others, QFile::Permissions());
    // The permission check above runs for every user; only the attempt as user 65534 depends on
    // root.
    if (!SiTest::runningAsRoot())
        QSKIP("connecting as another user needs root");
    SiTest::Helper stranger;
    stranger.start({ QStringLiteral("as-user"), QStringLiteral("65534"), QStringLiteral("connect"),
        owner.serverName() });
    // The helper must end normally with 1; a crash or time-out gives -1 and can't pass for a
    // refused connection.
    QCOMPARE(stranger.finishWhileServing(), 1);
}

void tst_QtLocalPeer::senderRefusesServerOfOtherUser()
{
    if (!SiTest::runningAsRoot())
        QSKIP("a server of another user needs root");
    QtLocalPeer peer(nullptr, id);
    // The name's lock is held, so the sender goes on to connect to whatever listens there.
    QtLockedFile lock(peer.lockFilePath());
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.lock(QtLockedFile::ExclusiveLock, false));
    SiTest::Helper stranger;
    stranger.start({ QStringLiteral("as-user"), QStringLiteral("65534"), QStringLiteral("listen"),
        peer.serverName() });
    // Sending before the stranger listens would fail for want of a server, and the ownership check
    // would never be reached.
    QCOMPARE(stranger.waitForLine("listening"), QByteArray("listening"));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("belongs to another user, nothing sent$")));
    QVERIFY(!peer.sendToOwner(QStringLiteral("/home/secret.pdf"), 3000, false));
    stranger.closeInput();
    // Not even the length field may have reached the stranger, so the refusal has to come before
    // the first write.
    QCOMPARE(stranger.waitForLine("got"), QByteArray("got 0"));
    QCOMPARE(stranger.finish(), 0);
}

// Runs the tests under a QCoreApplication, which gives sockets and processes an event loop without
// needing a display.
QTEST_GUILESS_MAIN(tst_QtLocalPeer)
#include "tst_qtlocalpeer.moc"

#include "qtlocalpeer.h"

#include "instancescope.h"
#include "oslayer.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace SharedTools {

namespace {

const char ack[] = "ack";
const int ackSize = 3;

// Per-connection state, kept on the connection object itself.
const char frameStartedProperty[] = "_q_frameStarted";
const char answeredProperty[] = "_q_answered";

void warnReceptionFailed(QLocalSocket *socket)
{
    qWarning() << "QtLocalPeer: Message reception failed" << socket->errorString();
}

// Frees a connection that is done, has gone or has run out of time; a frame that had begun
// but was never answered counts as a failed reception.
void drop(QLocalSocket *socket)
{
    if (socket->property(frameStartedProperty).toBool()
        && !socket->property(answeredProperty).toBool())
        warnReceptionFailed(socket);
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace

QString sessionScopedName(const QString &id)
{
    const QByteArray utf8 = id.toUtf8();
    QString name = QStringLiteral("qtsingleapplication-")
        + QString::number(qChecksum(utf8.constData(), static_cast<uint>(utf8.size())), 16);
    unsigned long session = 0;
    if (OsLayer::sessionNumber(&session))
        name += QLatin1Char('-') + QString::number(static_cast<qulonglong>(session), 16);
    return name;
}

QtLocalPeer::QtLocalPeer(QObject *parent, const QString &id)
    : QObject(parent)
    , peerId(id)
    , socketName(sessionScopedName(id))
    , server(new QLocalServer(this))
    , lockFileForeign(false)
{
    lockFile.setFileName(lockFilePath());
    lockFileForeign
        = InstanceScope::openOwnFile(lockFile, lockFile.lockFileName()) == InstanceScope::Foreign;
}

QtLocalPeer::~QtLocalPeer() = default;

QString QtLocalPeer::lockFilePath() const
{
    return InstanceScope::folder() + QLatin1Char('/') + socketName + QLatin1String("-lockfile");
}

QString QtLocalPeer::serverName() const
{
    return InstanceScope::serverName(socketName);
}

bool QtLocalPeer::isOwnedElsewhere()
{
    if (lockFile.isLocked())
        return false;
    // Another user's file under the name: no process of ours can hold it, so none owns it.
    if (lockFileForeign)
        return false;
    if (!lockFile.lock(QtLockedFile::ExclusiveLock, false))
        return true;
    becomeOwner();
    return false;
}

void QtLocalPeer::becomeOwner()
{
    if (!QLocalServer::removeServer(serverName()))
        qWarning("QtSingleCoreApplication: could not cleanup socket");
    // Other users must not be able to feed this process file-open requests.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName()))
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s",
            server->errorString().toLocal8Bit().constData());
    connect(server, &QLocalServer::newConnection, this, &QtLocalPeer::receiveConnection);
}

bool QtLocalPeer::sendToOwner(const QString &message, int timeout, bool block)
{
    if (!isOwnedElsewhere())
        return false;

    QLocalSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
        if (attempt > 0)
            OsLayer::sleepMs(250);
        socket.connectToServer(serverName(), QIODevice::ReadWrite);
        connected = socket.waitForConnected(timeout / 2);
    }
    if (!connected)
        return false;
    if (!OsLayer::socketPeerIsSameUser(socket.socketDescriptor())) {
        qWarning("QtLocalPeer: the socket %s belongs to another user, nothing sent",
            socketName.toLocal8Bit().constData());
        return false;
    }

    const QByteArray utf8 = message.toUtf8();
    QDataStream stream(&socket);
    stream.writeBytes(utf8.constData(), static_cast<uint>(utf8.size()));
    bool result = socket.waitForBytesWritten(timeout);
    QElapsedTimer replyTimer;
    replyTimer.start();
    bool readable = socket.waitForReadyRead(timeout);
    // The three reply bytes may arrive in pieces; the wait stays within the same timeout.
    while (readable && socket.bytesAvailable() < ackSize && !replyTimer.hasExpired(timeout))
        readable = socket.waitForReadyRead(qMax(0, int(timeout - replyTimer.elapsed())));
    result = result && readable && socket.read(ackSize) == QByteArray(ack, ackSize);

    // The owner never closes after an answer, so waiting for it is bounded by the timeout.
    if (block)
        socket.waitForDisconnected(timeout);
    return result;
}

void QtLocalPeer::receiveConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        // Freed as soon as the sender has gone, so a long-running owner does not grow.
        connect(socket, &QLocalSocket::disconnected, socket, [socket]() { drop(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readFrame(socket); });
        // A silent or slow client is dropped once the sender would have given up anyway.
        QTimer::singleShot(ConnectionTimeoutMs, socket, [socket]() { drop(socket); });
        // Data, or the close, may have come with the connection itself.
        if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0)
            drop(socket);
        else if (socket->bytesAvailable() > 0)
            readFrame(socket);
    }
}

void QtLocalPeer::readFrame(QLocalSocket *socket)
{
    if (socket->property(answeredProperty).toBool())
        return;
    const qint64 available = socket->bytesAvailable();
    if (available > 0)
        socket->setProperty(frameStartedProperty, true);
    if (available < qint64(sizeof(qint32)))
        return;

    const QByteArray header = socket->peek(sizeof(qint32));
    QDataStream stream(header);
    qint32 size = 0;
    stream >> size;
    if (stream.status() != QDataStream::Ok || size < 0 || size > MaxMessageSize) {
        drop(socket); // warns: the frame began and is not answered
        return;
    }
    if (available < qint64(sizeof(qint32)) + size)
        return; // the rest comes with a later readyRead

    socket->skip(sizeof(qint32));
    const QByteArray payload = socket->read(size);
    // All N bytes: the QByteArray overload would stop at the first zero byte.
    const QString message = QString::fromUtf8(payload.constData(), payload.size());
    socket->setProperty(answeredProperty, true);
    socket->write(ack, ackSize);
    socket->flush();

    // Outside the socket's own signal, so a receiver that runs a nested event loop may see
    // this connection go without pulling it from under its emitter.
    QPointer<QLocalSocket> guarded(socket);
    QMetaObject::invokeMethod(
        this, [this, message, guarded]() { deliver(message, guarded.data()); },
        Qt::QueuedConnection);
}

void QtLocalPeer::deliver(const QString &message, QLocalSocket *socket)
{
    // A receiver may run a nested event loop that destroys this peer.
    QPointer<QtLocalPeer> self(this);
    Q_EMIT messageReceived(message, socket);
    if (self)
        Q_EMIT fileOpenRequest(message);
}

} // namespace SharedTools

#include "qtlocalpeer.h"

#include "oslayer.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace SharedTools {

namespace {

const char ack[] = "ack";
const int ackSize = 3;

void warnReceptionFailed(QLocalSocket *socket)
{
    qWarning() << "QtLocalPeer: Message reception failed" << socket->errorString();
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
{
    lockFile.setFileName(lockFilePath());
    lockFile.open(QIODevice::ReadWrite);
}

QtLocalPeer::~QtLocalPeer() = default;

QString QtLocalPeer::lockFilePath() const
{
    return QDir(QDir::tempPath()).absolutePath() + QLatin1Char('/') + socketName
        + QLatin1String("-lockfile");
}

bool QtLocalPeer::isOwnedElsewhere()
{
    if (lockFile.isLocked())
        return false;
    if (!lockFile.lock(QtLockedFile::ExclusiveLock, false))
        return true;
    becomeOwner();
    return false;
}

void QtLocalPeer::becomeOwner()
{
    if (!QLocalServer::removeServer(socketName))
        qWarning("QtSingleCoreApplication: could not cleanup socket");
    // Other users must not be able to feed this process file-open requests.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketName))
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
        socket.connectToServer(socketName, QIODevice::ReadWrite);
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
    QLocalSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;

    // A client that connects and sends nothing must not hold this thread for long.
    QElapsedTimer lengthTimer;
    lengthTimer.start();
    while (socket->bytesAvailable() < qint64(sizeof(qint32))) {
        if (!socket->isValid())
            return;
        if (lengthTimer.hasExpired(LengthWaitLimitMs)) {
            delete socket;
            return;
        }
        socket->waitForReadyRead(1000);
    }

    QDataStream stream(socket);
    qint32 size = 0;
    stream >> size;
    if (stream.status() != QDataStream::Ok || size < 0 || size > MaxMessageSize) {
        warnReceptionFailed(socket);
        delete socket;
        return;
    }

    QByteArray payload(size, Qt::Uninitialized);
    char *cursor = payload.data();
    qint64 wanted = size;
    while (wanted > 0) {
        const qint64 got = socket->read(cursor, wanted);
        if (got < 0)
            break;
        cursor += got;
        wanted -= got;
        if (wanted > 0 && !socket->waitForReadyRead(2000))
            break;
    }
    // A truncated payload would carry undefined bytes: drop it without an answer.
    if (wanted > 0) {
        warnReceptionFailed(socket);
        delete socket;
        return;
    }

    // All N bytes: the QByteArray overload would stop at the first zero byte.
    const QString message = QString::fromUtf8(payload.constData(), payload.size());
    socket->write(ack, ackSize);
    socket->waitForBytesWritten(1000);

    // A receiver may run a nested event loop that destroys this peer or the connection.
    QPointer<QtLocalPeer> self(this);
    Q_EMIT messageReceived(message, socket);
    if (self)
        Q_EMIT fileOpenRequest(message);
}

} // namespace SharedTools

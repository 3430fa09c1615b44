#include "localpeerserver.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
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

LocalPeerServer::LocalPeerServer(QObject *connectionParent, PeerMessageSink *sink)
    : server(new QLocalServer(connectionParent))
    , sink(sink)
{
    connect(server, &QLocalServer::newConnection, this, &LocalPeerServer::receiveConnection);
}

LocalPeerServer::~LocalPeerServer()
{
    delete server;
}

bool LocalPeerServer::removeServer(const QString &name)
{
    return QLocalServer::removeServer(name);
}

bool LocalPeerServer::listen(const QString &name)
{
    // Other users must not be able to feed this process file-open requests.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    return server->listen(name);
}

bool LocalPeerServer::listenOn(qintptr descriptor)
{
    return server->listen(descriptor);
}

QString LocalPeerServer::errorString() const
{
    return server->errorString();
}

void LocalPeerServer::receiveConnection()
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

void LocalPeerServer::readFrame(QLocalSocket *socket)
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
    PeerMessageSink *target = sink;
    QMetaObject::invokeMethod(
        this, [target, message, guarded]() { target->deliverMessage(message, guarded.data()); },
        Qt::QueuedConnection);
}

} // namespace SharedTools

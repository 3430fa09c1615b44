#include "peerclient.h"

#include "oslayer.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QLocalSocket>

namespace SharedTools {

namespace {

const char ack[] = "ack";
const int ackSize = 3;

} // namespace

bool sendPeerMessage(const QString &serverName, const QString &socketName, const QString &message,
    int timeout, bool block)
{
    QLocalSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
        if (attempt > 0)
            OsLayer::sleepMs(250);
        socket.connectToServer(serverName, QIODevice::ReadWrite);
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

} // namespace SharedTools

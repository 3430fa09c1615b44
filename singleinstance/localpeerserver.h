#ifndef SINGLEINSTANCE_LOCALPEERSERVER_H
#define SINGLEINSTANCE_LOCALPEERSERVER_H

#include "peerserver.h"

#include <QtCore/QObject>

class QLocalServer;
class QLocalSocket;

namespace SharedTools {

// The peer server on Qt's local sockets. Connections are read as their data arrives, never by
// waiting in the creating thread, so no client can stall it: malformed, oversized, truncated,
// closed or silent connections are dropped without a message. After an answer it keeps the
// connection until the sender closes it (closing first could lose the "ack" on Windows) or its
// time is up, then frees it. Everything runs in the creating thread.
class LocalPeerServer : public QObject, public PeerServer
{
    Q_OBJECT
public:
    LocalPeerServer(QObject *connectionParent, PeerMessageSink *sink);
    ~LocalPeerServer() override;

    bool removeServer(const QString &name) override;
    bool listen(const QString &name) override;
    bool listenOn(qintptr descriptor) override;
    QString errorString() const override;

private:
    Q_DISABLE_COPY(LocalPeerServer)

    void receiveConnection();
    void readFrame(QLocalSocket *socket);

    QLocalServer *server; // a child of the connection parent, deleted with this object
    PeerMessageSink *sink;
};

} // namespace SharedTools

#endif // SINGLEINSTANCE_LOCALPEERSERVER_H

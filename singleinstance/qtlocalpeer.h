#ifndef SINGLEINSTANCE_QTLOCALPEER_H
#define SINGLEINSTANCE_QTLOCALPEER_H

#include "peerserver.h"
#include "qtlockedfile.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace SharedTools {

// The local socket name for `id` in the current user session.
QString sessionScopedName(const QString &id);

// One end of the single-instance channel. The process that holds the exclusive lock on the
// peer's lock file owns the session-scoped socket name: it listens, answers each framed UTF-8
// message with "ack" and emits messageReceived and fileOpenRequest. Any other peer with the
// same id can deliver one message per call to that owner. The server admits the same user only
// and a sender writes only to a server of its own user; how the server treats its clients is
// LocalPeerServer's. The server is made only when the peer becomes the owner, so a peer that
// only probes or sends never needs it. Everything runs in the creating thread.
class QtLocalPeer : public QObject, private PeerMessageSink
{
    Q_OBJECT
public:
    static const qint32 MaxMessageSize = PeerServer::MaxMessageSize;
    static const int ConnectionTimeoutMs = PeerServer::ConnectionTimeoutMs;

    QtLocalPeer(QObject *parent, const QString &id);
    ~QtLocalPeer() override;

    bool isOwnedElsewhere();
    bool sendToOwner(const QString &message, int timeout, bool block);

    QString id() const { return peerId; }
    // The name the owner listens on: the socket name, as a full path in a private folder.
    QString serverName() const;
    QString lockFilePath() const;

Q_SIGNALS:
    void messageReceived(const QString &message, QObject *socket);
    void fileOpenRequest(const QString &file);

private:
    Q_DISABLE_COPY(QtLocalPeer)

    void becomeOwner();
    void deliverMessage(const QString &message, QObject *socket) override;

    QString peerId;
    QString socketName;
    std::unique_ptr<PeerServer> server; // made when the peer becomes the owner
    QtLockedFile lockFile;
    bool lockFileForeign;
};

} // namespace SharedTools

#endif // SINGLEINSTANCE_QTLOCALPEER_H

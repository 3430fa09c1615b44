#ifndef SINGLEINSTANCE_PEERSERVER_H
#define SINGLEINSTANCE_PEERSERVER_H

#include <QtCore/QString>

class QObject;

namespace SharedTools {

// Where a peer server hands each message it has answered with "ack". `socket` is the
// connection, a QLocalSocket; it may be gone by the time a receiver looks at it.
class PeerMessageSink
{
public:
    virtual void deliverMessage(const QString &message, QObject *socket) = 0;

protected:
    ~PeerMessageSink() = default;
};

// The listening end of a local peer: the local socket server with the one-message wire
// format. It lives apart from the rest of the peer so that a program whose peers only probe
// and send never loads the network library (see createPeerServer).
class PeerServer
{
public:
    // Announced payload lengths above this are refused before any buffer is reserved.
    static const qint32 MaxMessageSize = 1024 * 1024;
    // How long a connection may stay open after it was accepted: the sender's own timeout.
    static const int ConnectionTimeoutMs = 5000;

    virtual ~PeerServer() = default;

    // QLocalServer::removeServer for `name`.
    virtual bool removeServer(const QString &name) = 0;
    // Listens on `name`, open to the same user only.
    virtual bool listen(const QString &name) = 0;
    // Takes over `descriptor`, a local socket already listening (made open to the same user
    // only), with the connections waiting on it; false where that cannot be done.
    virtual bool listenOn(qintptr descriptor) = 0;
    virtual QString errorString() const = 0;
};

// A server whose connection objects are descendants of `connectionParent` and which hands its
// messages to `sink`. Null, with the reason in `*error`, when no server can be made (the
// launcher's build loads it from a module beside the program, which may be missing).
// Programs link one of two implementations: the server linked in (Norvale::singleinstance) or
// the server loaded on first use (Norvale::singleinstance_launcher).
PeerServer *createPeerServer(QObject *connectionParent, PeerMessageSink *sink, QString *error);

} // namespace SharedTools

#endif // SINGLEINSTANCE_PEERSERVER_H

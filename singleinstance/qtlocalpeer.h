#ifndef SINGLEINSTANCE_QTLOCALPEER_H
#define SINGLEINSTANCE_QTLOCALPEER_H

#include "qtlockedfile.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QLocalServer;
class QLocalSocket;

namespace SharedTools {

// The local socket name for `id` in the current user session.
QString sessionScopedName(const QString &id);

// One end of the single-instance channel. The process that holds the exclusive lock on the
// peer's lock file owns the session-scoped socket name: it listens, answers each framed UTF-8
// message with "ack" and emits messageReceived and fileOpenRequest. Any other peer with the
// same id can deliver one message per call to that owner. The server admits the same user only
// and a sender writes only to a server of its own user. Connections are read as their data
// arrives, never by waiting in the creating thread, so no client can stall it: malformed,
// oversized, truncated, closed or silent connections are dropped without a signal. After an
// answer the owner keeps the connection until the sender closes it (closing first could lose
// the "ack" on Windows) or its time is up, then frees it. Everything runs in the creating
// thread.
class QtLocalPeer : public QObject
{
    Q_OBJECT
public:
    // Announced payload lengths above this are refused before any buffer is reserved.
    static const qint32 MaxMessageSize = 1024 * 1024;
    // How long a connection may stay open after it was accepted: the sender's own timeout.
    static const int ConnectionTimeoutMs = 5000;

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

protected Q_SLOTS:
    void receiveConnection();

private:
    Q_DISABLE_COPY(QtLocalPeer)

    void becomeOwner();
    void readFrame(QLocalSocket *socket);
    void deliver(const QString &message, QLocalSocket *socket);

    QString peerId;
    QString socketName;
    QLocalServer *server;
    QtLockedFile lockFile;
    bool lockFileForeign;
};

} // namespace SharedTools

#endif // SINGLEINSTANCE_QTLOCALPEER_H

#ifndef SINGLEINSTANCE_QTLOCALPEER_H
#define SINGLEINSTANCE_QTLOCALPEER_H

#include "qtlockedfile.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QLocalServer;

namespace SharedTools {

// The local socket name for `id` in the current user session.
QString sessionScopedName(const QString &id);

// One end of the single-instance channel. The process that holds the exclusive lock on the
// peer's lock file owns the session-scoped socket name: it listens, answers each framed UTF-8
// message with "ack" and emits messageReceived and fileOpenRequest. Any other peer with the
// same id can deliver one message per call to that owner. The server admits the same user only
// and a sender writes only to a server of its own user. Malformed, oversized, truncated or
// silent connections are dropped without a signal. Everything runs in the creating thread.
class QtLocalPeer : public QObject
{
    Q_OBJECT
public:
    // Announced payload lengths above this are refused before any buffer is reserved.
    static const qint32 MaxMessageSize = 1024 * 1024;
    // Overall bound on the wait for the four length bytes of a new connection.
    static const int LengthWaitLimitMs = 3000;

    QtLocalPeer(QObject *parent, const QString &id);
    ~QtLocalPeer() override;

    bool isOwnedElsewhere();
    bool sendToOwner(const QString &message, int timeout, bool block);

    QString id() const { return peerId; }
    QString serverName() const { return socketName; }
    QString lockFilePath() const;

Q_SIGNALS:
    void messageReceived(const QString &message, QObject *socket);
    void fileOpenRequest(const QString &file);

protected Q_SLOTS:
    void receiveConnection();

private:
    Q_DISABLE_COPY(QtLocalPeer)

    void becomeOwner();

    QString peerId;
    QString socketName;
    QLocalServer *server;
    QtLockedFile lockFile;
};

} // namespace SharedTools

#endif // SINGLEINSTANCE_QTLOCALPEER_H

#include "qtlocalpeer.h"

#include "instancescope.h"
#include "oslayer.h"
#include "peerclient.h"

#include <QtCore/QPointer>

namespace SharedTools {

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
    , lockFileForeign(false)
{
    lockFile.setFileName(lockFilePath());
    lockFileForeign
        = InstanceScope::openOwnFile(lockFile, lockFile.lockFileName()) == InstanceScope::Foreign;
}

// The server goes before the lock, so that nothing listens on a name no longer held.
QtLocalPeer::~QtLocalPeer()
{
    server.reset();
}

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
    QString error;
    server.reset(createPeerServer(this, this, &error));
    if (!server) {
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s",
            error.toLocal8Bit().constData());
        return;
    }
    if (!server->removeServer(serverName()))
        qWarning("QtSingleCoreApplication: could not cleanup socket");
    if (!server->listen(serverName()))
        qWarning("QtSingleCoreApplication: listen on local socket failed, %s",
            server->errorString().toLocal8Bit().constData());
}

bool QtLocalPeer::sendToOwner(const QString &message, int timeout, bool block)
{
    if (!isOwnedElsewhere())
        return false;
    return sendPeerMessage(serverName(), socketName, message, timeout, block);
}

void QtLocalPeer::deliverMessage(const QString &message, QObject *socket)
{
    // A receiver may run a nested event loop that destroys this peer.
    QPointer<QtLocalPeer> self(this);
    Q_EMIT messageReceived(message, socket);
    if (self)
        Q_EMIT fileOpenRequest(message);
}

} // namespace SharedTools

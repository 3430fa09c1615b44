#include "qtsingleapplication.h"

#include "instancescope.h"
#include "oslayer.h"
#include "qtlocalpeer.h"
#include "qtlockedfile.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSharedMemory>
#include <QtCore/QVector>
#include <QtGui/QFileOpenEvent>
#include <QtWidgets/QWidget>

#include <cstring>

namespace SharedTools {

namespace {

// Reads the ids from slot 0 up to the first 0 slot. The last slot always holds the terminator,
// so a corrupted block without one never makes a later write run past the block's end.
QVector<qint64> readIds(const char *data)
{
    QVector<qint64> ids;
    for (int slot = 0; slot < QtSingleApplication::InstanceSlots - 1; ++slot) {
        qint64 id = 0;
        std::memcpy(&id, data + slot * sizeof(qint64), sizeof id);
        if (id == 0)
            break;
        ids.append(id);
    }
    return ids;
}

// Writes the ids and the terminating 0; the caller keeps ids below the slot count.
void writeIds(char *data, const QVector<qint64> &ids)
{
    const qint64 end = 0;
    // Three ids fill bytes 0 to 23 and the 0 goes to bytes 24 to 31; older ids beyond it may
    // remain, as readIds stops there. With the maximum of 127 ids the 0 lands in slot 127, the
    // last one.
    for (int slot = 0; slot < ids.size(); ++slot)
        std::memcpy(data + slot * sizeof(qint64), &ids.at(slot), sizeof(qint64));
    std::memcpy(data + ids.size() * sizeof(qint64), &end, sizeof end);
}

} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv)
    , firstRunningPid(-1)
    , instanceBlock(nullptr)
    , instanceData(nullptr)
    , instanceListUsable(false)
    , ownPeer(nullptr)
    , firstPeer(nullptr)
    , pendingClaim(nullptr)
    , windowToActivate(nullptr)
    , applicationId(id)
    , blockOnSend(false)
{
    if (!chooseInstanceFolder())
        return;
    // The list is made, attached and rewritten only under its lock, so that no two processes
    // of ours ever see it half made or half removed.
    const std::unique_ptr<QtLockedFile> lockFile = lockInstanceList();
    if (!lockFile)
        return;
    instanceListUsable = true;

    // Also a creator reads the list: a process may have attached and registered before it locked.
    const QVector<qint64> ids = readIds(instanceData);
    int ended = 0;
    for (; ended < ids.size(); ++ended) {
        if (probe(ids.at(ended), true)) {
            firstRunningPid = ids.at(ended);
            break;
        }
    }
    if (firstRunningPid == -1) {
        registerInstance(ids, ended);
    } else {
        // Most likely this start forwards its message and ends: it stays out of the list.
        detachInstanceList();
        deferClaim();
    }
    lockFile->unlock();
}

QtSingleApplication::~QtSingleApplication()
{
    delete pendingClaim;
    pendingClaim = nullptr;
    delete firstPeer;
    firstPeer = nullptr;
    if (!instanceBlock)
        return;
    QtLockedFile lockFile(instancesLockPath());
    InstanceScope::openOwnFile(lockFile, lockFile.lockFileName());
    lockFile.lock(QtLockedFile::ExclusiveLock);
    const qint64 ownPid = QCoreApplication::applicationPid();
    QVector<qint64> kept;
    const QVector<qint64> ids = readIds(instanceData);
    for (const qint64 id : ids) {
        if (id != ownPid && probe(id, false))
            kept.append(id);
    }
    writeIds(instanceData, kept);
    // The last process to leave removes the block, still under the lock.
    detachInstanceList();
    lockFile.unlock();
}

void QtSingleApplication::registerInstance(QVector<qint64> ids, int knownEnded)
{
    if (ids.size() >= InstanceSlots - 1) {
        // Full: make room by dropping the entries of processes that no longer run.
        QVector<qint64> live;
        for (int i = knownEnded; i < ids.size(); ++i) {
            if (probe(ids.at(i), false))
                live.append(ids.at(i));
        }
        ids = live;
    }
    if (ids.size() < InstanceSlots - 1)
        ids.append(QCoreApplication::applicationPid());
    writeIds(instanceData, ids);

    // Still under the list's lock: whoever finds this entry finds its name owned.
    ownPeer = new QtLocalPeer(this, peerIdFor(QCoreApplication::applicationPid()));
    connect(ownPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
    connect(ownPeer, &QtLocalPeer::fileOpenRequest, this, &QtSingleApplication::fileOpenRequest);
    ownPeer->isOwnedElsewhere();
}

void QtSingleApplication::deferClaim()
{
    if (pendingClaim)
        return;
    pendingClaim = new QObject(this);
    // Runs when the event loop first handles events: a process that runs one is an instance.
    QMetaObject::invokeMethod(
        pendingClaim, [this]() { becomeInstance(false); }, Qt::QueuedConnection);
}

bool QtSingleApplication::becomeInstance(bool yieldToLiveInstance)
{
    if (ownPeer || !instanceListUsable)
        return false;
    if (pendingClaim) {
        pendingClaim->deleteLater(); // this may run inside its queued call
        pendingClaim = nullptr;
    }
    delete firstPeer;
    firstPeer = nullptr;
    const std::unique_ptr<QtLockedFile> lockFile = lockInstanceList();
    if (!lockFile)
        return false;
    const QVector<qint64> ids = readIds(instanceData);
    int ended = 0;
    if (yieldToLiveInstance) {
        // Another start may have become the instance since ours looked.
        for (; ended < ids.size(); ++ended) {
            if (probe(ids.at(ended), true)) {
                firstRunningPid = ids.at(ended);
                detachInstanceList();
                lockFile->unlock();
                deferClaim();
                return true;
            }
        }
        firstRunningPid = -1;
    }
    registerInstance(ids, ended);
    lockFile->unlock();
    return false;
}

QString QtSingleApplication::instancesLockPath() const
{
    // Asked anew on each call, because switchToPrivateFolder() can change the folder between two
    // calls.
    QString path = InstanceScope::folder();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + sessionScopedName(applicationId) + QLatin1String("-instances");
}

QString QtSingleApplication::instanceListName(const QString &folder) const
{
    // QSharedMemory's own name, so that other programs of the same id meet the same block.
    const QString native = QSharedMemory(sessionScopedName(applicationId)).nativeKey();
    // With folder /run/a a native name /tmp/x becomes /run/a/x; a name that is no absolute path
    // has no folder to replace and stays as it is.
    const QFileInfo info(native);
    return info.isAbsolute() ? folder + QLatin1Char('/') + info.fileName() : native;
}

QString QtSingleApplication::foreignSharedObject() const
{
    const QString folder = InstanceScope::folder() + QLatin1Char('/');
    const QString ownSocket = sessionScopedName(peerIdFor(QCoreApplication::applicationPid()));
    const QStringList files = { instancesLockPath(),
        folder + ownSocket + QLatin1String("-lockfile"), folder + ownSocket };
    for (const QString &file : files) {
        if (InstanceScope::fileTrust(file) == InstanceScope::Foreign)
            return file;
    }
    return QString();
}

bool QtSingleApplication::switchToPrivateFolder(const QString &reason)
{
    const QString privateFolder = InstanceScope::privateFolder(true);
    if (privateFolder.isEmpty()) {
        qWarning("QtSingleApplication: %s belongs to another user and no private folder is safe;"
                 " running without a single instance",
            qPrintable(reason));
        return false;
    }
    qWarning("QtSingleApplication: %s belongs to another user; using %s instead",
        qPrintable(reason), qPrintable(privateFolder));
    InstanceScope::usePrivate(privateFolder);
    return true;
}

bool QtSingleApplication::chooseInstanceFolder()
{
    // Instances of this user that had to move keep using the private folder.
    const QString privateFolder = InstanceScope::privateFolder(false);
    if (!privateFolder.isEmpty()
        && OsLayer::blockInUse(QFile::encodeName(instanceListName(privateFolder)).toStdString())) {
        InstanceScope::usePrivate(privateFolder);
        return true;
    }
    const QString foreign = foreignSharedObject();
    return foreign.isEmpty() || switchToPrivateFolder(foreign);
}

std::unique_ptr<QtLockedFile> QtSingleApplication::lockInstanceList()
{
    for (;;) {
        std::unique_ptr<QtLockedFile> lockFile(new QtLockedFile(instancesLockPath()));
        InstanceScope::openOwnFile(*lockFile, lockFile->lockFileName());
        lockFile->lock(QtLockedFile::ExclusiveLock);
        const QString name = instanceListName(InstanceScope::folder());
        void *data = nullptr;
        const OsLayer::BlockResult result = OsLayer::attachBlock(
            QFile::encodeName(name).toStdString(), InstanceListSize, &instanceBlock, &data);
        if (result == OsLayer::BlockCreated || result == OsLayer::BlockAttached) {
            instanceData = static_cast<char *>(data);
            return lockFile;
        }
        const QString error
            = QString::fromLocal8Bit(OsLayer::errorText(OsLayer::lastError()).c_str());
        instanceBlock = nullptr;
        lockFile->unlock();
        const QString reason = QStringLiteral("the instance list ") + name;
        if (result == OsLayer::BlockForeign && !InstanceScope::isPrivate()) {
            if (switchToPrivateFolder(reason))
                continue;
        } else if (result == OsLayer::BlockForeign) {
            qWarning() << "Failed to initialize instances shared memory:"
                       << reason + QStringLiteral(" belongs to another user");
        } else {
            qWarning() << "Failed to initialize instances shared memory:" << error;
        }
        return nullptr;
    }
}

void QtSingleApplication::detachInstanceList()
{
    OsLayer::detachBlock(instanceBlock);
    instanceBlock = nullptr;
    instanceData = nullptr;
}

// Id app and pid 42 give app-42. Each process must build it alike, since a peer is found from the
// listed pid alone.
QString QtSingleApplication::peerIdFor(qint64 pid) const
{
    return applicationId + QLatin1Char('-') + QString::number(pid);
}

bool QtSingleApplication::isPeerRunning(qint64 pid)
{
    const bool first = pid == -1;
    if (first)
        pid = firstRunningPid;
    if (pid == -1)
        return false;
    if (probe(pid, first))
        return true;
    // The instance found at start has gone, so this process goes on as one, unless another
    // start has become the instance meanwhile.
    return first && becomeInstance(true);
}

bool QtSingleApplication::probe(qint64 pid, bool keep)
{
    const QString peerId = peerIdFor(pid);
    if (firstPeer && firstPeer->id() == peerId) {
        if (firstPeer->isOwnedElsewhere())
            return true;
        // It has just taken the name of a process that has ended: give the name back.
        delete firstPeer;
        firstPeer = nullptr;
        return false;
    }
    std::unique_ptr<QtLocalPeer> peer(new QtLocalPeer(this, peerId));
    const bool running = peer->isOwnedElsewhere();
    // Kept only while its process owns the name, so it never holds a name itself.
    if (running && keep && !firstPeer)
        firstPeer = peer.release();
    return running;
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout, qint64 pid)
{
    if (pid == -1)
        pid = firstRunningPid;
    if (pid == -1)
        return false;
    std::unique_ptr<QtLocalPeer> temporary;
    QtLocalPeer *peer = firstPeer;
    if (!peer || peer->id() != peerIdFor(pid)) {
        temporary.reset(new QtLocalPeer(this, peerIdFor(pid)));
        peer = temporary.get();
    }
    const bool sent = peer->sendToOwner(message, timeout, blockOnSend);
    // Unanswered: the owner may have gone, and the peer then holds its name.
    if (!sent && peer == firstPeer) {
        delete firstPeer;
        firstPeer = nullptr;
    }
    return sent;
}

void QtSingleApplication::setWindowToActivate(QWidget *window, bool onMessage)
{
    windowToActivate = window;
    // Only an instance has a window to raise.
    becomeInstance(false);
    if (!ownPeer)
        return;
    if (onMessage)
        connect(ownPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::activateWindow);
    else
        disconnect(
            ownPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::activateWindow);
}

QWidget *QtSingleApplication::activationWindow() const
{
    return windowToActivate.data();
}

void QtSingleApplication::activateWindow()
{
    if (!windowToActivate)
        return;
    // Clears one bit only: a window both minimized and maximized comes back maximized.
    windowToActivate->setWindowState(windowToActivate->windowState() & ~Qt::WindowMinimized);
    windowToActivate->raise();
    windowToActivate->activateWindow();
}

bool QtSingleApplication::event(QEvent *event)
{
    // The type test makes the cast valid; returning true ends the handling here, so
    // QApplication::event() does not see the event.
    if (event->type() == QEvent::FileOpen) {
        Q_EMIT fileOpenRequest(static_cast<QFileOpenEvent *>(event)->file());
        return true;
    }
    return QApplication::event(event);
}

} // namespace SharedTools

/*
 * Keeps a shared-memory list of process ids and uses a QtLocalPeer per id to tell which of them
 * still run. The constructor locks and attaches the list, looks for the first live id, adds its
 * own if there is room and sets up ownPeer, all before it unlocks; the destructor takes the same
 * lock to remove its id. Probing and sending build a short-lived peer from the target's pid, while
 * ownPeer stays and feeds the signals. Without a usable list, instanceBlock, instanceData and
 * ownPeer stay null.
 */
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
    , ownPeer(nullptr)
    , windowToActivate(nullptr)
    , applicationId(id)
    , blockOnSend(false)
{
    // The list is made, attached and rewritten only under its lock, so that no two processes
    // of ours ever see it half made or half removed.
    const std::unique_ptr<QtLockedFile> lockFile = attachInstanceList();
    if (!lockFile)
        return;

    // Also a creator reads the list: a process may have attached and registered before it locked.
    QVector<qint64> ids = readIds(instanceData);
    QVector<bool> running(ids.size(), false);
    // Tells entries found dead from entries not looked at, because the search stops at the first
    // live one.
    QVector<bool> probed(ids.size(), false);
    for (int i = 0; i < ids.size() && firstRunningPid == -1; ++i) {
        probed[i] = true;
        running[i] = isPeerRunning(ids.at(i));
        if (running[i])
            firstRunningPid = ids.at(i);
    }
    // Dead entries stay until 127 ids are listed. If the search then stopped at index 2, entries 0
    // and 1 are dropped without a second probe, 2 is kept and 3 to 126 are probed now.
    if (ids.size() >= InstanceSlots - 1) {
        // Full: make room by dropping the entries of processes that no longer run.
        QVector<qint64> live;
        for (int i = 0; i < ids.size(); ++i) {
            if (probed[i] ? running[i] : isPeerRunning(ids.at(i)))
                live.append(ids.at(i));
        }
        ids = live;
    }
    if (ids.size() < InstanceSlots - 1)
        ids.append(QCoreApplication::applicationPid());
    writeIds(instanceData, ids);

    ownPeer = new QtLocalPeer(this, peerIdFor(QCoreApplication::applicationPid()));
    connect(ownPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
    connect(ownPeer, &QtLocalPeer::fileOpenRequest, this, &QtSingleApplication::fileOpenRequest);
    // Comes after the connects and before the unlock, so that the next process to lock the list
    // and probe this pid does so only after this call.
    ownPeer->isOwnedElsewhere();

    lockFile->unlock();
}

QtSingleApplication::~QtSingleApplication()
{
    if (!instanceBlock)
        return;
    QtLockedFile lockFile(instancesLockPath());
    InstanceScope::openOwnFile(lockFile, lockFile.lockFileName());
    lockFile.lock(QtLockedFile::ExclusiveLock);
    const qint64 ownPid = QCoreApplication::applicationPid();
    QVector<qint64> kept;
    const QVector<qint64> ids = readIds(instanceData);
    // ownPeer still exists here, as QObject deletes its children later, so the own pid is left out
    // by number and not by probing. Ids of processes that ended without this cleanup go as well.
    for (const qint64 id : ids) {
        if (id != ownPid && isPeerRunning(id))
            kept.append(id);
    }
    writeIds(instanceData, kept);
    // The last process to leave removes the block, still under the lock.
    OsLayer::detachBlock(instanceBlock);
    instanceBlock = nullptr;
    instanceData = nullptr;
    lockFile.unlock();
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

// The returned file is still locked: the caller must finish reading and writing the list before
// unlocking it. Null means that no block is attached.
std::unique_ptr<QtLockedFile> QtSingleApplication::attachInstanceList()
{
    // Instances of this user that had to move keep using the private folder.
    const QString privateFolder = InstanceScope::privateFolder(false);
    // Tested before the check for foreign objects, so that a later process joins the moved list
    // even when the object that caused the move is gone.
    if (!privateFolder.isEmpty()
        && OsLayer::blockInUse(QFile::encodeName(instanceListName(privateFolder)).toStdString())) {
        InstanceScope::usePrivate(privateFolder);
    } else {
        const QString foreign = foreignSharedObject();
        if (!foreign.isEmpty() && !switchToPrivateFolder(foreign))
            return nullptr;
    }

    // A second round follows only a switch to the private folder; the lock file and list name are
    // then made afresh, after the old lock was released.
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
        // Read before unlock(), whose own system calls could replace the last error.
        const QString error
            = QString::fromLocal8Bit(OsLayer::errorText(OsLayer::lastError()).c_str());
        // The destructor takes a non-null value as the sign that there is a list to leave.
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

// Id app and pid 42 give app-42. Each process must build it alike, since a peer is found from the
// listed pid alone.
QString QtSingleApplication::peerIdFor(qint64 pid) const
{
    return applicationId + QLatin1Char('-') + QString::number(pid);
}

// -1 stands for the first instance found at start, and the answer is false if there was none. The
// peer made for the probe is destroyed on return.
bool QtSingleApplication::isPeerRunning(qint64 pid)
{
    if (pid == -1)
        pid = firstRunningPid;
    if (pid == -1)
        return false;
    QtLocalPeer peer(this, peerIdFor(pid));
    return peer.isOwnedElsewhere();
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout, qint64 pid)
{
    if (pid == -1)
        pid = firstRunningPid;
    if (pid == -1)
        return false;
    QtLocalPeer peer(this, peerIdFor(pid));
    return peer.sendToOwner(message, timeout, blockOnSend);
}

// The window is kept even without a peer, so activateWindow() can still be called directly.
// Turning onMessage off cuts only this connection; messageReceived is still relayed.
void QtSingleApplication::setWindowToActivate(QWidget *window, bool onMessage)
{
    windowToActivate = window;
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

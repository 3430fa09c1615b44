#include "qtsingleapplication.h"

#include "qtlocalpeer.h"
#include "qtlockedfile.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QSharedMemory>
#include <QtCore/QVector>
#include <QtGui/QFileOpenEvent>
#include <QtWidgets/QWidget>

#include <cstring>

namespace SharedTools {

namespace {

// Create-or-attach is retried because the last other instance may remove the block between a
// failed create and the attach.
const int SetupAttempts = 3;

// Reads the ids from slot 0 up to the first 0 slot. The last slot always holds the terminator,
// so a corrupted block without one never makes a later write run past the block's end.
QVector<qint64> readIds(const QSharedMemory *memory)
{
    QVector<qint64> ids;
    const char *data = static_cast<const char *>(memory->constData());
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
void writeIds(QSharedMemory *memory, const QVector<qint64> &ids)
{
    char *data = static_cast<char *>(memory->data());
    const qint64 end = 0;
    for (int slot = 0; slot < ids.size(); ++slot)
        std::memcpy(data + slot * sizeof(qint64), &ids.at(slot), sizeof(qint64));
    std::memcpy(data + ids.size() * sizeof(qint64), &end, sizeof end);
}

} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv)
    , firstRunningPid(-1)
    , instanceList(nullptr)
    , ownPeer(nullptr)
    , windowToActivate(nullptr)
    , applicationId(id)
    , blockOnSend(false)
{
    const QString key = sessionScopedName(id);
    instanceList = new QSharedMemory(key, this);
    bool ready = false;
    for (int attempt = 0; attempt < SetupAttempts && !ready; ++attempt) {
        ready = instanceList->create(InstanceListSize, QSharedMemory::ReadWrite)
            || instanceList->attach(QSharedMemory::ReadWrite);
    }
    // A smaller block under our key is not ours to read past its end.
    if (ready && instanceList->size() < InstanceListSize) {
        instanceList->detach();
        ready = false;
    }
    if (!ready) {
        qWarning() << "Failed to initialize instances shared memory:"
                   << instanceList->errorString();
        delete instanceList;
        instanceList = nullptr;
        return;
    }

    QtLockedFile lockFile(instancesLockPath());
    lockFile.open(QIODevice::ReadWrite);
    lockFile.lock(QtLockedFile::ExclusiveLock);

    // Also a creator reads the list: a process may have attached and registered before it locked.
    QVector<qint64> ids = readIds(instanceList);
    QVector<bool> running(ids.size(), false);
    QVector<bool> probed(ids.size(), false);
    for (int i = 0; i < ids.size() && firstRunningPid == -1; ++i) {
        probed[i] = true;
        running[i] = isPeerRunning(ids.at(i));
        if (running[i])
            firstRunningPid = ids.at(i);
    }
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
    writeIds(instanceList, ids);

    ownPeer = new QtLocalPeer(this, peerIdFor(QCoreApplication::applicationPid()));
    connect(ownPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
    connect(ownPeer, &QtLocalPeer::fileOpenRequest, this, &QtSingleApplication::fileOpenRequest);
    ownPeer->isOwnedElsewhere();

    lockFile.unlock();
}

QtSingleApplication::~QtSingleApplication()
{
    if (!instanceList)
        return;
    QtLockedFile lockFile(instancesLockPath());
    lockFile.open(QIODevice::ReadWrite);
    lockFile.lock(QtLockedFile::ExclusiveLock);
    const qint64 ownPid = QCoreApplication::applicationPid();
    QVector<qint64> kept;
    const QVector<qint64> ids = readIds(instanceList);
    for (const qint64 id : ids) {
        if (id != ownPid && isPeerRunning(id))
            kept.append(id);
    }
    writeIds(instanceList, kept);
    lockFile.unlock();
}

QString QtSingleApplication::instancesLockPath() const
{
    QString path = QDir::tempPath();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + instanceList->key() + QLatin1String("-instances");
}

QString QtSingleApplication::peerIdFor(qint64 pid) const
{
    return applicationId + QLatin1Char('-') + QString::number(pid);
}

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
    windowToActivate->setWindowState(windowToActivate->windowState() & ~Qt::WindowMinimized);
    windowToActivate->raise();
    windowToActivate->activateWindow();
}

bool QtSingleApplication::event(QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        Q_EMIT fileOpenRequest(static_cast<QFileOpenEvent *>(event)->file());
        return true;
    }
    return QApplication::event(event);
}

} // namespace SharedTools

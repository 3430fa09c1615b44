/*
 * Ties a named lock kept in a UnitLock to an open QFile: lock() needs the file open, derives the
 * lock's names from the path and turns the core's status into a bool and, where due, a warning.
 * unlock() gives the units back first, then closes and deletes the file. The core alone holds the
 * lock state, so isLocked() and lockMode() simply ask it.
 */
#include "qtlockedfile.h"

#include <QtCore/QFileInfo>

namespace SharedTools {

namespace {

// The system's error text as the warnings print it.
QByteArray errorText(const UnitLock &core)
{
    // Returned by value: the temporary lives until the end of the qWarning call that reads its
    // constData().
    return QString::fromLocal8Bit(core.errorText().c_str()).toLatin1();
}

} // namespace

QtLockedFile::QtLockedFile() = default;

QtLockedFile::QtLockedFile(const QString &name)
    : QFile(name)
    , path(name)
{ }

void QtLockedFile::setFileName(const QString &name)
{
    QFile::setFileName(name);
    path = name;
}

QtLockedFile::~QtLockedFile()
{
    // The units go back before the handles close, since UnitLock does not release a held lock on
    // closing. unlock() refuses a closed file, so that case goes to the core directly.
    if (isOpen())
        unlock();
    else if (core.isLocked())
        core.unlock(); // closed behind our back: the units must not stay taken
    if (core.closeMutex() != UnitLock::Ok)
        qWarning(
            "QtLockedFile::~QtLockedFile(): CloseHandle (mutex): %s", errorText(core).constData());
    if (core.closeSemaphore() != UnitLock::Ok)
        qWarning("QtLockedFile::~QtLockedFile(): CloseHandle (semaphore): %s",
            errorText(core).constData());
}

bool QtLockedFile::lock(LockMode mode, bool block)
{
    if (!isOpen()) {
        qWarning("QtLockedFile::lock(): file is not opened");
        return false;
    }
    if (mode == lockMode())
        return true;
    if (isLocked()) {
        unlock();
        if (mode == Unlocked)
            return !isLocked();
    }

    // Absolute and lower-cased, so that processes with other working directories or other letter
    // case in the name meet at the same lock.
    const QByteArray name = QFileInfo(path).absoluteFilePath().toLower().toUtf8();
    core.setNames(std::string("QtLockedFile semaphore ") + name.constData(),
        std::string("QtLockedFile mutex ") + name.constData());

    // The cast relies on both enums giving 0, 1 and 2 to the same modes.
    switch (core.lock(static_cast<UnitLock::Mode>(mode), block)) {
    case UnitLock::Ok:
        return true;
    case UnitLock::Busy:
        return false;
    case UnitLock::CreateSemaphoreFailed:
        qWarning("QtLockedFile::lock(): CreateSemaphore: %s", errorText(core).constData());
        return false;
    case UnitLock::CreateMutexFailed:
        qWarning("QtLockedFile::lock(): CreateMutex: %s", errorText(core).constData());
        return false;
    case UnitLock::WaitMutexFailed:
        qWarning(
            "QtLockedFile::lock(): WaitForSingleObject (mutex): %s", errorText(core).constData());
        return false;
    case UnitLock::WaitSemaphoreFailed:
        qWarning("QtLockedFile::lock(): WaitForSingleObject (semaphore): %s",
            errorText(core).constData());
        return false;
    case UnitLock::GiveBackFailed:
    case UnitLock::ReleaseFailed:
        qWarning("QtLockedFile::unlock(): ReleaseSemaphore: %s", errorText(core).constData());
        return false;
    case UnitLock::CloseFailed:
        break;
    }
    return false;
}

bool QtLockedFile::unlock()
{
    if (!isOpen()) {
        qWarning("QtLockedFile::unlock(): file is not opened");
        return false;
    }
    if (!isLocked())
        return true;
    // On failure the core keeps its mode, so the file stays open and undeleted and the call can be
    // repeated.
    if (core.unlock() != UnitLock::Ok) {
        qWarning("QtLockedFile::unlock(): ReleaseSemaphore: %s", errorText(core).constData());
        return false;
    }
    // Fails while another process has the file open; the lock is released either way. By name:
    // a file opened from a descriptor has an engine that does not know it.
    close();
    QFile::remove(path);
    return true;
}

bool QtLockedFile::isLocked() const
{
    return core.isLocked();
}

QtLockedFile::LockMode QtLockedFile::lockMode() const
{
    return static_cast<LockMode>(core.mode());
}

} // namespace SharedTools

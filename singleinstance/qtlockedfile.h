#ifndef SINGLEINSTANCE_QTLOCKEDFILE_H
#define SINGLEINSTANCE_QTLOCKEDFILE_H

#include "unitlock.h"

#include <QtCore/QFile>

namespace SharedTools {

// A file that can be locked across processes, shared (up to 100 holders) or exclusive, waiting
// or not. The lock is advisory and never touches the file's bytes: it lives in a named
// semaphore and mutex named after the lower-cased absolute path. A successful unlock() also
// deletes the file. Failures give false with a fixed warning on Qt's warning channel; a lock
// that is merely busy gives false silently. One object is used by one thread at a time.
class QtLockedFile : public QFile
{
public:
    enum LockMode { Unlocked = 0, SharedLock = 1, ExclusiveLock = 2 };

    QtLockedFile();
    explicit QtLockedFile(const QString &name);
    ~QtLockedFile() override;

    // Also keeps the name for the lock: a QFile opened from a descriptor forgets its name.
    void setFileName(const QString &name);
    QString lockFileName() const { return path; }

    bool lock(LockMode mode, bool block = true);
    bool unlock();
    bool isLocked() const;
    LockMode lockMode() const;

private:
    Q_DISABLE_COPY(QtLockedFile)

    UnitLock core;
    QString path;
};

} // namespace SharedTools

#endif // SINGLEINSTANCE_QTLOCKEDFILE_H

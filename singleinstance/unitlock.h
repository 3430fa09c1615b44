#ifndef SINGLEINSTANCE_UNITLOCK_H
#define SINGLEINSTANCE_UNITLOCK_H

#include "oslayer.h"

#include <string>

namespace SharedTools {

// Shared or exclusive lock across processes over a named counting semaphore of `Units` units
// and a named mutex: a shared lock holds one unit, an exclusive lock holds all of them and
// collects them under the mutex, so two exclusive requests never collect at the same time.
// Plain C++ over OsLayer (no Qt), so that the Windows branch builds and is tested on its own.
// Failures come back as a Status with the system's error text kept in errorText(); nothing is
// printed here. Handles are made lazily by the first lock() and kept until closeMutex() /
// closeSemaphore() or destruction. One object is used by one thread at a time.
class UnitLock
{
public:
    enum Mode { Unlocked = 0, SharedLock = 1, ExclusiveLock = 2 };

    // Explicit values; each failure stands for exactly one warning of the caller.
    enum Status {
        Ok = 0,
        Busy = 1, // not available without waiting (or timed out); no unit stays taken
        CreateSemaphoreFailed = 2, // handle stays null, tried again by the next lock()
        CreateMutexFailed = 3, // as above, for the mutex
        WaitMutexFailed = 4,
        WaitSemaphoreFailed = 5, // units already taken by this call were given back
        GiveBackFailed = 6, // lock() timed out and could not return the units it took
        ReleaseFailed = 7, // unlock() could not release; the mode is unchanged
        CloseFailed = 8
    };

    static const long Units = 100;

    UnitLock();
    // Closes both handles; a held lock is not released here (the owner unlocks first).
    ~UnitLock();

    // Names for the objects that are not open yet; open ones keep their names.
    void setNames(const std::string &semaphoreName, const std::string &mutexName);

    // Takes `mode` waiting without limit (`block`) or not at all. Returns Ok at once, with no
    // system call, when `mode` is already held. The caller releases a different held mode first;
    // if it has not, lock() does so itself. Unlocked is the same as unlock().
    Status lock(Mode mode, bool block);

    // Gives the held units back (1 or all). Ok also when nothing is held.
    Status unlock();

    Mode mode() const { return m_mode; }
    bool isLocked() const { return m_mode != Unlocked; }
    bool hasSemaphore() const { return m_semaphore != nullptr; }
    bool hasMutex() const { return m_mutex != nullptr; }

    // Close one handle each (for the owner's separate warnings); Ok when it was not open.
    Status closeMutex();
    Status closeSemaphore();

    // The system's text for the error of the last failure (see systemErrorText).
    const std::string &errorText() const { return m_errorText; }

    // The system's message for `code`, with one trailing line feed removed (a carriage return
    // before it stays).
    static std::string systemErrorText(unsigned long code);
    // The same rule applied to a given text.
    static std::string trimmedErrorText(std::string text);

private:
    UnitLock(const UnitLock &) = delete;
    UnitLock &operator=(const UnitLock &) = delete;

    Status fail(Status status);
    Status closeHandle(OsLayer::Handle &handle);

    OsLayer::Handle m_semaphore;
    OsLayer::Handle m_mutex;
    Mode m_mode;
    std::string m_semaphoreName;
    std::string m_mutexName;
    std::string m_errorText;
};

} // namespace SharedTools

#endif // SINGLEINSTANCE_UNITLOCK_H

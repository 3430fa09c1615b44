/*
 * Takes and returns semaphore units to lock across processes. lock() works in a fixed order:
 * release a different held mode, make the missing handles, take the mutex for an exclusive
 * request, collect the units, drop the mutex. m_mode changes only after success and tells unlock()
 * how many units to give back. Failed system calls go through fail(), which saves the error text
 * and hands the status on.
 */
#include "unitlock.h"

namespace SharedTools {

UnitLock::UnitLock()
    : m_semaphore(nullptr)
    , m_mutex(nullptr)
    , m_mode(Unlocked)
{ }

UnitLock::~UnitLock()
{
    closeMutex();
    closeSemaphore();
}

void UnitLock::setNames(const std::string &semaphoreName, const std::string &mutexName)
{
    m_semaphoreName = semaphoreName;
    m_mutexName = mutexName;
}

// Must directly follow the failed call, since a further system call could replace the last error.
UnitLock::Status UnitLock::fail(Status status)
{
    m_errorText = systemErrorText(OsLayer::lastError());
    return status;
}

UnitLock::Status UnitLock::lock(Mode mode, bool block)
{
    if (mode == m_mode)
        return Ok;
    if (m_mode != Unlocked) {
        const Status released = unlock();
        if (released != Ok || mode == Unlocked)
            return released;
    }

    if (!m_semaphore) {
        m_semaphore = OsLayer::createSemaphore(m_semaphoreName, Units, Units);
        if (!m_semaphore)
            return fail(CreateSemaphoreFailed);
    }

    const unsigned long timeout = block ? OsLayer::WaitForever : 0;
    long wanted = 1;
    bool holdsMutex = false;
    if (mode == ExclusiveLock) {
        wanted = Units;
        if (!m_mutex) {
            m_mutex = OsLayer::createMutex(m_mutexName);
            if (!m_mutex)
                return fail(CreateMutexFailed);
        }
        // An abandoned mutex, whose holder ended without releasing it, counts as taken: it only
        // orders the collecting, so there is no state to repair. The early returns have no units
        // to give back yet.
        switch (OsLayer::wait(m_mutex, timeout)) {
        case OsLayer::WaitTimedOut:
            return Busy;
        case OsLayer::WaitFailed:
            return fail(WaitMutexFailed);
        case OsLayer::WaitAcquired:
        case OsLayer::WaitAbandoned:
            holdsMutex = true;
            break;
        }
    }

    long taken = 0;
    Status status = Ok;
    // Uncontended, all units in one call where the system allows it; while someone holds units
    // a waiting request still collects them one by one, so that shared requests arriving
    // meanwhile cannot keep it out for good.
    OsLayer::WaitResult atOnce = OsLayer::WaitFailed;
    // With one shared holder the attempt gets nothing; a waiting request then takes 99 units in
    // the loop and waits there for the last, while a non-blocking one is Busy at once.
    if (wanted > 1 && OsLayer::tryUnitsAtOnce(m_semaphore, wanted, &atOnce)) {
        if (atOnce == OsLayer::WaitAcquired)
            taken = wanted;
        else if (atOnce == OsLayer::WaitFailed)
            status = fail(WaitSemaphoreFailed);
        else if (!block)
            status = Busy;
    }
    while (status == Ok && taken < wanted) {
        const OsLayer::WaitResult result = OsLayer::wait(m_semaphore, timeout);
        if (result == OsLayer::WaitAcquired) {
            ++taken;
            continue;
        }
        // Without the single call, a non-blocking request facing one shared holder takes 99 units,
        // times out on the next and returns the 99.
        if (result == OsLayer::WaitTimedOut) {
            status = Busy;
        } else {
            status = fail(WaitSemaphoreFailed);
        }
        // Units of a failed request would otherwise be lost to every other holder.
        if (taken > 0 && !OsLayer::releaseSemaphore(m_semaphore, taken))
            status = fail(GiveBackFailed);
        break;
    }
    // Done on failure too, or other exclusive requests would be kept waiting. Once all units are
    // held, the semaphore alone keeps others out.
    if (holdsMutex)
        OsLayer::releaseMutex(m_mutex);
    if (status == Ok)
        m_mode = mode;
    return status;
}

UnitLock::Status UnitLock::unlock()
{
    if (m_mode == Unlocked)
        return Ok;
    const long units = m_mode == SharedLock ? 1 : Units;
    if (!OsLayer::releaseSemaphore(m_semaphore, units))
        return fail(ReleaseFailed);
    m_mode = Unlocked;
    return Ok;
}

UnitLock::Status UnitLock::closeMutex()
{
    return closeHandle(m_mutex);
}

UnitLock::Status UnitLock::closeSemaphore()
{
    return closeHandle(m_semaphore);
}

UnitLock::Status UnitLock::closeHandle(OsLayer::Handle &handle)
{
    if (!handle)
        return Ok;
    const bool closed = OsLayer::close(handle);
    // Null even if closing failed, so the destructor does not close the same handle twice.
    handle = nullptr;
    return closed ? Ok : fail(CloseFailed);
}

std::string UnitLock::systemErrorText(unsigned long code)
{
    return trimmedErrorText(OsLayer::errorText(code));
}

std::string UnitLock::trimmedErrorText(std::string text)
{
    if (!text.empty() && text[text.size() - 1] == '\n')
        text.erase(text.size() - 1);
    return text;
}

} // namespace SharedTools

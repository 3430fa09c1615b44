#ifndef SINGLEINSTANCE_OSLAYER_H
#define SINGLEINSTANCE_OSLAYER_H

// The operating-system calls of the single-instance code, in plain C++ so that the Windows
// branch builds with a bare MinGW compiler (no Qt, no <thread>, no <mutex>). One source per
// platform implements every function below: oslayer_win.cpp (kernel32) and oslayer_unix.cpp
// (System V semaphores). Both must keep the contract written at each call; the lock algorithm
// above this layer relies on nothing else.
//
// General rules for both implementations:
// - Names are UTF-8. Windows converts them to UTF-16 and uses them as they are (no "Global\" or
//   "Local\" prefix, default security), so the objects are visible in the user's session. Linux
//   derives a System V key from the name and the real user id, so users never share an object.
// - A function that fails leaves its error code for lastError() in the calling thread (Windows:
//   GetLastError, Linux: errno) and changes nothing else that the caller can see.
// - No function throws. Every function may be called from any thread; one handle is used by
//   one thread at a time.

#include <cstdint>
#include <string>

namespace SharedTools {
namespace OsLayer {

// An open named object; null means none. Opaque: Windows stores the HANDLE, Linux a pointer to
// its own record (key, set id, counts). Only close() releases what a handle holds.
typedef void *Handle;

// Timeouts: 0 (do not wait at all) or WaitForever; other values are not used by the callers.
const unsigned long WaitForever = 0xFFFFFFFFUL;

enum WaitResult {
    WaitAcquired = 0, // one unit taken (semaphore) or the mutex is now owned by the caller
    WaitTimedOut = 1, // not available within the timeout; nothing taken
    WaitAbandoned = 2, // mutex only: owned by the caller now, its former owner died holding it
    WaitFailed = 3 // error; lastError() tells why; nothing taken
};

// Creates the named counting semaphore with `initialCount` free units and at most
// `maximumCount` units, or opens it when it exists already (then the first creator's counts
// hold). Returns null on failure.
// Windows: CreateSemaphoreW(nullptr, initialCount, maximumCount, name).
// Linux: a System V set made or opened with mode 0600 under the key derived from name and
// user id; a set that exists already is used only if it belongs to the real user with mode
// 0600 and has the expected shape, else null with EACCES. Creation is race-free: two processes
// that create the same semaphore for the first time at once both get one set that already
// shows `initialCount` free units, so a non-waiting wait right after it never fails spuriously.
Handle createSemaphore(const std::string &name, long initialCount, long maximumCount);

// Creates the named mutex, not owned by the caller, or opens it when it exists already.
// Returns null on failure.
// Windows: CreateMutexW(nullptr, FALSE, name).
// Linux: as createSemaphore with one unit; it is not recursive (the callers never nest it).
Handle createMutex(const std::string &name);

// Waits on a semaphore (takes one unit) or a mutex (takes ownership). `timeoutMs` is 0 or
// WaitForever.
// Windows: WaitForSingleObject; WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED, WAIT_FAILED map to
// the four results.
// Linux: semop with SEM_UNDO, so the kernel gives the unit (the mutex) back if the process dies
// holding it; a death cannot be told from a release there, so WaitAbandoned is never returned.
// An interrupted wait is resumed. A set that was removed meanwhile (see release calls) is
// replaced by opening the name afresh and waiting on that; the handle then refers to it.
WaitResult wait(Handle handle, unsigned long timeoutMs);

// Takes `count` units of a semaphore in one step without waiting, all or none, where the system
// can: returns false without any call when it cannot (the caller then takes them one by one
// with wait), else true with the outcome in `*result` (WaitAcquired: all taken; WaitTimedOut:
// not that many free; WaitFailed: error; nothing taken but on WaitAcquired).
// Windows: false (a semaphore gives its units one wait at a time).
// Linux: one semop of -count with SEM_UNDO and IPC_NOWAIT, removed sets replaced as in wait.
bool tryUnitsAtOnce(Handle handle, long count, WaitResult *result);

// Gives `count` units back to a semaphore. Returns false on failure (nothing given back).
// Windows: ReleaseSemaphore(handle, count, nullptr).
// Linux: semop with SEM_UNDO. When `count` equals the maximum count the caller holds every
// unit, so nobody else holds or can take one: the set is removed instead, which leaves no kernel
// object behind; whoever meets the removed set later opens a fresh one (see wait).
bool releaseSemaphore(Handle handle, long count);

// Gives up ownership of a mutex that the caller owns. Returns false on failure.
// Windows: ReleaseMutex. Linux: the caller is the only owner, so the set is removed (same rule
// as releasing every unit of a semaphore).
bool releaseMutex(Handle handle);

// Closes the handle and frees what it holds in this process. Does not release units or
// ownership still held. Returns false on failure; the handle is unusable afterwards either way.
// Windows: CloseHandle. Linux: frees the record; the kernel set stays for other processes.
bool close(Handle handle);

// The error code that the last failed call of this layer left in the calling thread.
unsigned long lastError();

// The system's message text for an error code, exactly as the system gives it, in the local
// 8-bit encoding (Windows: FormatMessageA with FORMAT_MESSAGE_FROM_SYSTEM |
// FORMAT_MESSAGE_ALLOCATE_BUFFER, language 0, buffer freed with LocalFree, text unchanged
// including its trailing CR LF; empty when the system has none. Linux: strerror_r's text).
std::string errorText(unsigned long code);

// The id of the calling process (Windows: GetCurrentProcessId, Linux: getpid).
unsigned long currentProcessId();

// The number that scopes single-instance names to the user session. Returns false when the
// system offers none (then names get no session suffix), else true with `*number` set.
// Windows: ProcessIdToSessionId looked up by name in kernel32 at run time, the found address
// kept process-wide (looked up again on every call while not found); `*number` is preset to 0
// and filled for GetCurrentProcessId(); the call's own result is not checked.
// Linux: always true, the real user id (getuid), so different users never meet.
bool sessionNumber(unsigned long *number);

// Whether the other end of a connected local socket (`descriptor` as Qt's
// QLocalSocket::socketDescriptor gives it) runs as the same user as the caller, so that a
// message is never handed to a server that another user put under our name. False when it
// cannot be told. Windows: the named pipe's server process (GetNamedPipeServerProcessId), its
// token user compared with the caller's (OpenProcess, OpenProcessToken, GetTokenInformation
// TokenUser, EqualSid). Linux: SO_PEERCRED uid equal to geteuid().
bool socketPeerIsSameUser(std::intptr_t descriptor);

// Shared memory blocks, for the list of running instances.
enum BlockResult {
    BlockCreated = 0, // made by this call, all bytes zero
    BlockAttached = 1, // existed already
    BlockForeign = 2, // something there belongs to another user or has the wrong shape; nothing
                      // attached
    BlockFailed = 3 // error; lastError() tells why; nothing attached
};

// Creates the block of `size` bytes under `name`, or attaches to the one there, for reading and
// writing; on success `*block` is the handle and `*data` its first byte.
// Windows: `name` is the mapping name as QSharedMemory makes it; CreateFileMappingW on the
// paging file (ERROR_ALREADY_EXISTS tells an existing block), then MapViewOfFile. Never
// BlockForeign: the names are the session's.
// Linux: `name` is the path of the key file, as QSharedMemory's native key, so that both meet
// the same System V segment (key ftok(name, 'Q')). The key file is made with mode 0600 or
// opened without following links, and must be a regular file of the caller; the segment must
// belong to the caller, be open to nobody else and hold at least `size` bytes. Anything else
// there gives BlockForeign.
BlockResult attachBlock(const std::string &name, unsigned long size, Handle *block, void **data);

// Detaches the block and closes the handle. The last process to detach removes the block
// (Linux: the segment and its key file; Windows: the system does so with the last handle).
// Returns false on failure; the handle is unusable afterwards either way.
bool detachBlock(Handle block);

// Whether a block of the caller's, as attachBlock would accept it, exists under `name` and some
// process is attached to it. Windows: false (the shared folder is always used there).
bool blockInUse(const std::string &name);

// Suspends the calling thread for `ms` milliseconds (Windows: Sleep, Linux: nanosleep).
void sleepMs(unsigned long ms);

} // namespace OsLayer
} // namespace SharedTools

#endif // SINGLEINSTANCE_OSLAYER_H

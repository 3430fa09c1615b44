#include "oslayer_unix.h"
#include "oslayer.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace SharedTools {
namespace OsLayer {

namespace {

// Each named object is one System V set of two semaphores: 0 holds the free units, 1 is the
// "initialised" flag that lets exactly one opener put the initial count in, so a set that
// another process has just created is never seen empty.
enum { UnitsSem = 0, InitialisedSem = 1, SetSize = 2 };

// Consecutive "set removed" answers tolerated in one call before it gives up.
const int MaxReopens = 1000;

union SemArg {
    int val;
    semid_ds *buf;
    unsigned short *array;
};

struct NamedSet
{
    std::string name;
    key_t key;
    int id;
    long initialCount;
    long maximumCount;
};

// FNV-1a over the name and the user id: the same name gives the same key in every process of
// one user, and different users get different keys for the same name.
key_t keyFor(const std::string &name)
{
    unsigned int hash = 2166136261U;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 16777619U;
    };
    for (const char c : name)
        mix(static_cast<unsigned char>(c));
    mix(0);
    const unsigned int uid = static_cast<unsigned int>(getuid());
    for (int shift = 0; shift < 32; shift += 8)
        mix(static_cast<unsigned char>(uid >> shift));
    const key_t key = static_cast<key_t>(hash);
    return key == IPC_PRIVATE ? key_t(1) : key;
}

bool isGone(int error)
{
    return error == EIDRM || error == EINVAL;
}

// Makes or opens the set and checks that it is ours; on success `set.id` refers to it.
bool openSet(NamedSet &set)
{
    for (int attempt = 0; attempt < MaxReopens; ++attempt) {
        const int id = semget(set.key, SetSize, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        semid_ds info;
        std::memset(&info, 0, sizeof info);
        SemArg arg;
        arg.buf = &info;
        if (semctl(id, 0, IPC_STAT, arg) < 0) {
            if (isGone(errno))
                continue;
            return false;
        }
        // Another user's set under our key would let that user block or release our locks.
        if (info.sem_perm.uid != geteuid() || (info.sem_perm.mode & 0777) != 0600
            || info.sem_nsems != SetSize) {
            errno = EACCES;
            return false;
        }
        sembuf init[3];
        init[0] = { InitialisedSem, 0, IPC_NOWAIT };
        init[1] = { InitialisedSem, 1, 0 };
        init[2] = { UnitsSem, static_cast<short>(set.initialCount), 0 };
        if (semop(id, init, 3) < 0) {
            if (isGone(errno))
                continue;
            if (errno != EAGAIN) // EAGAIN: someone initialised it before us
                return false;
        }
        set.id = id;
        return true;
    }
    errno = EIDRM;
    return false;
}

Handle createSet(const std::string &name, long initialCount, long maximumCount)
{
    NamedSet *set = new NamedSet { name, keyFor(name), -1, initialCount, maximumCount };
    if (!openSet(*set)) {
        const int error = errno;
        delete set;
        errno = error;
        return nullptr;
    }
    return set;
}

struct Block
{
    int id;
    void *data;
    std::string keyFile;
};

// The segment key for a key file of the caller's, made or opened without following links and
// still the file that was checked. False with `*foreign` set when the file is not ours;
// `*made` tells whether this call made the file.
bool blockKey(const std::string &keyFile, bool create, key_t *key, bool *foreign, bool *made)
{
    *foreign = false;
    *made = false;
    const int flags = O_NOFOLLOW | O_CLOEXEC;
    int fd = create ? ::open(keyFile.c_str(), flags | O_RDWR | O_CREAT | O_EXCL, 0600) : -1;
    if (fd >= 0)
        *made = true;
    else if (!create || errno == EEXIST)
        fd = ::open(keyFile.c_str(), flags | (create ? O_RDWR : O_RDONLY));
    struct stat named;
    if (fd < 0) {
        const int error = errno;
        *foreign = ::lstat(keyFile.c_str(), &named) == 0 && error != ENOENT;
        errno = error;
        return false;
    }
    struct stat opened;
    const bool own
        = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid();
    ::close(fd);
    if (!own || ::lstat(keyFile.c_str(), &named) != 0 || named.st_ino != opened.st_ino
        || named.st_dev != opened.st_dev) {
        *foreign = true;
        errno = EACCES;
        return false;
    }
    *key = ::ftok(keyFile.c_str(), 'Q');
    return *key != key_t(-1);
}

// Gives the key file, just made by the caller, a new inode whose key no segment uses yet: the
// key holds only 16 bits of the inode, so another file's segment can sit under it.
bool renewKeyFile(const std::string &keyFile, key_t *key)
{
    // Rejected files stay until the end, or the file system hands out their inodes again.
    std::vector<std::string> rejected;
    bool renewed = false;
    for (int attempt = 0; attempt < 16 && !renewed; ++attempt) {
        std::string candidate = keyFile + ".XXXXXX";
        const int fd = ::mkostemp(&candidate[0], O_CLOEXEC);
        if (fd < 0)
            break;
        ::close(fd);
        const key_t candidateKey = ::ftok(candidate.c_str(), 'Q');
        if (candidateKey != key_t(-1) && ::shmget(candidateKey, 0, 0) < 0 && errno == ENOENT
            && ::rename(candidate.c_str(), keyFile.c_str()) == 0) {
            *key = candidateKey;
            renewed = true;
        } else {
            rejected.push_back(candidate);
        }
    }
    for (const std::string &file : rejected)
        ::unlink(file.c_str());
    if (!renewed)
        errno = EEXIST;
    return renewed;
}

// A segment the caller may trust: its own, open to nobody else.
bool isOwnSegment(const shmid_ds &status)
{
    return status.shm_perm.uid == ::geteuid() && status.shm_perm.cuid == ::geteuid()
        && (status.shm_perm.mode & 077) == 0;
}

} // namespace

BlockResult attachBlock(const std::string &name, unsigned long size, Handle *block, void **data)
{
    key_t key = 0;
    bool foreign = false;
    bool madeKeyFile = false;
    if (!blockKey(name, true, &key, &foreign, &madeKeyFile))
        return foreign ? BlockForeign : BlockFailed;
    for (int attempt = 0; attempt < MaxReopens; ++attempt) {
        int id = ::shmget(key, size, IPC_CREAT | IPC_EXCL | 0600);
        const bool created = id >= 0;
        if (!created) {
            if (errno != EEXIST)
                return BlockFailed;
            id = ::shmget(key, 0, 0);
            if (id < 0) {
                if (errno == ENOENT)
                    continue; // removed meanwhile
                return BlockFailed;
            }
            if (madeKeyFile) {
                // The key file is new, so the segment belongs to another file: one whose
                // processes were killed before they could remove it, or some other live list.
                shmid_ds status;
                if (::shmctl(id, IPC_STAT, &status) == 0 && isOwnSegment(status)
                    && status.shm_nattch == 0)
                    ::shmctl(id, IPC_RMID, nullptr);
                else if (!renewKeyFile(name, &key))
                    return BlockFailed;
                continue;
            }
        }
        shmid_ds status;
        std::memset(&status, 0, sizeof status);
        // Reading the status needs read access: a segment closed to us is someone else's.
        if (::shmctl(id, IPC_STAT, &status) != 0) {
            if (isGone(errno))
                continue;
            return errno == EACCES ? BlockForeign : BlockFailed;
        }
        if (!isOwnSegment(status))
            return BlockForeign;
        if (status.shm_segsz < size) {
            errno = EINVAL;
            return BlockFailed;
        }
        void *address = ::shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) {
            if (isGone(errno))
                continue;
            return BlockFailed;
        }
        *block = new Block { id, address, name };
        *data = address;
        return created ? BlockCreated : BlockAttached;
    }
    errno = EIDRM;
    return BlockFailed;
}

bool detachBlock(Handle handle)
{
    Block *block = static_cast<Block *>(handle);
    if (!block) {
        errno = EINVAL;
        return false;
    }
    bool done = ::shmdt(block->data) == 0;
    shmid_ds status;
    if (done && ::shmctl(block->id, IPC_STAT, &status) == 0 && status.shm_nattch == 0) {
        ::shmctl(block->id, IPC_RMID, nullptr);
        ::unlink(block->keyFile.c_str());
    }
    const int error = errno;
    delete block;
    errno = error;
    return done;
}

bool blockInUse(const std::string &name)
{
    key_t key = 0;
    bool foreign = false;
    bool made = false;
    if (!blockKey(name, false, &key, &foreign, &made))
        return false;
    const int id = ::shmget(key, 0, 0);
    shmid_ds status;
    return id >= 0 && ::shmctl(id, IPC_STAT, &status) == 0 && isOwnSegment(status)
        && status.shm_nattch > 0;
}

Handle createSemaphore(const std::string &name, long initialCount, long maximumCount)
{
    return createSet(name, initialCount, maximumCount);
}

Handle createMutex(const std::string &name)
{
    return createSet(name, 1, 1);
}

namespace {

WaitResult takeUnits(NamedSet *set, long count, unsigned long timeoutMs)
{
    int reopens = 0;
    for (;;) {
        sembuf take = { UnitsSem, static_cast<short>(-count), SEM_UNDO };
        int result;
        if (timeoutMs == 0) {
            take.sem_flg |= IPC_NOWAIT;
            result = semop(set->id, &take, 1);
        } else if (timeoutMs == WaitForever) {
            result = semop(set->id, &take, 1);
        } else {
            timespec limit = { static_cast<time_t>(timeoutMs / 1000),
                static_cast<long>(timeoutMs % 1000) * 1000000L };
            result = semtimedop(set->id, &take, 1, &limit);
        }
        if (result == 0)
            return WaitAcquired;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return WaitTimedOut;
        // Removed by the holder of every unit: the name lives on in a fresh set.
        if (isGone(errno) && ++reopens < MaxReopens) {
            if (!openSet(*set))
                return WaitFailed;
            continue;
        }
        return WaitFailed;
    }
}

} // namespace

WaitResult wait(Handle handle, unsigned long timeoutMs)
{
    NamedSet *set = static_cast<NamedSet *>(handle);
    if (!set) {
        errno = EINVAL;
        return WaitFailed;
    }
    return takeUnits(set, 1, timeoutMs);
}

bool tryUnitsAtOnce(Handle handle, long count, WaitResult *result)
{
    NamedSet *set = static_cast<NamedSet *>(handle);
    if (!set || count <= 0 || count > set->maximumCount) {
        errno = EINVAL;
        *result = WaitFailed;
        return true;
    }
    *result = takeUnits(set, count, 0);
    return true;
}

bool releaseSemaphore(Handle handle, long count)
{
    NamedSet *set = static_cast<NamedSet *>(handle);
    if (!set || count <= 0 || count > set->maximumCount) {
        errno = EINVAL;
        return false;
    }
    if (count == set->maximumCount) {
        SemArg arg;
        arg.val = 0;
        if (semctl(set->id, 0, IPC_RMID, arg) == 0 || isGone(errno))
            return true;
        return false;
    }
    sembuf give = { UnitsSem, static_cast<short>(count), SEM_UNDO };
    while (semop(set->id, &give, 1) < 0) {
        if (errno == EINTR)
            continue;
        // A removed set holds nothing to give back to.
        return isGone(errno);
    }
    return true;
}

bool releaseMutex(Handle handle)
{
    NamedSet *set = static_cast<NamedSet *>(handle);
    if (!set) {
        errno = EINVAL;
        return false;
    }
    return releaseSemaphore(handle, set->maximumCount);
}

bool close(Handle handle)
{
    if (!handle) {
        errno = EINVAL;
        return false;
    }
    delete static_cast<NamedSet *>(handle);
    return true;
}

unsigned long lastError()
{
    return static_cast<unsigned long>(errno);
}

std::string errorText(unsigned long code)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char *text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

unsigned long currentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

bool sessionNumber(unsigned long *number)
{
    if (number)
        *number = static_cast<unsigned long>(getuid());
    return true;
}

int systemVKey(const std::string &name)
{
    return static_cast<int>(keyFor(name));
}

bool socketPeerIsSameUser(std::intptr_t descriptor)
{
    ucred peer;
    socklen_t size = sizeof peer;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) < 0)
        return false;
    return size == sizeof peer && peer.uid == geteuid();
}

void sleepMs(unsigned long ms)
{
    timespec rest = { static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L };
    while (nanosleep(&rest, &rest) < 0 && errno == EINTR) { }
}

} // namespace OsLayer
} // namespace SharedTools

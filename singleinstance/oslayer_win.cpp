/*
 * Maps each operation of the layer to Win32 calls, mostly one for one, and turns their results
 * into the header's enums and booleans. Names go through toWide first, so one that cannot be
 * converted fails before an object is created. Semaphore and mutex handles are the raw HANDLEs,
 * but a shared block is a heap record of mapping and view, so what attachBlock returns must go to
 * detachBlock and never to close. The only state kept between calls is the cached address of the
 * session look-up, which threads share without a lock.
 */
#include "oslayer.h"

#include <windows.h>

#include <vector>

// kernel32 branch of the operating-system layer. Free of Qt so that it builds with a bare
// MinGW-w64 compiler and can be tested on its own.

namespace SharedTools {
namespace OsLayer {

namespace {

// UTF-8 to UTF-16; false (with the conversion's error left in GetLastError) on invalid bytes, so
// a mangled name never silently meets another object.
bool toWide(const std::string &text, std::wstring *wide)
{
    wide->clear();
    // The conversion call treats a zero length as an error, so empty text is answered here as a
    // valid empty name.
    if (text.empty())
        return true;
    // Without an output buffer the call only measures. The length is passed explicitly, so no
    // terminator is counted: the two UTF-8 bytes of "é" give a size of 1.
    const int size = MultiByteToWideChar(
        CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return false;
    std::vector<wchar_t> buffer(static_cast<size_t>(size));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
            static_cast<int>(text.size()), buffer.data(), size)
        != size)
        return false;
    wide->assign(buffer.data(), buffer.size());
    return true;
}

typedef BOOL(WINAPI *ProcessIdToSessionIdFunction)(DWORD, DWORD *);

// Found once and kept for the life of the process; null while the look-up has not succeeded.
void *volatile sessionIdFunction = nullptr;

ProcessIdToSessionIdFunction findProcessIdToSessionId()
{
    // Exchanging null for null changes nothing, which makes this an atomic read of the cached
    // address.
    void *known = InterlockedCompareExchangePointer(&sessionIdFunction, nullptr, nullptr);
    if (!known) {
        HMODULE kernel = GetModuleHandleW(L"kernel32");
        if (!kernel)
            kernel = LoadLibraryW(L"kernel32");
        if (!kernel)
            return nullptr;
        FARPROC address = GetProcAddress(kernel, "ProcessIdToSessionId");
        if (!address)
            return nullptr;
        known = reinterpret_cast<void *>(address);
        // Two threads may both get this far; they store the same address, so it does not matter
        // who comes last.
        InterlockedExchangePointer(&sessionIdFunction, known);
    }
    // Through a plain function pointer type first, which the compiler accepts without warning.
    return reinterpret_cast<ProcessIdToSessionIdFunction>(reinterpret_cast<void (*)()>(known));
}

// The user of a process token, copied into `sid`; false when it cannot be read.
bool tokenUser(HANDLE process, std::vector<unsigned char> *sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    // Expected to fail for want of a buffer; it is called for the required size, which stays 0 if
    // the token cannot be queried.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bool found = false;
    if (size > 0) {
        std::vector<unsigned char> info(size);
        if (GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
            // The SID pointer leads into `info`, so the bytes must be copied out before that
            // buffer goes.
            const TOKEN_USER *user = reinterpret_cast<const TOKEN_USER *>(info.data());
            const DWORD length = GetLengthSid(user->User.Sid);
            const unsigned char *begin = static_cast<const unsigned char *>(user->User.Sid);
            sid->assign(begin, begin + length);
            found = IsValidSid(user->User.Sid) != FALSE;
        }
    }
    CloseHandle(token);
    return found;
}

struct Block
{
    HANDLE mapping;
    void *data;
};

} // namespace

BlockResult attachBlock(const std::string &name, unsigned long size, Handle *block, void **data)
{
    std::wstring wide;
    if (!toWide(name, &wide))
        return BlockFailed;
    // Cleared so that an older ERROR_ALREADY_EXISTS in this thread cannot pass for an answer about
    // this mapping.
    SetLastError(ERROR_SUCCESS);
    HANDLE mapping
        = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, wide.c_str());
    if (!mapping)
        return BlockFailed;
    // Read before the next system call, which could overwrite the code.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void *view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    MEMORY_BASIC_INFORMATION info;
    // An existing mapping keeps its creator's size, whatever is asked for here. The region counts
    // whole pages: with 4096-byte pages, a request for 5000 bytes that meets a one-page block is
    // refused.
    if (view && (VirtualQuery(view, &info, sizeof info) == 0 || info.RegionSize < size)) {
        UnmapViewOfFile(view);
        view = nullptr;
        SetLastError(ERROR_INVALID_DATA);
    }
    if (!view) {
        // Saved because closing the mapping may replace the error that lastError() has to report.
        const DWORD error = GetLastError();
        CloseHandle(mapping);
        SetLastError(error);
        return BlockFailed;
    }
    *block = new Block { mapping, view };
    *data = view;
    return existed ? BlockAttached : BlockCreated;
}

bool detachBlock(Handle handle)
{
    Block *block = static_cast<Block *>(handle);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Both results are taken before they are combined, so a failed unmap does not keep the mapping
    // handle open.
    const bool unmapped = UnmapViewOfFile(block->data) != FALSE;
    const bool closed = CloseHandle(block->mapping) != FALSE;
    delete block;
    return unmapped && closed;
}

bool blockInUse(const std::string &)
{
    return false;
}

Handle createSemaphore(const std::string &name, long initialCount, long maximumCount)
{
    std::wstring wide;
    if (!toWide(name, &wide))
        return nullptr;
    return CreateSemaphoreW(nullptr, initialCount, maximumCount, wide.c_str());
}

Handle createMutex(const std::string &name)
{
    std::wstring wide;
    if (!toWide(name, &wide))
        return nullptr;
    return CreateMutexW(nullptr, FALSE, wide.c_str());
}

WaitResult wait(Handle handle, unsigned long timeoutMs)
{
    // The timeout needs no translation: WaitForever has the same value as INFINITE.
    switch (WaitForSingleObject(handle, timeoutMs)) {
    case WAIT_OBJECT_0:
        return WaitAcquired;
    case WAIT_TIMEOUT:
        return WaitTimedOut;
    case WAIT_ABANDONED:
        return WaitAbandoned;
    default:
        return WaitFailed;
    }
}

bool tryUnitsAtOnce(Handle, long, WaitResult *)
{
    // The result argument is left untouched, so it means nothing to the caller after false.
    return false;
}

bool releaseSemaphore(Handle handle, long count)
{
    return ReleaseSemaphore(handle, count, nullptr) != FALSE;
}

bool releaseMutex(Handle handle)
{
    return ReleaseMutex(handle) != FALSE;
}

bool close(Handle handle)
{
    return CloseHandle(handle) != FALSE;
}

unsigned long lastError()
{
    return GetLastError();
}

std::string errorText(unsigned long code)
{
    char *buffer = nullptr;
    // With the allocate flag the function writes a buffer address through this argument, hence the
    // cast of a pointer to a pointer. On failure it stays null and the text stays empty.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text;
    if (buffer) {
        text.assign(buffer, length);
        LocalFree(buffer);
    }
    return text;
}

unsigned long currentProcessId()
{
    return GetCurrentProcessId();
}

bool sessionNumber(unsigned long *number)
{
    const ProcessIdToSessionIdFunction function = findProcessIdToSessionId();
    if (!function)
        return false;
    DWORD session = 0;
    // A failed call leaves the preset 0, as the names built from it expect.
    function(GetCurrentProcessId(), &session);
    *number = session;
    return true;
}

bool socketPeerIsSameUser(std::intptr_t descriptor)
{
    HANDLE pipe = reinterpret_cast<HANDLE>(descriptor);
    ULONG serverId = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverId))
        return false;
    if (serverId == GetCurrentProcessId())
        return true;
    HANDLE server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId);
    if (!server)
        return false;
    std::vector<unsigned char> serverUser;
    const bool serverKnown = tokenUser(server, &serverUser);
    // Closed before the outcome is looked at, so the early return below leaks nothing.
    CloseHandle(server);
    std::vector<unsigned char> ownUser;
    if (!serverKnown || !tokenUser(GetCurrentProcess(), &ownUser))
        return false;
    return EqualSid(serverUser.data(), ownUser.data()) != FALSE;
}

void sleepMs(unsigned long ms)
{
    Sleep(ms);
}

} // namespace OsLayer
} // namespace SharedTools

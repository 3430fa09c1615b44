// Windows branch of the single-instance operating-system layer and the unit lock over it,
// exercised with real kernel objects, threads and child processes. Plain Win32 and C++ (no Qt),
// built with MinGW-w64 and run under Wine by run_oslayer_wine.sh. The closing line
// "N passed, N failed" is what the runner judges; "NOTE" lines record what the system showed.

#include "oslayer.h"
#include "unitlock.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using SharedTools::UnitLock;
namespace Os = SharedTools::OsLayer;

namespace {

// Cases are counted, not checks: a case with three failed checks adds one to `failedCount`.
int passedCount = 0;
int failedCount = 0;
// Set by `check()` and cleared by `runCase()` before each case. It is a plain variable, so CHECK
// belongs on the main thread; the thread functions below pass their findings back instead.
bool caseFailed = false;

// Records a failure and lets the case go on, so one run shows all that is wrong. Cases therefore
// have to guard handles that a failed check may have left null.
void check(bool condition, const char *expression, int line)
{
    if (condition)
        return;
    caseFailed = true;
    std::printf("  check failed (line %d): %s\n", line, expression);
}

// Unlike `assert` this is compiled into all builds and evaluates its argument exactly once, so
// lock, release and close calls can stand inside it.
#define CHECK(condition) check((condition), #condition, __LINE__)

// Flushes after the verdict, because output to a pipe is buffered: a later case that crashes or
// hangs must not take the earlier results with it.
void runCase(const char *name, void (*function)())
{
    caseFailed = false;
    function();
    if (caseFailed)
        ++failedCount;
    else
        ++passedCount;
    std::printf("%s %s\n", caseFailed ? "FAIL" : "PASS", name);
    std::fflush(stdout);
}

// The system text without its line end, for NOTE lines.
std::string oneLine(unsigned long code)
{
    // System messages end in a line break that would split the NOTE line. An unknown code gives an
    // empty text, which the loop leaves alone.
    std::string text = Os::errorText(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Takes no part in the verdict. It is used where systems may rightly differ, so the outcome is
// recorded and not checked.
void note(const std::string &text)
{
    std::printf("NOTE %s\n", text.c_str());
}

std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end()); // tags and modes are ASCII
}

// The way back from `widen()`, for the child's arguments. It keeps the low byte of each character,
// which suffices for ASCII.
std::string narrow(const wchar_t *text)
{
    std::string result;
    for (; *text; ++text)
        result.push_back(static_cast<char>(*text));
    return result;
}

// Unique per run and per case, so parallel runs never meet.
std::string newTag()
{
    // Process id and tick count separate runs, the counter separates calls within the same tick.
    // The tag has no blanks, so it can travel on a child's command line without quotes.
    static int counter = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "oslayer-%lu-%lu-%d", GetCurrentProcessId(),
        GetTickCount(), ++counter);
    return buffer;
}

// Names shaped like the ones built from a lower-cased absolute path: "/", ":" and blanks.
std::string semaphoreName(const std::string &tag)
{
    // The tag is the part that varies. Equal tags lead to the same kernel object, also from
    // another process.
    return "QtLockedFile semaphore c:/users/some user/app data/local/temp/" + tag + ":x-lockfile";
}

std::string mutexName(const std::string &tag)
{
    return "QtLockedFile mutex c:/users/some user/app data/local/temp/" + tag + ":x-lockfile";
}

// Locks given the same tag compete for the same semaphore and mutex, which is how the cases set
// several holders against each other.
void setNames(UnitLock *lock, const std::string &tag)
{
    lock->setNames(semaphoreName(tag), mutexName(tag));
}

// Creates the event or opens the one that already has this name, so parent and child both call
// this and it does not matter who comes first. It is a manual-reset event: once set it stays
// signalled for all waiters until `ResetEvent`.
HANDLE makeEvent(const std::string &kind, const std::string &tag)
{
    return CreateEventW(nullptr, TRUE, FALSE, widen("oslayer-test-" + kind + "-" + tag).c_str());
}

// A timeout of 0 just asks for the present state without waiting.
bool signalled(HANDLE event, DWORD timeoutMs)
{
    return WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
}

// Takes up to `count` shared locks on `tag`, each on its own object; returns how many succeeded.
int takeShared(std::vector<std::unique_ptr<UnitLock>> *holders, const std::string &tag, int count)
{
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<UnitLock> holder(new UnitLock);
        setNames(holder.get(), tag);
        // Does not block, so a full semaphore shows as a smaller count and not as a hang.
        if (holder->lock(UnitLock::SharedLock, false) == UnitLock::Ok)
            ++taken;
        // Refused locks are kept as well. They hold nothing, and unlocking them later is answered
        // with Ok.
        holders->push_back(std::move(holder));
    }
    return taken;
}

// Gives the units back explicitly, then destroys the objects; the vector can be filled again
// afterwards.
void releaseAll(std::vector<std::unique_ptr<UnitLock>> *holders)
{
    for (auto &holder : *holders)
        holder->unlock();
    holders->clear();
}

// A child process running this program in one of the modes of childMain.
struct Child
{
    // Zeroed by the constructor, so a child that did not start has null handles and process id 0.
    PROCESS_INFORMATION info;
    bool started;

    Child(const std::string &mode, const std::string &tag)
        : info()
        , started(false)
    {
        // Starts this same executable with the three arguments that `wmain` looks for: "--child",
        // the mode and the tag. The path is quoted because it may contain blanks. On failure
        // `started` stays false and the remaining members do nothing.
        wchar_t path[MAX_PATH];
        if (!GetModuleFileNameW(nullptr, path, MAX_PATH))
            return;
        std::wstring command
            = L"\"" + std::wstring(path) + L"\" --child " + widen(mode) + L" " + widen(tag);
        // `CreateProcessW` may write into the command line, so it gets a private, null-terminated
        // buffer and not the string's constant data.
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');
        STARTUPINFOW startup = STARTUPINFOW();
        startup.cb = sizeof startup;
        started = CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)
            != FALSE;
        // The thread handle is not needed. The process handle stays open for the exit code and is
        // closed by the destructor.
        if (started)
            CloseHandle(info.hThread);
    }

    // Exit code, or -1 when it did not end in time (then it is killed).
    long finish(DWORD timeoutMs = 20000)
    {
        if (!started)
            return -1;
        DWORD code = 0;
        if (WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0) {
            // Termination is asynchronous, hence the second wait: the process should be gone, and
            // its kernel handles with it, before the case goes on.
            TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 5000);
            return -1;
        }
        GetExitCodeProcess(info.hProcess, &code);
        return static_cast<long>(code);
    }

    // Leaves no child behind when a case ends early: one that is still running gets a millisecond
    // and is then killed. For one that has already ended the wait returns at once.
    ~Child()
    {
        if (started) {
            finish(1);
            CloseHandle(info.hProcess);
        }
    }
};

// ---- cases -------------------------------------------------------------------------------

void countsAndLimit()
{
    // The lock is a semaphore of 100 units: a shared lock takes one, an exclusive lock all of
    // them. A hundred shared holders therefore shut out both a further shared request and an
    // exclusive one.
    const std::string tag = newTag();
    std::vector<std::unique_ptr<UnitLock>> holders;
    CHECK(takeShared(&holders, tag, 100) == 100);

    UnitLock extra;
    setNames(&extra, tag);
    CHECK(extra.lock(UnitLock::SharedLock, false) == UnitLock::Busy);
    CHECK(!extra.isLocked());
    UnitLock exclusive;
    setNames(&exclusive, tag);
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, false) == UnitLock::Busy);

    // One holder leaves: exactly one unit is free again.
    CHECK(holders.back()->unlock() == UnitLock::Ok);
    // Takes the unit just given back, so the count stands at 100 again and `another` is refused.
    CHECK(extra.lock(UnitLock::SharedLock, false) == UnitLock::Ok);
    UnitLock another;
    setNames(&another, tag);
    CHECK(another.lock(UnitLock::SharedLock, false) == UnitLock::Busy);

    // The exclusive request below needs every unit: this one and the 99 still in `holders`. The
    // holder that was unlocked above is unlocked again by `releaseAll()`, which must not return a
    // second unit.
    CHECK(extra.unlock() == UnitLock::Ok);
    releaseAll(&holders);
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, false) == UnitLock::Ok);
    CHECK(exclusive.mode() == UnitLock::ExclusiveLock);
    CHECK(exclusive.unlock() == UnitLock::Ok);
}

// An exclusive request that cannot complete must undo its partial work. With one shared holder
// present it can get 99 units and then fails on the last one.
void exclusiveAgainstSharedGivesUnitsBack()
{
    const std::string tag = newTag();
    std::vector<std::unique_ptr<UnitLock>> holders;
    CHECK(takeShared(&holders, tag, 1) == 1);

    UnitLock exclusive;
    setNames(&exclusive, tag);
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, false) == UnitLock::Busy);
    CHECK(!exclusive.isLocked());

    // The 99 units the refused request collected must all be back, and no more.
    CHECK(takeShared(&holders, tag, 99) == 99);
    // Counterpart of the line above: 1 + 99 holders make 100, so one more must be refused. Had the
    // refusal given back too many units, this lock would succeed.
    CHECK(takeShared(&holders, tag, 1) == 0);
    releaseAll(&holders);
    // The same object that was refused can be used again once the shared holders are gone.
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, false) == UnitLock::Ok);
    exclusive.unlock();
}

// Covers the three pairings of an exclusive holder with another request, then shows that its
// release frees the lock for an exclusive and afterwards a shared taker.
void exclusiveExcludesEveryone()
{
    const std::string tag = newTag();
    UnitLock first;
    UnitLock shared;
    UnitLock second;
    setNames(&first, tag);
    setNames(&shared, tag);
    setNames(&second, tag);
    CHECK(first.lock(UnitLock::ExclusiveLock, false) == UnitLock::Ok);
    CHECK(shared.lock(UnitLock::SharedLock, false) == UnitLock::Busy);
    CHECK(second.lock(UnitLock::ExclusiveLock, false) == UnitLock::Busy);
    CHECK(first.unlock() == UnitLock::Ok);
    CHECK(!first.isLocked());
    // Succeeds only if `first` returned all 100 units; a single one kept back would make this
    // Busy.
    CHECK(second.lock(UnitLock::ExclusiveLock, false) == UnitLock::Ok);
    CHECK(second.unlock() == UnitLock::Ok);
    CHECK(shared.lock(UnitLock::SharedLock, false) == UnitLock::Ok);
    CHECK(shared.unlock() == UnitLock::Ok);
}

// Follows one lock object through its life: idle, shared, exclusive and closed. Repeated requests
// and releases along the way must be answered with Ok and change nothing.
void heldModeAndIdleUnlock()
{
    const std::string tag = newTag();
    UnitLock lock;
    setNames(&lock, tag);
    CHECK(lock.unlock() == UnitLock::Ok); // nothing held
    // Unlocking an idle lock does not create the kernel object; the semaphore appears with the
    // first lock request.
    CHECK(!lock.hasSemaphore());
    CHECK(lock.lock(UnitLock::SharedLock, false) == UnitLock::Ok);
    CHECK(lock.lock(UnitLock::SharedLock, false) == UnitLock::Ok);
    CHECK(!lock.hasMutex()); // shared requests never need the mutex

    // Holding the mode twice must not have taken a second unit: 99 others still fit.
    std::vector<std::unique_ptr<UnitLock>> holders;
    // The lock under test has one unit, so 99 more fill the semaphore and the next request fails.
    // With a second unit taken by mistake only 98 would fit.
    CHECK(takeShared(&holders, tag, 99) == 99);
    CHECK(takeShared(&holders, tag, 1) == 0);
    releaseAll(&holders);

    CHECK(lock.unlock() == UnitLock::Ok);
    CHECK(lock.unlock() == UnitLock::Ok);
    CHECK(lock.lock(UnitLock::ExclusiveLock, false) == UnitLock::Ok);
    // The exclusive request is the one that opens the mutex.
    CHECK(lock.hasMutex() && lock.hasSemaphore());
    CHECK(lock.unlock() == UnitLock::Ok);
    // `unlock()` returns the units but keeps the handles open for the next request; closing them
    // is a separate step, and closing twice is harmless.
    CHECK(lock.closeMutex() == UnitLock::Ok);
    CHECK(!lock.hasMutex());
    CHECK(lock.closeMutex() == UnitLock::Ok); // not open any more
    CHECK(lock.closeSemaphore() == UnitLock::Ok);
    CHECK(!lock.hasSemaphore());
}

// Passed between the case and its thread. It lives on the case's stack, so the thread has to end
// before the case returns.
struct MutexHolder
{
    std::string name;
    HANDLE holding;
    HANDLE stop;
    // Written by the thread before it sets `holding` and read after that event was seen, which
    // orders the two accesses.
    bool acquired;
};

// A mutex belongs to the thread that took it, and that thread may take it again. The main thread
// could therefore not refuse itself, so a second thread has to hold it, and release it too.
DWORD WINAPI holdMutex(void *argument)
{
    MutexHolder *holder = static_cast<MutexHolder *>(argument);
    Os::Handle mutex = Os::createMutex(holder->name);
    holder->acquired = mutex && Os::wait(mutex, Os::WaitForever) == Os::WaitAcquired;
    // Set even if the mutex was not acquired, so the main thread goes on at once and finds the
    // reason in `acquired`.
    SetEvent(holder->holding);
    // Bounded, so the thread ends by itself even if nobody sets `stop`.
    WaitForSingleObject(holder->stop, 30000);
    if (mutex) {
        if (holder->acquired)
            Os::releaseMutex(mutex);
        Os::close(mutex);
    }
    return 0;
}

void exclusiveWhileMutexHeldElsewhere()
{
    const std::string tag = newTag();
    // In the order of the members: name, `holding`, `stop`, `acquired`. Both events are unnamed,
    // as they are used within this process only.
    MutexHolder holder = { mutexName(tag), CreateEventW(nullptr, TRUE, FALSE, nullptr),
        CreateEventW(nullptr, TRUE, FALSE, nullptr), false };
    HANDLE thread = CreateThread(nullptr, 0, holdMutex, &holder, 0, nullptr);
    CHECK(thread != nullptr);
    CHECK(signalled(holder.holding, 10000));
    CHECK(holder.acquired);

    UnitLock exclusive;
    setNames(&exclusive, tag);
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, false) == UnitLock::Busy);
    CHECK(!exclusive.isLocked());
    // Refused at the mutex: not a single unit was taken.
    std::vector<std::unique_ptr<UnitLock>> holders;
    // All 100 units are there while the mutex is still held elsewhere, which also shows that
    // shared locks do not wait for it.
    CHECK(takeShared(&holders, tag, 100) == 100);
    releaseAll(&holders);

    SetEvent(holder.stop);
    if (thread) {
        // Waiting for the thread's end makes sure the mutex has been released. Without it the
        // non-blocking request below could still find it held and report Busy.
        CHECK(WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, false) == UnitLock::Ok);
    exclusive.unlock();
    CloseHandle(holder.holding);
    CloseHandle(holder.stop);
}

// The semaphore to release and the flag raised just before doing so, shared by `layerWaits()` and
// its helper thread.
struct LateRelease
{
    Os::Handle semaphore;
    volatile LONG releasing;
};

DWORD WINAPI releaseLater(void *argument)
{
    LateRelease *late = static_cast<LateRelease *>(argument);
    // Gives the main thread time to enter its wait, so that the wait really blocks and does not
    // find the unit ready.
    Sleep(200);
    // Raised before the release. Whoever obtains the unit must then see 1; the other way round the
    // waiter could run between the two and read 0.
    InterlockedExchange(&late->releasing, 1);
    Os::releaseSemaphore(late->semaphore, 1);
    return 0;
}

void layerWaits()
{
    const std::string tag = newTag();
    // Created with 0 units out of 1, so the first wait has nothing to take and must time out.
    LateRelease late = { Os::createSemaphore(semaphoreName(tag), 0, 1), 0 };
    CHECK(late.semaphore != nullptr);
    CHECK(Os::wait(late.semaphore, 0) == Os::WaitTimedOut);

    HANDLE thread = CreateThread(nullptr, 0, releaseLater, &late, 0, nullptr);
    CHECK(thread != nullptr);
    // Blocks until the other thread gives the unit; it announced the release before doing it.
    CHECK(Os::wait(late.semaphore, Os::WaitForever) == Os::WaitAcquired);
    // Exchanges 0 for 0, which changes nothing and serves as an atomic read of the flag.
    CHECK(InterlockedCompareExchange(&late.releasing, 0, 0) == 1);
    if (thread) {
        // `late` is a local variable that the thread uses, so the thread has to finish first.
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }
    // The wait above used up the single unit released; the pair that follows shows the semaphore
    // still works normally.
    CHECK(Os::wait(late.semaphore, 0) == Os::WaitTimedOut);
    CHECK(Os::releaseSemaphore(late.semaphore, 1));
    CHECK(Os::wait(late.semaphore, 0) == Os::WaitAcquired);
    CHECK(Os::close(late.semaphore));

    Os::Handle mutex = Os::createMutex(mutexName(tag));
    CHECK(mutex != nullptr);
    // The same thread takes and releases the mutex, once without waiting and once with an
    // unlimited wait, which returns at once on a free mutex.
    CHECK(Os::wait(mutex, 0) == Os::WaitAcquired);
    CHECK(Os::releaseMutex(mutex));
    CHECK(Os::wait(mutex, Os::WaitForever) == Os::WaitAcquired);
    CHECK(Os::releaseMutex(mutex));
    CHECK(Os::close(mutex));
}

// Parent and child proceed in step through three events: the child sets "ready" once it holds the
// lock, the parent sets "release" when its refusals are checked, and the child sets "releasing"
// just before unlocking.
void childHoldsExclusive()
{
    const std::string tag = newTag();
    HANDLE ready = makeEvent("ready", tag);
    HANDLE release = makeEvent("release", tag);
    HANDLE releasing = makeEvent("releasing", tag);
    Child child("hold-exclusive", tag);
    CHECK(child.started);
    CHECK(signalled(ready, 20000));

    UnitLock exclusive;
    UnitLock shared;
    setNames(&exclusive, tag);
    setNames(&shared, tag);
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, false) == UnitLock::Busy);
    CHECK(shared.lock(UnitLock::SharedLock, false) == UnitLock::Busy);
    // The child has not started to let go, so the two refusals above were met while it held the
    // lock.
    CHECK(!signalled(releasing, 0));

    // The blocking request returns only once the child has let go.
    SetEvent(release);
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, true) == UnitLock::Ok);
    // No waiting needed: the child sets this event before it unlocks, so it must be signalled by
    // the time the blocking request has returned.
    CHECK(signalled(releasing, 0));
    // Exit code 0 also tells that the child's own unlock went well; 2, 3 or 4 would name the step
    // that failed.
    CHECK(child.finish() == 0);
    CHECK(exclusive.unlock() == UnitLock::Ok);
    // With the exclusive lock returned there is nothing to wait for, so the blocking form comes
    // back directly.
    CHECK(shared.lock(UnitLock::SharedLock, true) == UnitLock::Ok);
    CHECK(shared.unlock() == UnitLock::Ok);
    CloseHandle(ready);
    CloseHandle(release);
    CloseHandle(releasing);
}

void childDiesHoldingMutex()
{
    const std::string tag = newTag();
    // Our own handle keeps the mutex alive after the child is gone.
    Os::Handle watcher = Os::createMutex(mutexName(tag));
    CHECK(watcher != nullptr);
    HANDLE ready = makeEvent("ready", tag);
    {
        Child child("die-holding-mutex", tag);
        CHECK(signalled(ready, 20000));
        // The mutex counts as abandoned once its owner has ended, so the end has to be awaited
        // before the watcher looks.
        CHECK(child.finish() == 0);
    }
    // An abandoned mutex is still handed to the waiter, which is why the release that follows must
    // succeed.
    CHECK(Os::wait(watcher, 0) == Os::WaitAbandoned);
    CHECK(Os::releaseMutex(watcher));
    CHECK(Os::wait(watcher, 0) == Os::WaitAcquired); // an ordinary mutex again
    CHECK(Os::releaseMutex(watcher));

    // An abandoned mutex counts as held: the exclusive request goes on to collect its units.
    ResetEvent(ready);
    {
        // The event had to be reset first. Still signalled by the first child, it would let the
        // wait below pass before the second child owned the mutex.
        Child child("die-holding-mutex", tag);
        CHECK(signalled(ready, 20000));
        CHECK(child.finish() == 0);
    }
    CloseHandle(ready);
    UnitLock exclusive;
    setNames(&exclusive, tag);
    // The watcher has not touched the mutex since the second child ended, so this request is the
    // one that meets the abandoned state.
    CHECK(exclusive.lock(UnitLock::ExclusiveLock, false) == UnitLock::Ok);
    CHECK(exclusive.unlock() == UnitLock::Ok);
    CHECK(Os::wait(watcher, 0) == Os::WaitAcquired); // the request released it properly
    CHECK(Os::releaseMutex(watcher));
    CHECK(Os::close(watcher));
}

// Contrast to the mutex case: here the end of the holder frees nothing.
void deadExclusiveHolderKeepsUnits()
{
    const std::string tag = newTag();
    // A second handle keeps the object alive. It asks for 100 of 100 units because whoever creates
    // a semaphore first fixes its counts; creating it again under the same name merely opens it.
    Os::Handle keeper = Os::createSemaphore(semaphoreName(tag), 100, 100);
    CHECK(keeper != nullptr);
    HANDLE ready = makeEvent("ready", tag);
    Child child("die-holding-exclusive", tag);
    CHECK(signalled(ready, 20000));
    CHECK(child.finish() == 0);

    // Semaphores have no owner: the dead holder's units stay taken while the object lives.
    UnitLock shared;
    setNames(&shared, tag);
    CHECK(shared.lock(UnitLock::SharedLock, false) == UnitLock::Busy);
    note("a process that ends holding an exclusive lock keeps all 100 units taken while any "
         "other handle keeps the semaphore alive (no give-back on death)");
    CHECK(Os::close(keeper));
    CloseHandle(ready);
}

// Shows that a name with such characters leads to one object per distinct name, using single-unit
// semaphores: if a unit taken through one handle is missing through another, both refer to the
// same object.
void namesWithSlashColonAndBlanks()
{
    const std::string tag = newTag();
    const std::string name = semaphoreName(tag);
    Os::Handle first = Os::createSemaphore(name, 1, 1);
    Os::Handle second = Os::createSemaphore(name, 1, 1);
    Os::Handle other = Os::createSemaphore(name + "2", 1, 1);
    CHECK(first && second && other);
    CHECK(Os::wait(first, 0) == Os::WaitAcquired);
    CHECK(Os::wait(second, 0) == Os::WaitTimedOut); // the same object
    CHECK(Os::wait(other, 0) == Os::WaitAcquired); // a different one
    // Given back through `second` and taken again through `first`, which confirms the shared
    // object from the other side. `first` keeps the unit from here on, and the test with
    // upper-case names relies on that.
    CHECK(Os::releaseSemaphore(second, 1));
    CHECK(Os::wait(first, 0) == Os::WaitAcquired);

    // UTF-8 names reach the system as the same UTF-16 text.
    const std::string utf8 = name + " gr\xc3\xbc\xc3\x9f";
    // The bytes c3 bc and c3 9f are UTF-8 for U+00FC and U+00DF, the two characters that the
    // direct system call below spells in UTF-16.
    Os::Handle wide = Os::createSemaphore(utf8, 1, 1);
    CHECK(wide != nullptr);
    CHECK(Os::wait(wide, 0) == Os::WaitAcquired);
    HANDLE direct = CreateSemaphoreW(nullptr, 1, 1, (widen(name) + L" gr\u00fc\u00df").c_str());
    // `CreateSemaphoreW` succeeds on an existing name and tells so through the last error, which
    // has to be read before another call replaces it.
    CHECK(direct != nullptr && GetLastError() == ERROR_ALREADY_EXISTS);
    // The unit was taken through `wide`, so none is left here: a second proof that both spellings
    // reach one object.
    CHECK(direct && WaitForSingleObject(direct, 0) == WAIT_TIMEOUT);

    // Invalid UTF-8 is refused, never mangled into some other name.
    CHECK(Os::createSemaphore(name + " \xff\xfe", 1, 1) == nullptr);
    CHECK(Os::lastError() != 0);

    // Converts ASCII letters by hand, so the result does not depend on the locale; digits, blanks
    // and punctuation stay as they are.
    std::string upper = name;
    for (char &c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    Os::Handle upperHandle = Os::createSemaphore(upper, 1, 1);
    CHECK(upperHandle != nullptr);
    if (upperHandle) {
        // `first` still holds the unit of the original name. A timeout therefore means the same
        // object, while an acquired wait means a separate one. Either answer is accepted.
        note(std::string("object names differing only in case are ")
            + (Os::wait(upperHandle, 0) == Os::WaitTimedOut ? "the same object"
                                                            : "different objects"));
        Os::close(upperHandle);
    }

    if (direct)
        CloseHandle(direct);
    for (Os::Handle handle : { first, second, other, wide })
        if (handle)
            CHECK(Os::close(handle));

    // The same kind of name through the lock class, whose exclusive request uses both the
    // semaphore and the mutex name.
    UnitLock lock;
    setNames(&lock, tag + " two");
    CHECK(lock.lock(UnitLock::ExclusiveLock, false) == UnitLock::Ok);
    CHECK(lock.unlock() == UnitLock::Ok);
}

// Failures at creation, first in the layer and then in the lock class: a reserved character, great
// length and a name already used by another type of object.
void refusedNames()
{
    const std::string tag = newTag();
    // Windows reserves the backslash in object names for namespace prefixes such as "Global\", so
    // a path written with backslashes is refused.
    const std::string backslash = "QtLockedFile semaphore c:\\users\\" + tag;
    Os::Handle handle = Os::createSemaphore(backslash, 1, 1);
    // Saved at once, since the calls made for the checks and the note may change the last error.
    const unsigned long backslashError = Os::lastError();
    CHECK(handle == nullptr);
    CHECK(backslashError != 0);
    CHECK(!Os::errorText(backslashError).empty());
    note("a name with a backslash: create fails with error " + std::to_string(backslashError) + " ("
        + oneLine(backslashError) + ")");
    if (handle)
        Os::close(handle);

    std::string longName = semaphoreName(tag) + "/";
    // Well beyond MAX_PATH, which is 260. Whether such a name is accepted is noted, not required.
    longName.append(300, 'n');
    Os::Handle longHandle = Os::createSemaphore(longName, 1, 1);
    if (longHandle) {
        note("a name of " + std::to_string(longName.size()) + " characters is accepted");
        Os::close(longHandle);
    } else {
        note("a name of " + std::to_string(longName.size()) + " characters fails with error "
            + std::to_string(Os::lastError()) + " (" + oneLine(Os::lastError()) + ")");
    }

    // A mutex under a semaphore's name is another type of object: refused.
    Os::Handle semaphore = Os::createSemaphore(semaphoreName(tag), 1, 1);
    CHECK(semaphore != nullptr);
    // Semaphores, mutexes and events share one namespace, so this name is already taken by the
    // semaphore above, which has to stay open until then.
    Os::Handle clash = Os::createMutex(semaphoreName(tag));
    const unsigned long clashError = Os::lastError();
    CHECK(clash == nullptr);
    CHECK(clashError != 0);
    note("a mutex under a semaphore's name fails with error " + std::to_string(clashError) + " ("
        + oneLine(clashError) + ")");
    if (clash)
        Os::close(clash);
    if (semaphore)
        Os::close(semaphore);

    // The lock class reports the failing step and keeps trying on later calls.
    UnitLock badSemaphore;
    // Only the semaphore's name is bad, so the error class must point to the semaphore.
    badSemaphore.setNames(backslash, mutexName(tag));
    CHECK(badSemaphore.lock(UnitLock::SharedLock, false) == UnitLock::CreateSemaphoreFailed);
    CHECK(!badSemaphore.hasSemaphore());
    CHECK(!badSemaphore.isLocked());
    CHECK(!badSemaphore.errorText().empty());
    // The lock class strips the line feed that ends a system message, so its text can go into a
    // log line.
    CHECK(badSemaphore.errorText().back() != '\n');
    // A blocking request must return this error as well; there is no object it could wait for.
    CHECK(badSemaphore.lock(UnitLock::ExclusiveLock, true) == UnitLock::CreateSemaphoreFailed);

    UnitLock badMutex;
    badMutex.setNames(semaphoreName(tag), "QtLockedFile mutex c:\\" + tag);
    // The bad mutex name does not matter to a shared lock, which works without the mutex. The
    // fault shows with the first exclusive request.
    CHECK(badMutex.lock(UnitLock::SharedLock, false) == UnitLock::Ok);
    CHECK(badMutex.unlock() == UnitLock::Ok);
    CHECK(badMutex.lock(UnitLock::ExclusiveLock, false) == UnitLock::CreateMutexFailed);
    CHECK(!badMutex.isLocked());
    CHECK(!badMutex.hasMutex());
    CHECK(!badMutex.errorText().empty());
    std::vector<std::unique_ptr<UnitLock>> holders;
    CHECK(takeShared(&holders, tag, 100) == 100); // the failure took no unit
    releaseAll(&holders);
}

// Calls that the system refuses must report failure, leave an error code and change nothing.
void failingCalls()
{
    const std::string tag = newTag();
    Os::Handle semaphore = Os::createSemaphore(semaphoreName(tag), 2, 2);
    CHECK(semaphore != nullptr);
    CHECK(Os::wait(semaphore, 0) == Os::WaitAcquired);
    // One unit is free and one taken, so adding 2 would make 3 with a maximum of 2. The system
    // refuses the whole amount and does not add the part that would fit.
    CHECK(!Os::releaseSemaphore(semaphore, 2)); // beyond the maximum
    CHECK(Os::lastError() != 0);
    note("giving back more than the maximum fails with error " + std::to_string(Os::lastError()));
    // The refused give-back changed nothing: one unit free, one taken.
    CHECK(Os::wait(semaphore, 0) == Os::WaitAcquired);
    // The line above took the one free unit. Had the refused call added anything, another would be
    // left here.
    CHECK(Os::wait(semaphore, 0) == Os::WaitTimedOut);
    CHECK(Os::releaseSemaphore(semaphore, 2));
    CHECK(Os::close(semaphore));

    Os::Handle mutex = Os::createMutex(mutexName(tag));
    CHECK(mutex != nullptr);
    // The mutex exists but no thread has waited for it, so there is no ownership to give up.
    CHECK(!Os::releaseMutex(mutex)); // not owned
    CHECK(Os::lastError() != 0);
    note("releasing a mutex not owned fails with error " + std::to_string(Os::lastError()));
    CHECK(Os::close(mutex));

    // A null handle has to come back as an ordinary failure from each of the four calls, not as a
    // crash or a success.
    CHECK(Os::wait(nullptr, 0) == Os::WaitFailed);
    CHECK(Os::lastError() != 0);
    CHECK(!Os::releaseSemaphore(nullptr, 1));
    CHECK(!Os::releaseMutex(nullptr));
    CHECK(!Os::close(nullptr));
    CHECK(Os::lastError() != 0);
}

// Compares the layer's raw system text with the trimmed one of the lock class, which takes off
// exactly one character.
void errorTextLosesOnlyLineFeed()
{
    const std::string raw = Os::errorText(ERROR_ACCESS_DENIED);
    CHECK(raw.size() >= 2);
    CHECK(!raw.empty() && raw.back() == '\n');
    // The size check comes first, as the offset `size() - 2` would wrap around on a shorter text.
    const bool crlf = raw.size() >= 2 && raw.compare(raw.size() - 2, 2, "\r\n") == 0;
    note(std::string("access denied reads \"") + oneLine(ERROR_ACCESS_DENIED) + "\" and ends in "
        + (crlf ? "CR LF" : "LF without CR"));
    const std::string trimmed = UnitLock::systemErrorText(ERROR_ACCESS_DENIED);
    // With a text ending in "\r\n" the result ends in "\r": the carriage return stays. An empty
    // text is compared with an empty one, which avoids computing 0 - 1.
    CHECK(trimmed == raw.substr(0, raw.empty() ? 0 : raw.size() - 1));
    if (crlf)
        CHECK(!trimmed.empty() && trimmed.back() == '\r');

    CHECK(!Os::errorText(ERROR_FILE_NOT_FOUND).empty());
    // Different codes must give different messages, so a fixed text for all errors would be
    // noticed.
    CHECK(Os::errorText(ERROR_FILE_NOT_FOUND) != raw);
    // A code without a message yields an empty string, and trimming that must not reach before its
    // start.
    CHECK(Os::errorText(0x3FFFFFF0UL).empty()); // no such message
    CHECK(UnitLock::systemErrorText(0x3FFFFFF0UL).empty());
}

void sessionNumberFromKernel()
{
    // Preset to a value that is no ordinary session number. 0 would not do, as it is a real
    // session, and an output left unwritten could pass for it.
    unsigned long number = 0xFFFFFFFFUL;
    CHECK(Os::sessionNumber(&number));
    DWORD expected = 0xFFFFFFFFUL;
    // The system's direct answer for this process, against which the layer's number is held.
    CHECK(ProcessIdToSessionId(GetCurrentProcessId(), &expected));
    CHECK(number == expected);
    unsigned long again = 0xFFFFFFFFUL;
    CHECK(Os::sessionNumber(&again));
    CHECK(again == number);
    note("session number " + std::to_string(number));
}

// Checks the process id from inside and outside: the child returns what the layer tells it about
// itself, and the parent compares that with the id `CreateProcessW` reported.
void processIdsAndSleep()
{
    CHECK(Os::currentProcessId() == GetCurrentProcessId());
    Child child("exit-with-pid", newTag());
    CHECK(child.started);
    const long code = child.finish();
    CHECK(code == static_cast<long>(child.info.dwProcessId));
    // Rules out an id taken from the wrong process, here the parent's.
    CHECK(static_cast<unsigned long>(code) != Os::currentProcessId());

    LARGE_INTEGER frequency;
    LARGE_INTEGER before;
    LARGE_INTEGER after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    Os::sleepMs(100);
    QueryPerformanceCounter(&after);
    // Ticks divided by ticks per second, times 1000: at 10,000,000 ticks per second a difference
    // of 1,000,000 is 100 ms.
    const double elapsedMs = 1000.0 * static_cast<double>(after.QuadPart - before.QuadPart)
        / static_cast<double>(frequency.QuadPart);
    // The limit lies below the 100 ms asked for, because a sleep is measured in timer ticks and
    // may end a little early.
    CHECK(elapsedMs >= 80.0); // it slept; how much longer is the scheduler's business
}

// A two-way byte pipe with a single instance, so it serves one client. The pipe exists as soon as
// this returns, and a client can connect from then on.
HANDLE makePipeServer(const std::string &tag)
{
    return CreateNamedPipeW(widen("\\\\.\\pipe\\" + tag).c_str(), PIPE_ACCESS_DUPLEX,
        PIPE_TYPE_BYTE | PIPE_WAIT, 1, 512, 512, 0, nullptr);
}

// Opens an existing pipe and does not wait for one to appear, so the server end has to be created
// first.
HANDLE connectPipe(const std::string &tag)
{
    return CreateFileW(widen("\\\\.\\pipe\\" + tag).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
        nullptr, OPEN_EXISTING, 0, nullptr);
}

void socketPeerUser()
{
    const std::string tag = newTag();
    HANDLE server = makePipeServer(tag);
    CHECK(server != INVALID_HANDLE_VALUE);
    HANDLE client = connectPipe(tag);
    CHECK(client != INVALID_HANDLE_VALUE);
    // Asked through the client's end; the peer is then the server, which in this first part is the
    // same process.
    CHECK(Os::socketPeerIsSameUser(reinterpret_cast<std::intptr_t>(client)));
    if (client != INVALID_HANDLE_VALUE)
        CloseHandle(client);
    if (server != INVALID_HANDLE_VALUE)
        CloseHandle(server);

    // A server in another process of the same user.
    const std::string childTag = newTag();
    HANDLE ready = makeEvent("ready", childTag);
    HANDLE release = makeEvent("release", childTag);
    Child child("pipe-server", childTag);
    // Tells that the pipe exists; connecting earlier could fail.
    CHECK(signalled(ready, 20000));
    HANDLE remote = connectPipe(childTag);
    CHECK(remote != INVALID_HANDLE_VALUE);
    CHECK(Os::socketPeerIsSameUser(reinterpret_cast<std::intptr_t>(remote)));
    if (remote != INVALID_HANDLE_VALUE)
        CloseHandle(remote);
    // Set only after the question was asked, so the server process is still alive while its user
    // is looked up.
    SetEvent(release);
    CHECK(child.finish() == 0);
    CloseHandle(ready);
    CloseHandle(release);

    // Anything that is not a connected pipe cannot be vouched for.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A valid handle of the wrong kind, followed by a null handle and by -1, the value of
    // INVALID_HANDLE_VALUE. All three must be answered with no.
    CHECK(!Os::socketPeerIsSameUser(reinterpret_cast<std::intptr_t>(event)));
    CloseHandle(event);
    CHECK(!Os::socketPeerIsSameUser(0));
    CHECK(!Os::socketPeerIsSameUser(-1));
}

// ---- child modes -------------------------------------------------------------------------

int childMain(const std::string &mode, const std::string &tag)
{
    // Runs one mode and returns the process's exit code. Except for "exit-with-pid", 0 means
    // success, 2 that the lock, mutex or pipe was not obtained, 3 that no release came in time, 4
    // a failed unlock and 100 an unknown mode. Event handles are left open, as they close with the
    // process.
    HANDLE ready = makeEvent("ready", tag);
    if (mode == "exit-with-pid")
        return static_cast<int>(Os::currentProcessId());
    if (mode == "hold-exclusive") {
        UnitLock lock;
        setNames(&lock, tag);
        // Does not block: the parent has not locked anything under this tag yet, so Busy would be
        // an error.
        if (lock.lock(UnitLock::ExclusiveLock, false) != UnitLock::Ok)
            return 2;
        SetEvent(ready);
        // The limit keeps a child from staying for long when its parent has gone.
        if (!signalled(makeEvent("release", tag), 60000))
            return 3;
        // Announced before the release, so the parent can tell it waited for it.
        SetEvent(makeEvent("releasing", tag));
        return lock.unlock() == UnitLock::Ok ? 0 : 4;
    }
    if (mode == "die-holding-mutex") {
        Os::Handle mutex = Os::createMutex(mutexName(tag));
        if (!mutex || Os::wait(mutex, 0) != Os::WaitAcquired)
            return 2;
        SetEvent(ready);
        // The mutex has to be abandoned, so it is neither released nor closed before the process
        // ends.
        ExitProcess(0); // ends still owning the mutex
    }
    if (mode == "die-holding-exclusive") {
        UnitLock lock;
        setNames(&lock, tag);
        if (lock.lock(UnitLock::ExclusiveLock, false) != UnitLock::Ok)
            return 2;
        SetEvent(ready);
        // `ExitProcess` does not unwind the stack, so the destructor of `lock` gets no chance to
        // give anything back.
        ExitProcess(0); // ends still holding every unit
    }
    if (mode == "pipe-server") {
        HANDLE server = makePipeServer(tag);
        if (server == INVALID_HANDLE_VALUE)
            return 2;
        // Announced before the server waits for a client. If the parent connects in between,
        // `ConnectNamedPipe` returns at once with an error saying so, which is why its result is
        // not examined.
        SetEvent(ready);
        ConnectNamedPipe(server, nullptr);
        signalled(makeEvent("release", tag), 60000);
        CloseHandle(server);
        return 0;
    }
    return 100;
}

// The instance list's block: the first attach makes it zeroed, a second one shares its bytes,
// and it goes with the last handle.
void sharedBlock()
{
    // The tag makes the name new for this run, so the first attach cannot meet a block left by
    // another.
    const std::string name = "qipc_sharedmemory_oslayertest" + newTag();
    Os::Handle first = nullptr;
    void *firstData = nullptr;
    CHECK(Os::attachBlock(name, 1024, &first, &firstData) == Os::BlockCreated);
    CHECK(first != nullptr && firstData != nullptr);
    const unsigned char *bytes = static_cast<const unsigned char *>(firstData);
    bool zero = true;
    // The loop condition tests the pointer, so a failed attach does not lead to a read through
    // null; the checks above have reported it by then.
    for (int i = 0; bytes && i < 1024; ++i)
        zero = zero && bytes[i] == 0;
    CHECK(zero);
    // Leaves a mark at offset 8, first to be found through the second attach, later to be missing
    // from the new block.
    if (firstData)
        static_cast<char *>(firstData)[8] = 42;
    Os::Handle second = nullptr;
    void *secondData = nullptr;
    // Same name and size, but now the answer is BlockAttached: the existing bytes must be kept,
    // not zeroed again.
    CHECK(Os::attachBlock(name, 1024, &second, &secondData) == Os::BlockAttached);
    CHECK(secondData && static_cast<const char *>(secondData)[8] == 42);
    // Being attached, even twice, does not by itself make a block count as in use.
    CHECK(!Os::blockInUse(name));
    CHECK(Os::detachBlock(second));
    // The last handle goes here. If it or the one before stayed open, the next attach would find
    // the old block with its mark.
    CHECK(Os::detachBlock(first));
    Os::Handle again = nullptr;
    void *againData = nullptr;
    CHECK(Os::attachBlock(name, 1024, &again, &againData) == Os::BlockCreated);
    CHECK(againData && static_cast<const char *>(againData)[8] == 0);
    CHECK(Os::detachBlock(again));
}

} // namespace

// The wide entry point hands over the arguments in the form in which the parent passed them to
// `CreateProcessW`.
int wmain(int argc, wchar_t **argv)
{
    // No carriage returns in what the runner reads.
    _setmode(_fileno(stdout), _O_BINARY);
    // Four arguments: program, "--child", mode and tag. This has to come before the cases, or each
    // child would run the whole program and start children of its own.
    if (argc == 4 && std::wstring(argv[1]) == L"--child")
        return childMain(narrow(argv[2]), narrow(argv[3]));

    // The cases run one after another and take fresh tags, so none depends on what an earlier one
    // left. The text is the label printed after PASS or FAIL.
    runCase("counts_100_shared_holders_101st_refused", countsAndLimit);
    runCase("exclusive_against_shared_gives_units_back", exclusiveAgainstSharedGivesUnitsBack);
    runCase("exclusive_excludes_shared_and_exclusive", exclusiveExcludesEveryone);
    runCase("held_mode_and_idle_unlock", heldModeAndIdleUnlock);
    runCase("exclusive_while_mutex_held_elsewhere", exclusiveWhileMutexHeldElsewhere);
    runCase("layer_waits_non_blocking_and_blocking", layerWaits);
    runCase("child_process_holds_exclusive", childHoldsExclusive);
    runCase("child_dies_holding_mutex_abandoned_counts_as_held", childDiesHoldingMutex);
    runCase("dead_exclusive_holder_keeps_units", deadExclusiveHolderKeepsUnits);
    runCase("names_with_slash_colon_and_blanks", namesWithSlashColonAndBlanks);
    runCase("refused_names_and_error_classes", refusedNames);
    runCase("failing_calls_change_nothing", failingCalls);
    runCase("error_text_loses_only_line_feed", errorTextLosesOnlyLineFeed);
    runCase("session_number_through_getprocaddress", sessionNumberFromKernel);
    runCase("process_ids_and_sleep", processIdsAndSleep);
    runCase("socket_peer_same_user", socketPeerUser);
    runCase("shared_block", sharedBlock);

    std::printf("%d passed, %d failed\n", passedCount, failedCount);
    std::fflush(stdout);
    // A run in which no case passed is a failure too, so an emptied list of cases cannot look like
    // success.
    return failedCount == 0 && passedCount > 0 ? 0 : 1;
}

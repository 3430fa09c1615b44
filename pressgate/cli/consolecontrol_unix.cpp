#include "consolecontrol.h"

#include <QtCore/QtGlobal>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Lock-free, so the handler may set it while the polling thread reads it.
std::atomic<int> g_Interrupted { 0 };
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

void OnInterrupt(int)
{
    g_Interrupted.store(1);
    // A second Ctrl-C must still end a program that does not react.
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

namespace consolecontrol {

void InstallInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested()
{
    return g_Interrupted.load() != 0;
}

bool IsTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

bool NeedsOffscreenPlatform()
{
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace consolecontrol

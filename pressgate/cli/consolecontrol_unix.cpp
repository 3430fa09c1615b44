#include "consolecontrol.h"

#include <QtCore/QtGlobal>

#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_Interrupted = 0;

void OnInterrupt(int)
{
    g_Interrupted = 1;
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
    return g_Interrupted != 0;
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

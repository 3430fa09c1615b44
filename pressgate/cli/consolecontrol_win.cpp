#include "consolecontrol.h"

#include <atomic>
#include <io.h>
#include <windows.h>

namespace {

std::atomic<int> g_Interrupts { 0 };

BOOL WINAPI OnConsoleEvent(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    // The first one is ours; a second one takes the default road and ends the program.
    return g_Interrupts.fetch_add(1) == 0 ? TRUE : FALSE;
}

} // namespace

namespace consolecontrol {

void InstallInterruptHandler()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InterruptRequested()
{
    return g_Interrupts.load() != 0;
}

bool IsTerminal(std::FILE *stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

bool NeedsOffscreenPlatform()
{
    // Windows always has its desktop platform.
    return false;
}

} // namespace consolecontrol

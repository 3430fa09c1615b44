#ifndef PRESSGATE_CLI_CONSOLECONTROL_H
#define PRESSGATE_CLI_CONSOLECONTROL_H

#include <cstdio>

// The terminal side of the command-line program: Ctrl-C as a request to cancel, and whether a
// stream is a terminal (the progress bar is drawn only there). The first Ctrl-C is recorded;
// a second one ends the program as the system's default does.
namespace consolecontrol {

void InstallInterruptHandler();
bool InterruptRequested();
bool IsTerminal(std::FILE *stream);
// True when no display server is reachable, so Qt must use its offscreen platform.
bool NeedsOffscreenPlatform();

} // namespace consolecontrol

#endif // PRESSGATE_CLI_CONSOLECONTROL_H

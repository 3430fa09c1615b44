#ifndef VIEWSHELL_CONTEXTLOGGER_H
#define VIEWSHELL_CONTEXTLOGGER_H

#include <viewshell.h>

#include <atomic>
#include <cstdarg>

namespace viewshell {

// The framework's logger: writes through the logger handle of the current application context.
// Logs nothing while there is no context or the context has no handle.
class ContextLogger : public G_Logger
{
public:
    enum Level { Error = 1, Warning = 2, Info = 3, Debug = 4 };

    explicit ContextLogger(std::atomic<apps::MainContext *> *context);

    // Writes at Info level.
    void Log(const char *format, ...) override
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void LogAt(Level level, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

private:
    void Write(Level level, const char *format, va_list args);

    std::atomic<apps::MainContext *> *m_Context;
};

} // namespace viewshell

#endif // VIEWSHELL_CONTEXTLOGGER_H

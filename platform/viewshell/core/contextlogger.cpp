/*
 * Passes both logging calls through Write, which looks up the handle anew for each message.
 */
#include "contextlogger.h"

#include <zozovazi.h>

namespace viewshell {

ContextLogger::ContextLogger(std::atomic<apps::MainContext *> *context)
    : m_Context(context)
{ }

void ContextLogger::Log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Write(Info, format, args);
    va_end(args);
}

void ContextLogger::LogAt(Level level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Write(level, format, args);
    va_end(args);
}

void ContextLogger::Write(Level level, const char *format, va_list args)
{
    // Loaded once into a local, so the null test and the call use the same context even if another
    // thread replaces it in between.
    apps::MainContext *context = m_Context->load(std::memory_order_acquire);
    void *handle = context ? context->GetLogger() : nullptr;
    if (!handle || !format)
        return;
    ZOZovazi_LogV(handle, level, format, args);
}

} // namespace viewshell

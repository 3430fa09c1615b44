/*
 * Satisfies the logger calls without logging: creators return null handles and messages are
 * dropped.
 */
#include <zozovazi.h>

void *ZOZovazi_CreateLoggerWithLog4cpp(const LoggerParams *)
{
    return nullptr;
}
void *ZOZovazi_CreateDefaultLogger(const char *)
{
    return nullptr;
}
void ZOZovazi_Log(void *, int32_t, const char *, ...) { }
void ZOZovazi_LogV(void *, int32_t, const char *, va_list) { }

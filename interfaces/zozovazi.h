#ifndef INTERFACES_ZOZOVAZI_H
#define INTERFACES_ZOZOVAZI_H

// The logger library as this system calls it. A handle is an opaque logger object.

#include <cstdarg>
#include <cstdint>

#if defined(_WIN32)
#if defined(ZOZOVAZI_BUILDING)
#define ZOZOVAZI_API __declspec(dllexport)
#else
#define ZOZOVAZI_API __declspec(dllimport)
#endif
#else
#define ZOZOVAZI_API __attribute__((visibility("default")))
#endif

extern "C" {

struct LoggerParams
{
    int32_t reserved;         // always 0
    const char *filePath;     // full log file path, local 8-bit encoding
    const char *reservedText; // always ""
    const char *appender;     // appender kind, UTF-8 ("sizerolling")
    int32_t level;            // 0 FATAL, 1 ERROR, 2 WARN, 3 INFO, 4 DEBUG
    bool append;
    int32_t maxSize;     // largest file size in bytes
    int32_t backupCount; // number of backups kept
};

// Null when the logger cannot be made (unknown appender, unusable folder).
ZOZOVAZI_API void *ZOZovazi_CreateLoggerWithLog4cpp(const LoggerParams *params);
// A logger of that name writing to the standard error stream.
ZOZOVAZI_API void *ZOZovazi_CreateDefaultLogger(const char *name);

// printf-style logging at a level number of the table above; a null handle logs nothing.
ZOZOVAZI_API void ZOZovazi_Log(void *logger, int32_t level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
ZOZOVAZI_API void ZOZovazi_LogV(void *logger, int32_t level, const char *format, va_list args);
}

#endif // INTERFACES_ZOZOVAZI_H

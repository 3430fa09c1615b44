/*
 * Defines the logger library's functions itself, so that code linked with this file reaches a
 * recorder. The two creation functions append their arguments to one mutex-guarded state and
 * answer with a fixed address or null, and the tests read copies of the records afterwards. Reset
 * has to come before the call under test, as it both empties the records and chooses the answers.
 */
#include "recordinglogger.h"

#include <zozovazi.h>

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace {

struct State
{
    QMutex mutex;
    bool fileLoggerSucceeds = true;
    bool defaultLoggerSucceeds = true;
    QVector<RecordingLogger::FileLoggerCall> fileCalls;
    QVector<QByteArray> defaultNames;
};

State &TheState()
{
    static State state;
    return state;
}

// Only the addresses of these two matter: they are distinct and not null, so a test can tell which
// creation function answered.
char g_fileHandle;
char g_defaultHandle;

} // namespace

namespace RecordingLogger {

void Reset(bool fileLoggerSucceeds, bool defaultLoggerSucceeds)
{
    State &state = TheState();
    QMutexLocker locker(&state.mutex);
    state.fileLoggerSucceeds = fileLoggerSucceeds;
    state.defaultLoggerSucceeds = defaultLoggerSucceeds;
    state.fileCalls.clear();
    state.defaultNames.clear();
}

QVector<FileLoggerCall> FileLoggerCalls()
{
    State &state = TheState();
    QMutexLocker locker(&state.mutex);
    return state.fileCalls;
}

QVector<QByteArray> DefaultLoggerNames()
{
    State &state = TheState();
    QMutexLocker locker(&state.mutex);
    return state.defaultNames;
}

void *FileLoggerHandle()
{
    return &g_fileHandle;
}

void *DefaultLoggerHandle()
{
    return &g_defaultHandle;
}

} // namespace RecordingLogger

void *ZOZovazi_CreateLoggerWithLog4cpp(const LoggerParams *params)
{
    RecordingLogger::FileLoggerCall call;
    call.reserved = params->reserved;
    call.filePath = params->filePath;
    // A null pointer gives false here, so it can be told apart from a pointer to an empty text.
    call.reservedTextIsEmpty = params->reservedText && !*params->reservedText;
    call.appender = params->appender;
    call.level = params->level;
    call.append = params->append;
    call.maxSize = params->maxSize;
    call.backupCount = params->backupCount;
    State &state = TheState();
    QMutexLocker locker(&state.mutex);
    // Recorded before the answer is chosen, so a call that gets null is counted too.
    state.fileCalls.append(call);
    return state.fileLoggerSucceeds ? RecordingLogger::FileLoggerHandle() : nullptr;
}

void *ZOZovazi_CreateDefaultLogger(const char *name)
{
    State &state = TheState();
    QMutexLocker locker(&state.mutex);
    state.defaultNames.append(QByteArray(name));
    return state.defaultLoggerSucceeds ? RecordingLogger::DefaultLoggerHandle() : nullptr;
}

void ZOZovazi_Log(void *, int32_t, const char *, ...) { }

void ZOZovazi_LogV(void *, int32_t, const char *, va_list) { }

#ifndef TESTS_CONTEXT_RECORDINGLOGGER_H
#define TESTS_CONTEXT_RECORDINGLOGGER_H

#include <QtCore/QByteArray>
#include <QtCore/QVector>

#include <cstdint>

// Stands in for the logger library in tests: records every call of its two creation
// functions (with copies of the texts, which are valid only during the call) and answers
// with fixed handles, or null where a test asks for it.
namespace RecordingLogger {

struct FileLoggerCall
{
    int32_t reserved = -1;
    QByteArray filePath;
    bool reservedTextIsEmpty = false;
    QByteArray appender;
    int32_t level = -1;
    bool append = false;
    int32_t maxSize = -1;
    int32_t backupCount = -1;
};

// Forgets the calls; the two flags choose whether the calls answer a handle or null.
void Reset(bool fileLoggerSucceeds = true, bool defaultLoggerSucceeds = true);
QVector<FileLoggerCall> FileLoggerCalls();
QVector<QByteArray> DefaultLoggerNames();
void *FileLoggerHandle();
void *DefaultLoggerHandle();

} // namespace RecordingLogger

#endif // TESTS_CONTEXT_RECORDINGLOGGER_H

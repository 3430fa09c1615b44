#include "zozologger.h"

#include <zozovazi.h>

#include <log4cpp/FileAppender.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/RollingFileAppender.hh>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using zozovazi::ZozoLogger;

namespace {

const char kSizeRolling[] = "sizerolling";
const char kPattern[] = "%d{%Y-%m-%d %H:%M:%S,%l} %-5p [%t] %c: %m%n";

// log4cpp leaves a file appender whose file could not be opened without any sign of it but
// its descriptor; that is the only reliable test for an unusable log folder.
class CheckedRollingFileAppender : public log4cpp::RollingFileAppender
{
public:
    using log4cpp::RollingFileAppender::RollingFileAppender;
    bool IsOpen() const { return _fd >= 0; }
};

// Every logger made, so handles stay valid (and reachable) until the process ends, also
// while other libraries' static objects are destroyed. Deliberately never freed.
struct Registry
{
    std::mutex mutex;
    std::vector<ZozoLogger *> loggers;
    std::map<std::string, ZozoLogger *> defaultLoggers;
    unsigned long nextFileLogger = 0;
};

Registry &TheRegistry()
{
    static Registry *registry = new Registry;
    return *registry;
}

log4cpp::Layout *NewLayout()
{
    auto *layout = new log4cpp::PatternLayout;
    layout->setConversionPattern(kPattern);
    return layout;
}

void *MakeFileLogger(const LoggerParams &params)
{
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const std::string name = "file." + std::to_string(registry.nextFileLogger++);
    std::unique_ptr<CheckedRollingFileAppender> appender(
        new CheckedRollingFileAppender(name, params.filePath, static_cast<size_t>(params.maxSize),
            static_cast<unsigned int>(params.backupCount), params.append));
    if (!appender->IsOpen())
        return nullptr;
    appender->setLayout(NewLayout());
    auto *logger = new ZozoLogger(name, params.level, appender.release());
    registry.loggers.push_back(logger);
    return logger;
}

void *MakeDefaultLogger(const std::string &name)
{
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.defaultLoggers.find(name);
    if (found != registry.defaultLoggers.end())
        return found->second;
    std::unique_ptr<log4cpp::FileAppender> appender(
        new log4cpp::FileAppender(name, fileno(stderr)));
    appender->setLayout(NewLayout());
    auto *logger = new ZozoLogger(name, 4, appender.release());
    registry.loggers.push_back(logger);
    registry.defaultLoggers.emplace(name, logger);
    return logger;
}

} // namespace

void *ZOZovazi_CreateLoggerWithLog4cpp(const LoggerParams *params)
{
    if (!params || !params->filePath || !*params->filePath || !params->appender)
        return nullptr;
    int priority = 0;
    // Only size-rolling files are made; sizes and counts below zero have no meaning.
    if (std::strcmp(params->appender, kSizeRolling) != 0
        || !ZozoLogger::PriorityForLevel(params->level, &priority) || params->maxSize < 0
        || params->backupCount < 0)
        return nullptr;
    try {
        return MakeFileLogger(*params);
    } catch (...) {
        return nullptr;
    }
}

void *ZOZovazi_CreateDefaultLogger(const char *name)
{
    if (!name)
        return nullptr;
    try {
        return MakeDefaultLogger(name);
    } catch (...) {
        return nullptr;
    }
}

void ZOZovazi_Log(void *logger, int32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ZOZovazi_LogV(logger, level, format, args);
    va_end(args);
}

void ZOZovazi_LogV(void *logger, int32_t level, const char *format, va_list args)
{
    if (!logger)
        return;
    try {
        static_cast<ZozoLogger *>(logger)->LogV(level, format, args);
    } catch (...) {
        // Out of memory while formatting: the message is lost, the caller goes on.
    }
}

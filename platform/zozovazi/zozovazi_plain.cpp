// The logger library for builds without log4cpp (Windows, where no log4cpp source could be
// built): the same calls, files and line layout, written with the C library alone.

#include <zozovazi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kSizeRolling[] = "sizerolling";
const char *const kLevelNames[] = { "FATAL", "ERROR", "WARN", "INFO", "DEBUG" };

// One logger: a size-rolling file, or the standard error stream when no path is given.
// Messages are written under a lock, so one logger may be shared by threads.
class PlainLogger
{
public:
    PlainLogger(std::string name, int32_t level, std::string path, long maxSize, int backups)
        : m_Name(std::move(name))
        , m_Level(level)
        , m_Path(std::move(path))
        , m_MaxSize(maxSize)
        , m_Backups(backups)
    { }
    PlainLogger(const PlainLogger &) = delete;
    PlainLogger &operator=(const PlainLogger &) = delete;

    // Opens the file; false when it cannot be opened (missing folder, path is a folder).
    bool Open(bool append)
    {
        m_File = std::fopen(m_Path.c_str(), append ? "ab" : "wb");
        return m_File != nullptr;
    }

    void LogV(int32_t level, const char *format, va_list args)
    {
        if (!format || level < 0 || level > 4 || level > m_Level)
            return;
        va_list measure;
        va_copy(measure, args);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length < 0)
            return;
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        const std::string line = Prefix(level) + std::string(text.data(), size_t(length)) + '\n';

        std::lock_guard<std::mutex> lock(m_Mutex);
        std::FILE *out = m_Path.empty() ? stderr : m_File;
        if (!out)
            return;
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
        if (!m_Path.empty() && std::ftell(m_File) > m_MaxSize)
            RollOver();
    }

private:
    // "2026-12-18 20:14:20,123 INFO  [thread] name: "
    std::string Prefix(int32_t level) const
    {
        using namespace std::chrono;
        const auto now = system_clock::now();
        const std::time_t seconds = system_clock::to_time_t(now);
        const long millis
            = long(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm local {};
#if defined(_WIN32)
        localtime_s(&local, &seconds);
#else
        localtime_r(&seconds, &local);
#endif
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        char head[128];
        std::snprintf(head, sizeof head, "%s,%03ld %-5s ", stamp, millis, kLevelNames[level]);
        std::ostringstream thread;
        thread << std::this_thread::get_id();
        return std::string(head) + '[' + thread.str() + "] " + m_Name + ": ";
    }

    // The full file becomes backup 1, backup i becomes i + 1, the oldest beyond the count
    // goes; logging goes on in a new, empty file.
    void RollOver()
    {
        std::fclose(m_File);
        m_File = nullptr;
        if (m_Backups > 0) {
            std::remove((m_Path + '.' + std::to_string(m_Backups)).c_str());
            for (int i = m_Backups - 1; i >= 1; --i)
                std::rename((m_Path + '.' + std::to_string(i)).c_str(),
                    (m_Path + '.' + std::to_string(i + 1)).c_str());
            std::rename(m_Path.c_str(), (m_Path + ".1").c_str());
        }
        m_File = std::fopen(m_Path.c_str(), "wb");
    }

    std::mutex m_Mutex;
    const std::string m_Name;
    const int32_t m_Level;
    const std::string m_Path;
    const long m_MaxSize;
    const int m_Backups;
    std::FILE *m_File = nullptr;
};

// Every logger made, so handles stay valid until the process ends, also while other
// libraries' static objects are destroyed. Deliberately never freed.
struct Registry
{
    std::mutex mutex;
    std::vector<PlainLogger *> loggers;
    std::map<std::string, PlainLogger *> defaultLoggers;
    unsigned long nextFileLogger = 0;
};

Registry &TheRegistry()
{
    static Registry *registry = new Registry;
    return *registry;
}

} // namespace

void *ZOZovazi_CreateLoggerWithLog4cpp(const LoggerParams *params)
{
    if (!params || !params->filePath || !*params->filePath || !params->appender)
        return nullptr;
    // Only size-rolling files are made; sizes and counts below zero have no meaning.
    if (std::strcmp(params->appender, kSizeRolling) != 0 || params->level < 0 || params->level > 4
        || params->maxSize < 0 || params->backupCount < 0)
        return nullptr;
    try {
        Registry &registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        const std::string name = "file." + std::to_string(registry.nextFileLogger++);
        auto *logger = new PlainLogger(
            name, params->level, params->filePath, params->maxSize, params->backupCount);
        if (!logger->Open(params->append)) {
            delete logger;
            return nullptr;
        }
        registry.loggers.push_back(logger);
        return logger;
    } catch (...) {
        return nullptr;
    }
}

void *ZOZovazi_CreateDefaultLogger(const char *name)
{
    if (!name)
        return nullptr;
    try {
        Registry &registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.defaultLoggers.find(name);
        if (found != registry.defaultLoggers.end())
            return found->second;
        auto *logger = new PlainLogger(name, 4, std::string(), 0, 0);
        registry.loggers.push_back(logger);
        registry.defaultLoggers.emplace(name, logger);
        return logger;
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
        static_cast<PlainLogger *>(logger)->LogV(level, format, args);
    } catch (...) {
        // Out of memory while formatting: the message is lost, the caller goes on.
    }
}

#ifndef ZOZOVAZI_ZOZOLOGGER_H
#define ZOZOVAZI_ZOZOLOGGER_H

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace log4cpp {
class Appender;
class Category;
} // namespace log4cpp

namespace zozovazi {

// What a logger handle points to: one log4cpp category with its own appender. Messages are
// formatted printf-style and written under a lock, so one logger may be shared by threads.
// Levels outside 0 (FATAL) to 4 (DEBUG) are dropped.
class ZozoLogger
{
public:
    // Takes the appender; the category's name must be unused so that it has no other appender.
    ZozoLogger(const std::string &categoryName, int32_t level, log4cpp::Appender *appender);
    ZozoLogger(const ZozoLogger &) = delete;
    ZozoLogger &operator=(const ZozoLogger &) = delete;

    void LogV(int32_t level, const char *format, va_list args);

    // The log4cpp priority for a level number; false when the number is outside 0..4.
    static bool PriorityForLevel(int32_t level, int *priority);

private:
    std::mutex m_Mutex;
    log4cpp::Category *m_Category;
};

} // namespace zozovazi

#endif // ZOZOVAZI_ZOZOLOGGER_H

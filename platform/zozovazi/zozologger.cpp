/*
 * Formats printf-style messages and hands them to a log4cpp category. The constructor ties the
 * category to its appender and threshold; LogV maps the level, then checks, formats and writes
 * while holding the mutex.
 */
#include "zozologger.h"

#include <log4cpp/Appender.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>

#include <cstdio>
#include <vector>

namespace zozovazi {

ZozoLogger::ZozoLogger(const std::string &categoryName, int32_t level, log4cpp::Appender *appender)
    : m_Category(&log4cpp::Category::getInstance(categoryName))
{
    int priority = log4cpp::Priority::INFO;
    // A level outside 0..4 leaves `priority` untouched, so INFO stays in force.
    PriorityForLevel(level, &priority);
    // Keeps messages from also reaching the appenders of parent categories.
    m_Category->setAdditivity(false);
    m_Category->setPriority(priority);
    m_Category->addAppender(appender);
}

bool ZozoLogger::PriorityForLevel(int32_t level, int *priority)
{
    static const int priorities[] = { log4cpp::Priority::FATAL, log4cpp::Priority::ERROR,
        log4cpp::Priority::WARN, log4cpp::Priority::INFO, log4cpp::Priority::DEBUG };
    if (level < 0 || level > 4)
        return false;
    *priority = priorities[level];
    return true;
}

void ZozoLogger::LogV(int32_t level, const char *format, va_list args)
{
    int priority = 0;
    if (!format || !PriorityForLevel(level, &priority))
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Category->isPriorityEnabled(priority))
        return;
    // Measuring consumes a va_list, so it runs on a copy and `args` stays usable for the real
    // pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return;
    // The measured length leaves out the terminating null: "abc" measures 3 and needs 4 bytes.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    m_Category->log(priority, std::string(text.data(), static_cast<size_t>(length)));
}

} // namespace zozovazi

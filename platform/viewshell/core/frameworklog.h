#ifndef VIEWSHELL_FRAMEWORKLOG_H
#define VIEWSHELL_FRAMEWORKLOG_H

#include <viewshell.h>

#include <QtCore/QString>

namespace viewshell {

enum class LogLevel { Error = 1, Warning = 2, Info = 3, Debug = 4 };

// The one way the framework, its engine and its format modules log: one line through the
// logger of the caller's application context; nothing while there is no context or logger.
VIEWSHELL_API void FrameworkLog(LogLevel level, const QString &text);

} // namespace viewshell

#endif // VIEWSHELL_FRAMEWORKLOG_H

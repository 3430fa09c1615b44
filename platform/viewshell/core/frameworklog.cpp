/*
 * Passes a line to the current application's logger, through "%s" so that percent signs in it stay
 * literal.
 */
#include "frameworklog.h"

#include "application.h"

namespace viewshell {

void FrameworkLog(LogLevel level, const QString &text)
{
    Application *application = Application::Get();
    if (application)
        application->FrameworkLogger()->LogAt(
            ContextLogger::Level(int(level)), "%s", text.toUtf8().constData());
}

} // namespace viewshell

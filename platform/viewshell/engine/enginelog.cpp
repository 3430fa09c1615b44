/*
 * Hands engine messages to the framework's debug log, passing the text as an argument, not as the
 * format.
 */
#include "enginelog.h"

#include "../documents/application.h"

namespace viewshell {

void EngineLog(const QString &text)
{
    Application *application = Application::Get();
    if (application)
        application->FrameworkLogger()->LogAt(
            ContextLogger::Debug, "%s", text.toUtf8().constData());
}

} // namespace viewshell

/*
 * Adds the prefix in one place, so callers pass bare messages.
 */
#include "ofdlog.h"

#include "frameworklog.h"

namespace viewshell {

void OfdWarning(const QString &message)
{
    FrameworkLog(LogLevel::Warning, QStringLiteral("OFD: ") + message);
}

} // namespace viewshell

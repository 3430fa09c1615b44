#ifndef VIEWSHELL_ENGINELOG_H
#define VIEWSHELL_ENGINELOG_H

#include <QtCore/QString>

namespace viewshell {

// Writes one debug line of the print engine through the framework's logger; nothing when
// the application object or its logger is missing.
void EngineLog(const QString &text);

} // namespace viewshell

#endif // VIEWSHELL_ENGINELOG_H

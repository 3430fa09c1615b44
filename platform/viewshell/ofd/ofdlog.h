#ifndef VIEWSHELL_OFDLOG_H
#define VIEWSHELL_OFDLOG_H

#include <QtCore/QString>

namespace viewshell {

// Reports a problem of the OFD reader as a framework warning, prefixed "OFD:".
void OfdWarning(const QString &message);

} // namespace viewshell

#endif // VIEWSHELL_OFDLOG_H

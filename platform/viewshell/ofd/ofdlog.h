#ifndef VIEWSHELL_OFDLOG_H
#define VIEWSHELL_OFDLOG_H

#include <QtCore/QString>

namespace viewshell {

// Reports a problem of the OFD reader on Qt's warning channel, prefixed "OFD:".
void ofdWarning(const QString &message);

} // namespace viewshell

#endif // VIEWSHELL_OFDLOG_H

#include "ofdlog.h"

#include <QtCore/QDebug>

namespace viewshell {

void ofdWarning(const QString &message)
{
    qWarning("OFD: %s", qUtf8Printable(message));
}

} // namespace viewshell

/*
 * Turns the locations by which OFD parts name each other into member names of the package.
 */
#include "ofdpackage.h"

namespace viewshell {

QString OfdPackage::FolderOf(const QString &member)
{
    // A member without a slash lies at the root, whose folder is the empty string.
    const int slash = member.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : member.left(slash);
}

QString OfdPackage::Resolve(const QString &base, const QString &location)
{
    QString loc = location.trimmed();
    loc.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (loc.isEmpty())
        return QString();
    const QString joined
        = loc.startsWith(QLatin1Char('/')) || base.isEmpty() ? loc : base + QLatin1Char('/') + loc;
    return CleanPath(joined);
}

} // namespace viewshell

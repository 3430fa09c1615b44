#include "ofdpackage.h"

#include <QtCore/QStringList>

namespace viewshell {

QString OfdPackage::FolderOf(const QString &member)
{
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
    QStringList out;
    const QStringList parts = joined.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (out.isEmpty())
                return QString();
            out.removeLast();
            continue;
        }
        out.append(part);
    }
    return out.join(QLatin1Char('/'));
}

} // namespace viewshell

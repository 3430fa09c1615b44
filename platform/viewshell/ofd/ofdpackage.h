#ifndef VIEWSHELL_OFDPACKAGE_H
#define VIEWSHELL_OFDPACKAGE_H

#include "ofdxml.h"
#include "zipparts.h"

#include <QtCore/QString>

namespace viewshell {

// Read access to the files of an OFD package (a ZIP archive), capped as ZipParts caps it. Files
// are named by their path in the archive, without a leading "/".
class OfdPackage : public ZipParts
{
public:
    static constexpr qint64 MaxXmlSize = 16 * 1024 * 1024;
    static constexpr qint64 MaxBinarySize = 64 * 1024 * 1024;
    // Everything read from one package over its lifetime.
    static constexpr qint64 MaxTotalRead = qint64(2) * 1024 * 1024 * 1024;

    OfdPackage()
        : ZipParts(MaxTotalRead)
    { }

    // The XML file `member`, parsed; null with `*error` "<member>: <reason>".
    std::unique_ptr<XmlNode> ReadXmlFile(const QString &member, QString *error) const
    {
        return ReadXml(
            member, MaxXmlSize, OfdXmlLimits, QStringLiteral("malformed XML (%1)"), error);
    }

    // Resolves `location` as OFD files name others: absolute from the package root when it
    // starts with "/", else relative to the folder `base`. Empty when it leaves the package.
    static QString Resolve(const QString &base, const QString &location);
    static QString FolderOf(const QString &member);
};

} // namespace viewshell

#endif // VIEWSHELL_OFDPACKAGE_H

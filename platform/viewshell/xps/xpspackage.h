#ifndef VIEWSHELL_XPSPACKAGE_H
#define VIEWSHELL_XPSPACKAGE_H

#include "xpsxml.h"
#include "zipparts.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVector>

namespace viewshell {

// Read access to the parts of an XPS package (a ZIP archive). Part names are absolute ("/a/b");
// a part may be one ZIP entry or split into pieces ("/a/b/[0].piece" ... "[n].last.piece").
// Reads are capped and serialised as ZipParts does it.
class XpsPackage : public ZipParts
{
public:
    static constexpr qint64 MaxXmlSize = 16 * 1024 * 1024;
    static constexpr qint64 MaxBinarySize = 64 * 1024 * 1024;
    static constexpr qint64 MaxTotalRead = qint64(2) * 1024 * 1024 * 1024;
    static constexpr int MaxPieces = 4096;

    struct Relationship
    {
        QString type;
        QString target; // absolute part name
    };

    XpsPackage()
        : ZipParts(MaxTotalRead)
    { }

    bool Open(const QString &path, QString *error);
    bool Read(const QString &part, qint64 limit, QByteArray *data, QString *error) const override;
    // The XML part `part`, parsed; null with `*error` "<part>: <reason>".
    std::unique_ptr<XmlNode> ReadXmlPart(const QString &part, QString *error) const
    {
        return ReadXml(part, MaxXmlSize, XpsXmlLimits, QStringLiteral("%1"), error);
    }
    bool Exists(const QString &part) const;
    // The content type the package declares for `part` (Override, else Default by extension).
    QString ContentType(const QString &part) const;
    // The relationships of `part` ("/" for the package's own).
    QVector<Relationship> Relationships(const QString &part) const;
    // Every ZIP entry name, as part names (pieces folded into their part).
    QVector<QString> PartNames() const;

    // Resolves `uri` against the part `base`: absolute when it starts with "/", else relative to
    // the base's folder; fragments dropped, %-escapes decoded. Empty when it leaves the package.
    static QString Resolve(const QString &base, const QString &uri);

private:
    QHash<QString, QString> m_Defaults; // lower-case extension -> type
    QHash<QString, QString> m_Overrides; // lower-case part name -> type
};

} // namespace viewshell

#endif // VIEWSHELL_XPSPACKAGE_H

/*
 * Finds and reads the parts of an XPS package on top of the ZIP layer. Open() has to succeed
 * first: it also fills the two content-type tables that ContentType() consults, while the other
 * lookups go to the archive itself. Read() joins split parts, and Relationships() builds on it and
 * on Resolve(), which turns references in the markup into absolute part names.
 */
#include "xpspackage.h"

#include "xpsxml.h"

#include <QtCore/QUrl>

#include <memory>

namespace viewshell {

bool XpsPackage::Open(const QString &path, QString *error)
{
    if (!ZipParts::Open(path, error))
        return false;
    // Content types are optional in practice: readers accept packages without them.
    QByteArray types;
    // A list that cannot be read or parsed leaves both tables empty, and opening still succeeds.
    if (Read(QStringLiteral("/[Content_Types].xml"), MaxXmlSize, &types, nullptr)) {
        const std::unique_ptr<XmlNode> root = XmlNode::Parse(types, XpsXmlLimits, nullptr);
        if (root) {
            for (const auto &c : root->m_Children) {
                const QString type = c->Attribute(QStringLiteral("ContentType"));
                if (c->m_Name == QLatin1String("Default"))
                    m_Defaults.insert(c->Attribute(QStringLiteral("Extension")).toLower(), type);
                else if (c->m_Name == QLatin1String("Override"))
                    m_Overrides.insert(
                        Resolve(QStringLiteral("/"), c->Attribute(QStringLiteral("PartName")))
                            .toLower(),
                        type);
            }
        }
    }
    return true;
}

bool XpsPackage::Read(const QString &part, qint64 limit, QByteArray *data, QString *error) const
{
    // ZIP entry names carry no leading slash: "/a/b" is looked up as "a/b".
    const QString entry = part.startsWith(QLatin1Char('/')) ? part.mid(1) : part;
    QByteArray buffer;
    const qint64 whole = Locate(entry);
    if (whole >= 0) {
        if (!AppendEntry(whole, limit, &buffer, error))
            return false;
        *data = buffer;
        return true;
    }
    // An interleaved part: its pieces in order, the last one marked.
    for (int piece = 0; piece < MaxPieces; ++piece) {
        const QString prefix = entry + QStringLiteral("/[%1]").arg(piece);
        qint64 index = Locate(prefix + QStringLiteral(".piece"));
        // A number without a plain piece has to be the last one. `*data` is assigned only when the
        // part is complete, so a failed read leaves the caller's bytes alone.
        const bool last = index < 0;
        if (last)
            index = Locate(prefix + QStringLiteral(".last.piece"));
        if (index < 0) {
            if (error)
                *error
                    = piece == 0 ? QStringLiteral("missing") : QStringLiteral("last piece missing");
            return false;
        }
        if (!AppendEntry(index, limit, &buffer, error))
            return false;
        if (last) {
            *data = buffer;
            return true;
        }
    }
    if (error)
        *error = QStringLiteral("too many pieces");
    return false;
}

bool XpsPackage::Exists(const QString &part) const
{
    const QString entry = part.startsWith(QLatin1Char('/')) ? part.mid(1) : part;
    return Locate(entry) >= 0 || Locate(entry + QStringLiteral("/[0].piece")) >= 0
        || Locate(entry + QStringLiteral("/[0].last.piece")) >= 0;
}

QString XpsPackage::ContentType(const QString &part) const
{
    const auto it = m_Overrides.constFind(part.toLower());
    if (it != m_Overrides.constEnd())
        return it.value();
    const int dot = part.lastIndexOf(QLatin1Char('.'));
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    // The dot must follow the last slash: in "/a.b/c" it belongs to the folder, so the part has no
    // extension and no default type.
    return dot > slash ? m_Defaults.value(part.mid(dot + 1).toLower()) : QString();
}

QVector<XpsPackage::Relationship> XpsPackage::Relationships(const QString &part) const
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    // "/a/b.fpage" gives "/a/_rels/b.fpage.rels", and "/" gives "/_rels/.rels".
    const QString folder = part.left(slash + 1);
    const QString relsPart
        = folder + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    QVector<Relationship> result;
    QByteArray data;
    if (!Read(relsPart, MaxXmlSize, &data, nullptr))
        return result;
    const std::unique_ptr<XmlNode> root = XmlNode::Parse(data, XpsXmlLimits, nullptr);
    if (!root)
        return result;
    for (const auto &c : root->m_Children) {
        if (c->m_Name != QLatin1String("Relationship")
            || c->Attribute(QStringLiteral("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target = Resolve(part, c->Attribute(QStringLiteral("Target")));
        // Targets that do not resolve to a part name are dropped, so callers never see an empty
        // one.
        if (!target.isEmpty())
            result.append({ c->Attribute(QStringLiteral("Type")), target });
    }
    return result;
}

QVector<QString> XpsPackage::PartNames() const
{
    QVector<QString> names;
    for (const QString &name : EntryNames(1000000)) {
        QString part = QLatin1Char('/') + name;
        const int slash = part.lastIndexOf(QLatin1Char('/'));
        if (part.endsWith(QLatin1String(".piece"))
            && part.mid(slash + 1).startsWith(QLatin1Char('[')))
            part.truncate(slash);
        // Only neighbours are compared: pieces of one part fold into one name when the archive
        // lists them next to each other.
        if (names.isEmpty() || names.last() != part)
            names.append(part);
    }
    return names;
}

QString XpsPackage::Resolve(const QString &base, const QString &uri)
{
    QString loc = uri.trimmed();
    const int hash = loc.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        loc.truncate(hash);
    loc.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Decoding comes after the fragment is cut, so an escaped "%23" stays part of the name, and
    // before the colon test, so "%3A" is refused like a plain colon.
    if (loc.contains(QLatin1Char('%')))
        loc = QUrl::fromPercentEncoding(loc.toUtf8());
    if (loc.isEmpty() || loc.contains(QLatin1Char(':')))
        return QString();
    const QString folder = base.left(base.lastIndexOf(QLatin1Char('/')) + 1);
    const QString joined = loc.startsWith(QLatin1Char('/')) ? loc : folder + loc;
    const QString clean = CleanPath(joined);
    return clean.isEmpty() ? QString() : QLatin1Char('/') + clean;
}

} // namespace viewshell

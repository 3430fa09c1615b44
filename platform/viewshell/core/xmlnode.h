#ifndef VIEWSHELL_XMLNODE_H
#define VIEWSHELL_XMLNODE_H

#include <viewshell.h>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>
#include <vector>

namespace viewshell {

// One element of a document part read whole into memory, by local name: the formats read this
// way use one namespace per part and producers disagree on prefixes, so prefixes are dropped
// (an attribute "x:Key" is kept as "Key"). Children own their subtrees; the text is the
// character data of an element without child elements.
class VIEWSHELL_API XmlNode
{
public:
    // Bounds on a part's shape, so that hostile input cannot exhaust the stack or memory.
    struct Limits
    {
        int maxDepth;
        int maxElements;
    };

    QString m_Name;
    QHash<QString, QString> m_Attributes;
    QString m_Text;
    std::vector<std::unique_ptr<XmlNode>> m_Children;

    QString Attribute(const QString &key, const QString &fallback = QString()) const;
    bool HasAttribute(const QString &key) const { return m_Attributes.contains(key); }
    const XmlNode *Child(const QString &childName) const;
    QVector<const XmlNode *> ChildrenNamed(const QString &childName) const;
    // The first node on the path "A/B/C" below this one, or null.
    const XmlNode *Find(const QString &path) const;
    QString ChildText(const QString &childName) const;

    // Parses a whole part. Null, with `*error` saying why, on malformed XML, on a document type
    // declaration (entity expansion is never wanted here) and on nesting deeper or elements more
    // than `limits` allow.
    static std::unique_ptr<XmlNode> Parse(
        const QByteArray &data, const Limits &limits, QString *error);
};

} // namespace viewshell

#endif // VIEWSHELL_XMLNODE_H

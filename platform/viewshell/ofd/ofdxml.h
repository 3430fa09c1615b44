#ifndef VIEWSHELL_OFDXML_H
#define VIEWSHELL_OFDXML_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>

namespace viewshell {

// One element of an OFD part, namespace prefixes dropped: the parts use a single namespace and
// producers disagree on prefixes. Children own their subtrees.
class OfdXmlNode
{
public:
    QString m_Name;
    QHash<QString, QString> m_Attributes;
    QString m_Text;
    std::vector<std::unique_ptr<OfdXmlNode>> m_Children;

    QString Attribute(const QString &key, const QString &fallback = QString()) const;
    bool HasAttribute(const QString &key) const { return m_Attributes.contains(key); }
    // An object or resource id (ST_ID / ST_RefID): 0, which no object uses, when missing or
    // not a number.
    quint32 IdAttribute(const QString &key) const;
    const OfdXmlNode *Child(const QString &childName) const;
    QVector<const OfdXmlNode *> ChildrenNamed(const QString &childName) const;
    // The first node on the path "A/B/C" below this one, or null.
    const OfdXmlNode *Find(const QString &path) const;
    QString ChildText(const QString &childName) const;

    // Parses a whole part. Null on malformed XML, on a document type declaration (entity
    // expansion is never wanted here) and on nesting or element counts beyond sane limits.
    static std::unique_ptr<OfdXmlNode> Parse(const QByteArray &data, QString *error);
};

} // namespace viewshell

#endif // VIEWSHELL_OFDXML_H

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
    QString name;
    QHash<QString, QString> attributes;
    QString text;
    std::vector<std::unique_ptr<OfdXmlNode>> children;

    QString attribute(const QString &key, const QString &fallback = QString()) const;
    bool hasAttribute(const QString &key) const { return attributes.contains(key); }
    // An object or resource id (ST_ID / ST_RefID): 0, which no object uses, when missing or
    // not a number.
    quint32 idAttribute(const QString &key) const;
    const OfdXmlNode *child(const QString &childName) const;
    QVector<const OfdXmlNode *> childrenNamed(const QString &childName) const;
    // The first node on the path "A/B/C" below this one, or null.
    const OfdXmlNode *find(const QString &path) const;
    QString childText(const QString &childName) const;

    // Parses a whole part. Null on malformed XML, on a document type declaration (entity
    // expansion is never wanted here) and on nesting or element counts beyond sane limits.
    static std::unique_ptr<OfdXmlNode> parse(const QByteArray &data, QString *error);
};

} // namespace viewshell

#endif // VIEWSHELL_OFDXML_H

#ifndef VIEWSHELL_XPSXML_H
#define VIEWSHELL_XPSXML_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <memory>
#include <vector>

namespace viewshell {

// One element of an XPS part. Names are local names: MS XPS and OpenXPS differ only in the
// namespace URI, which we do not need to tell apart. The "x:Key" of resources is kept as "Key".
class XpsNode
{
public:
    QString name;
    QHash<QString, QString> attributes;
    QString text; // character data of an element without children
    std::vector<std::unique_ptr<XpsNode>> children;

    QString attribute(const QString &key, const QString &fallback = QString()) const;
    bool hasAttribute(const QString &key) const { return attributes.contains(key); }
    const XpsNode *child(const QString &childName) const;

    // Parses a whole part. Null on malformed XML, on a document type declaration and on nesting
    // or element counts beyond sane limits.
    static std::unique_ptr<XpsNode> parse(const QByteArray &data, QString *error);
};

} // namespace viewshell

#endif // VIEWSHELL_XPSXML_H

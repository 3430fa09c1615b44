/*
 * Reads an XML part into a tree of XmlNode objects and answers simple lookups on it. Parse drives
 * a stream reader and keeps a stack of the open elements, whose top receives new children and
 * text. The lookups return pointers into the tree, which stay valid only while the root is alive
 * and the child lists are unchanged.
 */
#include "xmlnode.h"

#include <QtCore/QStringList>
#include <QtCore/QXmlStreamReader>

namespace viewshell {

QString XmlNode::Attribute(const QString &key, const QString &fallback) const
{
    // The fallback is for a missing attribute only; one that is present but empty returns its
    // empty value.
    const auto it = m_Attributes.constFind(key);
    return it == m_Attributes.constEnd() ? fallback : it.value();
}

const XmlNode *XmlNode::Child(const QString &childName) const
{
    for (const auto &c : m_Children) {
        if (c->m_Name == childName)
            return c.get();
    }
    return nullptr;
}

QVector<const XmlNode *> XmlNode::ChildrenNamed(const QString &childName) const
{
    QVector<const XmlNode *> result;
    for (const auto &c : m_Children) {
        if (c->m_Name == childName)
            result.append(c.get());
    }
    return result;
}

// Follows the first matching child at each step without going back: if the first "A" has no "B",
// then "A/B" gives null even when a later "A" has one. Empty parts are skipped, so an empty path
// gives this node.
const XmlNode *XmlNode::Find(const QString &path) const
{
    const XmlNode *node = this;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

QString XmlNode::ChildText(const QString &childName) const
{
    const XmlNode *c = Child(childName);
    return c ? c->m_Text.trimmed() : QString();
}

std::unique_ptr<XmlNode> XmlNode::Parse(
    const QByteArray &data, const Limits &limits, QString *error)
{
    QXmlStreamReader reader(data);
    std::unique_ptr<XmlNode> root;
    // The open elements from the root down, not owned here. The pointers survive moves and vector
    // growth because each node has its own heap allocation.
    std::vector<XmlNode *> stack;
    int elements = 0;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<XmlNode>();
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return fail(QStringLiteral("document type declaration not allowed"));
        case QXmlStreamReader::StartElement: {
            if (++elements > limits.maxElements)
                return fail(QStringLiteral("too many elements"));
            // With maxDepth 2 a root and its children pass; a grandchild finds two open elements
            // and fails.
            if (static_cast<int>(stack.size()) >= limits.maxDepth)
                return fail(QStringLiteral("elements nested too deeply"));
            auto node = std::make_unique<XmlNode>();
            node->m_Name = reader.name().toString();
            const QXmlStreamAttributes attrs = reader.attributes();
            // With prefixes dropped, two attributes can share a name; the later one then replaces
            // the earlier.
            for (const QXmlStreamAttribute &a : attrs)
                node->m_Attributes.insert(a.name().toString(), a.value().toString());
            XmlNode *raw = node.get();
            if (stack.empty()) {
                if (root)
                    return fail(QStringLiteral("more than one root element"));
                root = std::move(node);
            } else {
                stack.back()->m_Children.push_back(std::move(node));
            }
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text that follows a child element is dropped, so indentation between siblings does
            // not pile up in the parent. Appending matters because one run of text can arrive in
            // several pieces.
            if (!stack.empty() && stack.back()->m_Children.empty())
                stack.back()->m_Text += reader.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends on a syntax error, so this check keeps a half-built tree from being
    // returned.
    if (reader.hasError())
        return fail(reader.errorString());
    if (!root)
        return fail(QStringLiteral("no root element"));
    return root;
}

} // namespace viewshell

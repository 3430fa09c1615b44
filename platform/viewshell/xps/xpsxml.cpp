/*
 * Builds a tree of XpsNode from XML bytes and offers lookups by name on it. The parser reads token
 * by token and keeps the open elements on a stack, whose top receives new children and text.
 * Parents own their children, and the caller owns the root. A failure yields null and drops the
 * partial tree.
 */
#include "xpsxml.h"

#include <QtCore/QXmlStreamReader>

namespace viewshell {

namespace {
// Compared before the push, so 200 levels pass and a 201st fails. Freeing the tree recurses
// through the children, which this bound keeps shallow.
constexpr int MaxDepth = 200;
constexpr int MaxElements = 2000000;
} // namespace

QString XpsNode::attribute(const QString &key, const QString &fallback) const
{
    const auto it = attributes.constFind(key);
    return it == attributes.constEnd() ? fallback : it.value();
}

// Searches direct children and returns the first match, which stays owned by this node.
const XpsNode *XpsNode::child(const QString &childName) const
{
    for (const auto &c : children) {
        if (c->name == childName)
            return c.get();
    }
    return nullptr;
}

std::unique_ptr<XpsNode> XpsNode::parse(const QByteArray &data, QString *error)
{
    QXmlStreamReader reader(data);
    std::unique_ptr<XpsNode> root;
    std::vector<XpsNode *> stack;
    int elements = 0;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<XpsNode>();
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return fail(QStringLiteral("document type declaration not allowed"));
        case QXmlStreamReader::StartElement: {
            if (++elements > MaxElements)
                return fail(QStringLiteral("too many elements"));
            if (static_cast<int>(stack.size()) >= MaxDepth)
                return fail(QStringLiteral("elements nested too deeply"));
            auto node = std::make_unique<XpsNode>();
            node->name = reader.name().toString();
            const QXmlStreamAttributes attrs = reader.attributes();
            for (const QXmlStreamAttribute &a : attrs) {
                // xml:lang and x:Key keep their meaning whatever the prefix.
                node->attributes.insert(a.name().toString(), a.value().toString());
            }
            // Taken before the move; the node keeps its heap address when ownership passes to the
            // tree.
            XpsNode *raw = node.get();
            if (stack.empty()) {
                if (root)
                    return fail(QStringLiteral("more than one root element"));
                root = std::move(node);
            } else {
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::Characters:
            // Text is appended because the reader may deliver it in pieces; once the element has a
            // child, later text is dropped.
            if (!stack.empty() && stack.back()->children.empty())
                stack.back()->text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        default:
            break;
        }
    }
    // The loop also ends on a parse error, so a tree may exist here although the input was broken.
    if (reader.hasError())
        return fail(reader.errorString());
    if (!root)
        return fail(QStringLiteral("no root element"));
    return root;
}

} // namespace viewshell

#include "ofdxml.h"

#include <QtCore/QStringList>
#include <QtCore/QXmlStreamReader>

namespace viewshell {

namespace {
constexpr int MaxDepth = 200;
constexpr int MaxElements = 2000000;
} // namespace

QString OfdXmlNode::Attribute(const QString &key, const QString &fallback) const
{
    const auto it = m_Attributes.constFind(key);
    return it == m_Attributes.constEnd() ? fallback : it.value();
}

quint32 OfdXmlNode::IdAttribute(const QString &key) const
{
    bool ok = false;
    const quint32 id = Attribute(key).trimmed().toUInt(&ok);
    return ok ? id : 0;
}

const OfdXmlNode *OfdXmlNode::Child(const QString &childName) const
{
    for (const auto &c : m_Children) {
        if (c->m_Name == childName)
            return c.get();
    }
    return nullptr;
}

QVector<const OfdXmlNode *> OfdXmlNode::ChildrenNamed(const QString &childName) const
{
    QVector<const OfdXmlNode *> result;
    for (const auto &c : m_Children) {
        if (c->m_Name == childName)
            result.append(c.get());
    }
    return result;
}

const OfdXmlNode *OfdXmlNode::Find(const QString &path) const
{
    const OfdXmlNode *node = this;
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

QString OfdXmlNode::ChildText(const QString &childName) const
{
    const OfdXmlNode *c = Child(childName);
    return c ? c->m_Text.trimmed() : QString();
}

std::unique_ptr<OfdXmlNode> OfdXmlNode::Parse(const QByteArray &data, QString *error)
{
    QXmlStreamReader reader(data);
    std::unique_ptr<OfdXmlNode> root;
    std::vector<OfdXmlNode *> stack;
    int elements = 0;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return std::unique_ptr<OfdXmlNode>();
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
            auto node = std::make_unique<OfdXmlNode>();
            node->m_Name = reader.name().toString();
            const QXmlStreamAttributes attrs = reader.attributes();
            for (const QXmlStreamAttribute &a : attrs)
                node->m_Attributes.insert(a.name().toString(), a.value().toString());
            OfdXmlNode *raw = node.get();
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
            if (!stack.empty() && stack.back()->m_Children.empty())
                stack.back()->m_Text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return fail(reader.errorString());
    if (!root)
        return fail(QStringLiteral("no root element"));
    return root;
}

} // namespace viewshell

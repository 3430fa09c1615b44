#include "xmlnode.h"

#include <QtTest/QtTest>

using viewshell::XmlNode;

namespace {

// `depth` nested elements, the innermost holding `siblings` empty ones.
QByteArray nested(int depth, int siblings)
{
    QByteArray xml;
    for (int i = 0; i < depth; ++i)
        xml += "<e>";
    for (int i = 0; i < siblings; ++i)
        xml += "<s/>";
    for (int i = 0; i < depth; ++i)
        xml += "</e>";
    return xml;
}

} // namespace

// The limits a format module passes are the ones that hold, exactly at their bounds.
class tst_XmlNode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void limits_data();
    void limits();
};

void tst_XmlNode::limits_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error"); // empty: parses
    QTest::newRow("depth at the limit") << nested(5, 0) << QString();
    QTest::newRow("one level deeper")
        << nested(6, 0) << QStringLiteral("elements nested too deeply");
    QTest::newRow("elements at the limit") << nested(1, 9) << QString();
    QTest::newRow("one element more") << nested(1, 10) << QStringLiteral("too many elements");
}

void tst_XmlNode::limits()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    const XmlNode::Limits limits { 5, 10 };
    QString why;
    const std::unique_ptr<XmlNode> root = XmlNode::Parse(xml, limits, &why);
    QCOMPARE(why, error);
    QCOMPARE(root != nullptr, error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_XmlNode)
#include "tst_xmlnode.moc"

/*
 * Checks how PrintOperation turns request text into a JSON object, reads single values from it and
 * writes a reply back as text. Apart from readersLeaveObjectAlone, a test pairs a _data function,
 * which fills a table of rows, with the function of the same name that Qt Test runs once per row.
 * The tests reach the private helpers through PressgateTestAccess and share one instance, which no
 * test reconfigures. Expected texts are compact JSON with sorted keys, so objects can be compared
 * as strings.
 */
#include "pressgatetestaccess.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QtTest>

#include <memory>

// The request reader and the value readers: every request that is not an object reads as an
// empty one, and a value of the wrong type reads as the empty text or as false.
class tst_JsonHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestText_data();
    void requestText();
    void stringValue_data();
    void stringValue();
    void boolValue_data();
    void boolValue();
    void readersLeaveObjectAlone();
    void replyText_data();
    void replyText();

private:
    // The cast holds as long as CreateInstance makes a PrintOperation; static_cast does not check
    // that at run time. The pointer owns the instance for the life of the test object.
    std::unique_ptr<PrintOperation> m_Op { static_cast<PrintOperation *>(
        Pressgate::CreateInstance()) };
};

void tst_JsonHelpers::requestText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // the object read, written compactly

    QTest::newRow("empty text") << QString() << QStringLiteral("{}");
    QTest::newRow("not json") << QStringLiteral("InputFileName=a.pdf") << QStringLiteral("{}");
    QTest::newRow("top-level array")
        << QStringLiteral("[{\"InputFileName\":\"a.pdf\"}]") << QStringLiteral("{}");
    QTest::newRow("bare number") << QStringLiteral("42") << QStringLiteral("{}");
    QTest::newRow("bare string") << QStringLiteral("\"a.pdf\"") << QStringLiteral("{}");
    // The closing brace is missing, so the member that could already be read must not survive into
    // the result.
    QTest::newRow("truncated object")
        << QStringLiteral("{\"InputFileName\":\"a.pdf\"") << QStringLiteral("{}");
    // The keys go in as b, a and come back as a, b without the spaces.
    QTest::newRow("object") << QStringLiteral("{ \"b\" : 1, \"a\" : \"x\" }")
                            << QStringLiteral("{\"a\":\"x\",\"b\":1}");
    QTest::newRow("non-ascii") << QString::fromUtf8(
        "{\"InputFileName\":\"/tmp/\xc3\xa4\xe6\xbc\xa2.pdf\"}")
                               << QString::fromUtf8(
                                      "{\"InputFileName\":\"/tmp/\xc3\xa4\xe6\xbc\xa2.pdf\"}");
}

void tst_JsonHelpers::requestText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QJsonObject object = PressgateTestAccess::QStrToJson(*m_Op, text);
    // The object is judged by its written form, so a fault in JsonToQStr fails these rows too.
    QCOMPARE(PressgateTestAccess::JsonToQStr(*m_Op, object), expected);
}

void tst_JsonHelpers::stringValue_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");

    QTest::newRow("string") << QStringLiteral("{\"K\":\"a.pdf\"}") << QStringLiteral("a.pdf");
    QTest::newRow("empty string") << QStringLiteral("{\"K\":\"\"}") << QString();
    // Keys are case-sensitive: "k" does not answer for "K".
    QTest::newRow("missing key") << QStringLiteral("{\"k\":\"case differs\"}") << QString();
    QTest::newRow("number") << QStringLiteral("{\"K\":12}") << QString();
    QTest::newRow("bool") << QStringLiteral("{\"K\":true}") << QString();
    QTest::newRow("null") << QStringLiteral("{\"K\":null}") << QString();
    QTest::newRow("array") << QStringLiteral("{\"K\":[\"a.pdf\"]}") << QString();
    QTest::newRow("object") << QStringLiteral("{\"K\":{\"K\":\"a.pdf\"}}") << QString();
    // "K" is an array element here, not a key, and the array already reads as an empty object.
    QTest::newRow("not an object") << QStringLiteral("[\"K\",\"a.pdf\"]") << QString();
}

void tst_JsonHelpers::stringValue()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    const QJsonObject object = PressgateTestAccess::QStrToJson(*m_Op, request);
    const QString value = PressgateTestAccess::GetJsonStrValue(*m_Op, object, QStringLiteral("K"));
    QCOMPARE(value, expected);
    // QString compares null and empty text as equal, so a reader may return either where the empty
    // text is expected.
    QVERIFY(!value.isNull() || expected.isEmpty());
}

void tst_JsonHelpers::boolValue_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("expected");

    QTest::newRow("true") << QStringLiteral("{\"K\":true}") << true;
    QTest::newRow("false") << QStringLiteral("{\"K\":false}") << false;
    // No conversion takes place: the text "true" and the number 1 are the wrong type and read as
    // false.
    QTest::newRow("string true") << QStringLiteral("{\"K\":\"true\"}") << false;
    QTest::newRow("number 1") << QStringLiteral("{\"K\":1}") << false;
    QTest::newRow("null") << QStringLiteral("{\"K\":null}") << false;
    QTest::newRow("array with true") << QStringLiteral("{\"K\":[true]}") << false;
    QTest::newRow("missing key") << QStringLiteral("{\"L\":true}") << false;
    QTest::newRow("not json") << QStringLiteral("K=true") << false;
}

void tst_JsonHelpers::boolValue()
{
    QFETCH(QString, request);
    QFETCH(bool, expected);
    const QJsonObject object = PressgateTestAccess::QStrToJson(*m_Op, request);
    QCOMPARE(PressgateTestAccess::GetJsonBoolValue(*m_Op, object, QStringLiteral("K")), expected);
}

void tst_JsonHelpers::readersLeaveObjectAlone()
{
    const QJsonObject object { { QStringLiteral("K"), QStringLiteral("v") },
        { QStringLiteral("B"), true } };
    // The copy shares its data with the object until one of them changes, then detaches, so it
    // keeps the content from before the reads.
    const QJsonObject before = object;
    PressgateTestAccess::GetJsonStrValue(*m_Op, object, QStringLiteral("K"));
    // Absent keys are the risky case: the non-const operator[] of QJsonObject inserts a null
    // member for a missing key, which would raise the size above 2.
    PressgateTestAccess::GetJsonStrValue(*m_Op, object, QStringLiteral("missing"));
    PressgateTestAccess::GetJsonBoolValue(*m_Op, object, QStringLiteral("B"));
    PressgateTestAccess::GetJsonBoolValue(*m_Op, object, QStringLiteral("absent"));
    QCOMPARE(object, before);
    QCOMPARE(object.size(), 2);
}

void tst_JsonHelpers::replyText_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("expected");

    QJsonObject print;
    print.insert(QStringLiteral("Status"), 0);
    print.insert(QStringLiteral("Message"), QStringLiteral("Print complete!"));
    QTest::newRow("keys sorted") << print
                                 << QStringLiteral(
                                        "{\"Message\":\"Print complete!\",\"Status\":0}");

    QJsonObject status;
    status.insert(QStringLiteral("Status"), 1);
    status.insert(QStringLiteral("Message"), QStringLiteral("Printer is running"));
    // 0.375 is 3/8, which a double holds exactly, so the written digits are the same.
    status.insert(QStringLiteral("Progress"), 0.375);
    QTest::newRow("fraction") << status
                              << QStringLiteral("{\"Message\":\"Printer is running\","
                                                "\"Progress\":0.375,\"Status\":1}");

    QJsonObject integers;
    integers.insert(QStringLiteral("Status"), 2);
    integers.insert(QStringLiteral("Progress"), 0);
    QTest::newRow("integers without point")
        << integers << QStringLiteral("{\"Progress\":0,\"Status\":2}");

    QJsonObject nested;
    // Sorting must also reach objects inside an array: VirtualPrinter is inserted first but
    // written after PrinterName.
    nested.insert(QStringLiteral("Printers"),
        QJsonArray { QJsonObject { { QStringLiteral("VirtualPrinter"), false },
            { QStringLiteral("PrinterName"), QStringLiteral("q") } } });
    QTest::newRow("nested sorted")
        << nested
        << QStringLiteral("{\"Printers\":[{\"PrinterName\":\"q\",\"VirtualPrinter\":false}]}");
    QTest::newRow("empty") << QJsonObject() << QStringLiteral("{}");
}

void tst_JsonHelpers::replyText()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, expected);
    QCOMPARE(PressgateTestAccess::JsonToQStr(*m_Op, reply), expected);
}

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(tst_JsonHelpers)
#include "tst_jsonhelpers.moc"

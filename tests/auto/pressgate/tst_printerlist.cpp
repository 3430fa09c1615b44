/*
 * Makes a set of CUPS queues, records for each what the reply must say about it, and compares
 * PrinterList() with a reply built from those records. initTestCase() fills m_Queues and
 * m_Default, which ExpectedReply() and wholeReply() only read, so it must succeed first. The names
 * and their order come from Qt, the properties from m_Queues, and wholeReply() makes sure that
 * both hold the same names before it compares the text.
 */
#include "pressgatetestaccess.h"

#include <cupsfixture.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QtTest>

#include <memory>

// The printer list against a private scheduler's queues: names unchanged (non-ASCII too), a
// stopped queue busy, the virtual mark for XPS, PDF and OneNote in any case, the default mark
// on the default queue only; compared as whole reply texts.
class tst_PrinterList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wholeReply_data();
    void wholeReply();
    void readsNoMember();

private:
    struct Expected
    {
        bool busy;
        bool isVirtual;
    };
    QString ExpectedReply() const;

    CupsFixture m_Cups;
    QMap<QString, Expected> m_Queues;
    QString m_Default;
};

void tst_PrinterList::initTestCase()
{
    PressgateTestAccess::UseBuiltPrintingModule();
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    m_Default = QStringLiteral("Plain_Queue");
    QVERIFY2(m_Cups.addFileQueue(m_Default), qPrintable(m_Cups.errorString()));
    m_Queues.insert(m_Default, { false, false });
    // The word must be unbroken: "oNeNoTe" counts as virtual in any case, while "One_Note_split"
    // has an underscore inside it and stays a real printer.
    const QMap<QString, Expected> nullQueues = {
        { QStringLiteral("lower_pdf_writer"), { false, true } },
        { QStringLiteral("My_Xps_Port"), { false, true } },
        { QStringLiteral("Send_To_oNeNoTe"), { false, true } },
        { QStringLiteral("PdFXpS_first_hit"), { false, true } },
        { QString::fromUtf8("Drucker_B\xc3\xbcro_\xe6\x89\x93\xe5\x8d\xb0"), { false, false } },
        { QStringLiteral("One_Note_split"), { false, false } },
        { QStringLiteral("Stopped_Queue"), { true, false } },
    };
    for (auto it = nullQueues.constBegin(); it != nullQueues.constEnd(); ++it) {
        QVERIFY2(m_Cups.addNullQueue(it.key()), qPrintable(m_Cups.errorString()));
        m_Queues.insert(it.key(), it.value());
    }
    QVERIFY2(
        m_Cups.disableQueue(QStringLiteral("Stopped_Queue")), qPrintable(m_Cups.errorString()));
    if (CupsFixture::isRoot()) {
        const QString pdf = CupsFixture::uniqueName(QStringLiteral("CupsPdf"));
        QVERIFY2(m_Cups.addPdfQueue(pdf), qPrintable(m_Cups.errorString()));
        // Recorded only when the queue was made, as wholeReply() compares the number of queues and
        // would fail on an entry that Qt does not list.
        m_Queues.insert(pdf, { false, true });
    } else {
        qWarning("not root: the cups-pdf queue is left out of the list");
    }
    QVERIFY2(m_Cups.setDefault(m_Default), qPrintable(m_Cups.errorString()));
}

QString tst_PrinterList::ExpectedReply() const
{
    // Qt's order is the reply's order; the properties come from how the queues were made.
    QJsonArray printers;
    for (const QString &name : QPrinterInfo::availablePrinterNames()) {
        QJsonObject printer;
        printer.insert(QStringLiteral("PrinterName"), name);
        // A name without an entry gets { true, true }, Busy and virtual, a pair that no queue here
        // has, so an unexpected queue cannot pass for a known one.
        const Expected expected = m_Queues.value(name, { true, true });
        printer.insert(QStringLiteral("PrinterStatus"),
            expected.busy ? QStringLiteral("Busy") : QStringLiteral("Free"));
        printer.insert(QStringLiteral("VirtualPrinter"), expected.isVirtual);
        if (name == m_Default)
            printer.insert(QStringLiteral("DefaultPrinter"), true);
        printers.append(printer);
    }
    QJsonObject reply;
    reply.insert(QStringLiteral("Status"), 0);
    reply.insert(QStringLiteral("Message"), QString());
    reply.insert(QStringLiteral("Printers"), printers);
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

void tst_PrinterList::wholeReply_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("empty argument") << QString();
    QTest::newRow("text argument") << QStringLiteral("list them");
    QTest::newRow("json argument") << QStringLiteral("{\"PrinterName\":\"Plain_Queue\"}");
}

void tst_PrinterList::wholeReply()
{
    QFETCH(QString, argument);
    const QStringList names = QPrinterInfo::availablePrinterNames();
    // Both iterators must come from one list, hence the local names. With equal sizes and each key
    // found below, the two sets are the same.
    const QSet<QString> listed(names.begin(), names.end());
    QCOMPARE(listed.size(), m_Queues.size());
    for (const QString &name : m_Queues.keys())
        QVERIFY2(listed.contains(name), qPrintable(name));

    const QString expected = ExpectedReply();
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    // ignoreMessage() also fails the test when the message does not come, so this checks that
    // PrinterList() logs the very text it returns.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(expected));
    QCOMPARE(op->PrinterList(argument), expected);
}

void tst_PrinterList::readsNoMember()
{
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    const QString first = op->PrinterList(QString());
    // Listing leaves no print objects in the instance, so the status below is still that of an
    // instance that never printed.
    QVERIFY(PressgateTestAccess::OwnsNothing(*static_cast<PrintOperation *>(op.get())));
    QCOMPARE(op->PrinterList(QString()), first);
    QCOMPARE(op->QueryPrintStatus(QString()),
        QStringLiteral("{\"Message\":\"Printer is free\",\"Progress\":0,\"Status\":2}"));
}

QTEST_GUILESS_MAIN(tst_PrinterList)
#include "tst_printerlist.moc"

#include <pressgate/pressgate.h>

#include <cupsfixture.h>

#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QtTest>

#include <memory>

// A scheduler without queues: the list fails with an empty printer array. Its own process,
// since libcups keeps the first scheduler it found for the life of a thread.
class tst_PrinterListError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noPrinters();

private:
    CupsFixture m_Cups;
};

void tst_PrinterListError::initTestCase()
{
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    QVERIFY(QPrinterInfo::availablePrinterNames().isEmpty());
}

void tst_PrinterListError::noPrinters()
{
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    const QString expected
        = QStringLiteral("{\"Message\":\"Get Printers Error!\",\"Printers\":[],\"Status\":1}");
    QTest::ignoreMessage(QtDebugMsg, qPrintable(expected));
    QCOMPARE(op->PrinterList(QString()), expected);
    QCOMPARE(op->PrinterList(QStringLiteral("{}")), expected);
}

QTEST_GUILESS_MAIN(tst_PrinterListError)
#include "tst_printerlisterror.moc"

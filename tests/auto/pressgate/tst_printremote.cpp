/*
 * Drives the library and its command-line tool against a scheduler that listens on a loopback TCP
 * port. The set-up starts it, makes one file-backed queue, sets it as the default and writes a
 * two-page PDF; the tests then list the queue, print to it by name and by default, and run the
 * tool as a child process. The server is found through CUPS_SERVER, so the fixture must be started
 * before the first CUPS call.
 */
#include "pdfpages.h"

#include <pressgate/pressgate.h>

#include <cupsfixture.h>
#include <testdocs.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

// A scheduler reached over TCP, as a print server on the network is: the library lists its
// queues and its jobs arrive there. Its own process, since libcups keeps the first server.
class tst_PrintRemote : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listsTheServersQueues();
    void jobArrives_data();
    void jobArrives();
    void commandLineReachesIt();

private:
    CupsFixture m_Cups;
    QTemporaryDir m_Dir;
    QString m_Queue = QStringLiteral("Remote_Queue");
};

void tst_PrintRemote::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY2(m_Cups.startOnLoopbackPort(), qPrintable(m_Cups.errorString()));
    QVERIFY(m_Cups.tcpPort() > 0);
    // Without this variable libcups falls back to its configured or default server, and the tests
    // could talk to the wrong scheduler.
    QCOMPARE(QString::fromLocal8Bit(qgetenv("CUPS_SERVER")),
        QStringLiteral("127.0.0.1:%1").arg(m_Cups.tcpPort()));
    QVERIFY2(m_Cups.addFileQueue(m_Queue), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.setDefault(m_Queue), qPrintable(m_Cups.errorString()));
    // The scheduler's filters read the spooled files as user lp.
    QFile::setPermissions(m_Dir.path(),
        QFile::permissions(m_Dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    QString error;
    QVERIFY2(testdocs::writePdf(
                 m_Dir.filePath(QStringLiteral("two.pdf")), 2, testdocs::a4Points(), &error),
        qPrintable(error));
}

void tst_PrintRemote::listsTheServersQueues()
{
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    const QJsonObject reply = QJsonDocument::fromJson(op->PrinterList(QString()).toUtf8()).object();
    // A missing or non-numeric Status gives -1, so it cannot pass for the 0 of success.
    QCOMPARE(reply.value(QStringLiteral("Status")).toInt(-1), 0);
    const QJsonArray printers = reply.value(QStringLiteral("Printers")).toArray();
    QCOMPARE(printers.size(), 1);
    QCOMPARE(printers.first().toObject().value(QStringLiteral("PrinterName")).toString(), m_Queue);
}

void tst_PrintRemote::jobArrives_data()
{
    QTest::addColumn<QString>("printer"); // empty: the server's default queue
    QTest::newRow("named queue") << m_Queue;
    QTest::newRow("default queue") << QString();
}

void tst_PrintRemote::jobArrives()
{
    QFETCH(QString, printer);
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    // Both rows print to the same queue, so arrival is measured from a starting count: with one
    // job done before, the test waits for two.
    const int before = m_Cups.completedJobs(m_Queue).size();
    QJsonObject request { { QStringLiteral("InputFileName"),
                              m_Dir.filePath(QStringLiteral("two.pdf")) },
        { QStringLiteral("VirtualPrinter"), false } };
    if (!printer.isEmpty())
        request.insert(QStringLiteral("PrinterName"), printer);
    QCOMPARE(op->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))),
        QStringLiteral("{\"Message\":\"Print complete!\",\"Status\":0}"));
    QVERIFY2(
        m_Cups.waitForCompletedJobs(m_Queue, before + 1, 60000), qPrintable(m_Cups.errorString()));
    // Bytes in the queue's device file show that the job got through the scheduler and not just
    // into it.
    QVERIFY(QFileInfo(m_Cups.deviceFile(m_Queue)).size() > 0);
}

void tst_PrintRemote::commandLineReachesIt()
{
    QProcess process;
    // The tool gets no server option; it inherits this process's environment and with it the
    // server's address.
    process.start(QStringLiteral(PRESSGATE_PRINT), { QStringLiteral("printers") });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(process.readAllStandardOutput().startsWith(m_Queue.toUtf8()),
        process.readAllStandardError().constData());
}

QTEST_GUILESS_MAIN(tst_PrintRemote)
#include "tst_printremote.moc"

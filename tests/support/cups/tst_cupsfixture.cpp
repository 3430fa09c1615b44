/*
 * Tests a private print scheduler end to end, with lpstat and lp as its clients. One fixture
 * object, m_Cups, is started in initTestCase() and shared by the slots, so the queues made there
 * are the ones later tests list, query and print to. Qt Test runs the slots in declaration order,
 * and stopLeavesNothing() has to stay last because it shuts the scheduler down. m_Pdf carries the
 * PDF queue's name from pdfQueueWritesPdf() to that final check.
 */
#include "cupsfixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <sys/types.h>

// The fixture itself: its scheduler answers, its queues behave as the print tests expect, and
// it leaves nothing behind (no scheduler, no cups-pdf configuration).
class tst_CupsFixture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void queuesAreListed();
    void disabledQueueIsNotIdle();
    void fileQueueReceivesJob();
    void pdfQueueWritesPdf();
    void stopLeavesNothing();

private:
    CupsFixture m_Cups;
    QString m_Pdf;
};

void tst_CupsFixture::initTestCase()
{
    // If a check in this method fails, Qt Test runs none of the test functions, so they can rely
    // on the queues being there.
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    QCOMPARE(qgetenv("CUPS_SERVER"), QFile::encodeName(m_Cups.serverSocket()));
    QVERIFY2(m_Cups.addFileQueue(QStringLiteral("Plain")), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addNullQueue(QStringLiteral("Stopped")), qPrintable(m_Cups.errorString()));
    // A name outside ASCII, given as UTF-8 bytes. queuesAreListed() looks for the same string in
    // lpstat's output, so the name has to survive both directions.
    QVERIFY2(m_Cups.addNullQueue(QString::fromUtf8("Drucker_\xc3\xa4\xc3\xb6\xc3\xbc")),
        qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.disableQueue(QStringLiteral("Stopped")), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.setDefault(QStringLiteral("Plain")), qPrintable(m_Cups.errorString()));
}

void tst_CupsFixture::queuesAreListed()
{
    QString output;
    QCOMPARE(m_Cups.runTool(QStringLiteral("lpstat"), { QStringLiteral("-a") }, &output), 0);
    QVERIFY2(output.contains(QStringLiteral("Plain ")), qPrintable(output));
    QVERIFY2(output.contains(QString::fromUtf8("Drucker_\xc3\xa4\xc3\xb6\xc3\xbc ")),
        qPrintable(output));
    QCOMPARE(m_Cups.runTool(QStringLiteral("lpstat"), { QStringLiteral("-d") }, &output), 0);
    QVERIFY2(output.contains(QStringLiteral("Plain")), qPrintable(output));
}

void tst_CupsFixture::disabledQueueIsNotIdle()
{
    QString output;
    QCOMPARE(m_Cups.runTool(QStringLiteral("lpstat"),
                 { QStringLiteral("-p"), QStringLiteral("Stopped") }, &output),
        0);
    QVERIFY2(output.contains(QStringLiteral("disabled")), qPrintable(output));
}

void tst_CupsFixture::fileQueueReceivesJob()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("job.txt"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("hello printer\n");
    file.close();
    // The spooled file must be readable by the scheduler's filters.
    QFile::setPermissions(dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ExeOther);
    QFile::setPermissions(text, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    QString output;
    QCOMPARE(m_Cups.runTool(QStringLiteral("lp"),
                 { QStringLiteral("-d"), QStringLiteral("Plain"), text }, &output),
        0);
    // lp returns once the job is queued, so completion is waited for separately. A count of 1 is
    // enough because no other test here prints to this queue.
    QVERIFY2(m_Cups.waitForCompletedJobs(QStringLiteral("Plain"), 1, 30000),
        qPrintable(m_Cups.errorString()));
    // The macro evaluates its expression again on each poll and so builds a new QFileInfo, which
    // keeps a cached size from being reused. A missing file has size 0 and keeps the wait going.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo(m_Cups.deviceFile(QStringLiteral("Plain"))).size() > 0, 10000);
}

void tst_CupsFixture::pdfQueueWritesPdf()
{
    if (!CupsFixture::isRoot())
        QSKIP("cups-pdf queues need root: their configuration lives in /etc/cups");
    // Set before the queue is added, so stopLeavesNothing() looks for a leftover configuration
    // even if adding fails. After the skip above it stays empty and that check is left out.
    m_Pdf = CupsFixture::uniqueName(QStringLiteral("Fixture_PDF"));
    QVERIFY2(m_Cups.addPdfQueue(m_Pdf), qPrintable(m_Cups.errorString()));
    QVERIFY(QFile::exists(QStringLiteral("/etc/cups/cups-pdf-") + m_Pdf + QStringLiteral(".conf")));
    QString output;
    QCOMPARE(m_Cups.runTool(QStringLiteral("lp"),
                 { QStringLiteral("-d"), m_Pdf, QStringLiteral("-t"), QStringLiteral("fixturejob"),
                     QStringLiteral("/etc/hostname") },
                 &output),
        0);
    QVERIFY2(m_Cups.waitForCompletedJobs(m_Pdf, 1, 60000), qPrintable(m_Cups.errorString()));
    const QStringList pdfs
        = QDir(m_Cups.pdfOutputDir(m_Pdf)).entryList({ QStringLiteral("*.pdf") }, QDir::Files);
    QVERIFY2(!pdfs.isEmpty(), qPrintable(m_Cups.errorLog()));
    QFile pdf(QDir(m_Cups.pdfOutputDir(m_Pdf)).filePath(pdfs.first()));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(5) == "%PDF-");
}

void tst_CupsFixture::stopLeavesNothing()
{
    QVERIFY(m_Cups.isRunning());
    m_Cups.stop();
    QVERIFY(!m_Cups.isRunning());
    if (!m_Pdf.isEmpty())
        QVERIFY(!QFile::exists(
            QStringLiteral("/etc/cups/cups-pdf-") + m_Pdf + QStringLiteral(".conf")));
    QString output;
    // Either sign of a stopped scheduler will do: a non-zero exit code, which includes -1 when
    // lpstat could not run, or output without the running message.
    QVERIFY(m_Cups.runTool(QStringLiteral("lpstat"), { QStringLiteral("-r") }, &output) != 0
        || !output.contains(QStringLiteral("is running")));
}

QTEST_GUILESS_MAIN(tst_CupsFixture)
#include "tst_cupsfixture.moc"

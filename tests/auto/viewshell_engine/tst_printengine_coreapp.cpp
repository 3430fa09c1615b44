/*
 * Runs print jobs through the engine in a process that has only a QCoreApplication, and checks
 * which of them still succeed. initTestCase() starts the CUPS fixture, adds a null queue and
 * writes one PDF, one XPS and one OFD document into a temporary folder. jobs() then takes one row
 * of jobs_data() at a time, opens the named document and sends two of its pages either to out.pdf
 * or to the queue. Rows into a file share that one output name, so a row that prints must remove
 * its file before the next one runs.
 */
#include "cupsfixture.h"
#include "enginetestkit.h"
#include "ofdwriter.h"
#include "testdocs.h"

#include <viewshell.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QtTest>

// A program with only a QCoreApplication: paths that need no GUI print, a job that can only be
// painted (poppler's painting would crash here) fails cleanly instead.
class tst_PrintEngineCoreApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void jobs_data();
    void jobs();

private:
    CupsFixture m_Cups;
    QTemporaryDir m_Dir;
    QString m_Queue;
};

void tst_PrintEngineCoreApp::initTestCase()
{
    // Guards the premise of the whole test: with a QGuiApplication the XPS row could be painted,
    // and its expected failure would mean nothing.
    QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    QVERIFY(m_Dir.isValid());
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    m_Queue = CupsFixture::uniqueName(QStringLiteral("CoreNull"));
    QVERIFY2(m_Cups.addNullQueue(m_Queue), qPrintable(m_Cups.errorString()));
    QString error;
    // Without a QGuiApplication the direct writer makes the PDF.
    QVERIFY2(testdocs::writePdf(
                 m_Dir.filePath(QStringLiteral("in.pdf")), 3, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeXps(m_Dir.filePath(QStringLiteral("in.xps")), 3,
                 testdocs::XpsFlavour::OpenXps, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(OfdWriter::twoPages(QStringLiteral("Content_text.xml"))
                 .write(m_Dir.filePath(QStringLiteral("in.ofd")), &error),
        qPrintable(error));
}

void tst_PrintEngineCoreApp::jobs_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("toQueue");
    QTest::addColumn<bool>("printed");

    QTest::newRow("pdf into file") << "in.pdf"
                                   << "{}" << false << true;
    // XPS text needs the font database of a QGuiApplication.
    QTest::newRow("xps into file needs painting") << "in.xps"
                                                  << "{}" << false << false;
    QTest::newRow("pdf to queue") << "in.pdf"
                                  << "{\"Copies\":2}" << true << true;
    QTest::newRow("pdf in grey into file, rewritten without painting")
        << "in.pdf"
        << "{\"ColorMode\":\"Grayscale\"}" << false << true;
    QTest::newRow("pdf on letter into file, placed without painting")
        << "in.pdf"
        << "{\"PaperSize\":\"Letter\"}" << false << true;
}

void tst_PrintEngineCoreApp::jobs()
{
    QFETCH(QString, input);
    QFETCH(QString, options);
    QFETCH(bool, toQueue);
    QFETCH(bool, printed);

    OpenedDocument document(m_Dir.filePath(input));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    // Page indexes count from 0, so this asks for the second page and then the first of a
    // three-page document; the file must therefore hold 2 pages.
    setting.pages = { 1, 0 };
    const QString output = toQueue ? QString() : m_Dir.filePath(QStringLiteral("out.pdf"));
    std::unique_ptr<QPrinter> printer;
    if (toQueue) {
        printer.reset(new QPrinter(QPrinterInfo::printerInfo(m_Queue), QPrinter::HighResolution));
        // A queue chosen by name.
        QCOMPARE(printer->outputFormat(), QPrinter::NativeFormat);
    }
    // Counted before the job starts, because a quick job could already be finished afterwards and
    // waiting for done + 1 would then time out.
    const int done = m_Cups.completedJobs(m_Queue).size();
    RecordingMonitor monitor;
    const JobResult job = RunJob(document.get(), setting, output, printer.get(), &monitor);
    QCOMPARE(job.ok, printed);
    if (!printed) {
        QCOMPARE(job.error,
            QStringLiteral(
                "This document can only be painted in a program with a QGuiApplication"));
        // A refused job must not leave even a partial file behind.
        QVERIFY(!QFileInfo::exists(output));
        return;
    }
    QVERIFY(job.error.isEmpty());
    if (toQueue) {
        QVERIFY2(m_Cups.waitForCompletedJobs(m_Queue, done + 1, 30000),
            qPrintable(m_Cups.errorString()));
        return;
    }
    const PrintedPdf result = PrintedPdf::Read(output);
    QCOMPARE(result.pageCount, 2);
    // The XPS row that follows the first PDF row demands that out.pdf does not exist, so a file
    // left here would make it fail.
    QFile::remove(output);
}

// The guiless macro creates a QCoreApplication, which initTestCase() relies on.
QTEST_GUILESS_MAIN(tst_PrintEngineCoreApp)
#include "tst_printengine_coreapp.moc"

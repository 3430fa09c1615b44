/*
 * Tests the print dialog and the window's print path against a CUPS scheduler started for this
 * class. initTestCase makes the queues Alpha, Plain and Stopped and writes a four-page PDF; when
 * it fails, Qt Test runs neither test. One test reads what the dialog offers and would request.
 * The other hands the window a JSON request, waits for PrintFinished and then asks the scheduler
 * whether the job completed.
 */
#include "corewindow.h"
#include "printdialog.h"
#include "printmodule.h"

#include <cupsfixture.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>

// The reader's printing against a private CUPS scheduler: the dialog's printers as the print
// library lists them, and a job on a real queue through the framework's engine.
class tst_ReaderPrinting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dialogListsThePrinters();
    void printsOnAQueue();

private:
    QTemporaryDir m_Dir;
    // One scheduler serves the whole class, so queues and completed jobs carry over from one test
    // function to the next.
    CupsFixture m_Cups;
};

void tst_ReaderPrinting::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    PrintModule::SetFolder(QStringLiteral(PRINT_MODULE_DIR));
    if (!m_Cups.start())
        QFAIL(qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addFileQueue(QStringLiteral("Alpha")), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addFileQueue(QStringLiteral("Plain")), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addFileQueue(QStringLiteral("Stopped")), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.disableQueue(QStringLiteral("Stopped")), qPrintable(m_Cups.errorString()));
    // Plain is neither the first by name nor the first one added, so the dialog cannot pass the
    // selection check by just taking the first entry.
    QVERIFY2(m_Cups.setDefault(QStringLiteral("Plain")), qPrintable(m_Cups.errorString()));
    QVERIFY(G_Application::Create(nullptr));
    QString error;
    QVERIFY2(testdocs::writePdf(
                 m_Dir.filePath(QStringLiteral("four.pdf")), 4, testdocs::a4Points(), &error),
        qPrintable(error));
}

void tst_ReaderPrinting::dialogListsThePrinters()
{
    PrintDialog dialog(m_Dir.filePath(QStringLiteral("four.pdf")), 4, 0);
    QStringList names = dialog.PrinterNames();
    // Sorted because the order in which the library lists the queues is not part of the check.
    names.sort();
    QCOMPARE(names,
        QStringList(
            { QStringLiteral("Alpha"), QStringLiteral("Plain"), QStringLiteral("Stopped") }));
    auto *printer = dialog.findChild<QComboBox *>(QStringLiteral("printer"));
    // The default printer is selected; a stopped one is marked busy; the file comes last.
    QCOMPARE(printer->currentText(), QStringLiteral("Plain"));
    QVERIFY(printer->findText(QStringLiteral("Stopped (busy)")) >= 0);
    QCOMPARE(printer->itemText(printer->count() - 1), QStringLiteral("PDF file"));
    const QJsonObject request = QJsonDocument::fromJson(dialog.RequestJson().toUtf8()).object();
    QCOMPARE(request.value(QStringLiteral("PrinterName")).toString(), QStringLiteral("Plain"));
    // The fallback is true, so a missing key fails here instead of passing as false.
    QCOMPARE(request.value(QStringLiteral("VirtualPrinter")).toBool(true), false);
}

void tst_ReaderPrinting::printsOnAQueue()
{
    CoreWindow window;
    window.OpenDocuments({ m_Dir.filePath(QStringLiteral("four.pdf")) });
    // Connected before Print() so that no signal can be missed.
    QSignalSpy finished(&window, &CoreWindow::PrintFinished);
    const QJsonObject request { { QStringLiteral("InputFileName"),
                                    m_Dir.filePath(QStringLiteral("four.pdf")) },
        { QStringLiteral("VirtualPrinter"), false },
        { QStringLiteral("PrinterName"), QStringLiteral("Alpha") },
        { QStringLiteral("PageRange"), QStringLiteral("2-3") } };
    window.Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    QVERIFY(finished.wait(60000));
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    // The signal gives the window's view; this asks the queue itself. The dialog test prints
    // nothing, so the one completed job is this one.
    QVERIFY(m_Cups.waitForCompletedJobs(QStringLiteral("Alpha"), 1, 30000));

    // A printer that is not there: the job fails and the window says so.
    finished.clear();
    // A copy that differs in the printer's name alone, so the failure can only come from the name.
    QJsonObject missing = request;
    missing.insert(QStringLiteral("PrinterName"), QStringLiteral("Nowhere"));
    window.Print(QString::fromUtf8(QJsonDocument(missing).toJson(QJsonDocument::Compact)));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(window.MessageText(),
        QStringLiteral("Printing “four.pdf” failed: The printer was not found."));
}

QTEST_MAIN(tst_ReaderPrinting)
#include "tst_readerprinting.moc"

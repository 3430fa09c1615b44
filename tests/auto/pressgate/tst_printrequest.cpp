/*
 * Sends JSON requests to Print() and checks the reply together with what the job left behind:
 * pages in the output file, jobs in a queue, temporary files and the status that
 * QueryPrintStatus() gives afterwards. initTestCase() starts the scheduler, makes the queues and
 * writes the documents that the tests name through Path(). Tests that go through the Print()
 * helper share m_Op, so one job's monitor can still be there when the next begins. Cancels come in
 * two ways: PrintAndCancel() polls from a second thread until the job runs, and CancelOnMessage()
 * strikes at a log message before the engine starts.
 */
#include "pdfpages.h"
#include "pressgatetestaccess.h"

#include <cupsfixture.h>
#include <testdocs.h>

#include <viewshell.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <thread>

// Print requests against a private CUPS scheduler and real PDF and XPS files: every failure
// reply, the type test, virtual and named printers, output folders, pages, protected files,
// jobs that arrive in a queue, and a cancel from another thread that leaves nothing behind.
class tst_PrintRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order declared, with initTestCase() first and
    // cleanupTestCase() last. Queues, folders and m_Op live through all of them, so a test takes
    // its own job count before it prints and removes an old output file where a leftover could
    // mislead it.
    void initTestCase();
    void failures_data();
    void failures();
    void typeTest_data();
    void typeTest();
    void virtualPrinterKey_data();
    void virtualPrinterKey();
    void pagesToFile_data();
    void pagesToFile();
    void password_data();
    void password();
    void passwordNeverShown();
    void printerNameIgnoresCase();
    void defaultPrinterJobArrives();
    void cupsPdfQueueWritesFile();
    void virtualJobOnNamedPrinterWritesOnlyFile();
    void failingEngineIsNotSuccess();
    void failedRequestKeepsPreviousMonitor();
    void secondRequestReplacesObjects();
    void cancelToFileLeavesNothing();
    void cancelToQueueLeavesNoJob();
    void cancelBeforeEngineStarts_data();
    void cancelBeforeEngineStarts();
    void cancelWithoutPrintDoesNothing();
    void noDefaultPrinterIsNotFound();
    void coreApplicationOnly_data();
    void coreApplicationOnly();
    void cleanupTestCase();

private:
    QString Print(const QJsonObject &request);
    QString Path(const QString &name) const { return m_Dir.filePath(name); }
    QStringList TempLeftovers() const;
    // Prints in this thread while another cancels once the job runs; returns the reply.
    QString PrintAndCancel(const QJsonObject &request, bool *sawRunning);

    // Members are destroyed from the last to the first, so the print object goes before the
    // folders and the scheduler it worked with.
    CupsFixture m_Cups;
    QTemporaryDir m_Dir;
    // Kept apart from m_Dir, which is full of PDF files made by the tests; in a shared folder
    // TempLeftovers() would report those as well.
    QTemporaryDir m_Temp;
    std::unique_ptr<Pressgate> m_Op;
    QString m_Queue = QStringLiteral("Paper_Queue");
    // Stays empty unless the tests run as root; cupsPdfQueueWritesFile() takes that as its sign to
    // skip.
    QString m_PdfQueue;
};

namespace {

// Builds the text by hand in the order of sorted keys, as compact JSON has it: Reply(1, "Print
// failed!") gives {"Message":"Print failed!","Status":1}. The message is not escaped, so it must
// not contain a quote or a backslash.
QString Reply(int status, const char *message)
{
    return QStringLiteral("{\"Message\":\"%1\",\"Status\":%2}")
        .arg(QLatin1String(message))
        .arg(status);
}

// A key given twice keeps its last value, as insert() replaces. Keys that a data row may leave out
// are added by the test afterwards.
QJsonObject Request(std::initializer_list<QPair<QString, QJsonValue>> values)
{
    QJsonObject object;
    for (const auto &value : values)
        object.insert(value.first, value.second);
    return object;
}

// Stored as UTF-8 bytes. Requests need it through QString::fromUtf8(), while the file search in
// passwordNeverShown() compares the raw bytes as they stand.
const char kPassword[] = "P\xc3\xa4sswort-\xe5\xaf\x86";

} // namespace

QString tst_PrintRequest::Print(const QJsonObject &request)
{
    // Returns only when the job is over or refused, which is why a cancel has to come from another
    // thread or from inside a log message.
    return m_Op->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
}

QStringList tst_PrintRequest::TempLeftovers() const
{
    // Any PDF below the temporary folder, wherever the engine or the context put it.
    QStringList found;
    // Names ending in .tmp count too, so a file that was never renamed to its final name is found,
    // at any depth.
    QDirIterator it(m_Temp.path(), { QStringLiteral("*.pdf"), QStringLiteral("*.tmp") },
        QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

void tst_PrintRequest::initTestCase()
{
    PressgateTestAccess::UseBuiltPrintingModule();
    QVERIFY(m_Dir.isValid());
    QVERIFY(m_Temp.isValid());
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    // The engine's temporary files land here, so a test can see what a job leaves behind.
    qputenv("TMPDIR", QFile::encodeName(m_Temp.path()));
    // Qt then uses test locations for the standard paths. This comes before the print object is
    // made, and passwordNeverShown() later searches the test location instead of the user's own
    // data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(m_Cups.addFileQueue(m_Queue), qPrintable(m_Cups.errorString()));
    // Requests for paper without a PrinterName land on this queue, so the tests look for their
    // jobs in m_Queue.
    QVERIFY2(m_Cups.setDefault(m_Queue), qPrintable(m_Cups.errorString()));
    if (CupsFixture::isRoot()) {
        m_PdfQueue = CupsFixture::uniqueName(QStringLiteral("Request_PDF"));
        QVERIFY2(m_Cups.addPdfQueue(m_PdfQueue), qPrintable(m_Cups.errorString()));
    }
    // The scheduler's filters read the spooled files as user lp.
    QFile::setPermissions(m_Dir.path(),
        QFile::permissions(m_Dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);

    QString error;
    QVERIFY2(testdocs::writePdf(Path(QStringLiteral("three.pdf")), 3, testdocs::a4Points(), &error),
        qPrintable(error));
    // The long documents are for the cancel tests: 400 PDF pages and 300 XPS pages keep a job
    // running long enough for the second thread to see it and cancel.
    QVERIFY2(
        testdocs::writePdf(Path(QStringLiteral("long.pdf")), 400, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeXps(Path(QStringLiteral("two.xps")), 2,
                 testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeXps(Path(QStringLiteral("open.xps")), 3, testdocs::XpsFlavour::OpenXps,
                 testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeXps(Path(QStringLiteral("long.xps")), 300,
                 testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    // Two pages with two passwords: password() expects either one to open the file, and the data
    // rows for failures try it with none and with a wrong one.
    QVERIFY2(testdocs::writeProtectedPdf(Path(QStringLiteral("locked.pdf")), 2,
                 QString::fromUtf8(kPassword), QStringLiteral("owner-pw"), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeGarbage(Path(QStringLiteral("garbage.pdf")), 4096, 7, &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeGarbage(Path(QStringLiteral("garbage.ofd")), 4096, 8, &error),
        qPrintable(error));
    // A folder that passes both the existence test and the type test by its name, so the request
    // gets as far as opening the document and fails there.
    QVERIFY(QDir(m_Dir.path()).mkpath(QStringLiteral("folder.pdf")));
    QVERIFY(QDir(m_Dir.path()).mkpath(QStringLiteral("readonly")));
    // Takes the write bit from the owner as well, which is the bit the output test looks at.
    // cleanupTestCase() gives it back.
    QVERIFY(QFile::setPermissions(
        Path(QStringLiteral("readonly")), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    m_Op.reset(Pressgate::CreateInstance());
}

void tst_PrintRequest::cleanupTestCase()
{
    // The print object goes while the scheduler still answers, then the scheduler is stopped.
    m_Op.reset();
    // Without the write bit nothing inside this folder could be deleted, and m_Dir removes its
    // whole tree when it is destroyed.
    QFile::setPermissions(Path(QStringLiteral("readonly")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_Cups.stop();
}

void tst_PrintRequest::failures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reply");
    // An empty text here means that no message is demanded, not that none may come: "folder named
    // pdf" gives the same reply as "garbage pdf", but only the latter row insists on the log line.
    QTest::addColumn<QString>("debug");

    const QString three = Path(QStringLiteral("three.pdf"));
    // For rows with a well-formed request. The rows before it is used write their text by hand,
    // since they need input that is not an object or has a value of the wrong type.
    const auto json = [](const QJsonObject &object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    const QString notExist = Reply(1, "File is not exist!");
    const QString noPrinter = Reply(1, "Printer is not found!");
    const QString noPrinterDebug = QStringLiteral("PrintOperation::Print Printer is not found");

    // Text that does not parse, an array and a bare number all end in the same reply as a missing
    // file, because none of them yields an input name.
    QTest::newRow("not json") << QStringLiteral("print three.pdf") << notExist
                              << QStringLiteral("File is not exist!");
    QTest::newRow("top-level array") << QStringLiteral("[{\"InputFileName\":\"%1\"}]").arg(three)
                                     << notExist << QStringLiteral("File is not exist!");
    QTest::newRow("bare number") << QStringLiteral("7") << notExist
                                 << QStringLiteral("File is not exist!");
    QTest::newRow("empty object") << QStringLiteral("{}") << notExist << QString();
    QTest::newRow("input as number")
        << QStringLiteral("{\"InputFileName\":3}") << notExist << QString();
    QTest::newRow("input empty") << QStringLiteral("{\"InputFileName\":\"\"}") << notExist
                                 << QString();
    QTest::newRow("input missing file")
        << json(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("none.pdf")) } }))
        << notExist << QString();
    QTest::newRow("garbage pdf") << json(
        Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("garbage.pdf")) },
            { QStringLiteral("OutputFileName"), Path(QStringLiteral("o.pdf")) } }))
                                 << Reply(1, "OpenDocument fail!")
                                 << QStringLiteral("OpenDocument fail!");
    QTest::newRow("folder named pdf") << json(
        Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("folder.pdf")) } }))
                                      << Reply(1, "OpenDocument fail!") << QString();
    QTest::newRow("locked without password")
        << json(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("locked.pdf")) },
               { QStringLiteral("OutputFileName"), Path(QStringLiteral("o.pdf")) } }))
        << Reply(1, "OpenDocument fail!") << QString();
    QTest::newRow("locked with wrong password")
        << json(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("locked.pdf")) },
               { QStringLiteral("Password"), QStringLiteral("wrong") },
               { QStringLiteral("OutputFileName"), Path(QStringLiteral("o.pdf")) } }))
        << Reply(1, "OpenDocument fail!") << QString();
    // Without the VirtualPrinter key the job goes into a file, so a missing output name is an
    // error even though the request never asked for a file.
    QTest::newRow("virtual missing, no output")
        << json(Request({ { QStringLiteral("InputFileName"), three } }))
        << Reply(1, "Output File is Empty!") << QString();
    QTest::newRow("virtual true, empty output") << json(Request(
        { { QStringLiteral("InputFileName"), three }, { QStringLiteral("VirtualPrinter"), true },
            { QStringLiteral("OutputFileName"), QString() } }))
                                                << Reply(1, "Output File is Empty!") << QString();
    QTest::newRow("output folder missing")
        << json(Request({ { QStringLiteral("InputFileName"), three },
               { QStringLiteral("OutputFileName"), Path(QStringLiteral("no/dir/o.pdf")) } }))
        << Reply(1, "Output File has no write permission!") << QString();
    // The test reads the owner-write bit, so it holds for root too.
    QTest::newRow("output folder read-only")
        << json(Request({ { QStringLiteral("InputFileName"), three },
               { QStringLiteral("OutputFileName"), Path(QStringLiteral("readonly/o.pdf")) } }))
        << Reply(1, "Output File has no write permission!") << QString();
    // The output folder does not exist here either, yet the reply is about the printer. That shows
    // the output test is left out for a job on paper.
    QTest::newRow("not virtual skips output test") << json(Request(
        { { QStringLiteral("InputFileName"), three }, { QStringLiteral("VirtualPrinter"), false },
            { QStringLiteral("PrinterName"), QStringLiteral("No_Such_Queue") },
            { QStringLiteral("OutputFileName"), Path(QStringLiteral("no/dir/o.pdf")) } }))
                                                   << noPrinter << noPrinterDebug;
    // The name begins with that of a real queue, "Paper_Queue", so a match on the beginning alone
    // would wrongly find a printer. It also shows that a job into a file still has its printer
    // name checked.
    QTest::newRow("unknown printer, virtual")
        << json(Request({ { QStringLiteral("InputFileName"), three },
               { QStringLiteral("PrinterName"), QStringLiteral("Paper_Queue_2") },
               { QStringLiteral("OutputFileName"), Path(QStringLiteral("o.pdf")) } }))
        << noPrinter << noPrinterDebug;
}

void tst_PrintRequest::failures()
{
    QFETCH(QString, text);
    QFETCH(QString, reply);
    QFETCH(QString, debug);
    // ignoreMessage() makes the message compulsory: the test fails if it does not come. It has to
    // be called before Print().
    if (!debug.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(debug));
    QCOMPARE(m_Op->Print(text), reply);
    // A refused request must not leave even an empty output file. These two are the output paths
    // in the rows that could have been created.
    QVERIFY(!QFile::exists(Path(QStringLiteral("o.pdf"))));
    QVERIFY(!QFile::exists(Path(QStringLiteral("no/dir/o.pdf"))));
    // Whatever the request installed in the open options is gone again.
    QVERIFY(!G_Application::Instance()->DocumentService()->OpenOptions(0)->SecretKeyProvider());
}

void tst_PrintRequest::typeTest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reply");

    // Each file is a copy of three.pdf, so only its name can decide between the two replies.
    const QString incorrect = Reply(1, "File type is incorrect!");
    // Passing the type test, these reach the output check.
    const QString passed = Reply(1, "Output File is Empty!");
    QTest::newRow("PDF in capitals") << QStringLiteral("upper.PDF") << passed;
    QTest::newRow("xps name, pdf content") << QStringLiteral("named.txt.xps") << passed;
    QTest::newRow("ofd name, pdf content") << QStringLiteral("named.Ofd") << passed;
    // The rows below fix which part of the path counts, the text after the last dot of the file
    // name: nothing for "trailing.pdf.", "txt" for "doc.pdf.txt", and no dot at all for
    // "dir.pdf/plain", where it belongs to the folder.
    QTest::newRow("no dot") << QStringLiteral("nodot") << incorrect;
    QTest::newRow("ends in a dot") << QStringLiteral("trailing.pdf.") << incorrect;
    QTest::newRow("dot only in folder") << QStringLiteral("dir.pdf/plain") << incorrect;
    QTest::newRow("pdf then other") << QStringLiteral("doc.pdf.txt") << incorrect;
    QTest::newRow("pdfx") << QStringLiteral("doc.pdfx") << incorrect;
    // The reader opens OpenXPS files named .oxps; the print library takes the three types only.
    QTest::newRow("oxps") << QStringLiteral("doc.oxps") << incorrect;
}

void tst_PrintRequest::typeTest()
{
    QFETCH(QString, name);
    QFETCH(QString, reply);
    const QString path = Path(QStringLiteral("types/") + name);
    // Makes the folder for the row "dir.pdf/plain" too, whose parent is types/dir.pdf and not
    // types itself.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // QFile::copy() does not overwrite, so an older copy would make it fail.
    QFile::remove(path);
    QVERIFY(QFile::copy(Path(QStringLiteral("three.pdf")), path));
    if (reply.contains(QLatin1String("incorrect")))
        QTest::ignoreMessage(QtDebugMsg, "File type is incorrect!");
    // The request has no output name on purpose. A name that passes the type test is stopped at
    // the next check, and nothing is printed.
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), path } })), reply);
}

void tst_PrintRequest::virtualPrinterKey_data()
{
    QTest::addColumn<QJsonValue>("value"); // undefined: the key is left out
    QTest::addColumn<bool>("toFile");

    QTest::newRow("missing is virtual") << QJsonValue(QJsonValue::Undefined) << true;
    QTest::newRow("true is virtual") << QJsonValue(true) << true;
    QTest::newRow("false goes to the queue") << QJsonValue(false) << false;
    // Only a missing key or a real JSON true means a file. The string "true" and the number 1 are
    // not booleans and count as false, so these jobs go to the queue.
    QTest::newRow("string true goes to the queue") << QJsonValue(QStringLiteral("true")) << false;
    QTest::newRow("number 1 goes to the queue") << QJsonValue(1) << false;
}

void tst_PrintRequest::virtualPrinterKey()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, toFile);
    const QString output = Path(QStringLiteral("virtual-key.pdf"));
    QFile::remove(output);
    QJsonObject request
        = Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
            { QStringLiteral("OutputFileName"), output } });
    if (!value.isUndefined())
        request.insert(QStringLiteral("VirtualPrinter"), value);
    // Earlier tests print to the same queue, so the test counts from here: with 4 completed jobs
    // before, it waits for the fifth.
    const int before = m_Cups.completedJobs(m_Queue).size();
    QCOMPARE(Print(request), Reply(0, "Print complete!"));
    if (toFile) {
        QCOMPARE(PdfPageCount(output), 3);
    } else {
        // A job for paper on the default queue; the output name is not even read.
        QVERIFY(!QFile::exists(output));
        QVERIFY2(m_Cups.waitForCompletedJobs(m_Queue, before + 1, 60000),
            qPrintable(m_Cups.errorString()));
    }
}

void tst_PrintRequest::pagesToFile_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QJsonValue>("pages");
    QTest::addColumn<int>("expected");

    QTest::newRow("pdf, all pages when none given")
        << QStringLiteral("three.pdf") << QJsonValue(QJsonValue::Undefined) << 3;
    // An empty list asks for the whole document, not for no pages, and must give the same 3 pages
    // as a missing key.
    QTest::newRow("pdf, empty list means all")
        << QStringLiteral("three.pdf") << QJsonValue(QJsonArray()) << 3;
    // Page numbers start at 0, so { 2, 0 } takes the last and the first page of three.pdf and the
    // output has 2 pages. In the row for one XPS page, 1 is the second and last page.
    QTest::newRow("pdf, pages given in order")
        << QStringLiteral("three.pdf") << QJsonValue(QJsonArray { 2, 0 }) << 2;
    QTest::newRow("xps, all pages")
        << QStringLiteral("two.xps") << QJsonValue(QJsonValue::Undefined) << 2;
    QTest::newRow("xps, one page")
        << QStringLiteral("two.xps") << QJsonValue(QJsonArray { 1 }) << 1;
    QTest::newRow("openxps content named .xps")
        << QStringLiteral("open.xps") << QJsonValue(QJsonValue::Undefined) << 3;
}

void tst_PrintRequest::pagesToFile()
{
    QFETCH(QString, input);
    QFETCH(QJsonValue, pages);
    QFETCH(int, expected);
    const QString output = Path(QStringLiteral("pages.pdf"));
    QFile::remove(output);
    QJsonObject request = Request({ { QStringLiteral("InputFileName"), Path(input) },
        { QStringLiteral("VirtualPrinter"), true }, { QStringLiteral("OutputFileName"), output } });
    if (!pages.isUndefined())
        request.insert(QStringLiteral("Pages"), pages);
    QCOMPARE(Print(request), Reply(0, "Print complete!"));
    QCOMPARE(PdfPageCount(output), expected);
    // A finished job is reported once. The first query gives status 0 and lets go of the job, the
    // second finds nothing and answers "free" with status 2.
    QCOMPARE(m_Op->QueryPrintStatus(QString()),
        QStringLiteral("{\"Message\":\"Printer is finished\",\"Progress\":1,\"Status\":0}"));
    QCOMPARE(m_Op->QueryPrintStatus(QString()),
        QStringLiteral("{\"Message\":\"Printer is free\",\"Progress\":0,\"Status\":2}"));
}

void tst_PrintRequest::password_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reply");

    QTest::newRow("user password, non-ascii")
        << QString::fromUtf8(kPassword) << Reply(0, "Print complete!");
    QTest::newRow("owner password") << QStringLiteral("owner-pw") << Reply(0, "Print complete!");
    QTest::newRow("wrong password") << QStringLiteral("Passwort") << Reply(1, "OpenDocument fail!");
}

void tst_PrintRequest::password()
{
    QFETCH(QString, password);
    QFETCH(QString, reply);
    const QString output = Path(QStringLiteral("unlocked.pdf"));
    // Without this the file from a row that succeeded would still be there, and the row with the
    // wrong password would fail on it.
    QFile::remove(output);
    QCOMPARE(
        Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("locked.pdf")) },
            { QStringLiteral("Password"), password },
            { QStringLiteral("OutputFileName"), output } })),
        reply);
    // Two pages prove that the protected content was really read. After a wrong password there
    // must be no file.
    if (reply.contains(QLatin1String("complete")))
        QCOMPARE(PdfPageCount(output), 2);
    else
        QVERIFY(!QFile::exists(output));
    // The provider was uninstalled before it was destroyed.
    QVERIFY(!G_Application::Instance()->DocumentService()->OpenOptions(0)->SecretKeyProvider());
}

namespace {
// A message handler is a plain function and cannot carry data of its own, so its list and the
// handler to call next are kept here. Both must be set while Capture() is installed.
QStringList *g_Messages = nullptr;
QtMessageHandler g_Previous = nullptr;
void Capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_Messages->append(text);
    // Passes the message on to Qt Test's own handler, so that it is still logged and counted as
    // usual.
    g_Previous(type, context, text);
}
} // namespace

void tst_PrintRequest::passwordNeverShown()
{
    QStringList messages;
    // Set before the handler is installed, as Capture() uses the pointer without a test for null.
    g_Messages = &messages;
    g_Previous = qInstallMessageHandler(Capture);
    const QString output = Path(QStringLiteral("shown.pdf"));
    const QString reply
        = Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("locked.pdf")) },
            { QStringLiteral("Password"), QString::fromUtf8(kPassword) },
            { QStringLiteral("OutputFileName"), output } }));
    // Sends the wrong password through the path where opening fails, which logs different text.
    // Its reply does not matter here, only what it writes.
    Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("locked.pdf")) },
        { QStringLiteral("Password"), QStringLiteral("wrong-secret") },
        { QStringLiteral("OutputFileName"), output } }));
    // Taken out before the first check. A failing QCOMPARE leaves the function at once, and the
    // handler would then go on writing into a list that no longer exists.
    qInstallMessageHandler(g_Previous);
    g_Messages = nullptr;
    QCOMPARE(reply, Reply(0, "Print complete!"));
    // With no messages the loop below would pass without having looked at anything.
    QVERIFY(!messages.isEmpty());
    for (const QString &message : qAsConst(messages)) {
        QVERIFY2(!message.contains(QString::fromUtf8(kPassword)), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("wrong-secret")), qPrintable(message));
    }
    // Nor in any log or file the library keeps.
    for (const QString &root :
        { QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), m_Temp.path() }) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            // Compares bytes, so it finds the password where it was written as UTF-8, whatever the
            // rest of the file contains.
            QVERIFY2(!bytes.contains(kPassword), qPrintable(file.fileName()));
            QVERIFY2(!bytes.contains("wrong-secret"), qPrintable(file.fileName()));
        }
    }
}

void tst_PrintRequest::printerNameIgnoresCase()
{
    // A count taken beforehand, because the reply only tells that the job was handed over; its
    // arrival in Paper_Queue proves that the name in swapped case found that queue.
    const int before = m_Cups.completedJobs(m_Queue).size();
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("VirtualPrinter"), false },
                 { QStringLiteral("PrinterName"), QStringLiteral("pAPER_qUEUE") } })),
        Reply(0, "Print complete!"));
    QVERIFY2(
        m_Cups.waitForCompletedJobs(m_Queue, before + 1, 60000), qPrintable(m_Cups.errorString()));
}

void tst_PrintRequest::defaultPrinterJobArrives()
{
    const int before = m_Cups.completedJobs(m_Queue).size();
    // The default printer, named as the scheduler names the queue.
    QTest::ignoreMessage(QtDebugMsg,
        QRegularExpression(
            QStringLiteral("^DefaultPrinter: \"%1\"$").arg(QRegularExpression::escape(m_Queue))));
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("two.xps")) },
                 { QStringLiteral("VirtualPrinter"), false } })),
        Reply(0, "Print complete!"));
    QVERIFY2(
        m_Cups.waitForCompletedJobs(m_Queue, before + 1, 60000), qPrintable(m_Cups.errorString()));
    QVERIFY(QFileInfo(m_Cups.deviceFile(m_Queue)).size() > 0);
}

void tst_PrintRequest::cupsPdfQueueWritesFile()
{
    if (m_PdfQueue.isEmpty())
        QSKIP("cups-pdf queues need root: their configuration lives in /etc/cups");
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("VirtualPrinter"), false },
                 { QStringLiteral("PrinterName"), m_PdfQueue } })),
        Reply(0, "Print complete!"));
    // Waits for one job in all, not one more than before, because no other test prints to this
    // queue. For the same reason the folder must hold exactly one PDF.
    QVERIFY2(m_Cups.waitForCompletedJobs(m_PdfQueue, 1, 60000), qPrintable(m_Cups.errorString()));
    const QDir out(m_Cups.pdfOutputDir(m_PdfQueue));
    const QStringList pdfs = out.entryList({ QStringLiteral("*.pdf") }, QDir::Files);
    QCOMPARE(pdfs.size(), 1);
    QCOMPARE(PdfPageCount(out.filePath(pdfs.first())), 3);
}

void tst_PrintRequest::virtualJobOnNamedPrinterWritesOnlyFile()
{
    const QString output = Path(QStringLiteral("named-virtual.pdf"));
    const int before = m_Cups.completedJobs(m_Queue).size();
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("PrinterName"), m_Queue },
                 { QStringLiteral("OutputFileName"), output } })),
        Reply(0, "Print complete!"));
    QCOMPARE(PdfPageCount(output), 3);
    // Nothing signals that a job did not come, so a stray one gets half a second to show up. It
    // could then be completed or still waiting, and both lists are checked.
    QTest::qWait(500);
    QCOMPARE(m_Cups.completedJobs(m_Queue).size(), before);
    QVERIFY(m_Cups.pendingJobs(m_Queue).isEmpty());
}

// The engine failing used to be reported as "Print complete!".
void tst_PrintRequest::failingEngineIsNotSuccess()
{
    const QString output = Path(QStringLiteral("failing.pdf"));
    QTest::ignoreMessage(
        QtDebugMsg, "PrintOperation::Print m_PrintEngine->PerformPrintTask() Error");
    // Pages 7 and 9 do not exist in a document of three pages. The request itself is accepted, so
    // the failure comes from the engine and not from one of the earlier checks.
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("Pages"), QJsonArray { 7, 9 } },
                 { QStringLiteral("OutputFileName"), output } })),
        Reply(1, "Print failed!"));
    QVERIFY(!QFile::exists(output));
    // The monitor keeps what the engine left: not finished, not cancelled.
    const QString status = m_Op->QueryPrintStatus(QString());
    QVERIFY2(status.contains(QLatin1String("\"Status\":1")), qPrintable(status));
    // Unlike a finished job, the failed one is still held after the query above, so a cancel still
    // reaches it and changes what the next query says.
    m_Op->CancelPrint();
    QVERIFY(m_Op->QueryPrintStatus(QString()).contains(QLatin1String("Printer is canceled")));
}

void tst_PrintRequest::failedRequestKeepsPreviousMonitor()
{
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("OutputFileName"), Path(QStringLiteral("keep.pdf")) } })),
        Reply(0, "Print complete!"));
    // This request fails before a new monitor is made. The finished job before it was never
    // queried, so its result must still be there to collect.
    QCOMPARE(Print(Request(
                 { { QStringLiteral("InputFileName"), Path(QStringLiteral("missing.pdf")) } })),
        Reply(1, "File is not exist!"));
    QCOMPARE(m_Op->QueryPrintStatus(QString()),
        QStringLiteral("{\"Message\":\"Printer is finished\",\"Progress\":1,\"Status\":0}"));
}

void tst_PrintRequest::secondRequestReplacesObjects()
{
    auto *op = static_cast<PrintOperation *>(m_Op.get());
    const QJsonObject request
        = Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
            { QStringLiteral("OutputFileName"), Path(QStringLiteral("twice.pdf")) } });
    QCOMPARE(Print(request), Reply(0, "Print complete!"));
    // A QPointer turns null when its object is destroyed. Comparing addresses would not do, since
    // the new monitor may be given the memory of the old one.
    QPointer<QObject> first(PressgateTestAccess::Monitor(*op));
    QVERIFY(first);
    QVERIFY(PressgateTestAccess::HasSettingAndEngine(*op));
    QCOMPARE(Print(request), Reply(0, "Print complete!"));
    // Checked without returning to an event loop, so the old monitor must be gone by the time the
    // second Print() returns.
    QVERIFY(!first);
    QVERIFY(PressgateTestAccess::Monitor(*op));
}

QString tst_PrintRequest::PrintAndCancel(const QJsonObject &request, bool *sawRunning)
{
    // Tells the second thread to give up once Print() has returned, for a job that ended before it
    // was seen running; otherwise join() would wait for ever.
    std::atomic<bool> done { false };
    std::atomic<bool> running { false };
    std::thread canceller([this, &done, &running]() {
        while (!done.load()) {
            // Polls the public status and cancels the first time the job is reported as running.
            // The thread then stops asking, which matters because a query that reports the
            // canceled job also clears it, and the caller wants to see that status itself.
            const QString status = m_Op->QueryPrintStatus(QString());
            if (status.contains(QLatin1String("Printer is running"))) {
                running.store(true);
                m_Op->CancelPrint();
                return;
            }
            std::this_thread::yield();
        }
    });
    const QString reply = Print(request);
    done.store(true);
    // Must come before the flag is read and before the locals go out of scope, as the thread holds
    // references to them. Destroying a thread that was not joined would end the program.
    canceller.join();
    *sawRunning = running.load();
    return reply;
}

void tst_PrintRequest::cancelToFileLeavesNothing()
{
    const QString output = Path(QStringLiteral("canceled.pdf"));
    bool sawRunning = false;
    const QString reply = PrintAndCancel(
        Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("long.xps")) },
            { QStringLiteral("OutputFileName"), output } }),
        &sawRunning);
    // Makes sure that the cancel hit a running job. Without it a job that failed or ended early
    // could not be told from a canceled one.
    QVERIFY(sawRunning);
    QCOMPARE(reply, Reply(1, "Print canceled!"));
    QVERIFY(!QFile::exists(output));
    QVERIFY2(TempLeftovers().isEmpty(), qPrintable(TempLeftovers().join(QLatin1Char(' '))));
    const QString status = m_Op->QueryPrintStatus(QString());
    QVERIFY2(status.contains(QLatin1String("Printer is canceled")), qPrintable(status));
    // The canceled state is also reported once only, and the instance is then free for the next
    // job.
    QCOMPARE(m_Op->QueryPrintStatus(QString()),
        QStringLiteral("{\"Message\":\"Printer is free\",\"Progress\":0,\"Status\":2}"));
}

void tst_PrintRequest::cancelToQueueLeavesNoJob()
{
    const int before = m_Cups.completedJobs(m_Queue).size();
    // The size of the device file shows whether any data got through to the printer, even if no
    // job is listed for it.
    const qint64 deviceBefore = QFileInfo(m_Cups.deviceFile(m_Queue)).size();
    bool sawRunning = false;
    const QString reply = PrintAndCancel(
        Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("long.pdf")) },
            { QStringLiteral("VirtualPrinter"), false }, { QStringLiteral("PrinterName"), m_Queue },
            { QStringLiteral("Scaling"), QStringLiteral("None") },
            { QStringLiteral("PaperSize"), QStringLiteral("Letter") } }),
        &sawRunning);
    QVERIFY(sawRunning);
    QCOMPARE(reply, Reply(1, "Print canceled!"));
    // Gives the scheduler time to process a job that slipped through, before the checks that there
    // is none.
    QTest::qWait(500);
    QCOMPARE(m_Cups.completedJobs(m_Queue).size(), before);
    QVERIFY(m_Cups.pendingJobs(m_Queue).isEmpty());
    QCOMPARE(QFileInfo(m_Cups.deviceFile(m_Queue)).size(), deviceBefore);
    QVERIFY(TempLeftovers().isEmpty());
}

namespace {
// Not null means that a cancel is still due. CancelOnMessage() sets it to null when it acts, and
// the test reads that afterwards as proof that the cancel was made.
Pressgate *g_CancelFrom = nullptr;
QString g_CancelOn;
bool g_CancelOnOtherThread = false;
QtMessageHandler g_BeforeCancel = nullptr;
// Cancels at a message Print writes before its engine has a monitor: from inside Print, or
// from another thread while Print waits for it.
void CancelOnMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_CancelFrom && text.startsWith(g_CancelOn)) {
        Pressgate *op = g_CancelFrom;
        // Cleared before the cancel, since a message written during CancelPrint() comes back into
        // this handler and would start a second one.
        g_CancelFrom = nullptr;
        // The join keeps Print() waiting inside its own log call until the cancel is done.
        // CancelPrint() must therefore never wait for something Print() holds while it logs, or
        // both would hang.
        if (g_CancelOnOtherThread)
            std::thread([op]() { op->CancelPrint(); }).join();
        else
            op->CancelPrint();
    }
    // Runs last, so the message is passed on after the cancel has been made, and it is passed on
    // for messages that trigger nothing as well.
    g_BeforeCancel(type, context, text);
}
} // namespace

void tst_PrintRequest::cancelBeforeEngineStarts_data()
{
    QTest::addColumn<bool>("toQueue");
    QTest::addColumn<bool>("earlierJob"); // an earlier job's monitor is left unreported
    QTest::addColumn<bool>("otherThread");

    // A fresh instance has no monitor at all when the cancel comes. With an earlier job unreported
    // there is an old, finished one, and the cancel must count for the new job and not be spent on
    // that.
    QTest::newRow("into a file, fresh instance") << false << false << false;
    QTest::newRow("into a file, earlier job unreported") << false << true << false;
    QTest::newRow("into a file, from another thread") << false << true << true;
    QTest::newRow("to a queue, fresh instance") << true << false << false;
    QTest::newRow("to a queue, earlier job unreported") << true << true << false;
    QTest::newRow("to a queue, from another thread") << true << false << true;
}

// A cancel that came before the job's monitor existed was lost and the job ran to the end.
void tst_PrintRequest::cancelBeforeEngineStarts()
{
    QFETCH(bool, toQueue);
    QFETCH(bool, earlierJob);
    QFETCH(bool, otherThread);
    g_CancelOnOtherThread = otherThread;
    // Its own instance instead of m_Op, whose monitor from earlier tests would spoil the rows that
    // need a fresh one.
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    const QString output = Path(QStringLiteral("early-cancel.pdf"));
    QFile::remove(output);
    // Prints a job to its end and does not query it, so its monitor stays in the instance. Its
    // output is removed, as only the canceled job's file is of interest.
    if (earlierJob) {
        const QString earlier = Path(QStringLiteral("early-earlier.pdf"));
        QCOMPARE(
            op->Print(QString::fromUtf8(QJsonDocument(
                Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                    { QStringLiteral("OutputFileName"),
                        earlier } })).toJson(QJsonDocument::Compact))),
            Reply(0, "Print complete!"));
        QFile::remove(earlier);
    }
    QJsonObject request
        = Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) } });
    // The two kinds of job wait for different messages. Only the beginning is compared, so the
    // rest of the message may vary.
    if (toQueue) {
        request.insert(QStringLiteral("VirtualPrinter"), false);
        request.insert(QStringLiteral("PrinterName"), m_Queue);
        g_CancelOn = QStringLiteral("PrintOperation::Print ");
    } else {
        request.insert(QStringLiteral("OutputFileName"), output);
        g_CancelOn = QStringLiteral("DefaultPrinter:");
    }
    const int before = m_Cups.completedJobs(m_Queue).size();
    const qint64 deviceBefore = QFileInfo(m_Cups.deviceFile(m_Queue)).size();
    // Armed only now, after the earlier job, which would otherwise be the one to be canceled.
    g_CancelFrom = op.get();
    g_BeforeCancel = qInstallMessageHandler(CancelOnMessage);
    const QString reply
        = op->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    // Restored before the checks, as a failing one returns at once and would leave the handler
    // installed for the tests that follow.
    qInstallMessageHandler(g_BeforeCancel);
    QVERIFY2(!g_CancelFrom, "the cancel was never made");
    QCOMPARE(reply, Reply(1, "Print canceled!"));
    QVERIFY(!QFile::exists(output));
    QVERIFY(TempLeftovers().isEmpty());
    QVERIFY(op->QueryPrintStatus(QString()).contains(QLatin1String("Printer is canceled")));
    // A job into a file has no queue to wait for, so it only lets pending events run.
    QTest::qWait(toQueue ? 500 : 0);
    QCOMPARE(m_Cups.completedJobs(m_Queue).size(), before);
    QVERIFY(m_Cups.pendingJobs(m_Queue).isEmpty());
    QCOMPARE(QFileInfo(m_Cups.deviceFile(m_Queue)).size(), deviceBefore);
}

void tst_PrintRequest::cancelWithoutPrintDoesNothing()
{
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    // With no job there is nothing to cancel, and the call must not be remembered: the next
    // Print() on this instance has to write all 3 pages.
    op->CancelPrint();
    const QString output = Path(QStringLiteral("not-canceled.pdf"));
    QCOMPARE(op->Print(QString::fromUtf8(QJsonDocument(
                 Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                     { QStringLiteral("OutputFileName"),
                         output } })).toJson(QJsonDocument::Compact))),
        Reply(0, "Print complete!"));
    QCOMPARE(PdfPageCount(output), 3);
}

// A job for paper with no default printer used to go to whatever queue Qt picked.
void tst_PrintRequest::noDefaultPrinterIsNotFound()
{
    const QString other = QStringLiteral("Short_Lived");
    QVERIFY2(m_Cups.addNullQueue(other), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.setDefault(other), qPrintable(m_Cups.errorString()));
    // Deleting the queue that is the default leaves the scheduler without one, while Paper_Queue
    // still exists and could be picked by mistake. The count below shows that it was not.
    QCOMPARE(m_Cups.runTool(QStringLiteral("lpadmin"), { QStringLiteral("-x"), other }), 0);
    const int before = m_Cups.completedJobs(m_Queue).size();
    QTest::ignoreMessage(QtDebugMsg, "PrintOperation::Print Printer is not found");
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("VirtualPrinter"), false } })),
        Reply(1, "Printer is not found!"));
    // A job into a file still needs no printer.
    const QString output = Path(QStringLiteral("no-default.pdf"));
    QCOMPARE(Print(Request({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("OutputFileName"), output } })),
        Reply(0, "Print complete!"));
    QCOMPARE(PdfPageCount(output), 3);
    QCOMPARE(m_Cups.completedJobs(m_Queue).size(), before);
    // Put back because the scheduler is shared, and a request for paper that names no printer
    // depends on a default.
    QVERIFY2(m_Cups.setDefault(m_Queue), qPrintable(m_Cups.errorString()));
}

void tst_PrintRequest::coreApplicationOnly_data()
{
    QTest::addColumn<QString>("input");
    // Passed as text because it travels to the helper program as a command line argument.
    QTest::addColumn<QString>("options"); // members added to the request, as a JSON object
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("pages"); // -1: no output file

    const QString none = QStringLiteral("{}");
    const QString grey = QStringLiteral("{\"ColorMode\":\"Grayscale\"}");
    QTest::newRow("pdf into file")
        << QStringLiteral("three.pdf") << none << Reply(0, "Print complete!") << 3;
    // XPS pages are painted, and their text needs the font database of a GUI application.
    QTest::newRow("xps into file needs painting")
        << QStringLiteral("two.xps") << none << Reply(1, "Print failed!") << -1;
    QTest::newRow("pdf in grey into file, rewritten without painting")
        << QStringLiteral("three.pdf") << grey << Reply(0, "Print complete!") << 3;
}

// A caller with only a QCoreApplication must not crash (painting needs a GUI one): what needs
// no painting prints, a document that must be painted fails cleanly.
void tst_PrintRequest::coreApplicationOnly()
{
    QFETCH(QString, input);
    QFETCH(QString, options);
    QFETCH(QString, reply);
    QFETCH(int, pages);

    const QString output = Path(QStringLiteral("core.pdf"));
    QFile::remove(output);
    // A process can have only one application object, and this one already has a GUI application
    // from QTEST_MAIN, so the case needs a program of its own.
    QProcess helper;
    // Errors go straight to the test's output, while standard output is kept apart because the
    // reply is read from it.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(PRESSGATE_COREAPP_HELPER), { Path(input), output, options });
    // Also false when the helper could not be started, so the checks below always look at a
    // program that ran to its end.
    QVERIFY(helper.waitForFinished(120000));
    // Comes before the reply is compared, so that a crash is reported as a crash and not as a
    // wrong text.
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()).trimmed(), reply);
    if (pages < 0)
        QVERIFY(!QFileInfo::exists(output));
    else
        QCOMPARE(PdfPageCount(output), pages);
}

// Painting XPS text needs a GUI application, so this test cannot use the variant without one.
QTEST_MAIN(tst_PrintRequest)
#include "tst_printrequest.moc"

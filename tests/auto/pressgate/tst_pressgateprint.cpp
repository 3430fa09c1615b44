/*
 * Starts the built command-line program as a child process and judges it from outside: exit code,
 * output, errors, the PDF it leaves, the jobs that reach the print queues and the libraries it
 * loads. The queues and documents made in initTestCase are shared by the tests after it, so page
 * counts and queue names expected further down refer back to it. Most tests go through Run, which
 * waits for the program to end; those that need its process id, a special environment or a signal
 * drive a QProcess themselves. Jobs are counted relative to a number taken at the start of a test,
 * because the queues keep the jobs of earlier tests.
 */
#include "pdfpages.h"

#include <pressgate/pressgate.h>

#include <cupsfixture.h>
#include <testdocs.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

// The command-line program as people and scripts use it: its printer list, print requests
// built from its arguments, exit codes and messages, and Ctrl-C cancelling the job.
class tst_PressgatePrint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this first and then runs the slots in the order of their declaration. A slot
    // named like a test with _data added fills the table for that test.
    void initTestCase();
    void printersAsJson();
    void printersForPeople();
    void printIntoFile_data();
    void printIntoFile();
    void printToQueue();
    void failures_data();
    void failures();
    void badOptions_data();
    void badOptions();
    void valuesByType_data();
    void valuesByType();
    void helpAndVersion_data();
    void helpAndVersion();
    void loadsWhatTheCommandNeeds_data();
    void loadsWhatTheCommandNeeds();
    void missingPrintingModule_data();
    void missingPrintingModule();
    void helpMatchesReadme();
    void severalFiles();
    // Adds two queues that stay for the rest of the run, so it has to come after
    // printersForPeople, which expects exactly two printers.
    void queueNotTakingJobs();
    void interruptCancels();

private:
    struct Result
    {
        // Stays -1 when the program could not be started, ran out of time or crashed. The tests
        // expect codes of 0 and above, so such a run fails at the comparison of the code.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Result Run(const QStringList &arguments, int timeoutMs = 120000);
    QProcessEnvironment Environment() const;
    // Builds a name only and creates nothing, so it also serves for files that must be missing,
    // such as gone.pdf.
    QString Path(const QString &name) const { return m_Dir.filePath(name); }

    CupsFixture m_Cups;
    QTemporaryDir m_Dir;
    // Upper and lower case are mixed on purpose: printToQueue asks for cli_queue and expects the
    // job here.
    QString m_Queue = QStringLiteral("Cli_Queue");
};

// Built anew for each start from the test's own environment, so variables set in the test process
// also reach the program.
QProcessEnvironment tst_PressgatePrint::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display and no platform named: the program must pick the offscreen one itself.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Data, configuration and cache go below the temporary folder, which keeps the user's own
    // settings out of the results and leaves nothing behind.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_Dir.filePath(QStringLiteral("home/data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_Dir.filePath(QStringLiteral("home/config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_Dir.filePath(QStringLiteral("home/cache")));
    return env;
}

// Blocks until the program has ended and returns its code with both output streams decoded as
// UTF-8. QProcess buffers the streams meanwhile, so long output does not stall the program.
tst_PressgatePrint::Result tst_PressgatePrint::Run(const QStringList &arguments, int timeoutMs)
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(QStringLiteral(PRESSGATE_PRINT), arguments);
    // False also when the program never started. The result then goes back with -1 and empty
    // texts, without what had been printed so far.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Reaps the killed process, so that the QProcess is not destroyed while its child is still
        // running.
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode() has no meaning, so -1 replaces it and a crash cannot pass for an
    // ordinary failure code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// If a check fails here, Qt Test skips the test functions, so they can rely on the queues and
// documents being there.
void tst_PressgatePrint::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addFileQueue(m_Queue), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addNullQueue(QStringLiteral("Cli_PDF_Sink")), qPrintable(m_Cups.errorString()));
    // The queue has to exist before it can be the default. badOptions depends on this choice: it
    // names no printer, so a job sent by mistake would land in this queue.
    QVERIFY2(m_Cups.setDefault(m_Queue), qPrintable(m_Cups.errorString()));
    QString error;
    // The four pages are the base of the expected counts below: the range 2-3 gives 2 pages, the
    // odd pages 1 and 3 give 2.
    QVERIFY2(testdocs::writePdf(Path(QStringLiteral("four.pdf")), 4, testdocs::a4Points(), &error),
        qPrintable(error));
    // Long enough that a job can be interrupted while it runs: interruptCancels asks for 20 copies
    // of the 400 pages, 8000 pages together. Tests that only need some XPS pages limit them with
    // --pages.
    QVERIFY2(testdocs::writeXps(Path(QStringLiteral("long.xps")), 400,
                 testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    // A page with an axial shading: grey output can only paint it.
    const QVector<QByteArray> shaded {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 400 300 ] /Contents 4 0 R "
        "/Resources << /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB "
        "/Coords [ 0 0 400 0 ] /Function << /FunctionType 2 /Domain [ 0 1 ] /C0 [ 1 0 0 ] "
        "/C1 [ 0 0 1 ] /N 1 >> >> >> >> >>",
        "<< /Length 7 >>\nstream\n/Sh1 sh\nendstream",
    };
    // The objects refer to each other by their place in the list, counted from 1: the catalog
    // names 2 0 R, the second entry. Moving or inserting an entry means renumbering the
    // references. The stream's /Length of 7 counts "/Sh1 sh" without the line break and has to
    // follow any change to the drawing.
    QVERIFY2(testdocs::writeBytes(Path(QStringLiteral("shaded.pdf")),
                 testdocs::pdfFromObjects(shaded, QByteArray()), &error),
        qPrintable(error));
    // Two pages, unlike four.pdf, so a count of 2 shows that this document was opened. The
    // password has a letter outside ASCII, given as UTF-8 bytes, which a wrong conversion on the
    // way to the library would spoil.
    QVERIFY2(testdocs::writeProtectedPdf(Path(QStringLiteral("locked.pdf")), 2,
                 QString::fromUtf8("gr\xc3\xbcn"), QStringLiteral("own"), &error),
        qPrintable(error));
    // The line break after the password is there as an editor would leave it. The document opens
    // only if the program does not take it as part of the password.
    QFile right(Path(QStringLiteral("right.pw")));
    QVERIFY(right.open(QIODevice::WriteOnly));
    right.write("gr\xc3\xbcn\n");
    right.close();
    // Differs from the right password only in the non-ASCII letter, replaced by its plain ASCII
    // look-alike, so an encoding that drops accents would be noticed.
    QFile wrong(Path(QStringLiteral("wrong.pw")));
    QVERIFY(wrong.open(QIODevice::WriteOnly));
    wrong.write("grun\n");
    wrong.close();
}

void tst_PressgatePrint::printersAsJson()
{
    // Asks the library directly in the test process and expects the same text from the program.
    // The list of queues must not change between the two calls.
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    const QString expected = op->PrinterList(QString());
    const Result result = Run({ QStringLiteral("printers"), QStringLiteral("--json") });
    QCOMPARE(result.exitCode, 0);
    // trimmed() takes off the line break the program adds; the rest has to match character for
    // character, including the order of printers and members.
    QCOMPARE(result.out.trimmed(), expected);
}

void tst_PressgatePrint::printersForPeople()
{
    const Result result = Run({ QStringLiteral("printers") });
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = result.out.trimmed().split(QLatin1Char('\n'));
    // One line for each of the two queues from initTestCase, with no heading and no further
    // printer of the machine.
    QCOMPARE(lines.size(), 2);
    // Lines are picked by queue name, so the order in which the printers are listed does not
    // matter.
    QVERIFY2(lines.filter(m_Queue).constFirst().contains(QLatin1String("Free default")),
        qPrintable(result.out));
    QVERIFY2(lines.filter(QStringLiteral("Cli_PDF_Sink"))
                 .constFirst()
                 .endsWith(QLatin1String("virtual")),
        qPrintable(result.out));
}

void tst_PressgatePrint::printIntoFile_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("pages");

    const QString four = Path(QStringLiteral("four.pdf"));
    QTest::newRow("all pages") << QStringList { four } << 4;
    // Page ranges count from 1 and include both ends: 2-3 is two pages.
    QTest::newRow("page range") << QStringList { four, QStringLiteral("--pages"),
        QStringLiteral("2-3") } << 2;
    // The JSON array counts from 0, unlike --pages: [3,0,1] stands for the fourth, first and
    // second page, so three pages are expected. The check covers their number, not their order.
    QTest::newRow("pages as json option")
        << QStringList { four, QStringLiteral("Pages=[3,0,1]") } << 3;
    // With both a printer and an output file given, the file wins; the job count compared at the
    // end of the test shows that the queue got nothing.
    QTest::newRow("named printer, still into the file")
        << QStringList { four, QStringLiteral("--printer"), m_Queue } << 4;
    QTest::newRow("password file") << QStringList { Path(QStringLiteral("locked.pdf")),
        QStringLiteral("--password-file"), Path(QStringLiteral("right.pw")) }
                                   << 2;
}

void tst_PressgatePrint::printIntoFile()
{
    QFETCH(QStringList, options);
    QFETCH(int, pages);
    const QString output = Path(QStringLiteral("cli-out.pdf"));
    // The rows share one output name. Without the removal, the PDF of the row before could satisfy
    // the page count when the program wrote nothing.
    QFile::remove(output);
    const int jobs = m_Cups.completedJobs(m_Queue).size();
    // The row's options hold the document as well, so it comes after --output here, while other
    // tests put the file first. Both orders have to work.
    const Result result = Run(
        QStringList { QStringLiteral("print"), QStringLiteral("--output"), output } + options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    // With a single file the message carries no file name; severalFiles expects the name in front.
    QCOMPARE(result.out, QStringLiteral("Print complete!\n"));
    QCOMPARE(PdfPageCount(output), pages);
    QCOMPARE(m_Cups.completedJobs(m_Queue).size(), jobs);
    // The password went only to the library: never to the output.
    QVERIFY(!result.err.contains(QString::fromUtf8("gr\xc3\xbcn")));
}

void tst_PressgatePrint::printToQueue()
{
    const int jobs = m_Cups.completedJobs(m_Queue).size();
    // The queue is named in lower case although it was made as Cli_Queue, so the name has to match
    // without regard to case.
    const Result result = Run({ QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
        QStringLiteral("--printer"), QStringLiteral("cli_queue"), QStringLiteral("Copies=2") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    // The program may return before the queue has finished, hence the wait. Two copies are still
    // one job, so the count grows by one.
    QVERIFY2(
        m_Cups.waitForCompletedJobs(m_Queue, jobs + 1, 60000), qPrintable(m_Cups.errorString()));
}

void tst_PressgatePrint::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The codes tell a script what went wrong: 2 for a command line that cannot be used, 3 for an
    // unknown printer, 4 for a document that cannot be printed. Code 1, for a print that failed,
    // is covered by missingPrintingModule and queueNotTakingJobs.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Shared by the rows that name an output; the test checks after each row that it was not
    // created.
    const QString out = Path(QStringLiteral("never.pdf"));
    QTest::newRow("no command") << QStringList() << 2 << QStringLiteral("no command given");
    QTest::newRow("unknown command")
        << QStringList { QStringLiteral("scan") } << 2 << QStringLiteral("unknown command scan");
    // The option stands where only general options may come, so it is reported although a valid
    // command follows.
    QTest::newRow("unknown option before the command") << QStringList { QStringLiteral("--quiet"),
        QStringLiteral("printers") } << 2 << QStringLiteral("unknown option --quiet");
    QTest::newRow("print without file")
        << QStringList { QStringLiteral("print") } << 2 << QStringLiteral("no file to print");
    QTest::newRow("option without value") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("four.pdf")), QStringLiteral("--output") }
                                          << 2 << QStringLiteral("--output needs a value");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("four.pdf")), QStringLiteral("--colour") }
                                    << 2 << QStringLiteral("unknown option --colour");
    QTest::newRow("missing file") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("gone.pdf")), QStringLiteral("--output"), out }
                                  << 4 << QStringLiteral("gone.pdf: no such file");
    QTest::newRow("folder as file")
        << QStringList { QStringLiteral("print"), m_Dir.path(), QStringLiteral("--output"), out }
        << 4 << QStringLiteral("is a folder");
    // The password file exists and can be read, so the row gets past the check for a missing file
    // and fails on the file type.
    QTest::newRow("not a document type") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("right.pw")), QStringLiteral("--output"), out }
                                         << 4 << QStringLiteral("File type is incorrect!");
    // The extra /./ makes the two paths differ as text while they name the same file. A plain
    // comparison of strings would miss it and the document would be overwritten.
    QTest::newRow("output is the input")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
               QStringLiteral("--output"), m_Dir.path() + QStringLiteral("/./four.pdf") }
        << 2 << QStringLiteral("Output File is the Input File!");
    // A password that does not fit is a problem of the document, code 4; the next row, a password
    // file that cannot be read, is a problem of the command line, code 2.
    QTest::newRow("wrong password") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("locked.pdf")), QStringLiteral("--password-file"),
        Path(QStringLiteral("wrong.pw")), QStringLiteral("--output"), out }
                                    << 4 << QStringLiteral("pressgate-print: OpenDocument fail!");
    QTest::newRow("unreadable password file") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("locked.pdf")), QStringLiteral("--password-file"),
        Path(QStringLiteral("none.pw")), QStringLiteral("--output"),
        out } << 2 << QStringLiteral("cannot read the password file");
    QTest::newRow("unknown printer")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
               QStringLiteral("--printer"), QStringLiteral("Nowhere") }
        << 3
        << QStringLiteral("pressgate-print: Printer is not found! There is no queue named Nowhere");
}

void tst_PressgatePrint::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Result result = Run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(!QFile::exists(Path(QStringLiteral("never.pdf"))));
    // The input must come through each failure unharmed, above all in the row where it was named
    // as the output too.
    QCOMPARE(PdfPageCount(Path(QStringLiteral("four.pdf"))), 4);
}

void tst_PressgatePrint::badOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");

    // The common end of the messages about page ranges. Its last example, 8-, is a span without an
    // end.
    const QString range = QStringLiteral("pages such as 1-3,5,8-");
    QTest::newRow("falling span") << QStringList { QStringLiteral("--pages"),
        QStringLiteral("3-1") } << QStringLiteral("--pages 3-1: ") + range;
    QTest::newRow("pages not numbers") << QStringList { QStringLiteral("--pages"),
        QStringLiteral("abc") } << QStringLiteral("--pages abc: ") + range;
    // Ranges count from 1, so 0 is refused here although it is a valid index in Pages.
    QTest::newRow("page zero") << QStringList { QStringLiteral("--pages"), QStringLiteral("0") }
                               << QStringLiteral("--pages 0: ") + range;
    QTest::newRow("three-part span") << QStringList { QStringLiteral("PageRange=1-2-3") }
                                     << QStringLiteral("PageRange=1-2-3: PageRange takes ") + range;
    // This row and the next sit just outside the allowed 1 to 999, so a limit shifted by one would
    // show.
    QTest::newRow("no copies") << QStringList { QStringLiteral(
        "Copies=0") } << QStringLiteral("Copies=0: Copies takes a whole number from 1 to 999");
    QTest::newRow("too many copies")
        << QStringList { QStringLiteral("Copies=1000") }
        << QStringLiteral("Copies=1000: Copies takes a whole number from 1 to 999");
    QTest::newRow("copies as text")
        << QStringList { QStringLiteral("Copies=two") } << QStringLiteral("Copies=two");
    QTest::newRow("duplex word") << QStringList { QStringLiteral(
        "Duplex=Both") } << QStringLiteral("Duplex=Both: Duplex takes None, LongEdge, ShortEdge");
    QTest::newRow("paper name") << QStringList { QStringLiteral(
        "PaperSize=A99") } << QStringLiteral("PaperSize=A99: PaperSize takes Auto or a paper name");
    QTest::newRow("collate word") << QStringList { QStringLiteral("Collate=yes") }
                                  << QStringLiteral("Collate=yes: Collate takes true or false");
    QTest::newRow("negative page index") << QStringList { QStringLiteral("Pages=[-1]") }
                                         << QStringLiteral("Pages=[-1]: Pages takes a JSON array");
    QTest::newRow("misspelt key") << QStringList { QStringLiteral(
        "Dupelx=LongEdge") } << QStringLiteral("unknown print option Dupelx in Dupelx=LongEdge");
    // Keys have to be spelled exactly, while word values may be in any case; valuesByType has the
    // rows for the values.
    QTest::newRow("lower-case key") << QStringList { QStringLiteral("copies=2") }
                                    << QStringLiteral("unknown print option copies in copies=2");
    // OutputFileName is a member of the library's own request, as coreapphelper fills it. The
    // command line does not pass it on; the output is chosen with --output.
    QTest::newRow("library key") << QStringList { QStringLiteral("OutputFileName=/tmp/x.pdf") }
                                 << QStringLiteral("unknown print option OutputFileName");
    // The test puts four.pdf in front of these options, so locked.pdf is the second file and the
    // message says 2.
    QTest::newRow("output for two files") << QStringList {
        QStringLiteral("--output"), QStringLiteral("x.pdf"), Path(QStringLiteral("locked.pdf"))
    } << QStringLiteral("--output takes the job of one file, not 2");
}

// Each of these printed the whole document and exited 0.
void tst_PressgatePrint::badOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    const int jobs = m_Cups.completedJobs(m_Queue).size();
    // Neither a printer nor, in most rows, an output is given: an option wrongly accepted would
    // send the job to the default queue, which the checks below watch.
    const Result result
        = Run(QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")) } + options);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    // That no job came cannot be waited for as an event, so a job sent by mistake gets a moment to
    // show up before the queue is looked at.
    QTest::qWait(300);
    QCOMPARE(m_Cups.completedJobs(m_Queue).size(), jobs);
    // A job still waiting or printing is not among the completed ones, so both lists are needed.
    QVERIFY(m_Cups.pendingJobs(m_Queue).isEmpty());
}

void tst_PressgatePrint::valuesByType_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("pages");

    // A bare number was read as an integer, dropped as the wrong type, and every page printed.
    QTest::newRow("page range of one number") << QStringList { QStringLiteral("PageRange=3") } << 1;
    // The first page is asked for twice and counts twice: three entries, three pages.
    QTest::newRow("pages stay an array") << QStringList { QStringLiteral("Pages=[3,0,0]") } << 3;
    // PageSet=odd leaves pages 1 and 3 of the four.
    QTest::newRow("word values ignore case")
        << QStringList { QStringLiteral("PageSet=odd"), QStringLiteral("Scaling=fit") } << 2;
    QTest::newRow("paper by name")
        << QStringList { QStringLiteral("PaperSize=a5"), QStringLiteral("ColorMode=Color") } << 4;
    // --pages and PageRange set the same value. The first would give three pages, the second gives
    // page 4 alone, so a count of 1 shows which one held.
    QTest::newRow("later option wins") << QStringList { QStringLiteral("--pages"),
        QStringLiteral("1-3"), QStringLiteral("PageRange=4") }
                                       << 1;
}

void tst_PressgatePrint::valuesByType()
{
    QFETCH(QStringList, options);
    QFETCH(int, pages);
    const QString output = Path(QStringLiteral("typed.pdf"));
    QFile::remove(output);
    const Result result
        = Run(QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
                  QStringLiteral("--output"), output }
            + options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(PdfPageCount(output), pages);
}

void tst_PressgatePrint::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << QStringList { QStringLiteral("--help") }
                            << QStringLiteral("Exit codes:");
    QTest::newRow("-h") << QStringList { QStringLiteral("-h") } << QStringLiteral("Exit codes:");
    // Help wins over the missing file: print without arguments ends with code 2, print --help with
    // 0.
    QTest::newRow("print --help") << QStringList { QStringLiteral("print"),
        QStringLiteral("--help") } << QStringLiteral("--verbose");
    // Only the major number is fixed, so a new minor version does not break the test.
    QTest::newRow("--version") << QStringList { QStringLiteral("--version") }
                               << QStringLiteral("pressgate-print 5.");
}

void tst_PressgatePrint::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const Result result = Run(arguments);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(expected), qPrintable(result.out));
    // The program's own error messages begin with its name. Only those are ruled out; other text
    // on standard error is let through.
    QVERIFY2(!result.err.contains(QLatin1String("pressgate-print")), qPrintable(result.err));
}

// The libraries the dynamic loader mapped while the program ran (from LD_DEBUG=files), by file
// name, also those loaded with dlopen.
static QStringList LoadedLibraries(const QString &loaderLog)
{
    // Turns "file=/usr/lib/libcups.so.2 [0]; ..." into "libcups.so.2". The loader mentions a
    // library several times and with or without its folder, hence the bare names and the check for
    // duplicates.
    QStringList names;
    const QRegularExpression file(QStringLiteral("file=(\\S+)"));
    QRegularExpressionMatchIterator it = file.globalMatch(loaderLog);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next().captured(1)).fileName();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// Compares beginnings, so version endings do not matter: "libcups" finds libcups.so.2. It also
// finds libcupsprintersupport, so a name in the tables has to be long enough to mean one library
// where that matters.
static bool Mapped(const QStringList &loaded, const QString &library)
{
    for (const QString &name : loaded) {
        if (name.startsWith(library))
            return true;
    }
    return false;
}

void tst_PressgatePrint::loadsWhatTheCommandNeeds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("mapped");
    // A library in neither list is not checked: the printers row says nothing about libQt5Widgets,
    // for instance.
    QTest::addColumn<QStringList>("notMapped");
    const QStringList printing { QStringLiteral("pressgate_printing"),
        QStringLiteral("libviewshell_engine"), QStringLiteral("libqpdf"),
        QStringLiteral("libQt5PrintSupport"), QStringLiteral("libcups"),
        QStringLiteral("libQt5Widgets"), QStringLiteral("viewshell_printdevice") };
    // The version and the help load nothing of printing, nor a platform plug-in.
    QTest::newRow("--version") << QStringList { QStringLiteral("--version") } << QStringList()
                               << printing + QStringList { QStringLiteral("libqoffscreen") };
    QTest::newRow("--help") << QStringList { QStringLiteral("--help") } << QStringList()
                            << printing + QStringList { QStringLiteral("libqoffscreen") };
    // Listing printers needs the printing module and the print device but paints nothing, so the
    // platform plug-in must stay out.
    QTest::newRow("printers") << QStringList { QStringLiteral("printers") }
                              << QStringList { QStringLiteral("pressgate_printing"),
                                     QStringLiteral("viewshell_printdevice"),
                                     QStringLiteral("libQt5PrintSupport"),
                                     QStringLiteral("libcups") }
                              << QStringList { QStringLiteral("libqoffscreen") };
    // A PDF copied, placed or handed over by qpdf paints nothing: no QGuiApplication, so no
    // platform plug-in, and no poppler. Nor does it make a printer device, so Qt's print
    // support (with Widgets and its CUPS plug-in) stays unloaded; a job into a file asks no
    // queue, so libcups stays unloaded too.
    const QStringList painting { QStringLiteral("libqoffscreen"), QStringLiteral("libpoppler"),
        QStringLiteral("viewshell_pdf.so"), QStringLiteral("viewshell_printdevice"),
        QStringLiteral("libQt5PrintSupport"), QStringLiteral("libQt5Widgets"),
        QStringLiteral("libcupsprintersupport") };
    // Kept apart from the list above because the row that prints to a queue needs libcups and
    // therefore uses the shorter list.
    const QStringList intoFile = painting + QStringList { QStringLiteral("libcups") };
    QTest::newRow("PDF into a file")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
               QStringLiteral("--output"), Path(QStringLiteral("loads-pdf.pdf")) }
        << QStringList { QStringLiteral("pressgate_printing"), QStringLiteral("libqpdf") }
        << intoFile;
    // Another paper size means placing the pages anew, which still has to work without painting
    // them.
    QTest::newRow("PDF placed on A5 into a file") << QStringList {
        QStringLiteral("print"), Path(QStringLiteral("four.pdf")), QStringLiteral("--output"),
        Path(QStringLiteral("loads-a5.pdf")), QStringLiteral("PaperSize=A5")
    } << QStringList { QStringLiteral("libqpdf") } << intoFile;
    QTest::newRow("protected PDF placed on A5 into a file")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("locked.pdf")),
               QStringLiteral("--password-file"), Path(QStringLiteral("right.pw")),
               QStringLiteral("--output"), Path(QStringLiteral("loads-locked.pdf")),
               QStringLiteral("PaperSize=A5") }
        << QStringList { QStringLiteral("libqpdf") } << intoFile;
    QTest::newRow("PDF to a queue")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
               QStringLiteral("--printer"), QStringLiteral("Cli_PDF_Sink") }
        << QStringList { QStringLiteral("pressgate_printing"), QStringLiteral("libcups") }
        << painting;
    // A page that only painting makes grey: poppler is loaded to paint it.
    QTest::newRow("grey PDF with a shading into a file")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("shaded.pdf")),
               QStringLiteral("--output"), Path(QStringLiteral("loads-shaded.pdf")),
               QStringLiteral("ColorMode=grayscale") }
        << QStringList { QStringLiteral("libqpdf"), QStringLiteral("libqoffscreen"),
               QStringLiteral("libpoppler") }
        << QStringList();
    // Grey output may have to paint a page; XPS pages are painted.
    QTest::newRow("grey PDF into a file")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
               QStringLiteral("--output"), Path(QStringLiteral("loads-grey.pdf")),
               QStringLiteral("ColorMode=grayscale") }
        << QStringList { QStringLiteral("libqpdf"), QStringLiteral("libqoffscreen") }
        << QStringList();
    // Painting into a file needs the platform plug-in but no printer device. Two of the 400 pages
    // are enough to show it.
    QTest::newRow("XPS into a file")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("long.xps")),
               QStringLiteral("--output"), Path(QStringLiteral("loads-xps.pdf")),
               QStringLiteral("--pages"), QStringLiteral("1-2") }
        << QStringList { QStringLiteral("pressgate_printing"), QStringLiteral("libqoffscreen") }
        << QStringList { QStringLiteral("viewshell_printdevice"),
               QStringLiteral("libQt5PrintSupport"), QStringLiteral("libcups") };
}

// Each command maps only what it uses: printing is loaded on first use, and a
// QGuiApplication is made only where pages may be painted.
void tst_PressgatePrint::loadsWhatTheCommandNeeds()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, mapped);
    QFETCH(QStringList, notMapped);
    QProcess process;
    QProcessEnvironment env = Environment();
    // Makes the dynamic loader of glibc log each file it handles. Sending the log to a file of its
    // own keeps standard error free for the program's messages.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), Path(QStringLiteral("loader")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PRESSGATE_PRINT), arguments);
    QVERIFY(process.waitForStarted());
    // Has to be read while the program runs, since QProcess gives 0 once it has ended, and the
    // name of the log depends on it.
    const qint64 pid = process.processId();
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // The loader writes its log into LOADER.<pid>.
    QFile log(Path(QStringLiteral("loader.%1").arg(pid)));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QStringList loaded = LoadedLibraries(QString::fromLocal8Bit(log.readAll()));
    log.close();
    // Logs are as many as rows and of no use after reading, so each is removed at once.
    log.remove();
    // The program always needs this library. Finding it proves that the log was written and
    // understood; with an empty list the checks for libraries that must not be loaded would pass
    // without meaning.
    QVERIFY2(
        Mapped(loaded, QStringLiteral("libpressgate")), qPrintable(loaded.join(QLatin1Char(' '))));
    for (const QString &library : qAsConst(mapped))
        QVERIFY2(Mapped(loaded, library),
            qPrintable(library + QStringLiteral(" not in: ") + loaded.join(QLatin1Char(' '))));
    for (const QString &library : qAsConst(notMapped))
        QVERIFY2(!Mapped(loaded, library), qPrintable(library + QStringLiteral(" mapped")));
}

void tst_PressgatePrint::missingPrintingModule_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Listing and printing fail with different messages, but both must add the reason that the
    // test looks for.
    QTest::newRow("printers") << QStringList { QStringLiteral("printers") }
                              << QStringLiteral("Get Printers Error!");
    QTest::newRow("PDF into a file")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
               QStringLiteral("--output"), Path(QStringLiteral("nomodule.pdf")) }
        << QStringLiteral("Print failed!");
    QTest::newRow("PDF to a queue")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
               QStringLiteral("--printer"), QStringLiteral("Cli_PDF_Sink") }
        << QStringLiteral("Print failed!");
}

// The print library without its printing module beside it (a broken installation): a reply
// that says so, no crash, and no output file.
void tst_PressgatePrint::missingPrintingModule()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // The library's file alone in a folder the loader looks at first (the program's run path
    // comes after LD_LIBRARY_PATH); it finds the libraries it needs through its own run path.
    const QString folder = Path(QStringLiteral("lonelib"));
    QVERIFY(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/libpressgate.so.5");
    // QFile::copy does not overwrite, and the rows share the folder: the first one makes the copy,
    // the others reuse it.
    if (!QFile::exists(copy))
        QVERIFY(QFile::copy(QStringLiteral(PRESSGATE_LIBRARY), copy));
    QProcess process;
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), folder);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PRESSGATE_PRINT), arguments);
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Code 1 stands for a print or a listing that failed, as opposed to wrong arguments (2) or a
    // bad document (4).
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("cannot load the printing module")), qPrintable(err));
    QVERIFY(!QFile::exists(Path(QStringLiteral("nomodule.pdf"))));
}

// The option table of the command line is the one the README documents, key for key.
void tst_PressgatePrint::helpMatchesReadme()
{
    QFile readme(QStringLiteral(NORVALE_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The line break in front ties the match to a heading at the start of a line, not to a mention
    // in running text.
    const int start = text.indexOf(QLatin1String("\n## Print options"));
    QVERIFY(start >= 0);
    // The search for the next heading begins one character further on, or it would find this
    // section's own heading again and give an empty section.
    const QString section
        = text.mid(start, text.indexOf(QLatin1String("\n## "), start + 1) - start);
    QStringList documented;
    // Takes the key from table rows such as | "Copies" | and passes over the table's heading and
    // ruler, which have no quoted word in the first column.
    QRegularExpressionMatchIterator rows = QRegularExpression(
        QStringLiteral("^\\| \"([A-Za-z]+)\" \\|"), QRegularExpression::MultilineOption)
                                               .globalMatch(section);
    while (rows.hasNext())
        documented.append(rows.next().captured(1));
    // Guards the comparison at the end: if the table's layout changed and nothing matched, two
    // empty lists could be equal.
    QVERIFY(documented.size() > 5);

    const Result result = Run({ QStringLiteral("--help") });
    QStringList offered;
    // Takes the key from help lines such as "    Copies=", indented by exactly four spaces.
    // Changing that indent in the help text breaks the match.
    QRegularExpressionMatchIterator lines = QRegularExpression(
        QStringLiteral("^    ([A-Za-z]+)="), QRegularExpression::MultilineOption)
                                                .globalMatch(result.out);
    while (lines.hasNext())
        offered.append(lines.next().captured(1));
    // Sorting makes the order of the two tables irrelevant. A key listed twice on one side still
    // counts as a difference.
    documented.sort();
    offered.sort();
    QCOMPARE(offered, documented);
}

void tst_PressgatePrint::severalFiles()
{
    const QString four = Path(QStringLiteral("four.pdf"));
    const QString gone = Path(QStringLiteral("gone.pdf"));
    const int jobs = m_Cups.completedJobs(m_Queue).size();
    // The missing file stands between two good ones, so the second good file shows that a failure
    // does not end the run.
    const Result result = Run({ QStringLiteral("print"), QStringLiteral("--printer"), m_Queue, four,
        gone, four, QStringLiteral("Copies=1") });
    // One failed file decides the code for the whole call, even though the other two were printed.
    QCOMPARE(result.exitCode, 4);
    // A single arg() fills both places marked %1, so the same path is expected at the start of
    // both lines.
    QCOMPARE(result.out, QStringLiteral("%1: Print complete!\n%1: Print complete!\n").arg(four));
    QVERIFY2(result.err.contains(gone + QStringLiteral(": no such file")), qPrintable(result.err));
    QVERIFY2(
        m_Cups.waitForCompletedJobs(m_Queue, jobs + 2, 60000), qPrintable(m_Cups.errorString()));
}

void tst_PressgatePrint::queueNotTakingJobs()
{
    const QString rejecting = QStringLiteral("Cli_Rejecting");
    const QString stopped = QStringLiteral("Cli_Stopped");
    QVERIFY2(m_Cups.addNullQueue(rejecting), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addNullQueue(stopped), qPrintable(m_Cups.errorString()));
    // The two queues differ in kind: one refuses new jobs, the other takes them but does not print
    // them.
    QCOMPARE(m_Cups.runTool(QStringLiteral("cupsreject"), { rejecting }), 0);
    QVERIFY2(m_Cups.disableQueue(stopped), qPrintable(m_Cups.errorString()));

    const Result refused = Run({ QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
        QStringLiteral("--printer"), rejecting });
    // The job was never taken, so this is a failed print with code 1.
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(
                 QStringLiteral("Print failed! The queue %1 does not accept jobs.").arg(rejecting)),
        qPrintable(refused.err));

    // Named in lower case again, while the message below must show the queue's real spelling.
    const Result held = Run({ QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
        QStringLiteral("--printer"), stopped.toLower() });
    // The queue has taken the job, so the call succeeds although nothing is printed yet; the
    // message tells the user why.
    QVERIFY2(held.exitCode == 0, qPrintable(held.err));
    QCOMPARE(held.out,
        QStringLiteral("Print complete! The job waits in the stopped queue %1 until it is started "
                       "again.\n")
            .arg(stopped));
    QCOMPARE(m_Cups.pendingJobs(stopped).size(), 1);
    // The stopped queue would hold the job for good, so it is cleared away. This is only tidying
    // up, and its result is not checked.
    m_Cups.runTool(QStringLiteral("cancel"), { QStringLiteral("-a"), stopped });
}

void tst_PressgatePrint::interruptCancels()
{
    const QString output = Path(QStringLiteral("interrupted.pdf"));
    QProcess process;
    process.setProcessEnvironment(Environment());
    // --verbose is a general option and stands before the command. It brings the Progress: lines
    // that the test needs to find the right moment.
    process.start(QStringLiteral(PRESSGATE_PRINT),
        { QStringLiteral("--verbose"), QStringLiteral("print"), Path(QStringLiteral("long.xps")),
            QStringLiteral("--output"), output, QStringLiteral("Copies=20") });
    // The waits below are for the debug output, which the program writes to standard error.
    process.setReadChannel(QProcess::StandardError);
    // Without a started process there would be no process id to send the signal to.
    QVERIFY(process.waitForStarted());
    // Ctrl-C once the job is under way, as the debug output shows.
    QByteArray err;
    // Read as the output arrives: a polling wait could see it only after the job has ended.
    QElapsedTimer waited;
    waited.start();
    while (
        !(err += process.readAllStandardError()).contains("Progress:") && waited.elapsed() < 60000)
        process.waitForReadyRead(1000);
    // If no progress came within a minute, or the program ended early, the test stops here and
    // shows what was printed instead.
    QVERIFY2(err.contains("Progress:"), err.constData());
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(60000));
    // Picks up what arrived after the loop, which includes the message about the cancelled job.
    err += process.readAllStandardError();
    // The program has to handle the signal and leave through its own exit; being ended by the
    // signal would count as a crash here.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QByteArray said; // what the program said besides its progress
    // There may be very many progress lines, so the failure message below leaves them out and
    // keeps the last 2000 characters of the rest.
    for (const QByteArray &line : err.split('\n')) {
        if (!line.startsWith("Progress:"))
            said += line + '\n';
    }
    // 130 is the shell convention for a program stopped by Ctrl-C: 128 plus 2, the number of
    // SIGINT.
    QVERIFY2(process.exitCode() == 130,
        QByteArray(QByteArray::number(process.exitCode()) + ": " + said.right(2000)).constData());
    QVERIFY2(err.contains("pressgate-print: Print canceled!"), err.right(400).constData());
    // A cancelled job must not leave a half-written PDF that could be taken for a finished one.
    QVERIFY(!QFile::exists(output));
}

// Gives the test a QCoreApplication only, so it runs without a display, and the printer list in
// printersAsJson is read without a GUI too.
QTEST_GUILESS_MAIN(tst_PressgatePrint)
#include "tst_pressgateprint.moc"

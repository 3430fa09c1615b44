/*
 * Prepares one set of input documents and CUPS queues, then prints from them through the engine
 * and checks what arrives in files and queues. A test opens an input, fills a GR_PrintSetting,
 * runs the job with RunJob and reads the outcome back with PrintedPdf, JobAttributes or JobIds.
 * The tests share the queues, the input files, a temporary folder, an output folder and a cache of
 * question counts; init and cleanup check the first folder and empty the second around each data
 * row. Qt Test runs the slots in the order of their declaration, which matters for the two that
 * install a context in the application object.
 */
#include "cupsfixture.h"
#include "enginetestkit.h"
#include "ofdwriter.h"
#include "testdocs.h"

#include <viewshell.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QtTest>

#include <cups/cups.h>
#include <zozovazi.h>

#include <algorithm>
#include <functional>
#include <memory>

// The print engine's output paths in a GUI program: PDF into a file, to a CUPS queue, XPS and
// painted jobs on both, cancellation on each, protected inputs, and devices no path fits.

namespace {

// HelveticaPdf is written directly with a standard font, whose text survives the
// scheduler's PDF filters; QPdfWriter's embedded subsets come back as unknown glyphs.
// ShadedPdf has a shading on its second page, which grey printing paints as a picture.
enum class Input { Pdf, Protected, Xps, HelveticaPdf, Ofd, ShadedPdf };

// UTF-8 bytes with one character outside ASCII. The document writer gets them decoded with
// fromUtf8, while the key provider hands over the raw bytes, so the protected rows also cover the
// encoding of the key. The escape \xa9 ends at the r, which is no hex digit.
const QByteArray UserPassword = "us\xc3\xa9r-secret";
const QByteArray OwnerPassword = "owner-secret";

// Builds the expected text list in the order asked, with a repeated index giving a repeated text,
// so that it can be compared directly with PrintedPdf::pageTexts. Indices start at 0.
QStringList PageTexts(const QVector<int> &indices)
{
    QStringList texts;
    for (int index : indices)
        texts.append(testdocs::pageText(index));
    return texts;
}

// A program's context as far as the framework's logger needs it: a log4cpp logger into a file.
class LoggingContext : public apps::MainContext
{
public:
    // Must succeed before the context is given to the application object; until then GetLogger
    // returns null. The return value tells whether a logger was made.
    bool Open(const QString &file, int level)
    {
        m_File = QFile::encodeName(file);
        LoggerParams params { 0, m_File.constData(), "", "sizerolling", level, false, 1 << 20, 1 };
        m_Logger = ZOZovazi_CreateLoggerWithLog4cpp(&params);
        return m_Logger != nullptr;
    }
    void *GetLogger() override { return m_Logger; }
    QString GetAppDir() override { return QString(); }
    QString GetDataDir() override { return QString(); }
    QString GetTempDir(QString) override { return QString(); }
    QString GetConfigDir() override { return QString(); }
    QString GetTempFilePath(QString &, QString) override { return QString(); }

private:
    // Kept as a member because the logger parameters carry a bare pointer to these bytes.
    QByteArray m_File;
    void *m_Logger = nullptr;
};

// A program's context that names its own temporary folder.
class TempFolderContext : public apps::MainContext
{
public:
    // Set by the test before the context is installed. GetTempDir reads it at each call, so a
    // later change would take effect at once.
    QString folder;
    void *GetLogger() override { return nullptr; }
    QString GetAppDir() override { return QString(); }
    QString GetDataDir() override { return QString(); }
    QString GetTempDir(QString) override { return QDir::toNativeSeparators(folder); }
    QString GetConfigDir() override { return QString(); }
    QString GetTempFilePath(QString &, QString) override { return QString(); }
};

// Lists a folder's files at every step the engine reports.
class FolderWatchingMonitor : public RecordingMonitor
{
public:
    explicit FolderWatchingMonitor(const QString &watched)
        : m_Watched(watched)
    { }
    void SetProgress(int step, CCA_String &text, int total) override
    {
        seen += QDir(m_Watched).entryList(QDir::Files);
        // The base class still does its counting, so the step and total figures hold for this
        // monitor as well.
        RecordingMonitor::SetProgress(step, text, total);
    }
    QStringList seen;

private:
    QString m_Watched;
};

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row. init and cleanup run around each row, not once per slot.
class tst_PrintEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pagesInFile_data();
    void pagesInFile();
    void pathsIntoFile_data();
    void pathsIntoFile();
    void pdfPrinterDeviceWritesItsFile();
    void linksKeptInFile();
    void ofdIsPainted_data();
    void ofdIsPainted();
    void queueJobAttributes_data();
    void queueJobAttributes();
    void queueDeliversPages_data();
    void queueDeliversPages();
    void queueRepeatsSheets();
    void rejectingQueueFails();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();
    void noPathFits_data();
    void noPathFits();
    // Last: it leaves its context installed in the process-wide application object.
    void choiceIsLoggedAtDebugLevel_data();
    void choiceIsLoggedAtDebugLevel();
    // Last: it leaves its context installed in the application object.
    void temporaryFileInContextFolder();

private:
    QString InputPath(Input input) const;
    QByteArray InputKey(Input input) const;
    // Gives null when Qt knows no queue of that name, so a test that depends on the queue checks
    // the pointer first.
    std::unique_ptr<QPrinter> QueuePrinter(const QString &queue);

    CupsFixture m_Cups;
    // IsCanceled questions of a full run, by input, options and target: counted once per job.
    QHash<QString, int> m_QuestionCounts;
    // Holds the inputs and both working folders, and removes them together when the test object
    // goes.
    QTemporaryDir m_Dir;
    QString m_Temp; // the engine's temporary folder during a test
    QString m_Out;
    QString m_FileQueue;
    QString m_NullQueue;
    // Gets nothing but jobs that are to be cancelled, so its history must stay empty through the
    // whole run. Jobs that are meant to finish go to another queue.
    QString m_CancelQueue;
    // Stays empty when the tests do not run as root, and the tests that need it then skip
    // themselves.
    QString m_PdfQueue;
    // The application object keeps the last context it was given: these outlive every test.
    LoggingContext m_Contexts[2];
    TempFolderContext m_TempContext;
};

// A failed check in here makes Qt Test skip the tests, so they can take the queues and inputs for
// granted.
void tst_PrintEngine::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    m_FileQueue = CupsFixture::uniqueName(QStringLiteral("EngineFile"));
    m_NullQueue = CupsFixture::uniqueName(QStringLiteral("EngineNull"));
    m_CancelQueue = CupsFixture::uniqueName(QStringLiteral("EngineCancel"));
    QVERIFY2(m_Cups.addFileQueue(m_FileQueue), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addNullQueue(m_NullQueue), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addNullQueue(m_CancelQueue), qPrintable(m_Cups.errorString()));
    if (CupsFixture::isRoot()) {
        m_PdfQueue = CupsFixture::uniqueName(QStringLiteral("EnginePdf"));
        QVERIFY2(m_Cups.addPdfQueue(m_PdfQueue), qPrintable(m_Cups.errorString()));
    }

    QString error;
    // The plain, protected, XPS and Helvetica inputs have five pages each, so indices 0 to 4 are
    // valid in the tests that use them.
    QVERIFY2(testdocs::writePdf(InputPath(Input::Pdf), 5, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeProtectedPdf(InputPath(Input::Protected), 5,
                 QString::fromUtf8(UserPassword), QString::fromUtf8(OwnerPassword), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeXps(InputPath(Input::Xps), 5, testdocs::XpsFlavour::MicrosoftXps,
                 testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writePdf(InputPath(Input::HelveticaPdf),
                 QVector<QSizeF>(5, testdocs::a4Points()), testdocs::PdfMaker::Direct, &error),
        qPrintable(error));
    // Two pages: a landscape one with text, then a portrait one.
    QVERIFY2(OfdWriter::twoPages(QStringLiteral("Content_text.xml"))
                 .write(InputPath(Input::Ofd), &error),
        qPrintable(error));
    // The contents name /F1 and /Sh1 from the resources that WriteColourPdf supplies. Only the
    // second of the three pages paints the shading.
    QVERIFY2(WriteColourPdf(InputPath(Input::ShadedPdf),
                 { "BT /F1 24 Tf 1 0 0 rg 72 760 Td (Page 1) Tj ET",
                     "BT /F1 24 Tf 1 0 0 rg 72 760 Td (Page 2) Tj ET /Sh1 sh",
                     "BT /F1 24 Tf 0 0 1 rg 72 760 Td (Page 3) Tj ET" },
                 &error),
        qPrintable(error));
    m_Temp = m_Dir.filePath(QStringLiteral("tmp"));
    m_Out = m_Dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_Temp));
    QVERIFY(QDir().mkpath(m_Out));
    // The engine's temporary files land here, so a test can see that none is left.
    qputenv("TMPDIR", QFile::encodeName(m_Temp));
}

// A file already here would be blamed on the wrong row, so each row has to start with an empty
// folder.
void tst_PrintEngine::init()
{
    QVERIFY(FilesIn(m_Temp).isEmpty());
}

// Runs after a failed row too. The temporary folder is compared as a list, so a failure says more
// than a yes or no would. Emptying the output folder lets cancelLeavesNothing demand that it holds
// no file at all.
void tst_PrintEngine::cleanup()
{
    QCOMPARE(FilesIn(m_Temp), QStringList());
    for (const QString &name : FilesIn(m_Out))
        QFile::remove(QDir(m_Out).filePath(name));
}

// The switch has no default, so a compiler can warn when a new input is added without a path here.
// Xps leaves the switch and uses the last return, which also gives the function a value on each
// way out.
QString tst_PrintEngine::InputPath(Input input) const
{
    switch (input) {
    case Input::Pdf:
        return m_Dir.filePath(QStringLiteral("plain.pdf"));
    case Input::Protected:
        return m_Dir.filePath(QStringLiteral("protected.pdf"));
    case Input::HelveticaPdf:
        return m_Dir.filePath(QStringLiteral("helvetica.pdf"));
    case Input::Ofd:
        return m_Dir.filePath(QStringLiteral("pages.ofd"));
    case Input::ShadedPdf:
        return m_Dir.filePath(QStringLiteral("shaded.pdf"));
    case Input::Xps:
        break;
    }
    return m_Dir.filePath(QStringLiteral("pages.xps"));
}

// An empty key makes OpenedDocument set no key provider. The protected input is opened with the
// user password, not the owner's.
QByteArray tst_PrintEngine::InputKey(Input input) const
{
    return input == Input::Protected ? UserPassword : QByteArray();
}

// A printer made this way is a native device, which RunJob treats as a queue chosen by name.
std::unique_ptr<QPrinter> tst_PrintEngine::QueuePrinter(const QString &queue)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (info.isNull())
        return nullptr;
    return std::unique_ptr<QPrinter>(new QPrinter(info, QPrinter::HighResolution));
}

// pages and expected hold indices that start at 0, while pageRange is text that counts from 1 as a
// user would. The page set travels as an int and is cast back in the test.
void tst_PrintEngine::pagesInFile_data()
{
    QTest::addColumn<QVector<int>>("pages");
    QTest::addColumn<QString>("pageRange");
    QTest::addColumn<int>("pageSet");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<QVector<int>>("expected");

    const int all = int(GR_PrintSetting::PageSet::All);
    // An empty index list together with an empty range selects the whole document.
    QTest::newRow("every page") << QVector<int>() << QString() << all << 1 << true
                                << QVector<int> { 0, 1, 2, 3, 4 };
    QTest::newRow("order asked, not document order")
        << QVector<int> { 3, 0, 2 } << QString() << all << 1 << true << QVector<int> { 3, 0, 2 };
    QTest::newRow("a page twice") << QVector<int> { 1, 1 } << QString() << all << 1 << true
                                  << QVector<int> { 1, 1 };
    // Even refers to the page's number in the document and not to its place in the range: of pages
    // 2, 3, 4 and 5 it keeps 2 and 4, which are indices 1 and 3. Counting places would have given
    // pages 3 and 5.
    QTest::newRow("range and even set")
        << QVector<int>() << QStringLiteral("2-5") << int(GR_PrintSetting::PageSet::Even) << 1
        << true << QVector<int> { 1, 3 };
    QTest::newRow("odd set") << QVector<int>() << QString() << int(GR_PrintSetting::PageSet::Odd)
                             << 1 << true << QVector<int> { 0, 2, 4 };
    // Valid indices here are 0 to 4, so 7 and -1 drop out without failing the job, and the
    // remaining 4 and 0 keep their order.
    QTest::newRow("indices outside skipped")
        << QVector<int> { 7, 4, -1, 0 } << QString() << all << 1 << true << QVector<int> { 4, 0 };
    // Collated copies repeat the whole selection (0, 1, 0, 1); uncollated ones repeat each page
    // before the next (0, 0, 1, 1).
    QTest::newRow("two copies collated")
        << QVector<int> { 0, 1 } << QString() << all << 2 << true << QVector<int> { 0, 1, 0, 1 };
    QTest::newRow("two copies uncollated")
        << QVector<int> { 0, 1 } << QString() << all << 2 << false << QVector<int> { 0, 0, 1, 1 };
}

// The output page count and the text of each page are compared with the expected list, so a
// missing, extra or misplaced page fails. Copies are checked as repeated pages in the file itself.
void tst_PrintEngine::pagesInFile()
{
    QFETCH(QVector<int>, pages);
    QFETCH(QString, pageRange);
    QFETCH(int, pageSet);
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(QVector<int>, expected);

    OpenedDocument document(InputPath(Input::Pdf));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    setting.pages = pages;
    setting.pageRange = pageRange;
    setting.pageSet = GR_PrintSetting::PageSet(pageSet);
    setting.copies = copies;
    setting.collate = collate;
    RecordingMonitor monitor;
    const QString output = QDir(m_Out).filePath(QStringLiteral("pages.pdf"));
    const JobResult result = RunJob(document.get(), setting, output, nullptr, &monitor);
    QVERIFY2(result.ok, qPrintable(result.error));
    // A job that succeeds must not leave an error text behind.
    QVERIFY(result.error.isEmpty());

    const PrintedPdf printed = PrintedPdf::Read(output);
    QCOMPARE(printed.pageCount, expected.size());
    QCOMPARE(printed.pageTexts, PageTexts(expected));
    // The monitor saw one start and reached its total exactly.
    QCOMPARE(monitor.starts, 1);
    QCOMPARE(monitor.lastStep, monitor.totalSeen);
    // The engine has to ask about cancelling at least once for each page it puts out, copies
    // included.
    QVERIFY(monitor.questions >= expected.size());
}

// The table covers different ways into a file: PDF kept as PDF, PDF rewritten for grey or another
// paper, and painted XPS. pageSize is the size that both output pages must have.
void tst_PrintEngine::pathsIntoFile_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("options"); // a print request's options, read by FromJson
    QTest::addColumn<bool>("textKept");
    QTest::addColumn<QSizeF>("pageSize");

    const QSizeF a4 = testdocs::a4Points();
    // A turned page swaps width and height; the letter landscape row does the same with the letter
    // size.
    const QSizeF a4Landscape(a4.height(), a4.width());
    const QSizeF letter = testdocs::letterPoints();
    // Without a font for the XPS input its text cannot be compared, so those rows then check the
    // page count and sizes only.
    const bool xpsText = !testdocs::xpsFontPath().isEmpty();
    const QString none = QStringLiteral("{}");
    QTest::newRow("pdf as it is") << int(Input::Pdf) << none << true << a4;
    QTest::newRow("protected pdf, plain copy") << int(Input::Protected) << none << true << a4;
    QTest::newRow("pdf turned landscape")
        << int(Input::Pdf) << QStringLiteral("{\"Orientation\":\"Landscape\"}") << true
        << a4Landscape;
    QTest::newRow("xps painted") << int(Input::Xps) << none << xpsText << a4;
    QTest::newRow("xps turned landscape")
        << int(Input::Xps) << QStringLiteral("{\"Orientation\":\"Landscape\"}") << xpsText
        << a4Landscape;
    // Grey and a fixed paper rewrite the PDF: the text stays text.
    QTest::newRow("pdf in grey") << int(Input::Pdf)
                                 << QStringLiteral("{\"ColorMode\":\"Grayscale\"}") << true << a4;
    QTest::newRow("protected pdf in grey")
        << int(Input::Protected) << QStringLiteral("{\"ColorMode\":\"Grayscale\"}") << true << a4;
    QTest::newRow("pdf on letter paper")
        << int(Input::Pdf) << QStringLiteral("{\"PaperSize\":\"Letter\",\"Scaling\":\"Fit\"}")
        << true << letter;
    QTest::newRow("xps on letter landscape")
        << int(Input::Xps)
        << QStringLiteral("{\"PaperSize\":\"Letter\",\"Orientation\":\"Landscape\"}") << xpsText
        << QSizeF(letter.height(), letter.width());
    QTest::newRow("xps in grey") << int(Input::Xps)
                                 << QStringLiteral("{\"ColorMode\":\"Grayscale\"}") << xpsText
                                 << a4;
}

// Runs one option set on one input and checks that the output is unlocked, has two pages of the
// right size and, where possible, the right text in the right order.
void tst_PrintEngine::pathsIntoFile()
{
    QFETCH(int, input);
    QFETCH(QString, options);
    QFETCH(bool, textKept);
    QFETCH(QSizeF, pageSize);

    OpenedDocument document(InputPath(Input(input)), InputKey(Input(input)));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    // A row whose options are refused fails here instead of printing with settings other than
    // those it names.
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    // Set after FromJson, so that nothing read from the options can replace the selection. Taking
    // page 3 before page 1 shows that the order is kept on each path.
    setting.pages = { 2, 0 };
    RecordingMonitor monitor;
    const QString output = QDir(m_Out).filePath(QStringLiteral("path.pdf"));
    const JobResult result = RunJob(document.get(), setting, output, nullptr, &monitor);
    QVERIFY2(result.ok, qPrintable(result.error));

    const PrintedPdf printed = PrintedPdf::Read(output);
    // The copy of a protected document must open without a password. A locked result would also
    // have no page count to compare.
    QVERIFY(!printed.locked);
    QCOMPARE(printed.pageCount, 2);
    // Paper sizes may be rounded on the way, so 1.5 points, about half a millimetre, are allowed
    // in each direction.
    for (const QSizeF &size : printed.pageSizes) {
        QVERIFY2(qAbs(size.width() - pageSize.width()) < 1.5
                && qAbs(size.height() - pageSize.height()) < 1.5,
            qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }
    if (textKept)
        QCOMPARE(printed.pageTexts, PageTexts({ 2, 0 }));
    QCOMPARE(monitor.lastStep, monitor.totalSeen);
}

// The output file name given to RunJob is empty and the device carries the file instead. As its
// format is PDF and not native, RunJob does not treat it as a queue.
void tst_PrintEngine::pdfPrinterDeviceWritesItsFile()
{
    OpenedDocument document(InputPath(Input::Pdf));
    QVERIFY(document.get());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString output = QDir(m_Out).filePath(QStringLiteral("device.pdf"));
    printer.setOutputFileName(output);
    GR_PrintSetting setting;
    // Index 4 is the last of the five pages, so printing the first page by mistake would show in
    // the text.
    setting.pages = { 4 };
    RecordingMonitor monitor;
    const JobResult result = RunJob(document.get(), setting, QString(), &printer, &monitor);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(PrintedPdf::Read(output).pageTexts, PageTexts({ 4 }));
}

// The link sits on index 1 and the pages are printed as 1, 0, so it has to arrive on the first
// output page and be absent from the second. A link that stayed at its old position would fail
// both comparisons.
void tst_PrintEngine::linksKeptInFile()
{
    const QString linked = m_Dir.filePath(QStringLiteral("linked.pdf"));
    QVERIFY(AddWebLink(InputPath(Input::Pdf), linked, 1, "https://example.org/norvale"));
    OpenedDocument document(linked);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    setting.pages = { 1, 0 };
    const QString output = QDir(m_Out).filePath(QStringLiteral("links.pdf"));
    // The last argument is null, so this job also runs without a monitor.
    const JobResult result = RunJob(document.get(), setting, output, nullptr, nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));
    const PrintedPdf printed = PrintedPdf::Read(output);
    QCOMPARE(printed.pageCount, 2);
    QCOMPARE(
        printed.pageLinks.at(0), QStringList { QStringLiteral("https://example.org/norvale") });
    QCOMPARE(printed.pageLinks.at(1), QStringList());
}

void tst_PrintEngine::ofdIsPainted_data()
{
    QTest::addColumn<QVector<int>>("pages");
    QTest::addColumn<bool>("toQueue");
    QTest::newRow("into file") << QVector<int> { 0, 1 } << false;
    QTest::newRow("into file, last page first") << QVector<int> { 1, 0 } << false;
    QTest::newRow("to queue") << QVector<int> { 1, 0 } << true;
}

// The same input goes either into a file, whose pages are read back, or to a queue, where the
// finished job and the progress figures are what is checked.
void tst_PrintEngine::ofdIsPainted()
{
    QFETCH(QVector<int>, pages);
    QFETCH(bool, toQueue);

    OpenedDocument document(InputPath(Input::Ofd));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    setting.pages = pages;
    const QString output = toQueue ? QString() : QDir(m_Out).filePath(QStringLiteral("ofd.pdf"));
    std::unique_ptr<QPrinter> printer = toQueue ? QueuePrinter(m_NullQueue) : nullptr;
    // Other tests print to this queue too, so the count is taken before the job, and the wait
    // below is for one more than that.
    const int done = m_Cups.completedJobs(m_NullQueue).size();
    RecordingMonitor monitor;
    const JobResult result = RunJob(document.get(), setting, output, printer.get(), &monitor);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(monitor.lastStep, monitor.totalSeen);
    if (toQueue) {
        QVERIFY2(m_Cups.waitForCompletedJobs(m_NullQueue, done + 1, 30000),
            qPrintable(m_Cups.errorString()));
        return;
    }
    // The first page is 100 x 60 mm and carries the text; each page keeps its own size.
    const PrintedPdf printed = PrintedPdf::Read(output);
    QCOMPARE(printed.pageCount, 2);
    // Finds where the text page landed. For pages { 1, 0 } it is at position 1, and 1 - first = 0
    // is then the position of the other page.
    const int first = pages.indexOf(0);
    const QSizeF landscape = printed.pageSizes.at(first);
    // Millimetres become points through 72 / 25.4, so 100 x 60 mm is about 283.5 x 170.1 points.
    QVERIFY2(qAbs(landscape.width() - 100 * 72 / 25.4) < 1.5
            && qAbs(landscape.height() - 60 * 72 / 25.4) < 1.5,
        qPrintable(QStringLiteral("%1 x %2").arg(landscape.width()).arg(landscape.height())));
    const QSizeF other = printed.pageSizes.at(1 - first);
    QVERIFY(other.height() > other.width());
    QVERIFY2(printed.pageTexts.at(first).contains(QStringLiteral("HxgH")),
        qPrintable(printed.pageTexts.at(first)));
}

// A row checks only the attributes it lists: the XPS row, for example, says nothing about copies.
// Together the rows show how option words turn into the scheduler's, such as a Scaling of Shrink
// into auto-fit, None into none, and fit when nothing is set.
void tst_PrintEngine::queueJobAttributes_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("expected"); // "name=value" as the scheduler shows them

    QTest::newRow("defaults") << int(Input::Pdf) << QStringLiteral("{}")
                              << QStringList { QStringLiteral("copies=1"),
                                     QStringLiteral("sides=one-sided"),
                                     QStringLiteral("print-color-mode=color"),
                                     QStringLiteral("print-scaling=fit"),
                                     QStringLiteral("multiple-document-handling="
                                                    "separate-documents-collated-copies") };
    QTest::newRow("every option")
        << int(Input::Protected)
        << QStringLiteral("{\"Copies\":3,\"Collate\":false,\"Duplex\":\"LongEdge\","
                          "\"ColorMode\":\"Grayscale\",\"Orientation\":\"Landscape\","
                          "\"PaperSize\":\"Letter\",\"Scaling\":\"Shrink\"}")
        << QStringList { QStringLiteral("copies=3"), QStringLiteral("sides=two-sided-long-edge"),
               QStringLiteral("print-color-mode=monochrome"),
               QStringLiteral("orientation-requested=landscape"),
               QStringLiteral("media=na_letter_8.5x11in"), QStringLiteral("print-scaling=auto-fit"),
               QStringLiteral("multiple-document-handling=separate-documents-uncollated-copies") };
    QTest::newRow("xps, short edge, portrait, no scaling")
        << int(Input::Xps)
        << QStringLiteral("{\"Duplex\":\"ShortEdge\",\"Orientation\":\"Portrait\","
                          "\"PaperSize\":\"A4\",\"Scaling\":\"None\"}")
        << QStringList { QStringLiteral("sides=two-sided-short-edge"),
               QStringLiteral("orientation-requested=portrait"),
               QStringLiteral("media=iso_a4_210x297mm"), QStringLiteral("print-scaling=none") };
}

// Finds the job by comparing the queue's ids before and after the run, then reads back what the
// scheduler recorded for it.
void tst_PrintEngine::queueJobAttributes()
{
    QFETCH(int, input);
    QFETCH(QString, options);
    QFETCH(QStringList, expected);

    OpenedDocument document(InputPath(Input(input)), InputKey(Input(input)));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    setting.pages = { 1, 0 };
    std::unique_ptr<QPrinter> printer = QueuePrinter(m_NullQueue);
    QVERIFY(printer);
    // Completed jobs stay in this list, and other tests use the queue as well, so the new job can
    // be told only by its difference from the earlier ids.
    const QVector<int> before = JobIds(m_NullQueue);
    // A queue chosen by name.
    QCOMPARE(printer->outputFormat(), QPrinter::NativeFormat);
    RecordingMonitor monitor;
    const JobResult result = RunJob(document.get(), setting, QString(), printer.get(), &monitor);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(monitor.lastStep, monitor.totalSeen);

    QVector<int> added;
    for (int id : JobIds(m_NullQueue))
        if (!before.contains(id))
            added.append(id);
    // The whole selection has to travel as a single job, not as one job per page.
    QCOMPARE(added.size(), 1);
    const QMap<QString, QString> attributes = JobAttributes(added.first());
    // The job carries the name of the document's file without its folder, such as "plain.pdf".
    QCOMPARE(attributes.value(QStringLiteral("job-name")),
        QFileInfo(InputPath(Input(input))).fileName());
    QCOMPARE(attributes.value(QStringLiteral("job-originating-user-name")),
        QString::fromUtf8(cupsUser()));
    for (const QString &pair : expected) {
        // The part before the first equals sign is the attribute's name. For "copies=1" that is
        // "copies", and the recorded value is joined to it again, so a failure shows the name with
        // both values. An attribute the scheduler does not have gives "copies=" and fails.
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        QCOMPARE(QString(name + QLatin1Char('=') + attributes.value(name)), pair);
    }
}

// Where textReadable is false only the number of pages is checked, because the text does not come
// back readable from the scheduler's filters.
void tst_PrintEngine::queueDeliversPages_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("textReadable");
    QTest::newRow("pdf with a standard font") << int(Input::HelveticaPdf) << true;
    QTest::newRow("pdf with embedded fonts") << int(Input::Pdf) << false;
    QTest::newRow("protected pdf") << int(Input::Protected) << false;
    QTest::newRow("xps") << int(Input::Xps) << false;
}

// Follows a job right through the scheduler to the PDF that the queue writes, which shows what
// would have reached paper and not merely what was handed over.
void tst_PrintEngine::queueDeliversPages()
{
    QFETCH(int, input);
    QFETCH(bool, textReadable);
    if (m_PdfQueue.isEmpty())
        QSKIP("cups-pdf queues need root: their configuration lives in /etc/cups");
    OpenedDocument document(InputPath(Input(input)), InputKey(Input(input)));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    setting.pages = { 3, 1, 2 };
    std::unique_ptr<QPrinter> printer = QueuePrinter(m_PdfQueue);
    QVERIFY(printer);
    // Taken before the job, since earlier rows have already finished jobs on this queue.
    const int done = m_Cups.completedJobs(m_PdfQueue).size();
    const JobResult result = RunJob(document.get(), setting, QString(), printer.get(), nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY2(
        m_Cups.waitForCompletedJobs(m_PdfQueue, done + 1, 60000), qPrintable(m_Cups.errorString()));

    // cups-pdf names its file after the job; the newest one is this job's.
    const QDir folder(m_Cups.pdfOutputDir(m_PdfQueue));
    QStringList files;
    // The condition lists the folder anew on each try and keeps the result in files, for up to ten
    // seconds. QDir::Time sorts the newest file first.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(files = folder.entryList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Time)).isEmpty(),
        10000);
    const QString spooled = folder.filePath(files.first());
    const PrintedPdf printed = PrintedPdf::Read(spooled);
    QCOMPARE(printed.pageCount, 3);
    if (textReadable) {
        // The text only has to contain the expected words, so extra characters added on the way
        // through the filters do no harm.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(printed.pageTexts.at(i).contains(testdocs::pageText(setting.pages.at(i))),
                qPrintable(printed.pageTexts.join(QLatin1Char('|'))));
    }
    // Removed so that the next job on this queue cannot be judged by an old file.
    QFile::remove(spooled);
}

// Checks two pages per sheet with uncollated copies, where repeating pages instead of sheets would
// put page 1 next to itself. The output of lp serves as the reference.
void tst_PrintEngine::queueRepeatsSheets()
{
    if (m_PdfQueue.isEmpty())
        QSKIP("cups-pdf queues need root: their configuration lives in /etc/cups");
    // The same job twice through the same queue: ours, and `lp` with the options it stands for,
    // on four pages (lp's page ranges would count sheets).
    const QString input = m_Dir.filePath(QStringLiteral("four.pdf"));
    QString error;
    // The direct maker uses a standard font, so that the page labels can still be read after the
    // scheduler's filters.
    QVERIFY2(testdocs::writePdf(input, QVector<QSizeF>(4, testdocs::a4Points()),
                 testdocs::PdfMaker::Direct, &error),
        qPrintable(error));
    OpenedDocument document(input);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(QStringLiteral(R"({"NumberUp":2,"Copies":2,"Collate":false})")),
        int(GR_PrintSetting::RejectedNone));
    std::unique_ptr<QPrinter> printer = QueuePrinter(m_PdfQueue);
    QVERIFY(printer);
    const QDir folder(m_Cups.pdfOutputDir(m_PdfQueue));
    // Empties the output folder, submits one job and returns the page numbers found on each sheet.
    // The folder must be empty first, because any PDF found afterwards is taken for this job's. A
    // failed submission, a timeout or a missing file gives an empty list.
    auto sheetsOfNextJob = [&](const std::function<bool()> &submit) {
        QList<QList<int>> sheets;
        const int done = m_Cups.completedJobs(m_PdfQueue).size();
        const QStringList old = folder.entryList({ QStringLiteral("*.pdf") }, QDir::Files);
        for (const QString &name : old)
            QFile::remove(folder.filePath(name));
        // If submit fails there is no job to wait for, and the || skips the wait.
        if (!submit() || !m_Cups.waitForCompletedJobs(m_PdfQueue, done + 1, 60000))
            return sheets;
        QStringList files;
        // cups-pdf may write its file a moment after the job reads complete.
        const bool written = QTest::qWaitFor(
            [&]() {
                return !(files = folder.entryList({ QStringLiteral("*.pdf") }, QDir::Files))
                            .isEmpty();
            },
            10000);
        if (!written)
            return sheets;
        const PrintedPdf printed = PrintedPdf::Read(folder.filePath(files.first()));
        // A sheet that shows "Page 1" and "Page 2" gives { 1, 2 }; a page repeated on one sheet
        // would give { 1, 1 }.
        for (const QString &text : printed.pageTexts) {
            QList<int> pages;
            QRegularExpressionMatchIterator it
                = QRegularExpression(QStringLiteral("Page (\\d+)")).globalMatch(text);
            while (it.hasNext())
                pages.append(it.next().captured(1).toInt());
            // Sorted because text may be extracted in another order than the pages stand on the
            // sheet; which pages share a sheet is what counts.
            std::sort(pages.begin(), pages.end());
            sheets.append(pages);
        }
        QFile::remove(folder.filePath(files.first()));
        return sheets;
    };
    const QList<QList<int>> ours = sheetsOfNextJob([&]() {
        const JobResult result = RunJob(document.get(), setting, QString(), printer.get(), nullptr);
        return result.ok;
    });
    // Runs after the engine's job has been read and its file removed, as both use the same queue
    // and folder.
    const QList<QList<int>> lp = sheetsOfNextJob([&]() {
        return m_Cups.runTool(QStringLiteral("lp"),
                   { QStringLiteral("-d"), m_PdfQueue, QStringLiteral("-n"), QStringLiteral("2"),
                       QStringLiteral("-o"), QStringLiteral("collate=false"), QStringLiteral("-o"),
                       QStringLiteral("number-up=2"), QStringLiteral("-o"),
                       QStringLiteral("page-ranges=1-4"), input })
            == 0;
    });
    // Pages 1 and 2 share a sheet, 3 and 4 the next: never page 1 beside itself. (cups-pdf
    // writes one copy of what the filters make; the copies go as job attributes.)
    QCOMPARE(ours.value(0), QList<int>({ 1, 2 }));
    // Two failed runs would also be equal, both being empty. The check of the first sheet above
    // rules that out, since value(0) of an empty list is an empty list and not { 1, 2 }.
    QCOMPARE(ours, lp);
}

void tst_PrintEngine::rejectingQueueFails()
{
    // Qt's own CUPS device reports success for such a queue and prints nothing.
    const QString queue = CupsFixture::uniqueName(QStringLiteral("EngineRejecting"));
    QVERIFY2(m_Cups.addNullQueue(queue), qPrintable(m_Cups.errorString()));
    // The queue still exists and Qt still finds it, but the scheduler now turns jobs away, so the
    // failure comes when the job is created and not when the printer is looked up.
    QCOMPARE(m_Cups.runTool(QStringLiteral("cupsreject"), { queue }), 0);
    OpenedDocument document(InputPath(Input::Pdf));
    QVERIFY(document.get());
    std::unique_ptr<QPrinter> printer = QueuePrinter(queue);
    QVERIFY(printer);
    RecordingMonitor monitor;
    const JobResult result
        = RunJob(document.get(), GR_PrintSetting(), QString(), printer.get(), &monitor);
    QVERIFY(!result.ok);
    // Only the beginning is compared, as what follows the colon may differ from one scheduler to
    // another.
    QVERIFY2(result.error.startsWith(QStringLiteral("The scheduler did not create the job: ")),
        qPrintable(result.error));
    // A failed job must not have reported its last step, or a progress display would show it as
    // finished.
    QVERIFY(monitor.lastStep < monitor.totalSeen);
    QCOMPARE(JobIds(queue), QVector<int>());
}

// Each of the 16 paths is cancelled at three moments, which makes 48 rows. Options such as copies,
// grey, paper size and pages per sheet are there to send the same input through different passes
// of the engine, with their own places to stop.
void tst_PrintEngine::cancelLeavesNothing_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("toQueue");
    QTest::addColumn<int>("when"); // 0 first question, 1 middle, 2 last

    const struct
    {
        const char *name;
        Input input;
        const char *options;
        bool toQueue;
    } paths[] = {
        { "pdf into file", Input::Pdf, "{\"Copies\":2}", false },
        { "protected pdf into file", Input::Protected, "{}", false },
        { "grey pdf into file", Input::Pdf, "{\"ColorMode\":\"Grayscale\"}", false },
        { "grey pdf with a painted page into file", Input::ShadedPdf,
            "{\"ColorMode\":\"Grayscale\"}", false },
        { "pdf placed on A5 into file", Input::Pdf, "{\"PaperSize\":\"A5\",\"Copies\":2}", false },
        { "pdf four up into file", Input::Pdf, "{\"NumberUp\":4}", false },
        { "pdf pages to queue", Input::Pdf, "{\"PageRange\":\"2-4\"}", true },
        { "pdf two up to queue", Input::Pdf, "{\"NumberUp\":2}", true },
        { "xps into file", Input::Xps, "{}", false },
        { "pdf handed to queue", Input::Pdf, "{}", true },
        { "protected pdf to queue", Input::Protected, "{}", true },
        { "xps to queue", Input::Xps, "{}", true },
        { "ofd painted straight into file", Input::Ofd, "{}", false },
        { "ofd two copies into file", Input::Ofd, "{\"Copies\":2}", false },
        { "grey ofd into file", Input::Ofd, "{\"ColorMode\":\"Grayscale\"}", false },
        { "ofd to queue", Input::Ofd, "{}", true },
    };
    const char *whens[] = { "first", "middle", "last" };
    for (const auto &path : paths) {
        for (int when = 0; when < 3; ++when) {
            QTest::addRow("%s, %s question", path.name, whens[when])
                << int(path.input) << QString::fromLatin1(path.options) << path.toQueue << when;
        }
    }
}

// Works in two runs: a full one that counts how often the engine asks whether to stop, and one
// with a monitor that says yes at a chosen question. Afterwards no file, temporary file or job
// record may be left.
void tst_PrintEngine::cancelLeavesNothing()
{
    QFETCH(int, input);
    QFETCH(QString, options);
    QFETCH(bool, toQueue);
    QFETCH(int, when);

    OpenedDocument document(InputPath(Input(input)), InputKey(Input(input)));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    const QString output = toQueue ? QString() : QDir(m_Out).filePath(QStringLiteral("cut.pdf"));

    // A full run into another queue counts the questions the engine asks; the rows of one job
    // share that count.
    const QString countKey = QStringLiteral("%1 %2 %3").arg(input).arg(int(toQueue)).arg(options);
    // The key is made of input, target and options but not of the moment, so the three rows of a
    // path need a single full run. The count is stored only after that run has succeeded.
    if (!m_QuestionCounts.contains(countKey)) {
        RecordingMonitor counter;
        std::unique_ptr<QPrinter> countingPrinter = QueuePrinter(m_NullQueue);
        // The full run writes under a name of its own and the file is removed right away, so it
        // cannot be mistaken for something the cancelled run left.
        const QString countingOutput = toQueue ? QString() : output + QStringLiteral(".full.pdf");
        const JobResult full = RunJob(document.get(), setting, countingOutput,
            toQueue ? countingPrinter.get() : nullptr, &counter);
        if (!countingOutput.isEmpty())
            QFile::remove(countingOutput);
        QVERIFY2(full.ok, qPrintable(full.error));
        QVERIFY(counter.questions >= 3);
        m_QuestionCounts.insert(countKey, counter.questions);
    }
    const int questions = m_QuestionCounts.value(countKey);
    // With 9 questions the three rows cancel at 1, 4 and 9; the middle is a whole-number division.
    // The last row depends on the engine asking equally often in both runs: with fewer questions
    // the job would finish and fail the test.
    const int cancelAt = when == 0 ? 1 : when == 1 ? questions / 2 : questions;

    std::unique_ptr<QPrinter> printer = QueuePrinter(m_CancelQueue);
    RecordingMonitor monitor(cancelAt);
    const JobResult result
        = RunJob(document.get(), setting, output, toQueue ? printer.get() : nullptr, &monitor);
    QVERIFY(!result.ok);
    // The fixed text tells a cancelled job from one that failed for another reason.
    QCOMPARE(result.error, QStringLiteral("Print canceled"));
    QVERIFY(monitor.lastStep < monitor.totalSeen);
    if (!toQueue)
        QVERIFY(!QFileInfo::exists(output));
    // The whole folder is checked, so a partial file under some other name would be noticed too.
    // cleanup does the same for the temporary folder.
    QCOMPARE(FilesIn(m_Out), QStringList());
    // Not even a cancelled job stays in the queue's history.
    QCOMPARE(JobIds(m_CancelQueue), QVector<int>());
}

// The expected texts are compared in full, so a change of wording in the engine has to be made
// here as well.
void tst_PrintEngine::noPathFits_data()
{
    QTest::addColumn<int>("device"); // 0 none, 1 a native device on no queue
    QTest::addColumn<QString>("pageRange");
    QTest::addColumn<QString>("error");

    QTest::newRow("neither file nor device")
        << 0 << QString() << QStringLiteral("There is neither an output file nor a printer device");
    QTest::newRow("device on no queue")
        << 1 << QString()
        << QStringLiteral(
               "The printer device is neither a PDF file nor a print queue and cannot abort a job");
    // This device fits no path either, yet the missing pages are what is reported, so the
    // selection is checked before the device. The document has five pages and 40-50 lies wholly
    // beyond them.
    QTest::newRow("no page selected")
        << 1 << QStringLiteral("40-50") << QStringLiteral("No page of the document is selected");
}

// These jobs must be refused before any printing begins. The printer object is built in each row,
// but a device value of 0 passes null instead.
void tst_PrintEngine::noPathFits()
{
    QFETCH(int, device);
    QFETCH(QString, pageRange);
    QFETCH(QString, error);

    OpenedDocument document(InputPath(Input::Pdf));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    setting.pageRange = pageRange;
    QPrinter printer(QPrinterInfo(), QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(QString());
    RecordingMonitor monitor;
    const JobResult result
        = RunJob(document.get(), setting, QString(), device ? &printer : nullptr, &monitor);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, error);
    // The engine may not even have announced a job to the monitor.
    QCOMPARE(monitor.starts, 0);
}

// Each row has its own context, since the one from the row before is still known to the
// application object when the next is set up.
void tst_PrintEngine::choiceIsLoggedAtDebugLevel_data()
{
    QTest::addColumn<int>("context");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("logged");
    QTest::newRow("debug logger") << 0 << 4 << true;
    QTest::newRow("info logger") << 1 << 3 << false;
}

// Prints one page into a file with a logger installed and looks for the line that names the chosen
// path. That line must appear for the debug row and be absent for the info row.
void tst_PrintEngine::choiceIsLoggedAtDebugLevel()
{
    QFETCH(int, context);
    QFETCH(int, level);
    QFETCH(bool, logged);

    // One log per row, so the debug row's line cannot be found by the info row.
    const QString log = m_Dir.filePath(QStringLiteral("engine-%1.log").arg(context));
    QVERIFY(m_Contexts[context].Open(log, level));
    // Follows Open, so the logger is there as soon as the application object asks the context for
    // it. OpenedDocument calls Create again with null, and this context has to survive that.
    G_Application::Create(&m_Contexts[context]);
    OpenedDocument document(InputPath(Input::Pdf));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    setting.pages = { 0 };
    const JobResult result = RunJob(document.get(), setting,
        QDir(m_Out).filePath(QStringLiteral("logged.pdf")), nullptr, nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));

    // An info logger may not even have made its file: nothing was written to it.
    QFile file(log);
    // A file that cannot be opened counts as an empty log, which fails the debug row and suits the
    // info row.
    const QString text
        = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    QCOMPARE(text.contains(QStringLiteral(
                 "GR_PrintEngine::PerformPrintTask 1 page(s): document PDF -> file")),
        logged);
}

// Watches the context's folder while the job runs and checks it again afterwards: the temporary
// PDF must appear there, must not be left in the usual folder, and must be gone at the end.
void tst_PrintEngine::temporaryFileInContextFolder()
{
    // The painted path's temporary PDF lives in the caller's temporary folder, not the system's.
    m_TempContext.folder = m_Dir.filePath(QStringLiteral("context-tmp"));
    QVERIFY(QDir().mkpath(m_TempContext.folder));
    // Replaces the logging context of the test before, so from here on the engine gets its
    // temporary folder from this one.
    G_Application::Create(&m_TempContext);
    OpenedDocument document(InputPath(Input::Ofd));
    QVERIFY(document.get());
    FolderWatchingMonitor monitor(m_TempContext.folder);
    GR_PrintSetting setting;
    setting.copies = 2; // copies are made by a second pass over a temporary painted PDF
    const JobResult result = RunJob(document.get(), setting,
        QDir(m_Out).filePath(QStringLiteral("painted.pdf")), nullptr, &monitor);
    QVERIFY2(result.ok, qPrintable(result.error));
    // The job's own output goes to another folder, so a PDF seen here can only be a temporary one.
    QVERIFY2(!monitor.seen.filter(QStringLiteral(".pdf")).isEmpty(),
        qPrintable(monitor.seen.join(QLatin1Char(' '))));
    // m_Temp is where TMPDIR points, so a file left here would mean that the context's folder had
    // been passed over.
    QVERIFY(FilesIn(m_Temp).isEmpty());
    QCOMPARE(QDir(m_TempContext.folder).entryList(QDir::Files), QStringList());
}

// Makes the application object that QPrinter needs and then runs the slots. The moc file is
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(tst_PrintEngine)
#include "tst_printengine.moc"

// The installed Windows deliverables, run as a user runs them: pressgate-print.exe and the
// print library printing PDF, XPS and OFD into files (a protected PDF with its password, sealed
// invoices with their seals), the printer list against Qt's own, and app.exe forwarding second
// starts to the first.

#include "ofdwriter.h"
#include "sealfixture.h"
#include "testdocs.h"

#include <pressgate/pressgate.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QtTest>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <poppler-qt5.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <memory>
#include <vector>

namespace {

// The macro has to expand to a string literal, because QStringLiteral takes nothing else.
const QString kInstall = QStringLiteral(NORVALE_WIN_INSTALL_DIR);
// The last letter is outside ASCII, so printing works only if the password survives UTF-8, both in
// the password file and in the JSON request.
const QString kPassword = QStringLiteral("s3cret-\u00e9");
// Used both to draw the seals and to check the printed pixels, so the two cannot drift apart.
const QColor kSealColour(200, 0, 120);
// The sealed invoices: the seal's picture and where the seal comes from.
const char *const kSealedInvoices[][2] = { { "sealed-png", "PNG seal in the signature value" },
    { "sealed-ofd", "OFD seal" }, { "sealed-esl", "separate .esl seal file" } };

QString Installed(const QString &name)
{
    return QDir(kInstall).filePath(name);
}

// The page count of a PDF and the text of each page; -1 when it cannot be read.
int PdfPages(const QString &path, QStringList *texts = nullptr)
{
    // Poppler hands ownership of documents and pages to the caller, hence the unique_ptr. An
    // output that still asks for a password counts as unreadable.
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    if (!document || document->isLocked())
        return -1;
    const int count = document->numPages();
    for (int i = 0; texts && i < count; ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        *texts << (page ? page->text(QRectF()) : QString());
    }
    return count;
}

// The colour of the printed page at (`xMm`, `yMm`), rendered at 100 dpi.
QRgb PixelAt(const QImage &page, double xMm, double yMm)
{
    // 75 mm falls on pixel 295 (75 / 25.4 * 100 = 295.3, cut down). The image must have been
    // rendered at the same 100 dpi, and the point must lie on the page.
    return page.pixel(int(xMm / 25.4 * 100), int(yMm / 25.4 * 100));
}

// Allows 8 steps per channel for rounding and colour conversion: for a red of 200, anything from
// 192 to 208 passes. Alpha is ignored.
bool Near(QRgb actual, const QColor &expected)
{
    return qAbs(qRed(actual) - expected.red()) <= 8 && qAbs(qGreen(actual) - expected.green()) <= 8
        && qAbs(qBlue(actual) - expected.blue()) <= 8;
}

QByteArray Describe(QRgb c)
{
    return QByteArray::number(qRed(c)) + ' ' + QByteArray::number(qGreen(c)) + ' '
        + QByteArray::number(qBlue(c));
}

// Text that is not a JSON object gives an empty object. A missing Status then reads as 0, so
// callers also look at other fields.
QJsonObject ParseReply(const QString &reply)
{
    return QJsonDocument::fromJson(reply.toUtf8()).object();
}

} // namespace

// initTestCase writes the input documents once into m_Dir; the tests then refer to them by name
// and put their outputs beside them. Slots ending in _data supply the rows for the test of the
// same name, and their "kind" column tells ExpectPdf what to look for. Processes that outlive a
// test body are handed to m_Apps, which cleanup empties after each row.
class tst_WinDeliverables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void printWithTool_data();
    void printWithTool();
    void printThroughLibrary_data();
    void printThroughLibrary();
    void wrongPasswordFails();
    void printerListMatchesQt();
    void printToWinePrinter_data();
    void printToWinePrinter();
    void secondStartsForwardToTheFirst_data();
    void secondStartsForwardToTheFirst();

private:
    QString Path(const QString &name) const { return m_Dir.filePath(name); }
    void ExpectPdf(const QString &output, const QString &kind);
    void ExpectSealedInvoice(const QString &output);

    // The folder goes away together with the test object, and all inputs and outputs with it.
    QTemporaryDir m_Dir;
    // A QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> m_Apps;
};

// Qt Test runs this once before the tests and runs none of them if it fails. The page counts
// chosen here are the ones that ExpectPdf and the data rows expect, so change them together.
void tst_WinDeliverables::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY2(QFile::exists(Installed(QStringLiteral("pressgate-print.exe"))), qPrintable(kInstall));
    QString error;
    QVERIFY2(testdocs::writePdf(Path(QStringLiteral("three.pdf")), 3, testdocs::a4Points(), &error),
        qPrintable(error));
    // Used by printToWinePrinter; its three pages are what the page counts in that test's rows are
    // based on.
    QVERIFY2(testdocs::writePdf(Path(QStringLiteral("direct.pdf")),
                 QVector<QSizeF>(3, testdocs::a4Points()), testdocs::PdfMaker::Direct, &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeProtectedPdf(Path(QStringLiteral("locked.pdf")), 2, kPassword,
                 QStringLiteral("owner-pw"), &error),
        qPrintable(error));
    // No error string is passed here, so the failure message is a fixed text.
    QVERIFY2(testdocs::writeXps(Path(QStringLiteral("two.xps")), 2), "cannot write two.xps");
    QVERIFY2(OfdWriter::standard(QStringLiteral("Content_paths.xml"))
                 .write(Path(QStringLiteral("paths.ofd")), &error),
        qPrintable(error));
    // Invoices sealed at (60, 10) mm, 30 x 30 mm, in the seal colour.
    SealFixture seals;
    QVERIFY2(seals.IsValid(), qPrintable(seals.Error()));
    // Every order starts as a PNG picture, and the name then decides what changes. "sealed-png"
    // matches neither branch and keeps that start; renaming an entry of kSealedInvoices without
    // changing these comparisons would turn it into a second PNG case.
    for (const auto &invoice : kSealedInvoices) {
        const QString name = QLatin1String(invoice[0]);
        SealFixture::SealOrder order;
        order.picture = SealFixture::SealPicture(kSealColour, "PNG");
        if (name == QLatin1String("sealed-ofd")) {
            order.pictureType = QStringLiteral("ofd");
            order.picture = seals.SealDocument(kSealColour, false);
            QVERIFY2(!order.picture.isEmpty(), qPrintable(seals.Error()));
        } else if (name == QLatin1String("sealed-esl")) {
            order.placement = SealFixture::Placement::SeparateFile;
        }
        // A new writer for every invoice keeps the signature of one out of the next. Sign works on
        // the writer, so it has to come before write.
        OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_invoice.xml"));
        QVERIFY2(seals.Sign(&writer, order), qPrintable(seals.Error()));
        QVERIFY2(writer.write(Path(name + QStringLiteral(".ofd")), &error), qPrintable(error));
    }
    QFile passwordFile(Path(QStringLiteral("password.txt")));
    QVERIFY(passwordFile.open(QIODevice::WriteOnly));
    // The line break at the end is not part of the password, so the protected row passes only if
    // the tool leaves it out. The file is closed on leaving this function, before any test reads
    // it.
    passwordFile.write(kPassword.toUtf8() + '\n');
}

// Qt Test calls this after every row, including rows that failed.
void tst_WinDeliverables::cleanup()
{
    for (auto &app : m_Apps) {
        if (app->state() != QProcess::NotRunning) {
            app->kill();
            // Waiting matters as much as killing: an app still alive could own the instance when
            // the next row makes its first start.
            app->waitForFinished(30000);
        }
    }
    m_Apps.clear();
}

// The output is a PDF with the input's pages; a PDF input keeps its text.
void tst_WinDeliverables::ExpectPdf(const QString &output, const QString &kind)
{
    // A failed check in this helper returns only from the helper, not from the test that called
    // it. Callers therefore use it as their last step.
    QStringList texts;
    // An unreadable output gives -1, which fails each of the page count comparisons below.
    const int pages = PdfPages(output, &texts);
    if (kind == QLatin1String("pdf")) {
        // The count is compared before the loop, so that texts is known to hold an entry for every
        // index used.
        QCOMPARE(pages, 3);
        for (int i = 0; i < pages; ++i)
            QVERIFY2(texts.at(i).contains(testdocs::pageText(i)), qPrintable(texts.at(i)));
    } else if (kind == QLatin1String("locked")) {
        QCOMPARE(pages, 2);
        QVERIFY2(texts.at(1).contains(testdocs::pageText(1)), qPrintable(texts.at(1)));
    } else if (kind == QLatin1String("xps")) {
        QCOMPARE(pages, 2);
    } else if (kind.startsWith(QLatin1String("sealed"))) {
        // The kind of a sealed invoice is its file name, so the prefix covers all entries of
        // kSealedInvoices.
        ExpectSealedInvoice(output);
    } else {
        QCOMPARE(pages, 1);
    }
}

// The seal covers its boundary, (60, 10) to (90, 40) mm, and nothing beside it; the invoice's
// text is kept.
void tst_WinDeliverables::ExpectSealedInvoice(const QString &output)
{
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(output));
    QVERIFY(document && !document->isLocked());
    QCOMPARE(document->numPages(), 1);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    QVERIFY(page);
    // The resolution has to match the 100 dpi built into PixelAt.
    const QImage printed = page->renderToImage(100, 100);
    QVERIFY(!printed.isNull());
    // The centre and two opposite corners, each 1 mm inside the edge. A seal that is moved or
    // shrunk by more than about a millimetre misses one of them.
    for (const QPointF &mm : { QPointF(61, 11), QPointF(75, 25), QPointF(89, 39) }) {
        const QRgb actual = PixelAt(printed, mm.x(), mm.y());
        QVERIFY2(Near(actual, kSealColour), Describe(actual).constData());
    }
    // Points 2 mm beyond the left, bottom and right edges. They must be pure white, without the
    // tolerance that Near gives, so a faint spill is noticed too.
    for (const QPointF &mm : { QPointF(58, 25), QPointF(75, 42), QPointF(92, 25) }) {
        const QRgb actual = PixelAt(printed, mm.x(), mm.y());
        QVERIFY2(actual == qRgb(255, 255, 255), Describe(actual).constData());
    }
    QString words = page->text(QRectF());
    // Text extraction may insert spaces and line breaks depending on the layout, so only the
    // visible characters are compared, in reading order.
    words.remove(QRegularExpression(QStringLiteral("\\s")));
    QCOMPARE(words, QStringLiteral("INVOICE1280.50"));
}

void tst_WinDeliverables::printWithTool_data()
{
    // "options" is appended to the command line as it stands, and "kind" selects the checks and
    // names the output file.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("kind");
    QTest::newRow("pdf") << QStringLiteral("three.pdf") << QStringList() << QStringLiteral("pdf");
    QTest::newRow("ofd") << QStringLiteral("paths.ofd") << QStringList() << QStringLiteral("ofd");
    QTest::newRow("xps") << QStringLiteral("two.xps") << QStringList() << QStringLiteral("xps");
    QTest::newRow("protected pdf")
        << QStringLiteral("locked.pdf")
        << QStringList { QStringLiteral("--password-file"), Path(QStringLiteral("password.txt")) }
        << QStringLiteral("locked");
    // The description becomes the row's name, while the short name serves as both input file and
    // kind.
    for (const auto &invoice : kSealedInvoices)
        QTest::newRow(invoice[1]) << QStringLiteral("%1.ofd").arg(QLatin1String(invoice[0]))
                                  << QStringList() << QString::fromLatin1(invoice[0]);
}

void tst_WinDeliverables::printWithTool()
{
    QFETCH(QString, input);
    QFETCH(QStringList, options);
    QFETCH(QString, kind);
    // Each row has its own kind, so no row can pass on the PDF that another one left. The "tool-"
    // prefix keeps the outputs apart from those of printThroughLibrary.
    const QString output = Path(QStringLiteral("tool-%1.pdf").arg(kind));
    QProcess tool;
    tool.start(Installed(QStringLiteral("pressgate-print.exe")),
        QStringList { QStringLiteral("print"), Path(input), QStringLiteral("--output"), output }
            + options);
    QVERIFY(tool.waitForFinished(120000));
    const QByteArray err = tool.readAllStandardError();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 0, err.constData());
    ExpectPdf(output, kind);
}

void tst_WinDeliverables::printThroughLibrary_data()
{
    // The same inputs as for the tool, but the password travels as plain text in the request. An
    // empty string means that the document has none.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("kind");
    QTest::newRow("pdf") << QStringLiteral("three.pdf") << QString() << QStringLiteral("pdf");
    QTest::newRow("ofd") << QStringLiteral("paths.ofd") << QString() << QStringLiteral("ofd");
    QTest::newRow("xps") << QStringLiteral("two.xps") << QString() << QStringLiteral("xps");
    QTest::newRow("protected pdf")
        << QStringLiteral("locked.pdf") << kPassword << QStringLiteral("locked");
    for (const auto &invoice : kSealedInvoices)
        QTest::newRow(invoice[1]) << QStringLiteral("%1.ofd").arg(QLatin1String(invoice[0]))
                                  << QString() << QString::fromLatin1(invoice[0]);
}

void tst_WinDeliverables::printThroughLibrary()
{
    QFETCH(QString, input);
    QFETCH(QString, password);
    QFETCH(QString, kind);
    // The instance belongs to the caller, and the unique_ptr deletes it even when a check returns
    // early.
    std::unique_ptr<Pressgate> printer(Pressgate::CreateInstance());
    QVERIFY(printer);
    const QString output = Path(QStringLiteral("library-%1.pdf").arg(kind));
    QJsonObject request;
    // The library gets paths with backslashes, as Windows programs write them; the JSON writer
    // escapes them. wrongPasswordFails sends forward slashes instead.
    request.insert(QStringLiteral("InputFileName"), QDir::toNativeSeparators(Path(input)));
    request.insert(QStringLiteral("OutputFileName"), QDir::toNativeSeparators(output));
    // For documents without a password the key is left out altogether, not sent empty.
    if (!password.isEmpty())
        request.insert(QStringLiteral("Password"), password);
    const QString reply
        = printer->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    // The whole reply is compared as text, so the order of the keys and the absence of spaces
    // count as well as the values.
    QCOMPARE(reply, QStringLiteral("{\"Message\":\"Print complete!\",\"Status\":0}"));
    ExpectPdf(output, kind);
}

void tst_WinDeliverables::wrongPasswordFails()
{
    std::unique_ptr<Pressgate> printer(Pressgate::CreateInstance());
    QVERIFY(printer);
    const QString output = Path(QStringLiteral("wrong.pdf"));
    QJsonObject request;
    request.insert(QStringLiteral("InputFileName"), Path(QStringLiteral("locked.pdf")));
    request.insert(QStringLiteral("OutputFileName"), output);
    request.insert(QStringLiteral("Password"), QStringLiteral("not it"));
    const QJsonObject reply = ParseReply(
        printer->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))));
    // A missing Status would read as 0, so an unreadable reply fails here too.
    QCOMPARE(reply.value(QStringLiteral("Status")).toInt(), 1);
    QVERIFY(!reply.value(QStringLiteral("Message")).toString().isEmpty());
    // A refused job must not leave a file behind, not even an empty one.
    QVERIFY(!QFile::exists(output));
}

void tst_WinDeliverables::printerListMatchesQt()
{
    std::unique_ptr<Pressgate> printer(Pressgate::CreateInstance());
    QVERIFY(printer);
    const QJsonObject reply = ParseReply(printer->PrinterList(QString()));
    // Printers has to be an array in both cases below, also when there is nothing to list.
    QVERIFY(reply.value(QStringLiteral("Printers")).isArray());
    QStringList listed;
    for (const QJsonValue &entry : reply.value(QStringLiteral("Printers")).toArray())
        listed << entry.toObject().value(QStringLiteral("PrinterName")).toString();
    const QStringList expected = QPrinterInfo::availablePrinterNames();
    qInfo("Wine's printers: %s", qPrintable(expected.join(QStringLiteral(", "))));
    // Having no printers is reported as an error with Status 1, not as a successful empty list.
    if (expected.isEmpty()) {
        QCOMPARE(reply.value(QStringLiteral("Status")).toInt(), 1);
        QCOMPARE(reply.value(QStringLiteral("Message")).toString(),
            QStringLiteral("Get Printers Error!"));
        QVERIFY(listed.isEmpty());
    } else {
        QCOMPARE(reply.value(QStringLiteral("Status")).toInt(), 0);
        // The order of the printers is not compared, but a missing, additional or repeated name
        // still fails.
        listed.sort();
        QStringList sorted = expected;
        sorted.sort();
        QCOMPARE(listed, sorted);
    }
}

// The run's own CUPS scheduler (started by run-wine-tests.sh) keeps every job's document in
// its spool folder; Wine hands CUPS the PostScript of its printer driver.
void tst_WinDeliverables::printToWinePrinter_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("pages");
    // direct.pdf has three pages, so the range 2-3 must leave two.
    QTest::newRow("all pages") << QStringList() << 3;
    QTest::newRow("page range") << QStringList { QStringLiteral("--pages"), QStringLiteral("2-3") }
                                << 2;
}

// Through pressgate-print.exe on Qt's windows platform, as users print. The document uses a
// standard font: Wine 8's GetGlyphOutline crashes on the TrueType fonts that a PDF embeds
// (seen under Wine only).
void tst_WinDeliverables::printToWinePrinter()
{
    QFETCH(QStringList, options);
    QFETCH(int, pages);
    const QString printer = qEnvironmentVariable("NORVALE_WINE_PRINTER");
    const QString spool = qEnvironmentVariable("NORVALE_WINE_SPOOL");
    // Both variables are needed: one names the queue to print to, the other the folder in which
    // the job is looked for.
    if (printer.isEmpty() || spool.isEmpty())
        QSKIP("no CUPS queue was given to Wine (NORVALE_WINE_PRINTER, NORVALE_WINE_SPOOL)");
    QVERIFY2(QPrinterInfo::availablePrinterNames().contains(printer), qPrintable(printer));
    const QDir spoolDir(spool);
    // Taken before the tool starts, because jobs of earlier rows may still be in the folder. Only
    // files missing from this list count as the new job.
    const QStringList before = spoolDir.entryList({ QStringLiteral("d*") }, QDir::Files);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable would be inherited and choose the platform for the tool. Only the child's
    // environment is changed, not that of this test.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(Installed(QStringLiteral("pressgate-print.exe")),
        QStringList { QStringLiteral("print"), Path(QStringLiteral("direct.pdf")),
            QStringLiteral("--printer"), printer }
            + options);
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        qPrintable(QStringLiteral("exit code %1: %2")
                       .arg(process.exitCode())
                       .arg(QString::fromLocal8Bit(process.readAllStandardError()))));

    // The job's document: complete once its trailer is there.
    QByteArray document;
    // The tool may end before the scheduler has stored the whole job, so the folder is polled up
    // to 120 times, 250 ms apart: about 30 seconds.
    for (int attempt = 0; attempt < 120 && !document.contains("%%EOF"); ++attempt) {
        QThread::msleep(250);
        const QStringList now = spoolDir.entryList({ QStringLiteral("d*") }, QDir::Files);
        for (const QString &name : now) {
            if (before.contains(name))
                continue;
            QFile file(spoolDir.filePath(name));
            // Each pass reads the file again from the start, which replaces a half-written copy. A
            // file that cannot be opened yet gets another chance in the next pass.
            if (file.open(QIODevice::ReadOnly))
                document = file.readAll();
        }
    }
    QVERIFY2(document.contains("%%EOF"), "no complete job reached the queue");
    QVERIFY(document.startsWith("%!PS"));
    // The line break and the blank after the colon limit the count to the page markers; the
    // "%%Pages:" summary does not match.
    QCOMPARE(document.count("\n%%Page: "), pages);
}

void tst_WinDeliverables::secondStartsForwardToTheFirst_data()
{
    // Counts the starts after the first, so 1 makes two processes and 9 makes ten. The probes are
    // not included.
    QTest::addColumn<int>("seconds");
    QTest::newRow("two processes") << 1;
    QTest::newRow("ten processes") << 9;
}

// The first start owns the instance and keeps running; every later start hands its command
// line over and ends with 0.
void tst_WinDeliverables::secondStartsForwardToTheFirst()
{
    QFETCH(int, seconds);
    const QString app = Installed(QStringLiteral("app.exe"));
    auto first = std::make_unique<QProcess>();
    first->start(app,
        { QStringLiteral("-platform"), QStringLiteral("offscreen"),
            Path(QStringLiteral("three.pdf")) });
    QVERIFY(first->waitForStarted(30000));
    // Wait until the owner answers: a probe start that forwards ends with 0 by itself, one
    // that finds no owner yet becomes an owner and has to be stopped.
    bool owned = false;
    for (int attempt = 0; attempt < 60 && !owned; ++attempt) {
        QThread::msleep(500);
        // If the first start has died, the test stops at once with its error output instead of
        // using up all 60 attempts.
        QVERIFY2(first->state() == QProcess::Running, first->readAllStandardError().constData());
        QProcess probe;
        probe.start(app, { QStringLiteral("-platform"), QStringLiteral("offscreen") });
        QVERIFY(probe.waitForStarted(30000));
        // Ten seconds tell the two outcomes apart: a probe that became an owner keeps running and
        // hits the limit, so owned stays false.
        owned = probe.waitForFinished(10000) && probe.exitCode() == 0;
        if (!owned) {
            probe.kill();
            // The probe must be gone before the next attempt, or that one could forward to it and
            // not to the first start.
            probe.waitForFinished(30000);
        }
    }
    QVERIFY2(owned, "the first start never took calls");

    // All later starts are launched before any is waited for, so they overlap and reach the owner
    // close together. Joining the two loops would test them one after another.
    std::vector<std::unique_ptr<QProcess>> later;
    for (int i = 0; i < seconds; ++i) {
        later.push_back(std::make_unique<QProcess>());
        // Nothing here creates doc-0.pdf and its successors, so an exit code of 0 stands for the
        // hand-over and not for an opened document.
        later.back()->start(app,
            { QStringLiteral("-platform"), QStringLiteral("offscreen"),
                Path(QStringLiteral("doc-%1.pdf").arg(i)) });
    }
    for (auto &process : later) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }
    // The owner has to survive all the calls it took.
    QCOMPARE(first->state(), QProcess::Running);
    // Handed over so that cleanup stops it. If a check above fails, the local pointer is destroyed
    // instead, and the QProcess destructor kills the process.
    m_Apps.push_back(std::move(first));
}

QTEST_MAIN(tst_WinDeliverables)
#include "tst_windeliverables.moc"

/*
 * Checks the print engine from outside: a test opens a PDF, fills a GR_PrintSetting, calls RunJob
 * towards a file or a stopped CUPS queue, then reads the result back with separate PDF tools and
 * compares text, positions, images and inks. The setup step makes the shared input files once, and
 * the slots only read them or derive new files from them. Each slot with a matching _data function
 * runs once per row of its table. The cleanup step after each run empties the output folder, so no
 * result carries over into the next one.
 */
#include "cupsfixture.h"
#include "enginetestkit.h"
#include "testdocs.h"

#include <viewshell.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QtTest>

#include <cups/cups.h>

#include <algorithm>
#include <memory>

// PDF jobs that the engine rewrites without painting: pages placed on other paper and several
// to a sheet, grey pages that keep their text, and the untouched file handed to a queue. Inputs
// come from more than one producer: Qt's PDF writer, Ghostscript, and hand-made content.

namespace {

// Rotated: the direct writer's pages, each turned a quarter by its /Rotate entry.
enum class Producer { QtWriter, Ghostscript, Direct, Rotated };

// Ghostscript's own rewrite of a PDF, as another producer of the same pages.
bool Regenerate(const QString &source, const QString &target, QString *error)
{
    // Waits up to two minutes, since the call blocks until Ghostscript ends. The target is only
    // good when all three conditions hold: it finished in time, it did not crash, and it returned
    // 0. The exit code means nothing after a crash, so the exit status is tested before it.
    QProcess gs;
    gs.start(QStringLiteral("gs"),
        { QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
            QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
            QStringLiteral("-sOutputFile=") + target, source });
    if (gs.waitForFinished(120000) && gs.exitStatus() == QProcess::NormalExit && gs.exitCode() == 0)
        return true;
    *error = QString::fromLocal8Bit(gs.readAllStandardError());
    return false;
}

// Red text, a blue box and a colour picture on each page, through Qt's PDF writer.
bool WriteQtColourPdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 units per inch and with no margins, one painter unit is one PDF point measured from
    // the top left corner of the page. The coordinates below can therefore be read as points on an
    // A4 page of about 595 x 842.
    writer.setResolution(72);
    QImage picture(8, 8, QImage::Format_RGB32);
    // Red grows by column from 0 to 224 and green falls by row from 255 to 31, while blue stays at
    // 128. The picture thus holds many different hues, and a conversion that handled just one
    // channel would leave colour behind.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixel(x, y, qRgb(x * 32, 255 - y * 32, 128));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int i = 0; i < pages; ++i) {
        // The painter's begin() already opens the first page, so a new page is asked for only from
        // the second round on. Asking for it every time would put an empty page in front and shift
        // the page numbers in the tests.
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRectF(72, 400, 200, 100), QColor(20, 40, 220));
        painter.setPen(QColor(220, 10, 10));
        QFont font = painter.font();
        font.setPointSizeF(20);
        painter.setFont(font);
        painter.drawText(QPointF(72, 150), QStringLiteral("Colour words %1").arg(i + 1));
        painter.drawImage(QRectF(300, 400, 100, 100), picture);
    }
    // The PDF is completed when painting ends, so the result of end() decides whether the file can
    // be used.
    return painter.end();
}

// Adds up cyan, magenta and yellow and leaves out black, the fourth entry, so a page in pure grey
// gives 0. Reading through value() turns a missing entry into 0 instead of going past the end of a
// short list.
double Colour(const QVector<double> &cmyk)
{
    return cmyk.value(0) + cmyk.value(1) + cmyk.value(2);
}

// Where a point of a page of `page` points (top-left origin) lands when the page is turned a
// quarter clockwise if `turn`, scaled by `scale` and centred in `cell` (all top-left origin).
QPointF Placed(
    const QPointF &point, const QSizeF &page, bool turn, double scale, const QRectF &cell)
{
    // Works relative to the page centre, because turning and scaling about the centre keep the
    // page centred in the cell. Example: on a 600 x 800 page, the point (100, 100) is (-200, -300)
    // from the centre; turned it becomes (300, -200), at scale 0.5 it is (150, -100), and in an
    // 800 x 600 cell at the origin it lands at (550, 200).
    QPointF p = point - QPointF(page.width() / 2, page.height() / 2);
    if (turn)
        p = QPointF(-p.y(), p.x()); // clockwise on a y-down page
    return cell.center() + p * scale;
}

// The centre of the first word `word` on a page, or a null point.
QPointF WordCentre(const QVector<QPair<QString, QRectF>> &words, const QString &word)
{
    // The comparison is for the whole word and the first match wins, so callers look for a word
    // that occurs once on the page, such as the page number.
    for (const auto &entry : words) {
        if (entry.first == word)
            return entry.second.center();
    }
    return QPointF();
}

// The page numbers ("Page N") that sheet `sheet` (0-based) of a PDF shows, as pdftotext reads
// that sheet alone, sorted; {-1} when pdftotext fails.
QList<int> PagesOnSheet(const QString &path, int sheet)
{
    // The tool counts pages from 1 and takes a first and a last page, so sheet 0 is asked for as
    // "-f 1 -l 1". The failure value -1 can't match an expected list, as page numbers start at 1,
    // so a failed run shows up as a mismatch and not as an empty sheet.
    QProcess pdftotext;
    const QString number = QString::number(sheet + 1);
    pdftotext.start(QStringLiteral("pdftotext"),
        { QStringLiteral("-f"), number, QStringLiteral("-l"), number, path, QStringLiteral("-") });
    if (!pdftotext.waitForFinished(60000) || pdftotext.exitStatus() != QProcess::NormalExit
        || pdftotext.exitCode() != 0)
        return { -1 };
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    QList<int> pages;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("Page (\\d+)")).globalMatch(text);
    while (it.hasNext())
        pages.append(it.next().captured(1).toInt());
    // The order of words in the extracted text depends on where the pages sit on the sheet.
    // Sorting by number removes that, so the expected lists can be written in rising order
    // whatever the layout.
    std::sort(pages.begin(), pages.end());
    return pages;
}

// Pixels whose red, green and blue differ: colour a reader shows. Anti-aliased grey stays grey.
int ColouredPixels(const QImage &image, const QRect &area = QRect())
{
    // A null area stands for the whole image. Any other area is clipped to the image first, since
    // pixel() must not be asked for a position outside it.
    const QRect rect = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    // bottom() and right() of a QRect are the last row and column inside it, hence the <= in both
    // loops. An area that misses the image is empty after clipping, the loops don't run, and the
    // count is 0.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The spread is the distance between the strongest and the weakest channel. A red of
            // (220, 10, 10) has a spread of 210 and counts; (120, 124, 122) has 4 and passes as
            // grey, which leaves room for rounding in the renderer.
            const int spread = qMax(qMax(qRed(p), qGreen(p)), qBlue(p))
                - qMin(qMin(qRed(p), qGreen(p)), qBlue(p));
            if (spread > 8)
                ++count;
        }
    }
    return count;
}

// Pixels that are not white: something is drawn there.
int InkedPixels(const QImage &image, const QRect &area)
{
    const QRect rect = area.intersected(image.rect());
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // qGray weighs the channels, so bright colours count as ink too: pure yellow gives
            // 215, which is below 235. Near-white pixels at the edges of shapes are left out.
            if (qGray(image.pixel(x, y)) < 235)
                ++count;
        }
    }
    return count;
}

} // namespace

// Slots run in the order they are declared here, but none depends on the result of another: they
// share just the input files, the private CUPS server and the held queue. A new slot has to leave
// the files made in initTestCase() as they are, since later slots open them again.
class tst_PrintLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void placedOnPaper_data();
    void placedOnPaper();
    void numberUp_data();
    void numberUp();
    void linksFollowPlacedPages();
    void copiesRepeatSheets_data();
    void copiesRepeatSheets();
    void grayKeepsText_data();
    void grayKeepsText();
    void grayPaintsOnlyPagesItCannotConvert();
    void grayReachesGlyphsAndAnnotations_data();
    void grayReachesGlyphsAndAnnotations();
    void grayBlendsInGray();
    void handOver_data();
    void handOver();
    void outputIsNeverTheInput_data();
    void outputIsNeverTheInput();

private:
    QString Input(Producer producer) const;
    QString ColourInput(Producer producer) const;
    // One fixed path for all jobs that print to a file. It lies in a folder of its own, apart from
    // the inputs, so that cleanup() can empty that folder without touching them.
    QString Output() const { return QDir(m_Out).filePath(QStringLiteral("out.pdf")); }

    // The server object lives as long as the test object, so the queue made during setup is there
    // for every slot. The output and temporary folders lie inside m_Dir, which deletes its whole
    // tree when it is destroyed.
    CupsFixture m_Cups;
    QTemporaryDir m_Dir;
    QString m_Out;
    QString m_Temp;
    // Jobs sent here stay waiting and are never printed. A test that sends one has to cancel it,
    // or the queue fills up while the program runs.
    QString m_HeldQueue;
};

void tst_PrintLayout::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    m_Out = m_Dir.filePath(QStringLiteral("out"));
    m_Temp = m_Dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(m_Out));
    QVERIFY(QDir().mkpath(m_Temp));
    // Qt and the programs started from here take their temporary folder from this variable.
    // Pointing it at an empty folder of our own lets cleanup() see any file a job leaves behind,
    // which would go unnoticed among other files in the system's folder. It has to be set before
    // the first job runs.
    qputenv("TMPDIR", QFile::encodeName(m_Temp));
    QString error;
    QVERIFY2(testdocs::writePdf(Input(Producer::QtWriter), QVector<QSizeF>(5, testdocs::a4Points()),
                 testdocs::PdfMaker::QtWriter, &error),
        qPrintable(error));
    QVERIFY2(testdocs::writePdf(Input(Producer::Direct), QVector<QSizeF>(5, testdocs::a4Points()),
                 testdocs::PdfMaker::Direct, &error),
        qPrintable(error));
    // The order of these steps matters: the Ghostscript file is made from the Qt file and the
    // rotated one from the direct file, so both sources have to exist first. All four inputs carry
    // the same five A4 pages, which lets one table of expected results serve every producer.
    QVERIFY2(Regenerate(Input(Producer::QtWriter), Input(Producer::Ghostscript), &error),
        qPrintable(error));
    QVERIFY(RotatePages(Input(Producer::Direct), Input(Producer::Rotated), 90));
    QVERIFY(WriteQtColourPdf(ColourInput(Producer::QtWriter), 3));
    QVERIFY2(
        Regenerate(ColourInput(Producer::QtWriter), ColourInput(Producer::Ghostscript), &error),
        qPrintable(error));
    // Every convertible way of giving colour: rg/RG, k, CalRGB, ICCBased and Indexed with sc,
    // scn, an RGB and an Indexed image, a form with colour of its own, and q/Q around them.
    QVERIFY2(WriteColourPdf(ColourInput(Producer::Direct),
                 { "BT /F1 24 Tf 1 0 0 rg 72 760 Td (Red words) Tj ET "
                   "0 0 1 RG 4 w 72 700 m 300 700 l S "
                   "0 1 0 0 k 72 600 100 50 re f "
                   "q /CsCal cs 0.2 0.7 0.1 sc 200 600 100 50 re f Q "
                   "/CsIdx cs 1 scn 320 600 100 50 re f "
                   "/CsIcc CS 0 1 0 SCN 72 580 m 400 580 l S "
                   "q 100 0 0 100 72 400 cm /Im1 Do Q q 100 0 0 100 200 400 cm /Im2 Do Q "
                   "q 1 0 0 1 320 400 cm /Fm1 Do Q "
                   "BT /F1 12 Tf 0 0 0 1 k 72 300 Td (Cmyk words) Tj ET" },
                 &error),
        qPrintable(error));

    // A stopped queue keeps each job's document in the spool folder, byte for byte as sent.
    m_HeldQueue = CupsFixture::uniqueName(QStringLiteral("LayoutHeld"));
    // The queue has to exist before it can be stopped, and it has to be stopped before the first
    // job arrives. A job sent to a running null queue would be processed at once, and its document
    // might be gone before a test could read it.
    QVERIFY2(m_Cups.addNullQueue(m_HeldQueue), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.disableQueue(m_HeldQueue), qPrintable(m_Cups.errorString()));
}

void tst_PrintLayout::cleanup()
{
    // Runs after every row, not just at the end of a slot, so a leftover temporary file is
    // reported against the very job that made it. Removing the output files then ensures that a
    // job which writes nothing can't pass on the previous row's out.pdf.
    QCOMPARE(FilesIn(m_Temp), QStringList());
    for (const QString &name : FilesIn(m_Out))
        QFile::remove(QDir(m_Out).filePath(name));
}

QString tst_PrintLayout::Input(Producer producer) const
{
    // There is no default label, so a compiler that checks switches over enums can point here when
    // a producer is added. Direct leaves through break to the return at the end, which gives the
    // function a value on every path.
    switch (producer) {
    case Producer::QtWriter:
        return m_Dir.filePath(QStringLiteral("qt.pdf"));
    case Producer::Ghostscript:
        return m_Dir.filePath(QStringLiteral("gs.pdf"));
    case Producer::Rotated:
        return m_Dir.filePath(QStringLiteral("rotated.pdf"));
    case Producer::Direct:
        break;
    }
    return m_Dir.filePath(QStringLiteral("direct.pdf"));
}

QString tst_PrintLayout::ColourInput(Producer producer) const
{
    // Rotated shares the direct writer's file, so asking for it gives a valid path but pages that
    // are not turned.
    switch (producer) {
    case Producer::QtWriter:
        return m_Dir.filePath(QStringLiteral("colour-qt.pdf"));
    case Producer::Ghostscript:
        return m_Dir.filePath(QStringLiteral("colour-gs.pdf"));
    case Producer::Direct:
    case Producer::Rotated: // no colour input is rotated
        break;
    }
    return m_Dir.filePath(QStringLiteral("colour-direct.pdf"));
}

void tst_PrintLayout::placedOnPaper_data()
{
    QTest::addColumn<int>("producer");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QSizeF>("sheet");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<double>("scale"); // 0: fit

    // Sizes are in points, 1/72 inch: A5 is 148 x 210 mm, and 148 / 25.4 * 72 gives 419.53.
    // Landscape rows use the transposed size, because the sheet itself is expected to be wide, not
    // merely its content turned.
    const QSizeF a4 = testdocs::a4Points();
    const QSizeF a5(419.53, 595.28);
    const QSizeF letter = testdocs::letterPoints();
    const QSizeF a3(841.89, 1190.55);
    const struct
    {
        const char *name;
        const char *options;
        QSizeF sheet;
        bool turned;
        double scale;
    } rows[] = {
        { "A5 landscape, turned and fitted", R"({"PaperSize":"A5","Orientation":"Landscape"})",
            a5.transposed(), true, 0 },
        { "letter, fitted", R"({"PaperSize":"Letter"})", letter, false, 0 },
        { "A3, shrink leaves it actual size", R"({"PaperSize":"A3","Scaling":"Shrink"})", a3, false,
            1 },
        { "A3, fitted", R"({"PaperSize":"A3","Scaling":"Fit"})", a3, false, 0 },
        { "A5, actual size and cut", R"({"PaperSize":"a5","Scaling":"None"})", a5, false, 1 },
        { "A4 landscape, turned", R"({"PaperSize":"A4","Orientation":"Landscape"})",
            a4.transposed(), true, 0 },
    };
    // Every paper row is run for each producer here, which makes 3 x 6 = 18 runs.
    const struct
    {
        const char *name;
        Producer producer;
    } producers[] = { { "qt", Producer::QtWriter }, { "gs", Producer::Ghostscript },
        { "rotated page", Producer::Rotated } };
    for (const auto &producer : producers) {
        // A page shown landscape is turned where a portrait one is not.
        const bool shownLandscape = producer.producer == Producer::Rotated;
        // The "turned" column is written for upright pages, and comparing it with shownLandscape
        // flips it for the rotated file. On landscape A5 an upright page is turned (true !=
        // false), while a page already shown wide is not (true != true gives false). On portrait
        // Letter it is the other way round: the wide page gets the turn.
        for (const auto &row : rows) {
            QTest::addRow("%s: %s", producer.name, row.name)
                << int(producer.producer) << QString::fromLatin1(row.options) << row.sheet
                << (row.turned != shownLandscape) << row.scale;
        }
    }
}

void tst_PrintLayout::placedOnPaper()
{
    QFETCH(int, producer);
    QFETCH(QString, options);
    QFETCH(QSizeF, sheet);
    QFETCH(bool, turned);
    QFETCH(double, scale);

    const QString input = Input(Producer(producer));
    OpenedDocument document(input);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    // Page indexes count from 0. The list is out of order and skips pages on purpose: the output
    // has to follow the list, so printed page 0 is source page 2, and a job that went through the
    // document in its own order would fail.
    setting.pages = { 2, 0, 4 };
    RecordingMonitor monitor;
    const JobResult result = RunJob(document.get(), setting, Output(), nullptr, &monitor);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Progress has to end at its total; a job that stops reporting early would leave a progress
    // display unfinished.
    QCOMPARE(monitor.lastStep, monitor.totalSeen);

    const PrintedPdf source = PrintedPdf::Read(input);
    const PrintedPdf printed = PrintedPdf::Read(Output());
    QCOMPARE(printed.pageCount, 3);
    // Text stays text and nothing became a picture; on a smaller sheet at actual size the text
    // is cut at the sheet's edge.
    const QStringList texts { testdocs::pageText(2), testdocs::pageText(0), testdocs::pageText(4) };
    // Upright A4 at actual size on A5 hangs over by (595.28 - 419.53) / 2, about 88 points, on the
    // left and on the right. The start of the line is lost there, so only its last word, the page
    // number, is required. The test uses the row's own scale, where 1 means actual size and 0
    // still stands for fit.
    const bool cut = scale == 1 && sheet.width() < source.pageSizes.at(0).width();
    for (int i = 0; i < 3; ++i) {
        if (cut)
            QVERIFY(printed.pageTexts.at(i).endsWith(texts.at(i).section(QLatin1Char(' '), -1)));
        else
            QCOMPARE(printed.pageTexts.at(i), texts.at(i));
    }
    QCOMPARE(ImageCount(Output()), 0);
    // The fonts are shared, not copied per page.
    QVERIFY2(QFileInfo(Output()).size() < QFileInfo(input).size() * 1.2 + 4096,
        qPrintable(QStringLiteral("%1 bytes from %2")
                       .arg(QFileInfo(Output()).size())
                       .arg(QFileInfo(input).size())));
    // All pages of an input have the same size, so the first one serves for every placement below.
    const QSizeF page = source.pageSizes.at(0);
    const QSizeF shown = turned ? page.transposed() : page;
    // Fitting takes the smaller of the two ratios, so that neither side overflows. Upright A4
    // turned for landscape A5 is 841.89 x 595.28 on 595.28 x 419.53: the ratios are 0.707 and
    // 0.705, and 0.705 is used.
    if (scale == 0)
        scale = qMin(sheet.width() / shown.width(), sheet.height() / shown.height());
    for (int i = 0; i < 3; ++i) {
        const QSizeF size = printed.pageSizes.at(i);
        QVERIFY2(qAbs(size.width() - sheet.width()) < 1 && qAbs(size.height() - sheet.height()) < 1,
            qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        // The page's word lands where turning, scaling and centring put it.
        const QString number
            = testdocs::pageText(setting.pages.at(i)).section(QLatin1Char(' '), -1);
        // Two indexes are in play: the source is read at the page the setting names, the output at
        // its position in the job. For i = 0 that is source page 2 against printed page 0. The
        // page number serves as the mark because it survives even where the sheet cuts the text.
        const QPointF from = WordCentre(source.pageWords.at(setting.pages.at(i)), number);
        const QPointF at = WordCentre(printed.pageWords.at(i), number);
        QVERIFY(!from.isNull() && !at.isNull());
        const QPointF expected = Placed(from, page, turned, scale, QRectF(QPointF(), sheet));
        // Comparing one point finds a wrong turn, scale or offset at once, since a quarter turn
        // the other way would move the word far across the sheet. The 3 points of play allow for
        // small differences in the word boxes read from the two files.
        QVERIFY2(QLineF(at, expected).length() < 3,
            qPrintable(QStringLiteral("at %1,%2, expected %3,%4")
                           .arg(at.x())
                           .arg(at.y())
                           .arg(expected.x())
                           .arg(expected.y())));
    }
}

void tst_PrintLayout::numberUp_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QSizeF>("sheet");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    // The positions start again when a sheet is full: with 2 up, pages 3 and 5 are back in the
    // first cell, on sheets 2 and 3.
    QTest::addColumn<QVector<QPoint>>("cells"); // (column, row from the top) of pages 1 to 5

    const QSizeF a4 = testdocs::a4Points();
    QTest::newRow("2 up on portrait paper, stacked")
        << R"({"NumberUp":2})" << a4 << 1 << 2
        << QVector<QPoint> { { 0, 0 }, { 0, 1 }, { 0, 0 }, { 0, 1 }, { 0, 0 } };
    // The sheet is wide here, so it is split into two columns rather than two rows, and each cell
    // is about 421 x 595 points.
    QTest::newRow("2 up on landscape paper, side by side")
        << R"({"NumberUp":2,"Orientation":"Landscape"})" << a4.transposed() << 2 << 1
        << QVector<QPoint> { { 0, 0 }, { 1, 0 }, { 0, 0 }, { 1, 0 }, { 0, 0 } };
    QTest::newRow("4 up, rows from the top")
        << R"({"NumberUp":4,"NumberUpLayout":"lrtb"})" << a4 << 2 << 2
        << QVector<QPoint> { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 }, { 0, 0 } };
    // The first two letters give the direction in which pages follow each other, the last two the
    // direction in which full columns or rows follow. With TBLR page 2 goes below page 1, and page
    // 3 starts the next column. The capitals also check that the value is accepted in either case.
    QTest::newRow("4 up, columns first")
        << R"({"NumberUp":4,"NumberUpLayout":"TBLR"})" << a4 << 2 << 2
        << QVector<QPoint> { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 0, 0 } };
    QTest::newRow("4 up, right to left")
        << R"({"NumberUp":4,"NumberUpLayout":"rltb"})" << a4 << 2 << 2
        << QVector<QPoint> { { 1, 0 }, { 0, 0 }, { 1, 1 }, { 0, 1 }, { 1, 0 } };
    QTest::newRow("4 up, bottom to top, then right")
        << R"({"NumberUp":4,"NumberUpLayout":"btlr"})" << a4 << 2 << 2
        << QVector<QPoint> { { 0, 1 }, { 0, 0 }, { 1, 1 }, { 1, 0 }, { 0, 1 } };
    QTest::newRow("6 up on letter")
        << R"({"NumberUp":6,"PaperSize":"Letter"})" << testdocs::letterPoints() << 2 << 3
        << QVector<QPoint> { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 }, { 0, 2 } };
    QTest::newRow("9 up") << R"({"NumberUp":9})" << a4 << 3 << 3
                          << QVector<QPoint> { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 } };
    // Five pages don't fill the first row of four by themselves: pages 1 to 4 run leftwards along
    // the bottom row, and page 5 starts the row above at its right end, cell (3, 2).
    QTest::newRow("16 up, right to left from the bottom")
        << R"({"NumberUp":16,"NumberUpLayout":"rlbt"})" << a4 << 4 << 4
        << QVector<QPoint> { { 3, 3 }, { 2, 3 }, { 1, 3 }, { 0, 3 }, { 3, 2 } };
}

void tst_PrintLayout::numberUp()
{
    QFETCH(QString, options);
    QFETCH(QSizeF, sheet);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QVector<QPoint>, cells);

    OpenedDocument document(Input(Producer::QtWriter));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    const JobResult result = RunJob(document.get(), setting, Output(), nullptr, nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));

    const PrintedPdf printed = PrintedPdf::Read(Output());
    const int perSheet = columns * rows;
    // Rounds up, as a partly filled sheet still counts: 5 pages at 2 up give (5 + 1) / 2 = 3
    // sheets, at 4 up 8 / 4 = 2, and at 16 up 20 / 16 = 1.
    QCOMPARE(printed.pageCount, (5 + perSheet - 1) / perSheet);
    QCOMPARE(ImageCount(Output()), 0);
    const QSizeF cell(sheet.width() / columns, sheet.height() / rows);
    for (int k = 0; k < 5; ++k) {
        // Integer division finds the sheet: at 4 up, page 5 has k = 4 and 4 / 4 = 1, the second
        // sheet. This check is about order and cell only: the number may lie anywhere inside its
        // cell. On A4 at 4 up a cell is about 298 x 421, so page 2 in cell (1, 0) must have its
        // number between x = 298 and 595 in the upper half.
        const int sheetIndex = k / perSheet;
        QVERIFY(qAbs(printed.pageSizes.at(sheetIndex).width() - sheet.width()) < 1);
        const QString number = testdocs::pageText(k).section(QLatin1Char(' '), -1);
        const QPointF at = WordCentre(printed.pageWords.at(sheetIndex), number);
        const QRectF expected(
            QPointF(cells[k].x() * cell.width(), cells[k].y() * cell.height()), cell);
        QVERIFY2(expected.contains(at),
            qPrintable(QStringLiteral("page %1 at %2,%3").arg(k + 1).arg(at.x()).arg(at.y())));
    }
}

void tst_PrintLayout::linksFollowPlacedPages()
{
    const QString linked = m_Dir.filePath(QStringLiteral("linked.pdf"));
    // The link goes on page index 1, so it belongs to the second page and thus to the lower cell
    // of the sheet. On the first page, a link that kept its cell but not its offset would be
    // harder to tell apart.
    QVERIFY(AddWebLink(Input(Producer::QtWriter), linked, 1, "https://example.org/placed"));
    OpenedDocument document(linked);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(QStringLiteral(R"({"NumberUp":2})")), 0);
    setting.pages = { 0, 1 };
    const JobResult result = RunJob(document.get(), setting, Output(), nullptr, nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));
    const PrintedPdf printed = PrintedPdf::Read(Output());
    QCOMPARE(printed.pageCount, 1);
    QCOMPARE(printed.pageLinks.at(0), QStringList { QStringLiteral("https://example.org/placed") });
    // The link (50..250 x 50..100 from the bottom left of page 2) moves with its page into the
    // lower half, turned a quarter with it.
    const QSizeF a4 = testdocs::a4Points();
    // The cell is half an upright A4 sheet, about 595 x 421, so the page is turned to 842 x 595
    // before it is fitted. Both ratios come out near 0.707, which makes the turned page fill the
    // cell.
    const double scale = qMin(a4.width() / a4.height(), (a4.height() / 2) / a4.width());
    const QRectF cell(0, a4.height() / 2, a4.width(), a4.height() / 2);
    const QRectF source(QPointF(50, a4.height() - 100), QPointF(250, a4.height() - 50));
    // A quarter turn swaps which corner is on the left: the link's top left corner lands to the
    // right of its bottom right one, so the rectangle has a negative width until normalized() puts
    // it in order. The 200 x 50 link ends up about 35 wide and 141 high.
    const QRectF expected = QRectF(Placed(source.topLeft(), a4, true, scale, cell),
        Placed(source.bottomRight(), a4, true, scale, cell))
                                .normalized();
    QCOMPARE(printed.pageLinkAreas.at(0).size(), 1);
    const QRectF area = printed.pageLinkAreas.at(0).at(0);
    QVERIFY2(QLineF(area.center(), expected.center()).length() < 2
            && qAbs(area.width() - expected.width()) < 2,
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())));
}

void tst_PrintLayout::copiesRepeatSheets_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("toQueue");
    // One inner list per sheet of the document that is read back, so copies written into a file
    // appear here as repeated lists.
    QTest::addColumn<QList<QList<int>>>("sheets"); // the pages each sheet shows, sorted

    using Sheets = QList<QList<int>>;
    // Uncollated copies repeat each sheet, never a page on one sheet.
    QTest::newRow("2 up, 2 copies uncollated")
        << R"({"PageRange":"1-4","NumberUp":2,"Copies":2,"Collate":false})" << false
        << Sheets { { 1, 2 }, { 1, 2 }, { 3, 4 }, { 3, 4 } };
    QTest::newRow("2 up, 2 copies uncollated, last sheet half full")
        << R"({"NumberUp":2,"Copies":2,"Collate":false})" << false
        << Sheets { { 1, 2 }, { 1, 2 }, { 3, 4 }, { 3, 4 }, { 5 }, { 5 } };
    QTest::newRow("4 up, 3 copies uncollated")
        << R"({"PageRange":"1-4","NumberUp":4,"Copies":3,"Collate":false})" << false
        << Sheets { { 1, 2, 3, 4 }, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } };
    QTest::newRow("2 up, 2 copies collated")
        << R"({"NumberUp":2,"Copies":2,"Collate":true})" << false
        << Sheets { { 1, 2 }, { 3, 4 }, { 5 }, { 1, 2 }, { 3, 4 }, { 5 } };
    QTest::newRow("1 up on A5, 2 copies uncollated")
        << R"({"PageRange":"1-2","PaperSize":"A5","Copies":2,"Collate":false})" << false
        << Sheets { { 1 }, { 1 }, { 2 }, { 2 } };
    QTest::newRow("page copy, 2 copies uncollated")
        << R"({"PageRange":"1-2","Copies":2,"Collate":false})" << false
        << Sheets { { 1 }, { 1 }, { 2 }, { 2 } };
    // A queue gets the sheets once; the scheduler repeats them from the job's attributes.
    QTest::newRow("2 up to a queue, 2 copies uncollated")
        << R"({"PageRange":"1-4","NumberUp":2,"Copies":2,"Collate":false})" << true
        << Sheets { { 1, 2 }, { 3, 4 } };
}

void tst_PrintLayout::copiesRepeatSheets()
{
    QFETCH(QString, options);
    QFETCH(bool, toQueue);
    QFETCH(QList<QList<int>>, sheets);

    OpenedDocument document(Input(Producer::QtWriter));
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    QString printed = Output();
    int job = 0;
    std::unique_ptr<QPrinter> printer;
    // Taken before the job is sent, since the new job is recognised as the one id that is not in
    // this list. Earlier tests may have left ids behind.
    const QVector<int> before = JobIds(m_HeldQueue);
    if (toQueue)
        printer.reset(
            new QPrinter(QPrinterInfo::printerInfo(m_HeldQueue), QPrinter::HighResolution));
    const JobResult result
        = RunJob(document.get(), setting, toQueue ? QString() : printed, printer.get(), nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Runs on every way out, including a failed check or a skip, which return from the function
    // early. It captures the job id by reference and so sees the value set further down; for a
    // file job the id stays 0 and nothing is cancelled. The last argument, 1, purges the job, so
    // this must not happen before the spool file has been read.
    auto cancel = qScopeGuard([&]() {
        if (job > 0)
            cupsCancelJob2(CUPS_HTTP_DEFAULT, m_HeldQueue.toUtf8().constData(), job, 1);
    });
    if (toQueue) {
        for (int id : JobIds(m_HeldQueue))
            if (!before.contains(id))
                job = id;
        QVERIFY(job > 0);
        const QMap<QString, QString> attributes = JobAttributes(job);
        QCOMPARE(attributes.value(QStringLiteral("copies")), QString::number(setting.copies));
        QCOMPARE(attributes.value(QStringLiteral("multiple-document-handling")),
            QStringLiteral("separate-documents-uncollated-copies"));
        // The sheets are made already: the scheduler must not put them several to a sheet.
        QVERIFY(!attributes.contains(QStringLiteral("number-up")));
        // The scheduler names a job's first document by its id, padded to five digits: job 42 is
        // spooled as d00042-001. Reading it shows what was sent, before any filter has touched it.
        printed
            = m_Cups.rootDir() + QStringLiteral("/spool/d%1-001").arg(job, 5, 10, QLatin1Char('0'));
        if (!QFileInfo(printed).isReadable())
            QSKIP("The scheduler's spool folder cannot be read by this user");
    }
    // The page count is compared first, so that the loop can't pass while extra sheets follow the
    // expected ones.
    QCOMPARE(PrintedPdf::Read(printed).pageCount, sheets.size());
    for (int i = 0; i < sheets.size(); ++i)
        QCOMPARE(PagesOnSheet(printed, i), sheets.at(i));
}

void tst_PrintLayout::grayKeepsText_data()
{
    QTest::addColumn<int>("producer");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("words"); // words each printed page still holds as text
    QTest::addColumn<bool>("stamped"); // an orange stamp annotation on the first page

    const QString grey = QStringLiteral(R"({"ColorMode":"Grayscale"})");
    QTest::newRow("qt writer") << int(Producer::QtWriter) << grey
                               << QStringList { QStringLiteral("Colour words 1"),
                                      QStringLiteral("Colour words 2"),
                                      QStringLiteral("Colour words 3") }
                               << false;
    QTest::newRow("ghostscript") << int(Producer::Ghostscript) << grey
                                 << QStringList { QStringLiteral("Colour words 1"),
                                        QStringLiteral("Colour words 2"),
                                        QStringLiteral("Colour words 3") }
                                 << false;
    QTest::newRow("every colour operator")
        << int(Producer::Direct) << grey
        << QStringList { QStringLiteral("Red words Form words Cmyk words") } << false;
    QTest::newRow("annotation appearance")
        << int(Producer::Direct) << grey
        << QStringList { QStringLiteral("Red words Form words Cmyk words") } << true;
    // Combines three rewrites in one job. Three source pages at two to a sheet make two sheets, so
    // there are two entries, the first holding the text of two pages.
    QTest::newRow("grey and on A5, two up")
        << int(Producer::QtWriter)
        << QStringLiteral(R"({"ColorMode":"Grayscale","PaperSize":"A5","NumberUp":2})")
        << QStringList { QStringLiteral("Colour words 1 Colour words 2"),
               QStringLiteral("Colour words 3") }
        << false;
}

void tst_PrintLayout::grayKeepsText()
{
    QFETCH(int, producer);
    QFETCH(QString, options);
    QFETCH(QStringList, words);
    QFETCH(bool, stamped);

    QString input = ColourInput(Producer(producer));
    if (stamped) {
        // Inside this block the name means the new file's path and hides the flag of the same
        // name. The stamp is added to a copy, so the shared colour input stays as it is for other
        // rows.
        const QString stamped = m_Dir.filePath(QStringLiteral("stamped.pdf"));
        QVERIFY(AddStamp(input, stamped, 0, "1 0.5 0 rg 0 0 100 100 re f"));
        input = stamped;
    }
    QString error;
    const QVector<QVector<double>> before = InkCoverage(input, &error);
    QVERIFY2(!before.isEmpty(), qPrintable(error));
    QVERIFY(Colour(before.at(0)) > 0.001); // the input really has colour

    OpenedDocument document(input);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    // Counted before the job and compared only if the page count is unchanged. The two-up row
    // turns 3 pages into 2 sheets, so its pictures are not compared one for one.
    const int imagesBefore = ImageCount(input);
    const JobResult result = RunJob(document.get(), setting, Output(), nullptr, nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));

    const PrintedPdf printed = PrintedPdf::Read(Output());
    QCOMPARE(printed.pageTexts, words);
    // Pictures stay pictures (made grey), and nothing else became one.
    if (printed.pageCount == before.size())
        QCOMPARE(ImageCount(Output()), imagesBefore);
    // Both limits are needed: colour inks must be below 0.0001, and black above 0.001. The first
    // alone would also pass for a blank page, the second alone for a page that kept its colour.
    const QVector<QVector<double>> after = InkCoverage(Output(), &error);
    QCOMPARE(after.size(), printed.pageCount);
    for (const QVector<double> &page : after) {
        QVERIFY2(Colour(page) < 1e-4,
            qPrintable(
                QStringLiteral("C %1 M %2 Y %3").arg(page.at(0)).arg(page.at(1)).arg(page.at(2))));
        QVERIFY(page.at(3) > 0.001); // and the page still shows its ink
    }
}

void tst_PrintLayout::grayPaintsOnlyPagesItCannotConvert()
{
    const QString input = m_Dir.filePath(QStringLiteral("unconvertible.pdf"));
    QString error;
    // The pages alternate between those that can be converted and those that can't, so a painted
    // page in the middle must not disturb the text or the order of its neighbours. The inline
    // image is 2 x 1 pixels with three 8-bit components, so exactly 6 bytes stand between ID and
    // EI; a change of its size has to change both.
    QVERIFY2(WriteColourPdf(input,
                 { "BT /F1 24 Tf 1 0 0 rg 72 760 Td (Plain page) Tj ET",
                     "BT /F1 24 Tf 1 0 0 rg 72 760 Td (Shaded page) Tj ET "
                     "q 72 400 400 200 re W n /Sh1 sh Q",
                     "/CsSep cs 1 scn 72 500 200 100 re f "
                     "BT /F1 24 Tf 0 0 1 rg 72 760 Td (Spot page) Tj ET",
                     "q 100 0 0 100 72 400 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID "
                     "\xff\x01\x01\x01\x01\xff EI Q "
                     "BT /F1 24 Tf 0 0 1 rg 72 760 Td (Inline page) Tj ET",
                     "BT /F1 24 Tf 0 0.5 0 rg 72 760 Td (Last page) Tj ET" },
                 &error),
        qPrintable(error));
    OpenedDocument document(input);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    setting.colorMode = GR_PrintSetting::ColorMode::Grayscale;
    const JobResult result = RunJob(document.get(), setting, Output(), nullptr, nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));

    // The pages it could convert keep their text (a colour inline image is converted too); the
    // others are grey pictures of the page.
    const PrintedPdf printed = PrintedPdf::Read(Output());
    // An empty string marks a page that was painted: its words are part of a picture and can't be
    // extracted. Comparing the whole list checks the page count and the order along with it.
    QCOMPARE(printed.pageTexts,
        QStringList({ QStringLiteral("Plain page"), QString(), QString(),
            QStringLiteral("Inline page"), QStringLiteral("Last page") }));
    const QVector<QVector<double>> after = InkCoverage(Output(), &error);
    QCOMPARE(after.size(), 5);
    for (int i = 0; i < after.size(); ++i) {
        QVERIFY2(Colour(after[i]) < 1e-4,
            qPrintable(QStringLiteral("page %1: C %2 M %3 Y %4")
                           .arg(i + 1)
                           .arg(after[i].at(0))
                           .arg(after[i].at(1))
                           .arg(after[i].at(2))));
        QVERIFY(after[i].at(3) > 0.001);
    }
}

void tst_PrintLayout::grayReachesGlyphsAndAnnotations_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("annotations");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QRectF>("area"); // where the coloured thing shows, PDF points; null: moved

    const QString grey = QStringLiteral(R"({"ColorMode":"Grayscale"})");
    // These words are black in every row, so any colour found in the input comes from the glyphs
    // or the annotation under test.
    const QByteArray words = "BT /F1 24 Tf 0 g 72 760 Td (Plain words) Tj ET ";
    // The area given for this text is 4 x 48 = 192 points wide, which allows one font size for
    // each of the four glyphs.
    const QByteArray glyphs = "BT /F3 48 Tf 72 600 Td (ABBA) Tj ET";
    const QByteArray link = "<< /Type /Annot /Subtype /Link /Rect [ 50 400 300 450 ] "
                            "/Border [ 0 0 4 ] /C [ 0 0 1 ] "
                            "/A << /S /URI /URI (https://example.org/grey) >> >>";
    // The flag value 4 marks the annotation as one to print; without it a printing program may
    // leave it out and the ink check would prove nothing. A /Rect holds two corners, while the
    // area column holds a corner and a size: [ 300 100 400 200 ] becomes (300, 100, 100, 100).
    const QByteArray square = "<< /Type /Annot /Subtype /Square /Rect [ 300 100 400 200 ] /F 4 "
                              "/C [ 1 0 0 ] /IC [ 0 0.8 0 ] /BS << /W 3 >> >>";
    const QByteArray field = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 "
                             "/V (Field words) /Rect [ 72 250 372 290 ] "
                             "/MK << /BC [ 1 0 0 ] /BG [ 0 0 1 ] >> /DA (/Helv 14 Tf 0 1 0 rg) >>";
    // Glyph procedures set their own colour, with the font's resources.
    QTest::newRow("type3 glyphs") << words + glyphs << QList<QByteArray>() << grey
                                  << QRectF(72, 600, 192, 40);
    QTest::newRow("type3 glyphs placed on A5")
        << words + glyphs << QList<QByteArray>()
        << QStringLiteral(R"({"ColorMode":"Grayscale","PaperSize":"A5"})") << QRectF();
    // Viewers draw a link's border from /C: it stays, in grey.
    QTest::newRow("link border") << words << QList<QByteArray> { link } << grey
                                 << QRectF(50, 400, 250, 50);
    QTest::newRow("link border, two up")
        << words << QList<QByteArray> { link }
        << QStringLiteral(R"({"ColorMode":"Grayscale","NumberUp":2})") << QRectF();
    // Without an appearance stream, the border (/C) and interior (/IC) are what is drawn.
    QTest::newRow("square annotation")
        << words << QList<QByteArray> { square } << grey << QRectF(300, 100, 100, 100);
    // A field's appearance is made from its /MK colours and the text colour in /DA.
    QTest::newRow("form field") << words << QList<QByteArray> { field } << grey
                                << QRectF(72, 250, 300, 40);
}

void tst_PrintLayout::grayReachesGlyphsAndAnnotations()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, annotations);
    QFETCH(QString, options);
    QFETCH(QRectF, area);

    const QString plain = m_Dir.filePath(QStringLiteral("reach-plain.pdf"));
    const QString input = m_Dir.filePath(QStringLiteral("reach.pdf"));
    QString error;
    QVERIFY2(WriteColourPdf(plain, { content }, &error), qPrintable(error));
    QVERIFY(AddAnnotations(plain, input, 0, annotations));
    const double height = testdocs::a4Points().height();
    // PDF counts y upwards and an image downwards, so the rectangle's bottom(), its larger y,
    // becomes the top row. For the link, 842 - 450 gives row 392, and the 50 points below it
    // become 50 rows. This takes one pixel per point. A null area stays null, and ColouredPixels()
    // then looks at the whole page.
    const QRect pixels = area.isNull() ? QRect()
                                       : QRect(qRound(area.left()), qRound(height - area.bottom()),
                                           qRound(area.width()), qRound(area.height()));
    // The input really shows colour there, as poppler draws it.
    const QImage before = RenderPage(input, 0, &error);
    QVERIFY2(!before.isNull(), qPrintable(error));
    // Without this check the test would also pass if the annotation or the glyphs had never been
    // drawn in the input.
    QVERIFY(ColouredPixels(before, pixels) > 50);

    OpenedDocument document(input);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    const JobResult result = RunJob(document.get(), setting, Output(), nullptr, nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));

    // Nothing a printer or a viewer draws keeps colour; text and links stay.
    const PrintedPdf source = PrintedPdf::Read(input);
    const PrintedPdf printed = PrintedPdf::Read(Output());
    QCOMPARE(printed.pageCount, 1);
    QCOMPARE(printed.pageTexts, source.pageTexts);
    QCOMPARE(printed.pageLinks, source.pageLinks);
    const QVector<QVector<double>> ink = InkCoverage(Output(), &error);
    QCOMPARE(ink.size(), 1);
    QVERIFY2(Colour(ink.at(0)) < 1e-4,
        qPrintable(QStringLiteral("C %1 M %2 Y %3")
                       .arg(ink.at(0).at(0))
                       .arg(ink.at(0).at(1))
                       .arg(ink.at(0).at(2))));
    // The page is also drawn as a viewer would show it, because ink coverage alone may miss things
    // that appear only on screen, such as a link's border. For rows with a known area, more than
    // half of the inked pixels must remain: small differences along the edges are allowed, but a
    // thing that was dropped is found.
    const QImage after = RenderPage(Output(), 0, &error);
    QVERIFY2(!after.isNull(), qPrintable(error));
    QCOMPARE(ColouredPixels(after), 0);
    // ... and what was coloured is still drawn, in grey.
    if (!pixels.isNull())
        QVERIFY(InkedPixels(after, pixels) * 2 > InkedPixels(before, pixels));
}

// Regression: a page that blends in RGB (as LibreOffice writes its pages) kept its group's
// colour space, so black text came out of Ghostscript, and printers, in colour inks.
void tst_PrintLayout::grayBlendsInGray()
{
    // Built in three steps, each reading the previous file: the content, then the page's blending
    // group, then its resources.
    const QString plain = m_Dir.filePath(QStringLiteral("group-plain.pdf"));
    const QString withGroup = m_Dir.filePath(QStringLiteral("group-rgb.pdf"));
    const QString input = m_Dir.filePath(QStringLiteral("group.pdf"));
    QString error;
    // Translucent grey over black words: the page is composited in its group's space.
    QVERIFY2(WriteColourPdf(plain,
                 { "BT /F1 24 Tf 0 g 72 760 Td (Black words) Tj ET "
                   "/Half gs 0.5 g 72 740 200 100 re f" },
                 &error),
        qPrintable(error));
    QVERIFY(
        SetPageKey(plain, withGroup, 0, "/Group", "<< /S /Transparency /CS /DeviceRGB /I true >>"));
    // Replaces the page's whole resource dictionary, so it has to define both names the content
    // uses: /F1 for the words and /Half for the half-transparent fill. Without /Half the box would
    // be opaque and nothing would be blended in the group's colour space.
    QVERIFY(SetPageKey(withGroup, input, 0, "/Resources",
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
        "/ExtGState << /Half << /Type /ExtGState /ca 0.5 /CA 0.5 >> >> >>"));
    const QVector<QVector<double>> before = InkCoverage(input, &error);
    QCOMPARE(before.size(), 1);
    // The content itself names only greys, so colour inks here can come from nowhere but the
    // group. If this fails, the input no longer shows the case and the checks on the output mean
    // little.
    QVERIFY2(Colour(before.at(0)) > 1e-3, "the input blends in RGB: colour inks show");

    OpenedDocument document(input);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(QStringLiteral(R"({"ColorMode":"Grayscale"})")),
        int(GR_PrintSetting::RejectedNone));
    const JobResult result = RunJob(document.get(), setting, Output(), nullptr, nullptr);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QVector<QVector<double>> ink = InkCoverage(Output(), &error);
    QCOMPARE(ink.size(), 1);
    QVERIFY2(
        Colour(ink.at(0)) < 1e-4, qPrintable(QStringLiteral("C+M+Y %1").arg(Colour(ink.at(0)))));
    QVERIFY(ink.at(0).at(3) > 1e-3); // the words and the box are still inked, in black
    QCOMPARE(PrintedPdf::Read(Output()).pageTexts, PrintedPdf::Read(input).pageTexts);
}

void tst_PrintLayout::handOver_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("asItIs");

    // The one row where the file goes out untouched: copies, collation and duplex are all things
    // the scheduler can carry out from attributes. Every other row asks for something that touches
    // the pages, and even "Portrait" for pages that are upright already counts as such a request.
    QTest::newRow("whole document, copies and duplex as attributes")
        << R"({"Copies":2,"Collate":false,"Duplex":"LongEdge"})" << true;
    QTest::newRow("page range: rewritten") << R"({"PageRange":"1-3"})" << false;
    QTest::newRow("orientation asked: rewritten") << R"({"Orientation":"Portrait"})" << false;
    QTest::newRow("paper asked: rewritten") << R"({"PaperSize":"A5"})" << false;
    QTest::newRow("grey asked: rewritten") << R"({"ColorMode":"Grayscale"})" << false;
    QTest::newRow("two up: rewritten") << R"({"NumberUp":2})" << false;
}

void tst_PrintLayout::handOver()
{
    QFETCH(QString, options);
    QFETCH(bool, asItIs);

    const QString input = Input(Producer::Ghostscript);
    OpenedDocument document(input);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    const QVector<int> before = JobIds(m_HeldQueue);
    std::unique_ptr<QPrinter> printer(
        new QPrinter(QPrinterInfo::printerInfo(m_HeldQueue), QPrinter::HighResolution));
    // The monitor is passed on this path as well, since a job that hands over the file without
    // working through pages still has to report progress up to its total.
    RecordingMonitor monitor;
    const JobResult result = RunJob(document.get(), setting, QString(), printer.get(), &monitor);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(monitor.lastStep, monitor.totalSeen);
    int job = 0;
    for (int id : JobIds(m_HeldQueue))
        if (!before.contains(id))
            job = id;
    QVERIFY(job > 0);
    // Set up once the new job's id is known, so that the checks and the skip below can return
    // without leaving the job in the queue. The spool file is read while the guard is still
    // waiting, as purging the job removes it.
    auto cancel = qScopeGuard(
        [&]() { cupsCancelJob2(CUPS_HTTP_DEFAULT, m_HeldQueue.toUtf8().constData(), job, 1); });

    QFile spooled(
        m_Cups.rootDir() + QStringLiteral("/spool/d%1-001").arg(job, 5, 10, QLatin1Char('0')));
    if (!spooled.open(QIODevice::ReadOnly))
        QSKIP("The scheduler's spool folder cannot be read by this user");
    QFile source(input);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray received = spooled.readAll();
    QVERIFY(received.startsWith("%PDF-"));
    // Works in both directions: an untouched job has to match byte for byte, and a rewritten one
    // has to differ. An option that was silently ignored would send the original file and fail
    // here.
    QCOMPARE(received == source.readAll(), asItIs);
    const QMap<QString, QString> attributes = JobAttributes(job);
    QCOMPARE(attributes.value(QStringLiteral("copies")), QString::number(setting.copies));
    // Only the first row sets duplex and collation, so these attributes are checked for that row
    // alone; the number of copies is checked for all of them.
    if (asItIs) {
        QCOMPARE(attributes.value(QStringLiteral("sides")), QStringLiteral("two-sided-long-edge"));
        QCOMPARE(attributes.value(QStringLiteral("multiple-document-handling")),
            QStringLiteral("separate-documents-uncollated-copies"));
    }
}

void tst_PrintLayout::outputIsNeverTheInput_data()
{
    // One row for each way of producing the output, because each of them has to refuse the job
    // before it opens the target for writing.
    QTest::addColumn<QString>("options");
    QTest::newRow("page copy") << QStringLiteral("{}");
    QTest::newRow("placed on paper") << QStringLiteral(R"({"PaperSize":"A5"})");
    QTest::newRow("two up") << QStringLiteral(R"({"NumberUp":2})");
    QTest::newRow("grey") << QStringLiteral(R"({"ColorMode":"Grayscale"})");
}

void tst_PrintLayout::outputIsNeverTheInput()
{
    QFETCH(QString, options);
    // Works on a copy in the output folder: the shared input is not at risk if the job does
    // overwrite its source, and cleanup() removes the copy after each row.
    const QString input = QDir(m_Out).filePath(QStringLiteral("self.pdf"));
    QVERIFY(QFile::copy(Input(Producer::Direct), input));
    QFile original(input);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    // Closed so that the same object can be opened again after the job. The second open starts at
    // the beginning and reads what is then on disk.
    original.close();
    OpenedDocument document(input);
    QVERIFY(document.get());
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(options), int(GR_PrintSetting::RejectedNone));
    // Named another way, it is still the same file.
    const QString sameFile = QDir(m_Out).filePath(QStringLiteral("../out/./self.pdf"));
    const JobResult result = RunJob(document.get(), setting, sameFile, nullptr, nullptr);
    // The error text is compared as well, so that a job which fails for another reason, such as a
    // bad path, doesn't pass. The bytes are read again afterwards, since a refusal that came after
    // the file had been emptied would still report the right error.
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QStringLiteral("The output file is the document being printed"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), bytes);
}

// The generated main() creates the application object that Qt needs for fonts and painting before
// any slot runs. The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be
// included after it, where the full class is known.
QTEST_MAIN(tst_PrintLayout)
#include "tst_printlayout.moc"

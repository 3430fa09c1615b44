/*
 * Builds small XPS packages in a temporary directory, opens them with OpenXpsDocument and checks
 * page sizes, drawn pixels, text boxes and properties. Most tests fill an XpsFixture and pass it
 * to Open, while hostilePackages swaps single parts and writes the zip itself. Markup is in units
 * of 1/96 inch, page sizes and text boxes are in points of 1/72 inch, and images are in pixels: a
 * length in units times 0.75 gives points, and a page drawn at 96 dpi has one pixel per unit. The
 * tests share the directory, so each package needs a file name of its own.
 */
#include "xpsfixture.h"

#include <g_document.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <memory>
#include <thread>
#include <vector>

// The XPS reader on hand-made packages: package forms, pages read only when needed, text and
// properties for the reader, and hostile packages that must fail cleanly or draw what is sound.
class tst_XpsDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensPackageForms_data();
    void opensPackageForms();
    void pagesReadWhenNeeded();
    void pageText();
    void regionsMakeThePage();
    void pagesDrawnFromSeveralThreads();
    void properties();
    void gradientInterpolation_data();
    void gradientInterpolation();
    void hostilePackages_data();
    void hostilePackages();

private:
    std::unique_ptr<viewshell::G_Document> Open(const XpsFixture &fixture, const QString &name);
    // Removed with its contents when the test object goes; the documents are locals of the tests
    // and are gone before that.
    QTemporaryDir m_Dir;
};

namespace {

// A black square from 10,10 to 110,110. Its edges lie on whole units, so at 96 dpi it covers
// exactly 100 x 100 pixels with no half-covered ones at the rim.
const QString Box
    = QStringLiteral("<Path Fill=\"#FF000000\" Data=\"M 10,10 h 100 v 100 h -100 Z\"/>");

// Counts pixels darker than middle grey, so white paper and faint smoothed edges stay out. A null
// image has no rows and gives 0.
int DarkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    }
    return dark;
}

} // namespace

// Qt Test runs this first and skips all the tests if it fails, so a missing font stops the tests
// without text too.
void tst_XpsDocument::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    if (XpsFixture::TestFont().isEmpty())
        QFAIL("no TrueType test font (fonts-dejavu-core)");
}

// Writes the fixture under the given name and opens the result. The caller owns the document and
// must check it for null before use.
std::unique_ptr<viewshell::G_Document> tst_XpsDocument::Open(
    const XpsFixture &fixture, const QString &name)
{
    const QString path = m_Dir.filePath(name);
    QString error;
    // Only a warning, because QVERIFY returns without a value and cannot be used in a function
    // that returns one. The caller's own check of the document decides the test.
    if (!fixture.Write(path, &error))
        qWarning("%s", qPrintable(error));
    return viewshell::OpenXpsDocument(path);
}

// Every row describes the same three pages in another package form, so the test body expects the
// same results throughout.
void tst_XpsDocument::opensPackageForms_data()
{
    QTest::addColumn<bool>("openXps");
    QTest::addColumn<bool>("contentTypes");
    QTest::addColumn<bool>("relationships");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("sizesInList");

    QTest::newRow("ms xps") << false << true << true << 1 << true;
    QTest::newRow("openxps") << true << true << true << 1 << true;
    QTest::newRow("no content types") << false << false << true << 1 << true;
    QTest::newRow("no package relationships, found by name") << true << true << false << 1 << true;
    QTest::newRow("pages in pieces") << false << true << true << 4 << true;
    // Also splits the parts in two. The expected page sizes stay the same, so they have to come
    // from the pages themselves.
    QTest::newRow("no sizes in the page list") << true << true << true << 2 << false;
}

void tst_XpsDocument::opensPackageForms()
{
    QFETCH(bool, openXps);
    QFETCH(bool, contentTypes);
    QFETCH(bool, relationships);
    QFETCH(int, pieces);
    QFETCH(bool, sizesInList);

    XpsFixture fixture;
    fixture.flavour = openXps ? XpsFixture::Flavour::OpenXps : XpsFixture::Flavour::MicrosoftXps;
    fixture.contentTypes = contentTypes;
    fixture.packageRelationships = relationships;
    fixture.pieces = pieces;
    for (int i = 0; i < 3; ++i) {
        XpsFixture::Page page;
        page.body = Box;
        // Widths of 400, 500 and 600 units tell the pages apart, so pages returned in the wrong
        // order would show in the sizes.
        page.size = QSizeF(400 + 100 * i, 300);
        page.sizeInPageList = sizesInList;
        fixture.pages.append(page);
    }
    const auto document = Open(fixture, QStringLiteral("form-%1.xps").arg(QTest::currentDataTag()));
    QVERIFY(document);
    QCOMPARE(document->PageCount(), 3);
    // Page indexes start at 0, so this is the third page: 600 x 300 units are 450 x 225 points.
    QCOMPARE(document->PageSizePoints(2), QSizeF(600 * 0.75, 300 * 0.75));
    // An index just past the end must give an invalid size.
    QCOMPARE(document->PageSizePoints(3), QSizeF());
    const QImage image = document->RenderPage(1, 96);
    QCOMPARE(image.size(), QSize(500, 300));
    // An exact count is possible because the square sits on whole pixels at this resolution.
    QCOMPARE(DarkPixels(image), 100 * 100);
}

// Four pages in order: sound, broken with a listed size, sound without a listed size, and broken
// without one.
void tst_XpsDocument::pagesReadWhenNeeded()
{
    // Opening reads the page list only: a broken page shows when that page is drawn, and the
    // size of a page the list gives no size for is read from the page itself.
    XpsFixture fixture;
    fixture.AddPage(Box);
    XpsFixture::Page broken;
    // The Path element is never closed, so the page is not well-formed XML.
    broken.body = QStringLiteral("<Path Fill=\"#FF000000\" Data=\"M 0,0 h 10\">");
    fixture.pages.append(broken);
    XpsFixture::Page unsized;
    unsized.body = Box;
    unsized.size = QSizeF(200, 100);
    unsized.sizeInPageList = false;
    fixture.pages.append(unsized);
    // Copies the broken body as well, so neither the list nor the page can supply a size.
    XpsFixture::Page missing = broken;
    missing.sizeInPageList = false;
    fixture.pages.append(missing);
    const auto document = Open(fixture, QStringLiteral("lazy.xps"));
    QVERIFY(document);
    QCOMPARE(document->PageCount(), 4);
    // The broken page still has a size because the list gives it: 816 x 1056 units are 612 x 792
    // points.
    QCOMPARE(document->PageSizePoints(1), QSizeF(816 * 0.75, 1056 * 0.75));
    QCOMPARE(document->PageSizePoints(2), QSizeF(150, 75));
    // No source is left for this size, and asking for it must not make the document fail.
    QCOMPARE(document->PageSizePoints(3), QSizeF());
    QVERIFY(!document->RenderPage(0, 72).isNull());
    QVERIFY(document->RenderPage(1, 72).isNull());
    // Drawn after the broken page failed, so one bad page must not spoil those that follow.
    QVERIFY(!document->RenderPage(2, 72).isNull());
    QVERIFY(document->RenderPage(3, 72).isNull());
}

// Two Glyphs elements give two runs, each with one box per character. Indices hold a glyph's
// advance after the comma, and a prefix such as (3:1) maps three characters to one glyph.
void tst_XpsDocument::pageText()
{
    XpsFixture fixture;
    // The part sits at the package root, which is why the markup calls it /font.ttf.
    fixture.extraParts.append(qMakePair(QStringLiteral("font.ttf"), XpsFixture::TestFont()));
    // Advances in hundredths of the em: 40 units wide at an em of 40, then 20.
    fixture.AddPage(QStringLiteral(
        "<Glyphs FontUri=\"/font.ttf\" Fill=\"#FF000000\" FontRenderingEmSize=\"40\" "
        "OriginX=\"96\" OriginY=\"192\" UnicodeString=\"AB\" Indices=\",100;,50\"/>"
        "<Canvas RenderTransform=\"2,0,0,2,0,0\"><Glyphs FontUri=\"/font.ttf\" "
        "Fill=\"#FF000000\" FontRenderingEmSize=\"10\" OriginX=\"48\" OriginY=\"192\" "
        "UnicodeString=\"{}ffi!\" Indices=\"(3:1),100;,50\"/></Canvas>"));
    const auto document = Open(fixture, QStringLiteral("text.xps"));
    QVERIFY(document);
    const QVector<G_TextRun> runs = document->PageText(0);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0].text, QStringLiteral("AB"));
    QCOMPARE(runs[0].charBoxes.size(), 2);
    // Points: 96 units are 72 points.
    QCOMPARE(runs[0].charBoxes[0].left(), 72.0);
    // The first advance is 100 hundredths of an em of 40, so 40 units or 30 points. The second box
    // therefore starts at 136 units, 102 points, and its 50 hundredths make it 15 points wide.
    QVERIFY(qAbs(runs[0].charBoxes[0].width() - 40 * 0.75) < 0.01);
    QVERIFY(qAbs(runs[0].charBoxes[1].left() - (96 + 40) * 0.75) < 0.01);
    QVERIFY(qAbs(runs[0].charBoxes[1].width() - 20 * 0.75) < 0.01);
    // The baseline at 192 units is 144 points, and a character box must reach both above and below
    // it.
    QVERIFY(runs[0].charBoxes[0].top() < 144 && runs[0].charBoxes[0].bottom() > 144);
    // One glyph for three characters: they share its advance; the canvas doubles everything.
    QCOMPARE(runs[1].text, QStringLiteral("ffi!"));
    // The leading {} in the markup is an escape and not text, so four characters remain.
    QCOMPARE(runs[1].charBoxes.size(), 4);
    QVERIFY(qAbs(runs[1].charBoxes[0].left() - 72.0) < 0.01);
    // The advance is 10 units, doubled to 20 by the canvas, which is 15 points; shared by three
    // characters, that is 5 points each.
    QVERIFY(qAbs(runs[1].charBoxes[0].width() - 10 * 2 * 0.75 / 3) < 0.01);
    // Two thirds into the shared glyph: 48 + 6.67 units, doubled and turned into points, is 82.
    // The next box starts after the whole glyph, at 87.
    QVERIFY(qAbs(runs[1].charBoxes[2].left() - (48 + 20 / 3.0) * 2 * 0.75) < 0.01);
    QVERIFY(qAbs(runs[1].charBoxes[3].left() - (48 + 10) * 2 * 0.75) < 0.01);
    QVERIFY(qAbs(runs[1].charBoxes[3].width() - 5 * 2 * 0.75) < 0.01);
    // The origin is scaled by the canvas as well: 192 units become 384, which are 288 points.
    QVERIFY(runs[1].charBoxes[0].top() < 288 && runs[1].charBoxes[0].bottom() > 288);
}

void tst_XpsDocument::regionsMakeThePage()
{
    // The reader draws a page region by region: the regions put together are the whole page.
    XpsFixture fixture;
    fixture.extraParts.append(qMakePair(QStringLiteral("font.ttf"), XpsFixture::TestFont()));
    XpsFixture::Page page;
    page.size = QSizeF(400, 300);
    // The arc is nearly a full ellipse from x 30 to x 270, so the seam at x 200 cuts through it
    // and its smoothed edge has to match on both sides.
    page.body = QStringLiteral(
        "<Path Fill=\"#FF2060C0\" Data=\"M 30,30 A 120,90 0 1 1 30,31 Z\"/>"
        "<Glyphs FontUri=\"/font.ttf\" Fill=\"#FF000000\" FontRenderingEmSize=\"40\" "
        "OriginX=\"40\" OriginY=\"160\" UnicodeString=\"Regions\"/>");
    fixture.pages.append(page);
    fixture.pages.append(page);
    const auto document = Open(fixture, QStringLiteral("regions.xps"));
    QVERIFY(document);
    const double scale = 1.5; // pixels per point
    // The page is 300 x 225 points, so the image is 450 x 338 pixels: 337.5 rounds up, and the
    // last row is only partly covered by the page.
    const QSize whole(qRound(300 * scale), qRound(225 * scale));
    const QImage full = document->RenderRegion(1, scale, QRect(QPoint(0, 0), whole));
    QVERIFY(!full.isNull());
    // Without this, two blank drawings would compare equal and the test would pass for nothing.
    QVERIFY(DarkPixels(full) > 1000);
    // The image starts with undefined pixels. The two regions must cover all of it, or the
    // comparison would read garbage.
    QImage joined(whole, QImage::Format_RGB32);
    QPainter painter(&joined);
    const int half = whole.width() / 2;
    // Regions are given in pixels of the whole scaled page, while each returned image starts at
    // its own corner and so has to be drawn at its offset.
    painter.drawImage(0, 0, document->RenderRegion(1, scale, QRect(0, 0, half, whole.height())));
    // The second width is what remains after the first, so an odd total would leave no gap.
    painter.drawImage(half, 0,
        document->RenderRegion(1, scale, QRect(half, 0, whole.width() - half, whole.height())));
    painter.end();
    // QImage treats images of different formats as unequal, so both are brought to one format and
    // only the pixels count.
    QCOMPARE(
        joined.convertToFormat(QImage::Format_RGB32), full.convertToFormat(QImage::Format_RGB32));
}

void tst_XpsDocument::pagesDrawnFromSeveralThreads()
{
    // The reader draws a document on its own thread while a print job paints it on another: the
    // fonts the pages share must not be used by two threads at once (a data race under TSan).
    XpsFixture fixture;
    fixture.extraParts.append(qMakePair(QStringLiteral("font.ttf"), XpsFixture::TestFont()));
    XpsFixture::Page page;
    page.size = QSizeF(400, 300);
    page.body = QStringLiteral(
        "<Glyphs FontUri=\"/font.ttf\" Fill=\"#FF000000\" FontRenderingEmSize=\"40\" "
        "OriginX=\"40\" OriginY=\"160\" UnicodeString=\"Threads\"/>");
    for (int i = 0; i < 4; ++i)
        fixture.pages.append(page);
    const auto document = Open(fixture, QStringLiteral("threads.xps"));
    QVERIFY(document);
    // The threads load the document's font for the first time together, each at a size of its
    // own; the platform's font database is set up first, as the window has done in the reader.
    QVERIFY(!QFontDatabase().families().isEmpty());
    // Both vectors have their full size before any thread starts. Each thread writes only to its
    // own element, so the results need no lock.
    std::vector<QImage> drawn(8);
    std::vector<int> textRuns(drawn.size(), 0);
    std::vector<std::thread> threads;
    // Eight threads share four pages, so threads 0 and 4 draw the same page at once. Resolutions
    // run from 60 to 109 dpi in steps of 7.
    for (size_t i = 0; i < drawn.size(); ++i)
        threads.emplace_back([&, i] {
            drawn[i] = document->RenderPage(int(i % 4), 60 + 7 * double(i));
            textRuns[i] = document->PageText(int(i % 4)).size();
        });
    // No check may come between starting and joining: a failed one would return early, and
    // destroying a thread that is still joinable ends the program. The threads also use locals of
    // this function by reference.
    for (std::thread &thread : threads)
        thread.join();
    for (size_t i = 0; i < drawn.size(); ++i) {
        // The page is drawn again on this thread alone, and that drawing is what the parallel one
        // has to match.
        QCOMPARE(drawn[i], document->RenderPage(int(i % 4), 60 + 7 * double(i)));
        QVERIFY(DarkPixels(drawn[i]) > 100);
        QVERIFY(textRuns[i] > 0);
    }
}

// Properties are looked up with contains, so their order and additional entries are free, but each
// label and value must match exactly.
void tst_XpsDocument::properties()
{
    XpsFixture fixture;
    fixture.flavour = XpsFixture::Flavour::OpenXps;
    fixture.AddPage(Box).AddPage(Box);
    // The element names differ from the labels expected below: creator is reported as Author and
    // created as Created, with the text of the time passed on as it stands.
    fixture.extraParts.append(qMakePair(QStringLiteral("docProps/core.xml"),
        QByteArrayLiteral(
            "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
            "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:dcterms=\"http://purl.org/dc/terms/\"><dc:title>Quarterly report</dc:title>"
            "<dc:creator>A. Writer</dc:creator><dcterms:created>2024-05-01T10:00:00Z"
            "</dcterms:created></cp:coreProperties>")));
    const auto document = Open(fixture, QStringLiteral("props.xps"));
    QVERIFY(document);
    const QList<QPair<QString, QString>> properties = document->Properties();
    QVERIFY(properties.contains(qMakePair(QStringLiteral("Format"), QStringLiteral("OpenXPS"))));
    QVERIFY(properties.contains(qMakePair(QStringLiteral("Pages"), QStringLiteral("2"))));
    QVERIFY(properties.contains(
        qMakePair(QStringLiteral("Title"), QStringLiteral("Quarterly report"))));
    QVERIFY(properties.contains(qMakePair(QStringLiteral("Author"), QStringLiteral("A. Writer"))));
    QVERIFY(properties.contains(
        qMakePair(QStringLiteral("Created"), QStringLiteral("2024-05-01T10:00:00Z"))));
}

void tst_XpsDocument::gradientInterpolation_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("middleGrey");
    // Halfway from black to white: 50% in sRGB, or 50% light (sRGB 188) in scRGB.
    QTest::newRow("sRGB") << QStringLiteral("SRgbLinearInterpolation") << 128;
    // Half the light is 0.5 in linear terms; the sRGB curve gives 1.055 * 0.5^(1/2.4) - 0.055 =
    // 0.735, and times 255 that is about 188.
    QTest::newRow("scRGB") << QStringLiteral("ScRgbLinearInterpolation") << 188;
}

void tst_XpsDocument::gradientInterpolation()
{
    QFETCH(QString, mode);
    QFETCH(int, middleGrey);
    XpsFixture fixture;
    XpsFixture::Page page;
    // The gradient runs over the full 400 units, so at 96 dpi neighbouring pixels differ by less
    // than one grey level.
    page.size = QSizeF(400, 20);
    page.body = QStringLiteral(
        "<Path Data=\"M 0,0 h 400 v 20 h -400 Z\"><Path.Fill><LinearGradientBrush "
        "MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"400,0\" "
        "ColorInterpolationMode=\"%1\"><LinearGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FF000000\" Offset=\"0\"/><GradientStop Color=\"#FFFFFFFF\" "
        "Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill>"
        "</Path>")
                    .arg(mode);
    fixture.pages.append(page);
    const auto document
        = Open(fixture, QStringLiteral("gradient-%1.xps").arg(QTest::currentDataTag()));
    QVERIFY(document);
    const QImage image = document->RenderPage(0, 96);
    QVERIFY(!image.isNull());
    // Halfway along the gradient and at mid height, away from the edges of the strip.
    const int grey = qGray(image.pixel(200, 10));
    // The tolerance keeps the two modes apart: 122 to 134 for one and 182 to 194 for the other, so
    // using the wrong mode fails.
    QVERIFY2(qAbs(grey - middleGrey) <= 6, qPrintable(QString::number(grey)));
}

// Each row has a page body and may name one part to replace or add. The flag opens says whether a
// document is returned, and paints whether its first page gives an image; a bad page still opens
// because pages are read later.
void tst_XpsDocument::hostilePackages_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("extraName");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("paints");

    // Entity b stands for ten times a, a hundred characters. The page is expected to give no
    // image, while the document around it opens.
    QByteArray entities = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
    QString deep;
    for (int i = 0; i < 1000; ++i)
        deep += QStringLiteral("<Canvas>");
    // Every canvas is closed again, so the markup is well formed and the depth alone makes the
    // page fail.
    for (int i = 0; i < 1000; ++i)
        deep += QStringLiteral("</Canvas>");
    // A PNG header that claims 100000 x 100000 pixels.
    QByteArray hugePng = XpsFixture::BandedPng(QSize(4, 4), { 0xff000000u });
    // Width and height are stored with the high byte first: 00 01 86 a0 is 100000.
    hugePng[16] = 0, hugePng[17] = 1, hugePng[18] = char(0x86), hugePng[19] = char(0xa0);
    hugePng[20] = 0, hugePng[21] = 1, hugePng[22] = char(0x86), hugePng[23] = char(0xa0);
    // With a valid checksum, so that the reader trusts the header and only the size stops it.
    quint32 crc = 0xffffffffu;
    // A PNG checksum covers the chunk type and its data but not the length before them: 4 + 13
    // bytes, from index 12 to 28.
    for (int i = 12; i < 29; ++i) {
        crc ^= uchar(hugePng[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    // The checksum follows the data directly, at bytes 29 to 32, high byte first.
    for (int i = 0; i < 4; ++i)
        hugePng[29 + i] = char(crc >> (24 - 8 * i));
    // The placeholder is the viewport, which sets the size of one tile; the path it fills covers
    // the whole page.
    const QString imageBrush = QStringLiteral(
        "<Path Data=\"M 0,0 h 400 v 300 h -400 Z\"><Path.Fill><ImageBrush ImageSource=\"/x.png\" "
        "Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" Viewport=\"%1\" "
        "ViewportUnits=\"Absolute\" TileMode=\"Tile\"/></Path.Fill></Path>");

    QTest::newRow("page with a document type declaration")
        << QString() << QStringLiteral("Documents/1/Pages/1.fpage") << entities << true << false;
    QTest::newRow("elements nested a thousand deep")
        << deep << QString() << QByteArray() << true << false;
    // The page list still names this part, so the document opens and only the drawing fails.
    QTest::newRow("page part beyond the size limit")
        << QString() << QStringLiteral("Documents/1/Pages/1.fpage")
        << QByteArray(17 * 1024 * 1024, ' ') << true << false;
    // An image that cannot be used costs only its own fill: the page is still drawn, and the box
    // with it.
    QTest::newRow("image claiming ten billion pixels")
        << (Box + imageBrush.arg(QStringLiteral("0,0,40,40"))) << QStringLiteral("x.png") << hugePng
        << true << true;
    // The template is copied first because replace changes a string in place. The byte array is
    // given its length of 8, since the zero bytes would otherwise end it early.
    QTest::newRow("HD Photo image, skipped")
        << (Box
               + QString(imageBrush)
                     .replace(QStringLiteral("/x.png"), QStringLiteral("/x.wdp"))
                     .arg(QStringLiteral("0,0,40,40")))
        << QStringLiteral("x.wdp") << QByteArray("II\xbc\x01\x08\x00\x00\x00", 8) << true << true;
    // Tiles of 0.01 units on a page of 400 x 300 would be 40000 across and 30000 down, far too
    // many to draw one by one.
    QTest::newRow("image brush of a million tiles")
        << (Box + imageBrush.arg(QStringLiteral("0,0,0.01,0.01"))) << QStringLiteral("x.png")
        << XpsFixture::BandedPng(QSize(4, 4), { 0xff0000ffu }) << true << true;
    // The brush's own picture is filled with the same brush, so following the reference without a
    // bound would never end.
    QTest::newRow("visual brush that fills itself")
        << (QStringLiteral("<FixedPage.Resources><ResourceDictionary><VisualBrush x:Key=\"V\" "
                           "Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" "
                           "Viewport=\"0,0,200,200\" ViewportUnits=\"Absolute\" TileMode=\"Tile\">"
                           "<VisualBrush.Visual><Path Fill=\"{StaticResource V}\" "
                           "Data=\"M 0,0 h 10 v 10 h -10 Z\"/></VisualBrush.Visual></VisualBrush>"
                           "</ResourceDictionary></FixedPage.Resources>")
               + Box
               + QStringLiteral("<Path Fill=\"{StaticResource V}\" Data=\"M 0,0 h 5 v 5 Z\"/>"))
        << QString() << QByteArray() << true << true;
    // The sound box comes first, and nothing after it may stop the page: bad colours and numbers,
    // a matrix of zeros, fonts that cannot be found, a missing resource and an empty clip.
    QTest::newRow("broken values everywhere") << (Box
        + QStringLiteral(
            "<Path Fill=\"#GG0000\" Stroke=\"sc#nan,1\" StrokeThickness=\"-5\" "
            "StrokeDashArray=\"nan inf -1\" Data=\"M 1e400,2 L nan,3 A 1,1 0 1 1 1,1 C\"/>"
            "<Path Fill=\"#FF000000\" RenderTransform=\"0,0,0,0,0,0\" Data=\"M 0,0 h 9 v 9 Z\"/>"
            "<Glyphs FontUri=\"/missing.ttf\" FontRenderingEmSize=\"1e300\" "
            "UnicodeString=\"x\" Indices=\"(0:0);;;(99999999:1)x,,,\"/>"
            "<Glyphs FontUri=\"../../../etc/passwd\" FontRenderingEmSize=\"12\" "
            "UnicodeString=\"x\"/>"
            "<Path Fill=\"{StaticResource nothing}\" Data=\"{StaticResource}\"/>"
            "<Canvas Clip=\"M 0,0 Z\" OpacityMask=\"#FF000000\" Opacity=\"0.5\">"
            "<Path Fill=\"#FF000000\" Data=\"M 0,0 h 1 v 1 Z\"/></Canvas>"))
                                              << QStringLiteral("font.odttf")
                                              << QByteArray("not a font") << true << true;
    QTest::newRow("remote dictionary outside the package")
        << (QStringLiteral("<FixedPage.Resources><ResourceDictionary Source=\"../../../../x\"/>"
                           "</FixedPage.Resources>")
               + Box)
        << QString() << QByteArray() << true << true;
    // Replaces the part that leads to the pages. With no document to be found there, opening
    // itself must fail.
    QTest::newRow("document reference leaving the package")
        << Box << QStringLiteral("FixedDocSeq.fdseq")
        << QByteArray("<FixedDocumentSequence><DocumentReference Source=\"../../x.fdoc\"/>"
                      "</FixedDocumentSequence>")
        << false << false;
    // Following this reference leads back to the same part, so opening has to end with a failure
    // and not go round in a loop.
    QTest::newRow("sequence naming itself as a document")
        << Box << QStringLiteral("FixedDocSeq.fdseq")
        << QByteArray("<FixedDocumentSequence><DocumentReference Source=\"/FixedDocSeq.fdseq\"/>"
                      "</FixedDocumentSequence>")
        << false << false;
    // Well-formed XML, but a document without pages counts as one that cannot be opened.
    QTest::newRow("no pages at all") << Box << QStringLiteral("Documents/1/FixedDoc.fdoc")
                                     << QByteArray("<FixedDocument/>") << false << false;
    QTest::newRow("page list that is not xml") << Box << QStringLiteral("Documents/1/FixedDoc.fdoc")
                                               << QByteArray("<FixedDocument><") << false << false;
}

void tst_XpsDocument::hostilePackages()
{
    QFETCH(QString, body);
    QFETCH(QString, extraName);
    QFETCH(QByteArray, extra);
    QFETCH(bool, opens);
    QFETCH(bool, paints);

    XpsFixture fixture;
    XpsFixture::Page page;
    page.body = body;
    page.size = QSizeF(400, 300);
    fixture.pages.append(page);
    // Works on the list of parts and not through Open, so that a part made by the fixture can be
    // swapped before the zip is written.
    QVector<QPair<QString, QByteArray>> parts = fixture.Parts();
    bool replaced = false;
    for (auto &part : parts) {
        if (part.first == extraName) {
            // Overwrites the part in place. Appending it would put two entries of one name into
            // the zip, and which one is read would be left open.
            part.second = extra;
            replaced = true;
        }
    }
    // A name that matched no part is a new one, such as the image a brush refers to.
    if (!extraName.isEmpty() && !replaced)
        parts.append(qMakePair(extraName, extra));
    const QString path
        = m_Dir.filePath(QStringLiteral("hostile-%1.xps").arg(QTest::currentDataTag()));
    QVERIFY(testdocs::writeZip(path, parts));

    const auto document = viewshell::OpenXpsDocument(path);
    QCOMPARE(bool(document), opens);
    // Null is the expected result here, as the comparison above has just confirmed, and there is
    // nothing left to draw.
    if (!document)
        return;
    const QImage image = document->RenderPage(0, 96);
    // Compared both ways: a page that should be refused must give a null image and not a blank
    // one.
    QCOMPARE(!image.isNull(), paints);
    // What is sound on the page still shows.
    if (paints && body.contains(Box))
        QVERIFY(DarkPixels(image) >= 100 * 100);
    // Called even for pages that cannot be drawn, since it has to return there too. The largest
    // body has two Glyphs elements, so there can be no more than two runs, whether broken ones are
    // dropped or kept.
    QVERIFY(document->PageText(0).size() <= 2);
}

// Drawing and fonts need a GUI application, which this macro creates before the tests run.
QTEST_MAIN(tst_XpsDocument)
#include "tst_xpsdocument.moc"

/*
 * Renders pages of OFD packages and checks the images at places given in millimetres. Most tests
 * take a package from OfdWriter, change a member and pass it to render(), which writes, opens and
 * paints it; at() then turns millimetres into a pixel, ink() counts what was drawn in an area and
 * near() compares colours. The resolution given to these helpers must be the one the image was
 * rendered at. Tests of refused requests, PDF output, threads and the sample file use a document
 * directly. Warnings are read from m_log, which is taken just before the rendering that should
 * cause them.
 */
#include "frameworklogfile.h"
#include "g_document.h"
#include "ofdwriter.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtTest/QtTest>

#include <functional>
#include <thread>

namespace {

// The default of render(), at() and ink() alike, so a test that leaves it out everywhere stays
// consistent. A 100 mm wide page comes to 394 pixels.
constexpr double Dpi = 100;

QPoint at(double xMm, double yMm, double dpi = Dpi)
{
    // Truncates to the pixel that contains the point: (25, 20) mm at 100 dpi is 98.4 and 78.7, so
    // pixel (98, 78).
    return QPoint(int(xMm / 25.4 * dpi), int(yMm / 25.4 * dpi));
}

// Pixels in the millimetre rectangle that are not white.
int ink(const QImage &image, const QRectF &mm, double dpi = Dpi)
{
    // Both corners belong to a QRect made from two points, hence the <= in the loops. Clipping to
    // the image keeps pixel() in range. A null image or an area outside it counts as 0, so a test
    // for no ink proves something only once the image is known not to be null.
    const QRect r = QRect(at(mm.left(), mm.top(), dpi), at(mm.right(), mm.bottom(), dpi))
                        .intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++count;
        }
    }
    return count;
}

// Each channel may differ by the tolerance on its own; alpha is not compared.
bool near(QRgb actual, const QColor &expected, int tolerance)
{
    return qAbs(qRed(actual) - expected.red()) <= tolerance
        && qAbs(qGreen(actual) - expected.green()) <= tolerance
        && qAbs(qBlue(actual) - expected.blue()) <= tolerance;
}

// The checksum of PNG chunks.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        // Without the cast a byte such as 0x89 would be sign-extended where char is signed and
        // would flip the upper 24 bits too.
        crc ^= quint8(byte);
        // Shifts one bit out per step. 0 - (crc & 1) is all ones when that bit is set and 0
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Gives a colour as "255 0 0" for the message of a failed check.
QByteArray describe(QRgb c)
{
    return QByteArray::number(qRed(c)) + ' ' + QByteArray::number(qGreen(c)) + ' '
        + QByteArray::number(qBlue(c));
}

} // namespace

using Mutation = std::function<bool(OfdWriter *)>;
// Needed for the Mutation column of skippedObjects_data(). A mutation returns false when it could
// not change the package.
Q_DECLARE_METATYPE(Mutation)

// Pages of OFD packages rendered to images, with colours checked at known millimetre places;
// objects that cannot be drawn are skipped with a warning and the rest of the page still draws.
class tst_OfdPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pixels_data();
    void pixels();
    void anyResolution_data();
    void anyResolution();
    void invalidRenderRequests();
    void embeddedFontBeforeSystemBeforeFallback();
    void textStaysInsideBoundary();
    void deltaShorthand();
    void imageFormats_data();
    void imageFormats();
    void skippedObjects_data();
    void skippedObjects();
    void textAndImageFeatures();
    void secondPageAndAnnotations();
    void vectorOutputKeepsText();
    void concurrentRendering();
    void sample();

private:
    QImage render(const OfdWriter &writer, int page = 0, double dpi = Dpi);
    QTemporaryDir m_dir;
    FrameworkLogFile m_log;
    // Counts the calls of render(), so each one gets a file of its own.
    int m_count = 0;
    // pixels(): the rendered page of each (page literal, z-order) pair, made by its first row.
    QHash<QString, QImage> m_pixelPages;
};

void tst_OfdPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_log.IsValid());
    QVERIFY2(!OfdWriter::literal(QStringLiteral("OFD.xml")).isEmpty(), "test data missing");
}

// A null image stands for a package that could not be written, one that did not open, and a page
// that was refused. Callers that go on to count ink check for it first.
QImage tst_OfdPage::render(const OfdWriter &writer, int page, double dpi)
{
    const QString path = m_dir.filePath(QStringLiteral("page%1.ofd").arg(++m_count));
    QString error;
    if (!writer.write(path, &error)) {
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(error));
        return QImage();
    }
    const std::unique_ptr<viewshell::G_Document> doc = viewshell::OpenOfdDocument(path);
    return doc ? doc->RenderPage(page, dpi) : QImage();
}

// Each row names a page literal, a place on it and the colour expected there. The places lie off
// the edges of the shapes, so plain colours can be compared exactly; the gradient rows allow 20
// and the transparent one 3.
void tst_OfdPage::pixels_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("zorder");
    QTest::addColumn<QPointF>("mm");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<int>("tolerance");
    const QString paths = QStringLiteral("Content_paths.xml");
    const QString features = QStringLiteral("Content_features.xml");
    const QString tpl = QStringLiteral("Content_template.xml");
    // An empty z-order leaves the template's setting in the page as it is.
    const QString none;
    const QColor white(Qt::white), black(Qt::black), red(Qt::red), blue(Qt::blue);
    QTest::newRow("filled rectangle") << paths << none << QPointF(25, 20) << red << 0;
    // Half a millimetre inside the corner, while the next rows look 1 mm outside the shape:
    // together they pin down its left and lower edges.
    QTest::newRow("filled rectangle corner") << paths << none << QPointF(10.5, 10.5) << red << 0;
    QTest::newRow("left of filled rectangle") << paths << none << QPointF(9, 20) << white << 0;
    QTest::newRow("below filled rectangle") << paths << none << QPointF(25, 31) << white << 0;
    QTest::newRow("stroke left edge") << paths << none << QPointF(52, 20) << blue << 0;
    QTest::newRow("stroke top edge") << paths << none << QPointF(70, 12) << blue << 0;
    QTest::newRow("inside stroked outline") << paths << none << QPointF(70, 20) << white << 0;
    QTest::newRow("outside stroked outline") << paths << none << QPointF(70, 9) << white << 0;
    QTest::newRow("arc disc centre") << features << none << QPointF(10, 10) << black << 0;
    QTest::newRow("arc disc rim") << features << none << QPointF(10, 17) << black << 0;
    QTest::newRow("outside arc disc") << features << none << QPointF(3, 3) << white << 0;
    // Ring and hole are one path. The hole stays white only if the even-odd rule is applied.
    QTest::newRow("even-odd ring") << features << none << QPointF(22, 10) << black << 0;
    QTest::newRow("even-odd hole") << features << none << QPointF(30, 10) << white << 0;
    QTest::newRow("scaled by CTM") << features << none << QPointF(48, 8) << blue << 0;
    QTest::newRow("beyond CTM scale") << features << none << QPointF(52, 12) << white << 0;
    QTest::newRow("inside boundary") << features << none << QPointF(65, 5) << red << 0;
    QTest::newRow("clipped by boundary") << features << none << QPointF(65, 12) << white << 0;
    QTest::newRow("inside clip area")
        << features << none << QPointF(75, 5) << QColor(0, 160, 0) << 0;
    QTest::newRow("outside clip area") << features << none << QPointF(85, 15) << white << 0;
    QTest::newRow("axial shading start") << features << none << QPointF(1, 40) << red << 20;
    // x = 20 lies midway between the places checked at the two ends, so red and blue are mixed
    // half and half.
    QTest::newRow("axial shading middle")
        << features << none << QPointF(20, 40) << QColor(128, 0, 128) << 20;
    QTest::newRow("axial shading end") << features << none << QPointF(39, 40) << blue << 20;
    // Red at half opacity over white: green and blue come to 255 / 2 = 127.5, and the tolerance
    // takes up the rounding.
    QTest::newRow("half transparent")
        << features << none << QPointF(60, 40) << QColor(255, 127, 127) << 3;
    QTest::newRow("CMYK colour") << features << none << QPointF(80, 35) << QColor(0, 255, 0) << 0;
    QTest::newRow("drawing parameters")
        << features << none << QPointF(93, 35) << QColor(0, 128, 0) << 0;
    QTest::newRow("composite unit")
        << features << none << QPointF(45, 55) << QColor(255, 0, 255) << 0;
    QTest::newRow("quadratic lobe") << features << none << QPointF(66.5, 55) << black << 0;
    QTest::newRow("beyond quadratic lobe") << features << none << QPointF(69, 55) << white << 0;
    // Lies in a later part of the same path, so it also shows that drawing goes on after the first
    // subpath.
    QTest::newRow("cubic lobe in second subpath")
        << features << none << QPointF(80, 55) << black << 0;
    QTest::newRow("between the lobes") << features << none << QPointF(73, 55) << white << 0;
    QTest::newRow("template behind: template")
        << tpl << QStringLiteral("Background") << QPointF(5, 5) << QColor(0, 200, 0) << 0;
    // The same point is checked in both orders: red content over a background template, and green
    // here once the template is in the foreground.
    QTest::newRow("template behind: content")
        << tpl << QStringLiteral("Background") << QPointF(20, 20) << red << 0;
    QTest::newRow("template in front: content hidden")
        << tpl << QStringLiteral("Foreground") << QPointF(20, 20) << QColor(0, 200, 0) << 0;
}

void tst_OfdPage::pixels()
{
    QFETCH(QString, page);
    QFETCH(QString, zorder);
    QFETCH(QPointF, mm);
    QFETCH(QColor, expected);
    QFETCH(int, tolerance);
    const QString key = page + QLatin1Char('|') + zorder;
    // Rows with the same page and z-order share one image. A failed rendering is not stored, so
    // the next such row tries again and fails by itself.
    if (!m_pixelPages.contains(key)) {
        OfdWriter writer = OfdWriter::standard(page);
        // The Background rows replace the text by itself; only Foreground changes the page.
        if (!zorder.isEmpty())
            QVERIFY(writer.edit(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
                QStringLiteral("ZOrder=\"Background\""),
                QStringLiteral("ZOrder=\"%1\"").arg(zorder)));
        const QImage rendered = render(writer);
        QVERIFY(!rendered.isNull());
        m_pixelPages.insert(key, rendered);
    }
    const QImage image = m_pixelPages.value(key);
    QVERIFY(!image.isNull());
    // Both the image and at() use the default resolution here.
    const QRgb actual = image.pixel(at(mm.x(), mm.y()));
    QVERIFY2(near(actual, expected, tolerance), describe(actual).constData());
}

void tst_OfdPage::anyResolution_data()
{
    QTest::addColumn<double>("dpi");
    QTest::newRow("25 dpi") << 25.0;
    QTest::newRow("72 dpi") << 72.0;
    // A resolution that is not a whole number must not be rounded on the way.
    QTest::newRow("150.5 dpi") << 150.5;
    QTest::newRow("600 dpi") << 600.0;
}

void tst_OfdPage::anyResolution()
{
    QFETCH(double, dpi);
    const QImage image = render(OfdWriter::standard(QStringLiteral("Content_paths.xml")), 0, dpi);
    QVERIFY(!image.isNull());
    // Sizes are rounded up, so that no strip of the page is lost: at 25 dpi 100 mm are 98.43
    // pixels and give 99, and 60 mm are 59.06 and give 60.
    QCOMPARE(image.width(), int(std::ceil(100 / 25.4 * dpi)));
    QCOMPARE(image.height(), int(std::ceil(60 / 25.4 * dpi)));
    QCOMPARE(image.pixel(at(25, 20, dpi)), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(at(5, 50, dpi)), qRgb(255, 255, 255));
}

void tst_OfdPage::invalidRenderRequests()
{
    const QString path = m_dir.filePath(QStringLiteral("invalid.ofd"));
    QVERIFY(OfdWriter::standard(QStringLiteral("Content_paths.xml")).write(path));
    const std::unique_ptr<viewshell::G_Document> doc = viewshell::OpenOfdDocument(path);
    QVERIFY(doc);
    QVERIFY(doc->RenderPage(-1, Dpi).isNull());
    // The package has one page, so 1 is the first index past the end.
    QVERIFY(doc->RenderPage(1, Dpi).isNull());
    QVERIFY(doc->RenderPage(0, 0).isNull());
    // NaN compares false with any number, so a plain test for dpi <= 0 would let it through.
    QVERIFY(doc->RenderPage(0, std::nan("")).isNull());
    // Far beyond any raster image we can allocate: refused, not attempted.
    m_log.TakeMessages();
    // 100 x 60 mm at this resolution are 3937008 x 2362205 pixels, some 37 TB at 4 bytes each.
    QVERIFY(doc->RenderPage(0, 1e6).isNull());
    QVERIFY(m_log.TookMatching(QRegularExpression(QStringLiteral("too large to render"))));
    QImage target(10, 10, QImage::Format_RGB32);
    // Declared after the image it paints on, so it is destroyed first, as QPainter requires.
    QPainter painter(&target);
    // Painting reports a missing page by false, where rendering returns a null image.
    QVERIFY(!doc->PaintPage(1, &painter, QRectF(0, 0, 10, 10)));
    QVERIFY(doc->PaintPage(0, &painter, QRectF(0, 0, 10, 10)));
}

void tst_OfdPage::embeddedFontBeforeSystemBeforeFallback()
{
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_text.xml"));
    if (writer.file(QStringLiteral("Doc_0/Res/embedded.ttf")).isEmpty())
        QSKIP("fonts-dejavu-core is not installed");
    const QString member = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    // Font 3 embeds DejaVu Sans Mono under a name no system knows.
    const QImage embedded = render(writer);
    // The edits build on each other: font 3 becomes 2, and the next edit has to look for 2 to set
    // 4.
    QVERIFY(writer.edit(member, QStringLiteral("Font=\"3\""), QStringLiteral("Font=\"2\"")));
    const QImage system = render(writer);
    QVERIFY(writer.edit(member, QStringLiteral("Font=\"2\""), QStringLiteral("Font=\"4\"")));
    const QImage fallback = render(writer);
    // Two null images would compare equal below, so this has to come first.
    QVERIFY(!embedded.isNull() && !system.isNull() && !fallback.isNull());
    QVERIFY(ink(embedded, QRectF(10, 10, 80, 20)) > 100);
    QVERIFY(ink(fallback, QRectF(10, 10, 80, 20)) > 100);
    // The pages agree to the pixel when the embedded file and the system font give the same
    // glyphs. The ink counted above rules out two blank pages.
    QCOMPARE(embedded, system);
    // If the embedded font had been ignored and the fallback used, this is where it would show.
    QVERIFY(embedded != fallback);
}

void tst_OfdPage::textStaysInsideBoundary()
{
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_text.xml"));
    QImage image = render(writer);
    QVERIFY(ink(image, QRectF(10, 10, 80, 20)) > 100);
    // The strips above, below and left of the boundary stop half a millimetre short of it, which
    // leaves room for smoothed edges.
    QCOMPARE(ink(image, QRectF(0, 0, 100, 9.5)), 0);
    QCOMPARE(ink(image, QRectF(0, 30.5, 100, 29)), 0);
    QCOMPARE(ink(image, QRectF(0, 0, 9.5, 60)), 0);
    // The text runs to about 36 mm; a 20 mm wide boundary cuts it off.
    QVERIFY(writer.edit(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
        QStringLiteral("10 10 80 20"), QStringLiteral("10 10 20 20")));
    image = render(writer);
    QVERIFY(ink(image, QRectF(10, 10, 20, 20)) > 100);
    // The narrower boundary ends at 30 mm. Past it there must be no ink, although the glyphs there
    // would still fit on the page.
    QCOMPARE(ink(image, QRectF(30.5, 0, 69, 60)), 0);
}

void tst_OfdPage::deltaShorthand()
{
    const QImage image = render(OfdWriter::standard(QStringLiteral("Content_deltax.xml")));
    QVERIFY(!image.isNull());
    // "g 3 15": bars at 10, 25, 40 and 55 mm, nothing between them.
    for (int i = 0; i < 4; ++i) {
        const double x = 10 + 15 * i;
        QVERIFY2(ink(image, QRectF(x, 14, 6, 4)) > 0, qPrintable(QString::number(x)));
        // The area from 7 to 14 mm after a bar's start covers the gap before the next bar, over
        // the whole height of the page.
        QVERIFY2(ink(image, QRectF(x + 7, 0, 7, 60)) == 0, qPrintable(QString::number(x)));
    }
    // DeltaY "12 12": the bars of the second object stand 12 mm apart in one column.
    QVERIFY(ink(image, QRectF(80, 14, 6, 4)) > 0);
    // The rows start at 14, 26 and 38 mm, one step of 12 apart.
    QVERIFY(ink(image, QRectF(80, 26, 6, 4)) > 0);
    QVERIFY(ink(image, QRectF(80, 38, 6, 4)) > 0);
    QCOMPARE(ink(image, QRectF(87, 0, 13, 60)), 0);
}

void tst_OfdPage::imageFormats_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("tolerance");
    // Resources 10 to 13 show the same picture, red on the left and blue on the right, in four
    // formats. JPEG alone gets a tolerance, as it is lossy.
    QTest::newRow("PNG") << QStringLiteral("10") << QByteArray("png") << 0;
    QTest::newRow("JPEG") << QStringLiteral("11") << QByteArray("jpeg") << 40;
    QTest::newRow("BMP") << QStringLiteral("12") << QByteArray("bmp") << 0;
    QTest::newRow("TIFF") << QStringLiteral("13") << QByteArray("tiff") << 0;
}

void tst_OfdPage::imageFormats()
{
    QFETCH(QString, resource);
    QFETCH(QByteArray, format);
    QFETCH(int, tolerance);
    // TIFF support comes from a separate Qt plugin. Without it this row alone is skipped.
    if (!QImageWriter::supportedImageFormats().contains(format))
        QSKIP("no image plugin for this format (qt5-image-formats-plugins)");
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_image.xml"));
    QVERIFY(writer.edit(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
        QStringLiteral("ResourceID=\"10\""), QStringLiteral("ResourceID=\"%1\"").arg(resource)));
    const QImage image = render(writer);
    QVERIFY(!image.isNull());
    QVERIFY2(near(image.pixel(at(20, 20)), Qt::red, tolerance), describe(image.pixel(at(20, 20))));
    QVERIFY2(near(image.pixel(at(40, 20)), Qt::blue, tolerance), describe(image.pixel(at(40, 20))));
    // The picture fills 10 to 50 mm across and 10 to 30 mm down; around it the page must be blank,
    // up to the mark on the right.
    QCOMPARE(ink(image, QRectF(0, 0, 100, 9.5)), 0);
    QCOMPARE(ink(image, QRectF(0, 30.5, 100, 29)), 0);
    QCOMPARE(ink(image, QRectF(51, 0, 18, 60)), 0);
}

void tst_OfdPage::skippedObjects_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<QString>("warning");
    const QString member = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    // Copies its strings and the member name, since the mutation runs after this function has
    // returned.
    auto edit = [=](const QString &before, const QString &after) {
        return Mutation([=](OfdWriter *w) { return w->edit(member, before, after); });
    };
    const QString image = QStringLiteral("Content_image.xml");
    const QString resourceId = QStringLiteral("ResourceID=\"10\"");
    QTest::newRow("missing font resource")
        << QStringLiteral("Content_text.xml")
        << edit(QStringLiteral("Font=\"3\""), QStringLiteral("Font=\"99\""))
        << QStringLiteral("^OFD: TextObject 61 names a missing font 99, skipped$");
    QTest::newRow("missing image resource")
        << image << edit(resourceId, QStringLiteral("ResourceID=\"98\""))
        << QStringLiteral("^OFD: ImageObject 61: image 98 skipped: no such image resource$");
    QTest::newRow("missing image file")
        << image << edit(resourceId, QStringLiteral("ResourceID=\"15\""))
        << QStringLiteral("^OFD: ImageObject 61: image 15 skipped: Doc_0/Res/missing.png missing$");
    QTest::newRow("unsupported image format")
        << image << edit(resourceId, QStringLiteral("ResourceID=\"14\""))
        << QStringLiteral("unsupported image format$");
    QTest::newRow("corrupt image") << image << Mutation([](OfdWriter *w) {
        // Cuts the file after 60 bytes. Signature and header chunk take 33 of them, so the
        // picture's size can be read but its data is incomplete.
        w->setFile(QStringLiteral("Doc_0/Res/image.png"),
            OfdWriter::encode(OfdWriter::testImage(), "PNG").left(60));
        return true;
    }) << QStringLiteral("image.png cannot be decoded");
    // A valid PNG header (checksum included) that declares 50000 x 50000 pixels.
    QTest::newRow("huge declared image") << image << Mutation([](OfdWriter *w) {
        QByteArray png = w->file(QStringLiteral("Doc_0/Res/image.png"));
        // 33 bytes are the signature (8) and the IHDR chunk: length (4), type (4), data (13) and
        // checksum (4). A shorter member can't be patched.
        if (png.size() < 33)
            return false;
        const quint32 side = 50000;
        // Width is stored at byte 16 and height at byte 20, big-endian: 50000 becomes 00 00 C3 50.
        for (int i = 0; i < 4; ++i) {
            png[16 + i] = char((side >> (24 - 8 * i)) & 0xff);
            png[20 + i] = char((side >> (24 - 8 * i)) & 0xff);
        }
        // A PNG checksum covers the chunk's type and data but not its length: bytes 12 to 28,
        // stored at 29. With a stale checksum the image could be refused as corrupt before its
        // size mattered.
        const quint32 crc = crc32(png.mid(12, 17));
        for (int i = 0; i < 4; ++i)
            png[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
        w->setFile(QStringLiteral("Doc_0/Res/image.png"), png);
        return true;
    }) << QStringLiteral("declares an image too large to draw$");
    // 80 MB of zeros deflate to some 80 kB: reading stops at the limit.
    QTest::newRow("zip bomb image") << image << Mutation([](OfdWriter *w) {
        w->setFile(QStringLiteral("Doc_0/Res/image.png"), QByteArray(80 * 1024 * 1024, 0));
        return true;
    }) << QStringLiteral("image.png larger than \\d+ bytes$");
    // X is no path command, so the whole object is dropped, not just the rest of its path.
    QTest::newRow("malformed path data")
        << QStringLiteral("Content_paths.xml")
        << edit(QStringLiteral("M 2 2 L 38 2"), QStringLiteral("M 2 2 X 38 2"))
        << QStringLiteral("^OFD: PathObject 62 has malformed path data, skipped$");
    // In this row and the next the text is still drawn, with another font; skippedObjects() tells
    // them from the missing font resource by the warning.
    QTest::newRow("embedded font file missing: system fallback") << QStringLiteral(
        "Content_text.xml") << Mutation([](OfdWriter *w) {
        w->remove(QStringLiteral("Doc_0/Res/embedded.ttf"));
        return true;
    }) << QStringLiteral("^OFD: font 3: embedded file Doc_0/Res/embedded.ttf unreadable");
    QTest::newRow("embedded font file not a font: system fallback") << QStringLiteral(
        "Content_text.xml") << Mutation([](OfdWriter *w) {
        w->setFile(QStringLiteral("Doc_0/Res/embedded.ttf"), QByteArray(1000, 'x'));
        return true;
    }) << QStringLiteral("is not a usable font$");
}

void tst_OfdPage::skippedObjects()
{
    QFETCH(QString, page);
    QFETCH(Mutation, mutation);
    QFETCH(QString, warning);
    OfdWriter writer = OfdWriter::standard(page);
    QVERIFY(mutation(&writer));
    m_log.TakeMessages();
    const QImage image = render(writer);
    // A bad object must not cost the page: the document opens and an image comes back in each row.
    QVERIFY(!image.isNull());
    QStringList logged;
    QVERIFY2(m_log.TookMatching(QRegularExpression(warning), &logged),
        qPrintable(logged.join(QLatin1Char('\n'))));
    if (page == QLatin1String("Content_image.xml")) {
        // The image is gone, the mark after it is there.
        QCOMPARE(ink(image, QRectF(10, 10, 40, 20)), 0);
        // This mark comes after the image in the page, so it shows that drawing went on.
        QCOMPARE(image.pixel(at(75, 15)), qRgb(255, 0, 0));
    } else if (page == QLatin1String("Content_paths.xml")) {
        QCOMPARE(image.pixel(at(25, 20)), qRgb(255, 0, 0));
        // The blue outline that pixels() finds at this place belongs to the dropped path; the red
        // rectangle before it is still there.
        QCOMPARE(image.pixel(at(52, 20)), qRgb(255, 255, 255));
    } else if (warning.contains(QLatin1String("missing font"))) {
        // The page's text uses the missing font and is skipped, so the page stays blank.
        QCOMPARE(ink(image, QRectF(0, 0, 100, 60)), 0);
    } else {
        // The font rows: text in the fallback font still has to put ink into the boundary.
        QVERIFY(ink(image, QRectF(10, 10, 80, 20)) > 100);
    }
}

void tst_OfdPage::secondPageAndAnnotations()
{
    const OfdWriter writer = OfdWriter::twoPages(QStringLiteral("Content_paths.xml"));
    const QImage first = render(writer, 0);
    QVERIFY(!first.isNull());
    // Yellow where the red rectangle lies, from an annotation drawn over it. The next place is in
    // the same rectangle, beside the annotation.
    QCOMPARE(first.pixel(at(20, 20)), qRgb(255, 255, 0));
    QCOMPARE(first.pixel(at(12, 12)), qRgb(255, 0, 0));
    QCOMPARE(ink(first, QRectF(55, 35, 20, 20)), 0);
    const QImage second = render(writer, 1);
    // The second page has its own size: 50 x 80 mm are 196.85 x 314.96 pixels, rounded up to 197 x
    // 315.
    QCOMPARE(
        second.size(), QSize(int(std::ceil(50 / 25.4 * Dpi)), int(std::ceil(80 / 25.4 * Dpi))));
    QCOMPARE(second.pixel(at(45, 75)), qRgb(0, 0, 255));
    QCOMPARE(ink(second, QRectF(0, 0, 50, 69.5)), 0);
}

void tst_OfdPage::textAndImageFeatures()
{
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_leftovers.xml"));
    QImage mask(40, 20, QImage::Format_RGB32);
    mask.fill(Qt::white);
    // The temporary painter is destroyed at the end of this statement, so the drawing is finished
    // before the mask is encoded below.
    QPainter(&mask).fillRect(0, 0, 20, 20, Qt::black);
    writer.setFile(QStringLiteral("Doc_0/Res/mask.png"), OfdWriter::encode(mask, "PNG"));
    // Twice the usual resolution, for the thin bars and letters checked below. The two lambdas
    // pass the same 200 on to at() and ink().
    const QImage image = render(writer, 0, 200);
    QVERIFY(!image.isNull());
    auto pixel = [&image](double x, double y) { return image.pixel(at(x, y, 200)); };
    auto inked = [&image](const QRectF &mm) { return ink(image, mm, 200); };

    // Text clip: blue only inside the bar's outline.
    QCOMPARE(pixel(8, 10), qRgb(0, 0, 255));
    QCOMPARE(pixel(4, 10), qRgb(255, 255, 255));
    QCOMPARE(pixel(14, 10), qRgb(255, 255, 255));
    // Upright ellipse: 9 mm to the side is past the rim, 4.5 mm up is still near the centre.
    QVERIFY2(near(pixel(45 + 9, 15), QColor(0, 0, 255), 20), describe(pixel(54, 15)));
    QVERIFY2(qRed(pixel(45, 15 - 4.5)) > 120, describe(pixel(45, 10.5)));
    // Read downwards: nothing right of the first H, the second H below it.
    QCOMPARE(inked(QRectF(76, 2, 5, 12)), 0);
    QVERIFY(inked(QRectF(72.3, 9, 2.5, 1.8)) > 0);
    // The turned underscore is upright.
    QRect box;
    // Grows box to the bounds of the ink in the lower left part of the page. With no ink box stays
    // 0 x 0, and the strict comparison after the loop fails as it should.
    for (int y = at(0, 30, 200).y(); y < at(0, 60, 200).y(); ++y) {
        for (int x = 0; x < at(25, 0, 200).x(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    QVERIFY2(box.height() > 3 * box.width(),
        qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
    // Weight 900 draws the bar wider than the normal one.
    const int normal = inked(QRectF(30, 40, 6, 12));
    const int heavy = inked(QRectF(40, 40, 6, 12));
    // Multiplies before dividing to stay in integers: with 100 pixels for the normal bar the heavy
    // one needs at least 131.
    QVERIFY2(normal > 0 && heavy > normal * 13 / 10,
        qPrintable(QStringLiteral("%1 %2").arg(normal).arg(heavy)));
    // Image mask: the left half hidden, the right half (blue) shown.
    QCOMPARE(pixel(65, 45), qRgb(255, 255, 255));
    QCOMPARE(pixel(85, 45), qRgb(0, 0, 255));
}

void tst_OfdPage::vectorOutputKeepsText()
{
    const QString ofd = m_dir.filePath(QStringLiteral("vector.ofd"));
    QVERIFY(OfdWriter::standard(QStringLiteral("Content_text.xml")).write(ofd));
    const std::unique_ptr<viewshell::G_Document> doc = viewshell::OpenOfdDocument(ofd);
    QVERIFY(doc);
    const QString pdf = m_dir.filePath(QStringLiteral("vector.pdf"));
    QVERIFY(OfdWriter::paintToPdf(doc.get(), 0, pdf));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Text went in as a font and glyphs, not as an image of the page.
    QVERIFY(bytes.contains("/FontFile2"));
    QVERIFY(!bytes.contains("/Subtype /Image"));
    QVERIFY(bytes.size() < 200000);
}

void tst_OfdPage::concurrentRendering()
{
    // One document painted from two threads at once, as a print job beside a viewer does.
    OfdWriter writer = OfdWriter::twoPages(QStringLiteral("Content_text.xml"));
    const QString path = m_dir.filePath(QStringLiteral("concurrent.ofd"));
    QVERIFY(writer.write(path));
    const std::unique_ptr<viewshell::G_Document> doc = viewshell::OpenOfdDocument(path);
    QVERIFY(doc);
    // Rendered before the threads start, as the image that undisturbed painting gives.
    const QImage expected = doc->RenderPage(0, Dpi);
    QVERIFY(!expected.isNull());
    QImage results[2];
    // std::thread rather than QThread: its join is visible to ThreadSanitizer.
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is copied because the loop goes on changing it. Document and results are
        // referenced, which holds because both threads are joined before this function ends.
        threads[i] = std::thread([&doc, &results, i] {
            // The rounds render pages 0, 1 and 0, so the threads may be on different pages at the
            // same time. Each writes its own element of results.
            for (int round = 0; round < 3; ++round)
                results[i] = doc->RenderPage(round % 2, Dpi);
        });
    }
    // No check that could return early stands before the joins: destroying a thread that is still
    // joinable ends the program.
    for (auto &thread : threads)
        thread.join();
    // Three rounds end on page 0.
    QCOMPARE(results[0], expected);
    QCOMPARE(results[1], expected);
}

void tst_OfdPage::sample()
{
    const std::unique_ptr<viewshell::G_Document> doc
        = viewshell::OpenOfdDocument(QStringLiteral(NORVALE_OFD_SAMPLE));
    QVERIFY(doc);
    QCOMPARE(doc->PageCount(), 1);
    // 148 mm are 419.5 points, rounded to 420.
    QCOMPARE(qRound(doc->PageSizePoints(0).width()), 420);
    const QImage image = doc->RenderPage(0, 72);
    QVERIFY(!image.isNull());
    // Rendered at 72 dpi, so that value is passed to ink() and at() in place of the default.
    QVERIFY(ink(image, QRectF(0, 0, 148, 210), 72) > 1000);
    // The stamp annotation's star, red over the page.
    QVERIFY(near(image.pixel(at(116, 152, 72)), QColor(228, 56, 56), 30));
}

// Drawing text needs a QGuiApplication, unlike opening a document.
QTEST_MAIN(tst_OfdPage)
#include "tst_ofdpage.moc"

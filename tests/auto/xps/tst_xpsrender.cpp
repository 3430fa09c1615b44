/*
 * Builds small XPS packages, prints them to PDF through RunJob and judges the result with
 * command-line tools: pdftoppm for pixels, pdftotext for text and pdfimages for embedded pictures.
 * Each test takes the same path: XpsFixture writes an .xps into the shared temporary directory,
 * OpenedDocument loads it, RunJob leaves a .pdf beside it, and the tools read that. The construct
 * rows are also drawn by mutool straight from the package, and the two rasters are compared pixel
 * by pixel. Qt Test runs initTestCase first and goes no further when it fails, so the later code
 * takes the tools and the test font as present.
 */
#include "enginetestkit.h"
#include "xpsfixture.h"

#include <fontcharmap.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtTest/QtTest>

// Each XPS construct, hand-made, printed through the print engine into a PDF and compared
// with MuPDF's own rendering of the package, both at 96 dpi. A pixel differs when it is more
// than 48 off in some channel from every pixel of the other image's 3x3 neighbourhood; at most
// 0.5% of the page may differ. The text of the printed PDF must hold the Glyphs' characters.
class tst_XpsRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test pairs a test with its rows by name: matchesMupdf_data() fills the table and
    // matchesMupdf() then runs once per row. Renaming one without the other leaves the test
    // without its data.
    void matchesMupdf_data();
    void matchesMupdf();
    void textOfGlyphsOutsideTheCharacterMap();
    void groupOpacity_data();
    void groupOpacity();

private:
    // Runs a tool to its end and returns an empty string on success, otherwise a message fit for
    // QVERIFY2. What the tool writes to standard output is not handed back, which is why the
    // pdftotext and pdfimages calls use a QProcess of their own.
    QString Run(const QString &program, const QStringList &arguments);
    // Holds each package, PDF and raster of the run and is deleted with the test object. To look
    // at files afterwards, set XPS_RENDER_KEEP, which copies those of matchesMupdf() elsewhere.
    QTemporaryDir m_Dir;
};

namespace {

const QString Guid = QStringLiteral("{4A1E3B2C-9D8F-4E7A-B6C5-1D2E3F4A5B6C}");

// Returns the share of differing pixels, from 0 to 1, and paints each of them red into the mask.
// Images of unequal size count as wholly different, and the mask is then left untouched. The mask
// must be at least as large as the images and in a format whose setPixel() takes a colour, not a
// palette index.
double DifferingShare(const QImage &a, const QImage &b, QImage *mask)
{
    if (a.size() != b.size())
        return 1.0;
    // Each channel is judged by itself: (100,100,100) and (148,52,100) are still near, while a
    // single channel 49 apart is enough to part two colours.
    auto near = [](QRgb p, QRgb q) {
        return qAbs(qRed(p) - qRed(q)) <= 48 && qAbs(qGreen(p) - qGreen(q)) <= 48
            && qAbs(qBlue(p) - qBlue(q)) <= 48;
    };
    // Looks for the colour of one pixel of x around the same place in y, so an edge shifted by one
    // pixel is forgiven. Neighbours beyond the image's border are skipped, which leaves a corner
    // pixel four candidates instead of nine.
    auto differs = [&](const QImage &x, const QImage &y, int px, int py) {
        const QRgb p = x.pixel(px, py);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int qx = px + dx, qy = py + dy;
                if (qx >= 0 && qy >= 0 && qx < y.width() && qy < y.height()
                    && near(p, y.pixel(qx, qy)))
                    return false;
            }
        }
        return true;
    };
    qint64 count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Both directions are needed. Where only b has a one-pixel line on white, the white
            // pixel of a finds white beside the line in b and passes; only the line's own pixel,
            // searched for in a, finds no match.
            if (differs(a, b, x, y) || differs(b, a, x, y)) {
                ++count;
                mask->setPixel(x, y, 0xffff0000u);
            }
        }
    }
    // The 64-bit factor keeps the product from being computed in int, which large rasters could
    // overflow.
    return double(count) / (qint64(a.width()) * a.height());
}

// Share of the pixels that are clearly not white. It guards the comparison against two blank
// pages, which would agree perfectly.
double InkShare(const QImage &image)
{
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // One dark channel is enough, so pure yellow (255,255,0) counts as ink through its
            // blue, while a pale grey such as (210,210,210) does not.
            if (qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200)
                ++count;
        }
    }
    return double(count) / (qint64(image.width()) * image.height());
}

// A PNG of 30 x 40 pixels in vertical bands of `colours`, a quarter of a turn from BandedPng's.
QByteArray Columns(const QVector<quint32> &colours)
{
    // The source is made 40 x 30 because the quarter turn swaps the sides, giving the 30 x 40 that
    // the Viewbox of the columns.png brushes names.
    const QImage rows = QImage::fromData(XpsFixture::BandedPng(QSize(40, 30), colours));
    const QImage turned = rows.transformed(QTransform().rotate(90));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    turned.save(&buffer, "PNG");
    return data;
}

// Builds one self-closing Glyphs element. The attributes go in as they are, so the caller must
// supply valid XML. Both values are filled in by a single arg() call, so a percent sign in the
// attributes is not taken for a place marker.
QString Glyphs(const QString &font, const QString &attributes)
{
    return QStringLiteral("<Glyphs FontUri=\"%1\" %2/>").arg(font, attributes);
}

} // namespace

// Checks the preconditions of all the tests at once. An absent tool or font is a failure and not a
// skip, so a machine that is not set up cannot report success without having compared anything.
void tst_XpsRender::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    for (const char *tool : { "mutool", "pdftoppm", "pdftotext", "pdfimages" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing (mupdf-tools, poppler-utils)")
                                 .arg(QLatin1String(tool))));
    }
    if (XpsFixture::TestFont().isEmpty())
        QFAIL("no TrueType test font (fonts-dejavu-core)");
}

QString tst_XpsRender::Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started also makes waitForFinished() return false, so it ends in
    // the same message, then with nothing after the colon. A process still running after 60
    // seconds is killed when the QProcess leaves scope.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2")
            .arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString();
}

// Each row streams its values in the order of the addColumn() calls: markup, expected text,
// namespace, number of pieces, known difference. An empty text skips the text check, and an empty
// last column means that the renderings must agree. The markup is drawn on a page of 400 x 300
// units of 1/96 inch, so its coordinates are also pixels at 96 dpi.
void tst_XpsRender::matchesMupdf_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("text"); // expected in the printed PDF's text
    QTest::addColumn<bool>("openXps");
    QTest::addColumn<int>("pieces");
    // Where MuPDF and we knowingly part ways: why (the comparison is then expected to fail).
    QTest::addColumn<QString>("knownDifference");

    const QString font = QStringLiteral("/Resources/font.ttf");
    // Covers relative commands, implicit repeats and smooth curves. Closing with Z returns to the
    // figure's start at 20,20, so "m 240,0" begins the second box at 260,20. The red and green
    // paths are alike except for F1: where their two boxes overlap, red is solid and green, under
    // the default even-odd rule, has a hole.
    QTest::newRow("abbreviated path syntax") << QStringLiteral(
        "<Path Fill=\"#FF2040C0\" Data=\"M 20,20 L 200,20 200,120 H 20 Z "
        "m 240,0 l 100,0 0,100 -100,0 z\"/>"
        "<Path Fill=\"#FFC02020\" Data=\"F1 M 20,150 h 150 v 100 h -150 Z M 60,170 h 150 "
        "v 100 h -150 Z\"/>"
        "<Path Fill=\"#FF208020\" Data=\"M 240,150 h 150 v 100 h -150 Z M 280,170 h 150 "
        "v 100 h -150 Z\"/>"
        "<Path Fill=\"#FF000000\" Data=\"M 20,300 C 60,260 120,340 160,300 S 260,260 300,300 "
        "Q 350,360 400,300 V 340 H 20 Z\"/>") << QString()
                                             << false << 1 << QString();
    // The first ellipse is two half arcs: the chord from 30 to 170 is 140, exactly twice the
    // radius of 70. The orange arc of radius 40 must also span 140 units, which it cannot, so the
    // row covers radii that have to be scaled up, here to 70. The last arc, with a chord of 160
    // and a radius of 100, fits as it stands.
    QTest::newRow("arcs and ellipses") << QStringLiteral(
        "<Path Fill=\"#FF3060A0\" Data=\"M 30,100 A 70,50 0 1 1 170,100 A 70,50 0 1 1 "
        "30,100 Z\"/>"
        "<Path Fill=\"#FFE08000\" Data=\"M 220,100 A 60,30 30 0 0 360,100 L 360,150 "
        "A 40,40 0 1 0 220,150 Z\"/>"
        "<Path Stroke=\"#FF000000\" StrokeThickness=\"6\" Data=\"M 40,250 a 50,30 -20 1 0 "
        "120,0 M 220,250 A 100,100 0 0 1 380,250\"/>")
                                       << QString() << false << 1 << QString();
    // The same kinds of segment written as elements. Two transforms are told apart: one on the
    // geometry, which moves the half ellipse from the page's corner to 200,200, and one on the
    // path, a shear that adds 0.3 of y to x, so the corner at 20,220 lands at x = 86.
    QTest::newRow("path geometry with every segment") << QStringLiteral(
        "<Path Fill=\"#FF806020\" Stroke=\"#FF000000\" StrokeThickness=\"3\"><Path.Data>"
        "<PathGeometry FillRule=\"NonZero\"><PathFigure StartPoint=\"20,20\" "
        "IsClosed=\"true\"><PolyLineSegment Points=\"200,20 220,60 200,100\"/>"
        "<ArcSegment Point=\"100,160\" Size=\"80,60\" RotationAngle=\"0\" "
        "IsLargeArc=\"false\" SweepDirection=\"Clockwise\"/>"
        "<PolyBezierSegment Points=\"60,200 20,120 40,80\"/>"
        "<PolyQuadraticBezierSegment Points=\"10,50 20,20\"/></PathFigure>"
        "<PathFigure StartPoint=\"260,40\" IsClosed=\"true\">"
        "<PolyBezierSegment Points=\"300,0 340,80 380,40 400,120 340,200 300,160\"/>"
        "<PolyQuadraticBezierSegment Points=\"250,200 260,120 240,80 260,40\"/>"
        "</PathFigure></PathGeometry></Path.Data></Path>"
        "<Path Fill=\"#FF60A020\"><Path.Data><PathGeometry><PathGeometry.Transform>"
        "<MatrixTransform Matrix=\"1,0,0,1,200,200\"/></PathGeometry.Transform>"
        "<PathFigure StartPoint=\"0,0\" IsClosed=\"true\"><ArcSegment Point=\"120,0\" "
        "Size=\"60,40\" RotationAngle=\"0\" IsLargeArc=\"true\" "
        "SweepDirection=\"Counterclockwise\"/></PathFigure></PathGeometry></Path.Data>"
        "</Path>"
        "<Path Fill=\"#FF2080A0\" Data=\"M 20,220 h 160 v 80 h -160 Z\">"
        "<Path.RenderTransform><MatrixTransform Matrix=\"1,0,0.3,1,0,0\"/>"
        "</Path.RenderTransform></Path>") << QString() << false
                                                      << 1 << QString();
    QTest::newRow("strokes: dashes, caps, joins, miters") << QStringLiteral(
        "<Path Stroke=\"#FF000000\" StrokeThickness=\"14\" StrokeLineJoin=\"Miter\" "
        "StrokeMiterLimit=\"10\" Data=\"M 30,90 L 80,20 L 130,90\"/>"
        "<Path Stroke=\"#FF000080\" StrokeThickness=\"14\" StrokeLineJoin=\"Round\" "
        "StrokeStartLineCap=\"Round\" StrokeEndLineCap=\"Round\" "
        "Data=\"M 160,90 L 210,20 L 260,90\"/>"
        "<Path Stroke=\"#FF800000\" StrokeThickness=\"14\" StrokeLineJoin=\"Bevel\" "
        "StrokeStartLineCap=\"Square\" StrokeEndLineCap=\"Square\" "
        "Data=\"M 290,90 L 340,20 L 390,90\"/>"
        "<Path Stroke=\"#FF006000\" StrokeThickness=\"8\" StrokeDashArray=\"3 1\" "
        "Data=\"M 30,150 L 390,150\"/>"
        "<Path Stroke=\"#FF600060\" StrokeThickness=\"10\" StrokeDashArray=\"2 2\" "
        "StrokeDashOffset=\"1\" StrokeDashCap=\"Round\" Data=\"M 30,200 L 390,200\"/>"
        "<Path Stroke=\"#FF000000\" StrokeThickness=\"10\" StrokeMiterLimit=\"1\" "
        "Data=\"M 30,280 L 200,250 L 30,240\"/>") << QString()
                                                          << false << 1 << QString();
    // A QPen has one cap style for both ends, so these strokes cannot be drawn with a plain pen.
    // The half-transparent pair shows whether a cap drawn apart from its line overlaps it, as the
    // overlap would be darker. The closed rectangle has no ends, so its caps must not appear.
    QTest::newRow("line caps: start and end differ") << QStringLiteral(
        "<Path Stroke=\"#FF000000\" StrokeThickness=\"24\" StrokeStartLineCap=\"Flat\" "
        "StrokeEndLineCap=\"Round\" Data=\"M 40,40 L 180,40\"/>"
        "<Path Stroke=\"#FF000080\" StrokeThickness=\"24\" StrokeStartLineCap=\"Round\" "
        "StrokeEndLineCap=\"Square\" Data=\"M 220,40 L 360,40\"/>"
        "<Path Stroke=\"#FF800000\" StrokeThickness=\"24\" StrokeStartLineCap=\"Square\" "
        "StrokeEndLineCap=\"Triangle\" Data=\"M 40,100 C 100,60 140,160 180,100\"/>"
        "<Path Stroke=\"#FF006000\" StrokeThickness=\"24\" StrokeStartLineCap=\"Triangle\" "
        "StrokeEndLineCap=\"Triangle\" Data=\"M 220,100 L 300,140 L 360,100\"/>"
        "<Path Stroke=\"#80000000\" StrokeThickness=\"24\" StrokeStartLineCap=\"Round\" "
        "StrokeEndLineCap=\"Flat\" Data=\"M 40,170 L 180,170 M 220,170 L 360,170\"/>"
        "<Path Stroke=\"#FF000000\" StrokeThickness=\"20\" StrokeStartLineCap=\"Round\" "
        "StrokeEndLineCap=\"Flat\" Data=\"M 40,230 h 120 v 40 h -120 Z\"/>")
                                                     << QString() << false << 1 << QString();
    // The lengths decide where a line ends in its pattern. "2 1.5" at thickness 16 repeats every
    // 56 units: the first line, 320 long, ends 40 into a period and so in a gap, while the second,
    // 304 long, ends 24 into one and so inside a 32-unit dash, where the square end cap belongs.
    // "0 2" with round caps has dashes of no length, which show as dots 24 units apart.
    QTest::newRow("dash caps apart from line caps") << QStringLiteral(
        "<Path Stroke=\"#FF000000\" StrokeThickness=\"16\" StrokeDashArray=\"2 1.5\" "
        "StrokeStartLineCap=\"Flat\" StrokeEndLineCap=\"Flat\" StrokeDashCap=\"Round\" "
        "Data=\"M 40,40 L 360,40\"/>"
        "<Path Stroke=\"#FF000080\" StrokeThickness=\"16\" StrokeDashArray=\"2 1.5\" "
        "StrokeStartLineCap=\"Round\" StrokeEndLineCap=\"Square\" StrokeDashCap=\"Flat\" "
        "Data=\"M 40,90 L 344,90\"/>"
        "<Path Stroke=\"#FF800000\" StrokeThickness=\"16\" StrokeDashArray=\"2 2\" "
        "StrokeDashOffset=\"0.5\" StrokeDashCap=\"Triangle\" "
        "Data=\"M 40,150 C 140,100 260,200 360,150\"/>"
        "<Path Stroke=\"#FF006000\" StrokeThickness=\"12\" StrokeDashArray=\"0 2\" "
        "StrokeDashCap=\"Round\" Data=\"M 40,200 L 360,200\"/>"
        "<Path Stroke=\"#FF600060\" StrokeThickness=\"12\" StrokeDashArray=\"3 2\" "
        "StrokeDashCap=\"Square\" StrokeStartLineCap=\"Triangle\" "
        "Data=\"M 40,240 h 140 v 40 h -140 Z M 220,250 L 360,250 360,290\"/>")
                                                    << QString() << false << 1 << QString();
    // The sc# values are linear light and must be converted to sRGB. 0.2, 0.6 and 0.1 become about
    // 124, 203 and 89; taken as plain fractions of 255 they would be 51, 153 and 26, far enough
    // off to fail the comparison.
    QTest::newRow("colours: alpha, scRGB, ICC") << QStringLiteral(
        "<Path Fill=\"#FFFF0000\" Data=\"M 20,20 h 200 v 100 h -200 Z\"/>"
        "<Path Fill=\"#800000FF\" Data=\"M 120,60 h 200 v 100 h -200 Z\"/>"
        "<Path Fill=\"sc#1,0.2,0.6,0.1\" Data=\"M 20,180 h 120 v 80 h -120 Z\"/>"
        "<Path Fill=\"sc#0.5,0,0,1\" Data=\"M 100,200 h 120 v 80 h -120 Z\"/>"
        "<Path Fill=\"ContextColor /Resources/p.icc 1,0.1,0.7,0.3\" "
        "Data=\"M 260,180 h 120 v 80 h -120 Z\"/>"
        "<Path Fill=\"#FF00A000\"><Path.Data><PathGeometry Figures=\"M 340,20 h 50 v 100 "
        "h -50 Z\"/></Path.Data></Path>") << QString()
                                                << false << 1 << QString();
    // A canvas's Clip lies in its own transformed coordinates, so the outer clip of 300 x 200
    // covers the page from 40,20 to 340,220. The two children under Opacity 0.5 are kept apart, at
    // y 0 to 80 and 90 to 150, so that group opacity and opacity multiplied into each child look
    // the same and MuPDF can serve as the reference.
    QTest::newRow("canvas: transform, clip, opacity, nesting")
        << QStringLiteral(
               "<Canvas RenderTransform=\"1,0,0,1,40,20\" Clip=\"M 0,0 L 300,0 L 300,200 "
               "L 0,200 Z\"><Path Fill=\"#FF4080C0\" Data=\"M -20,-20 h 400 v 80 h -400 Z\"/>"
               "<Canvas Opacity=\"0.5\" RenderTransform=\"0.866,0.5,-0.5,0.866,150,40\">"
               "<Path Fill=\"#FFC00000\" Data=\"M 0,0 h 120 v 80 h -120 Z\"/>"
               "<Path Fill=\"#FF00C000\" Data=\"M 0,90 h 120 v 60 h -120 Z\"/></Canvas>"
               "<Canvas Clip=\"M 0,100 A 50,50 0 1 1 100,100 A 50,50 0 1 1 0,100 Z\">"
               "<Path Fill=\"#FF000000\" Data=\"M 0,0 h 200 v 300 h -200 Z\"/></Canvas>"
               "</Canvas>"
               "<Path Fill=\"#FF000000\" Opacity=\"0.3\" Data=\"M 20,240 h 360 v 40 h -360 Z\"/>")
        << QString() << false << 1 << QString();
    // The boxes overlap on 100 x 90 units, 7.5% of the page. There the group gives about
    // (128,224,128) and multiplied opacity (112,160,64), 64 apart in green and blue, so the row
    // surely exceeds the limit. groupOpacity() checks the right colour itself.
    QTest::newRow("canvas opacity over overlapping children")
        << QStringLiteral("<Canvas Opacity=\"0.5\"><Path Fill=\"#FFC00000\" "
                          "Data=\"M 40,40 h 200 v 150 h -200 Z\"/><Path Fill=\"#FF00C000\" "
                          "Data=\"M 140,100 h 200 v 150 h -200 Z\"/></Canvas>")
        << QString() << false << 1
        << QStringLiteral("XPS applies a canvas's Opacity to its children composited as one "
                          "group, so the overlap shows the upper child alone; MuPDF multiplies "
                          "the opacity into each child");
    // The second and third bars are much wider than the span of their gradients, so SpreadMethod
    // decides most of their colour. Reflect runs from black at x = 100 to yellow at 160 and back
    // to black at 220, while Repeat jumps back to blue at each start.
    QTest::newRow("linear gradients: spread and interpolation") << QStringLiteral(
        "<Path Data=\"M 20,20 h 360 v 60 h -360 Z\"><Path.Fill><LinearGradientBrush "
        "MappingMode=\"Absolute\" StartPoint=\"20,0\" EndPoint=\"380,0\">"
        "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FFFF0000\" Offset=\"0\"/>"
        "<GradientStop Color=\"#FF00FF00\" Offset=\"0.5\"/><GradientStop "
        "Color=\"#FF0000FF\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
        "</LinearGradientBrush></Path.Fill></Path>"
        "<Path Data=\"M 20,100 h 360 v 60 h -360 Z\"><Path.Fill><LinearGradientBrush "
        "MappingMode=\"Absolute\" StartPoint=\"100,0\" EndPoint=\"160,0\" "
        "SpreadMethod=\"Reflect\"><LinearGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FF000000\" Offset=\"0\"/><GradientStop Color=\"#FFFFFF00\" "
        "Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>"
        "</Path.Fill></Path>"
        "<Path Data=\"M 20,180 h 360 v 60 h -360 Z\"><Path.Fill><LinearGradientBrush "
        "MappingMode=\"Absolute\" StartPoint=\"100,180\" EndPoint=\"140,220\" "
        "SpreadMethod=\"Repeat\"><LinearGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FF0000FF\" Offset=\"0\"/><GradientStop Color=\"#FFFFFFFF\" "
        "Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>"
        "</Path.Fill></Path>") << QString() << false << 1 << QString();
    // Halfway from black to white, linear light gives about 188 and sRGB interpolation 128. That
    // gap of 60 is above the tolerance of 48, so the broad middle of the box differs.
    QTest::newRow("linear gradient interpolated in scRGB")
        << QStringLiteral(
               "<Path Data=\"M 20,20 h 360 v 260 h -360 Z\"><Path.Fill><LinearGradientBrush "
               "MappingMode=\"Absolute\" StartPoint=\"20,0\" EndPoint=\"380,0\" "
               "ColorInterpolationMode=\"ScRgbLinearInterpolation\">"
               "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF000000\" Offset=\"0\"/>"
               "<GradientStop Color=\"#FFFFFFFF\" Offset=\"1\"/>"
               "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>")
        << QString() << false << 1
        << QStringLiteral("MuPDF interpolates in sRGB whatever ColorInterpolationMode says");
    // The boxes reach beyond the ellipses, so their corners must take the last stop's colour. The
    // second brush has unequal radii and needs a gradient that is scaled on one axis.
    QTest::newRow("radial gradients") << QStringLiteral(
        "<Path Data=\"M 20,20 h 170 v 170 h -170 Z\"><Path.Fill><RadialGradientBrush "
        "MappingMode=\"Absolute\" Center=\"105,105\" GradientOrigin=\"105,105\" "
        "RadiusX=\"85\" RadiusY=\"85\"><RadialGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FFFFFF00\" Offset=\"0\"/><GradientStop Color=\"#FF800000\" "
        "Offset=\"1\"/></RadialGradientBrush.GradientStops></RadialGradientBrush>"
        "</Path.Fill></Path>"
        "<Path Data=\"M 210,20 h 180 v 120 h -180 Z\"><Path.Fill><RadialGradientBrush "
        "MappingMode=\"Absolute\" Center=\"300,80\" GradientOrigin=\"300,80\" "
        "RadiusX=\"90\" RadiusY=\"40\"><RadialGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FFFFFFFF\" Offset=\"0\"/><GradientStop Color=\"#FF0000A0\" "
        "Offset=\"1\"/></RadialGradientBrush.GradientStops></RadialGradientBrush>"
        "</Path.Fill></Path>") << QString()
                                      << false << 1 << QString();
    // Only the alpha of the mask brush counts, not its black. The black bar lies under the canvas
    // and must come through more and more towards the right, where the blue fades out.
    QTest::newRow("opacity mask") << QStringLiteral(
        "<Path Fill=\"#FF000000\" Data=\"M 20,150 h 360 v 20 h -360 Z\"/>"
        "<Canvas><Canvas.OpacityMask><LinearGradientBrush MappingMode=\"Absolute\" "
        "StartPoint=\"20,0\" EndPoint=\"380,0\"><LinearGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FF000000\" Offset=\"0\"/><GradientStop Color=\"#00000000\" "
        "Offset=\"1\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>"
        "</Canvas.OpacityMask><Path Fill=\"#FF2040FF\" Data=\"M 20,40 h 360 v 200 h -360 "
        "Z\"/></Canvas>") << QString()
                                  << false << 1 << QString();
    // One banded picture in three file formats. The TIFF's viewport is square while its viewbox is
    // 4:3, so that picture must be stretched and not fitted.
    QTest::newRow("image brushes: png, jpeg, tiff, tiles") << QStringLiteral(
        "<Path Data=\"M 20,20 h 120 v 90 h -120 Z\"><Path.Fill><ImageBrush "
        "ImageSource=\"/Resources/bands.png\" Viewbox=\"0,0,40,30\" "
        "ViewboxUnits=\"Absolute\" Viewport=\"20,20,120,90\" ViewportUnits=\"Absolute\"/>"
        "</Path.Fill></Path>"
        "<Path Data=\"M 160,20 h 120 v 90 h -120 Z\"><Path.Fill><ImageBrush "
        "ImageSource=\"/Resources/bands.jpg\" Viewbox=\"0,0,40,30\" "
        "ViewboxUnits=\"Absolute\" Viewport=\"160,20,120,90\" ViewportUnits=\"Absolute\"/>"
        "</Path.Fill></Path>"
        "<Path Data=\"M 300,20 h 90 v 90 h -90 Z\"><Path.Fill><ImageBrush "
        "ImageSource=\"/Resources/bands.tif\" Viewbox=\"0,0,40,30\" "
        "ViewboxUnits=\"Absolute\" Viewport=\"300,20,90,90\" ViewportUnits=\"Absolute\"/>"
        "</Path.Fill></Path>") << QString() << false << 1 << QString();
    // Tiles of 80 x 60 in boxes of 180 x 150 give two and a quarter across and two and a half
    // down, so the path must also cut tiles at its right and lower edges.
    QTest::newRow("image brushes tiled") << QStringLiteral(
        "<Path Data=\"M 20,130 h 180 v 150 h -180 Z\"><Path.Fill><ImageBrush "
        "ImageSource=\"/Resources/bands.png\" Viewbox=\"0,0,40,30\" "
        "ViewboxUnits=\"Absolute\" Viewport=\"20,130,80,60\" ViewportUnits=\"Absolute\" "
        "TileMode=\"Tile\"/></Path.Fill></Path>"
        "<Path Data=\"M 210,130 h 180 v 150 h -180 Z\"><Path.Fill><ImageBrush "
        "ImageSource=\"/Resources/bands.png\" Viewbox=\"0,0,40,30\" "
        "ViewboxUnits=\"Absolute\" Viewport=\"210,130,80,60\" ViewportUnits=\"Absolute\" "
        "TileMode=\"FlipXY\"/></Path.Fill></Path>")
                                         << QString() << false << 1 << QString();
    // The viewbox of 20 x 20 is drawn into a viewport of 40 x 40, doubling the visual. Its
    // triangle is not symmetrical, so mirrored columns can be told from plain repeats.
    QTest::newRow("visual brush, tiled") << QStringLiteral(
        "<Path Data=\"M 20,20 h 360 v 260 h -360 Z\"><Path.Fill><VisualBrush "
        "Viewbox=\"0,0,20,20\" ViewboxUnits=\"Absolute\" Viewport=\"20,20,40,40\" "
        "ViewportUnits=\"Absolute\" TileMode=\"FlipX\"><VisualBrush.Visual><Canvas>"
        "<Path Fill=\"#FF0060C0\" Data=\"M 0,0 L 20,0 L 0,20 Z\"/>"
        "<Path Fill=\"#FFFFC000\" Data=\"M 10,10 h 10 v 10 h -10 Z\"/></Canvas>"
        "</VisualBrush.Visual></VisualBrush></Path.Fill></Path>")
                                         << QString() << false << 1 << QString();
    // Red and Box come from the canvas's own dictionary, while Blue, Stripes and Picture come from
    // shared.dict, which matchesMupdf() writes. The keys there must match the ones used here, and
    // Picture's viewport matches the path that it fills.
    QTest::newRow("resources inline and remote") << QStringLiteral(
        "<FixedPage.Resources><ResourceDictionary Source=\"/Resources/shared.dict\"/>"
        "</FixedPage.Resources>"
        "<Canvas><Canvas.Resources><ResourceDictionary>"
        "<SolidColorBrush x:Key=\"Red\" Color=\"#FFD00000\"/>"
        "<PathGeometry x:Key=\"Box\" Figures=\"M 0,0 h 100 v 60 h -100 Z\"/>"
        "</ResourceDictionary></Canvas.Resources>"
        "<Path Fill=\"{StaticResource Red}\" Data=\"M 20,20 h 150 v 100 h -150 Z\"/>"
        "<Path Fill=\"{StaticResource Blue}\" Data=\"{StaticResource Box}\" "
        "RenderTransform=\"1,0,0,1,220,40\"/>"
        "<Path Fill=\"{StaticResource Stripes}\" Data=\"M 20,150 h 160 v 120 h -160 Z\"/>"
        "<Path Fill=\"{StaticResource Picture}\" Data=\"M 200,150 h 120 v 90 h -120 Z\"/>"
        "</Canvas>") << QString() << false << 1 << QString();
    // Advances and offsets in Indices are hundredths of the em: ",90" at size 32 moves on by 28.8
    // units, and ",20,0,30" moves on by 6.4 and raises its glyph by 9.6. The leading "{}" in the
    // third run is an escape that lets a text begin with a brace, so what is shown is "{ffi}".
    QTest::newRow("glyphs: embedded font, indices, advances, offsets")
        << (Glyphs(font,
                QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"40\" "
                               "OriginX=\"20\" OriginY=\"60\" UnicodeString=\"Hello XPS\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF0000A0\" FontRenderingEmSize=\"32\" "
                                  "OriginX=\"20\" OriginY=\"130\" "
                                  "UnicodeString=\"Spaced out\" "
                                  "Indices=\";,90;,90;,90;,20,0,30;;;,80;;\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF800000\" FontRenderingEmSize=\"28\" "
                                  "OriginX=\"20\" OriginY=\"200\" UnicodeString=\"{}{ffi}\" "
                                  "Indices=\"(1:1)\"")))
        << QStringLiteral("Hello XPS") << false << 1 << QString();
    QTest::newRow("glyphs: obfuscated font, simulations")
        << (Glyphs(QStringLiteral("/Resources/%1.odttf").arg(Guid),
                QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"36\" OriginX=\"20\" "
                               "OriginY=\"60\" UnicodeString=\"Obfuscated font\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"36\" "
                                  "OriginX=\"20\" OriginY=\"130\" "
                                  "StyleSimulations=\"ItalicSimulation\" "
                                  "UnicodeString=\"Slanted\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"36\" "
                                  "OriginX=\"20\" OriginY=\"200\" "
                                  "StyleSimulations=\"BoldItalicSimulation\" "
                                  "UnicodeString=\"Bold slant\"")))
        << QStringLiteral("Obfuscated font") << false << 1
        << QStringLiteral("MuPDF widens the advances of bold-simulated glyphs; we keep the "
                          "advances the font gives");
    // An odd BidiLevel makes the run grow leftwards, from its origin at 380. The gradient of the
    // last run has absolute coordinates from 120 to 300, so one sweep of colour must cross the
    // whole word and not start again at each letter.
    QTest::newRow("glyphs: right to left, sideways, gradient fill")
        << (Glyphs(font,
                QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"36\" "
                               "OriginX=\"380\" OriginY=\"60\" BidiLevel=\"1\" "
                               "UnicodeString=\"abc\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"30\" "
                                  "OriginX=\"40\" OriginY=\"100\" IsSideways=\"true\" "
                                  "UnicodeString=\"side\""))
               + QStringLiteral(
                   "<Glyphs FontUri=\"/Resources/font.ttf\" FontRenderingEmSize=\"60\" "
                   "OriginX=\"120\" OriginY=\"250\" UnicodeString=\"Shade\"><Glyphs.Fill>"
                   "<LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"120,0\" "
                   "EndPoint=\"300,0\"><LinearGradientBrush.GradientStops><GradientStop "
                   "Color=\"#FFFF0000\" Offset=\"0\"/><GradientStop Color=\"#FF0000FF\" "
                   "Offset=\"1\"/>"
                   "</LinearGradientBrush.GradientStops></LinearGradientBrush></Glyphs.Fill>"
                   "</Glyphs>"))
        << QStringLiteral("Shade") << false << 1 << QString();
    // The quarter turn maps x,y to 400-y,x, which makes the 120 x 40 box an upright one at x 360
    // to 400 within its parent. The clip of the text ends at y = 150, ten units above the baseline
    // at 160, so the feet of the letters must be cut off.
    QTest::newRow("producer: nested canvas transforms and clip on glyphs") << QStringLiteral(
        "<Canvas RenderTransform=\"0.75,0,0,0.75,10,10\"><Canvas "
        "RenderTransform=\"1,0,0,1,20,30\"><Canvas.RenderTransform>"
        "</Canvas.RenderTransform><Path Fill=\"#FF3060A0\" "
        "Data=\"M 0,0 h 200 v 60 h -200 Z\"/><Canvas RenderTransform=\"0,1,-1,0,400,0\">"
        "<Path Fill=\"#FFA06030\" Data=\"M 0,0 h 120 v 40 h -120 Z\"/></Canvas>"
        "<Glyphs FontUri=\"/Resources/font.ttf\" Fill=\"#FF000000\" "
        "FontRenderingEmSize=\"48\" OriginX=\"10\" OriginY=\"160\" "
        "UnicodeString=\"Clipped text\" Clip=\"M 0,120 h 200 v 30 h -200 Z\"/>"
        "</Canvas></Canvas>") << QString() << false << 1 << QString();
    // "(2:1)72" draws two characters with the one glyph 72, so the 13 characters of "office
    // affine" take 11 entries and every entry after a cluster belongs to a character one place
    // further on. "Word export" gives each of its 11 characters a fractional advance, and its
    // words must still be found in the PDF's text.
    QTest::newRow("producer: glyph clusters, advances, bidi and sideways")
        << (Glyphs(font,
                QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"32\" OriginX=\"20\" "
                               "OriginY=\"50\" UnicodeString=\"office affine\" "
                               "Indices=\";(2:1)72,60;;;;,30;;(2:1)72,60;;;\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF000080\" FontRenderingEmSize=\"28\" "
                                  "OriginX=\"20\" OriginY=\"110\" UnicodeString=\"Word export\" "
                                  "Indices=\",58.5;,55.2;,38.9;,62.6;,31.8;,59.9;,61.5;,61.2;"
                                  ",59.9;,41.2;,39.2\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF800000\" FontRenderingEmSize=\"30\" "
                                  "OriginX=\"380\" OriginY=\"170\" BidiLevel=\"1\" "
                                  "UnicodeString=\"abcdef\" Indices=\";,70;;,70;;\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF006000\" FontRenderingEmSize=\"26\" "
                                  "OriginX=\"40\" OriginY=\"150\" IsSideways=\"true\" "
                                  "UnicodeString=\"up\" Indices=\",120;,120\""))
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"36\" "
                                  "OriginX=\"100\" OriginY=\"250\" "
                                  "StyleSimulations=\"ItalicSimulation\" "
                                  "RenderTransform=\"1,0,0,1,0,0\" Opacity=\"0.6\" "
                                  "UnicodeString=\"Slanted, faint\"")))
        << QStringLiteral("Word export") << false << 1 << QString();
    // The first viewbox starts between pixels, at 5.5,3.25, and takes only a part of the picture.
    // The second brush has no TileMode and its viewport is 10 units smaller than the path on every
    // side, so a blank border must remain.
    QTest::newRow("producer: image brush viewboxes and flips") << QStringLiteral(
        "<Path Data=\"M 210,20 h 170 v 120 h -170 Z\"><Path.Fill><ImageBrush "
        "ImageSource=\"/Resources/bands.png\" Viewbox=\"5.5,3.25,30,20\" "
        "ViewboxUnits=\"Absolute\" Viewport=\"210,20,45,35\" ViewportUnits=\"Absolute\" "
        "TileMode=\"FlipY\"/></Path.Fill></Path>"
        "<Path Data=\"M 210,160 h 170 v 120 h -170 Z\"><Path.Fill><ImageBrush "
        "ImageSource=\"/Resources/columns.png\" Viewbox=\"0,0,30,40\" "
        "ViewboxUnits=\"Absolute\" Viewport=\"220,170,150,100\" "
        "ViewportUnits=\"Absolute\"/></Path.Fill></Path>") << QString()
                                                               << false << 1 << QString();
    // The upright picture of 30 x 40 is pressed into lying tiles, so the scale differs by axis:
    // 4/3 across and 3/4 down in the first path.
    QTest::newRow("producer: stretched image tiles, flipped and transformed")
        << QStringLiteral(
               "<Path Data=\"M 20,20 h 170 v 120 h -170 Z\"><Path.Fill><ImageBrush "
               "ImageSource=\"/Resources/columns.png\" Viewbox=\"0,0,30,40\" "
               "ViewboxUnits=\"Absolute\" Viewport=\"20,20,40,30\" ViewportUnits=\"Absolute\" "
               "TileMode=\"FlipXY\"/></Path.Fill></Path>"
               "<Path Data=\"M 20,150 h 360 v 130 h -360 Z\"><Path.Fill><ImageBrush "
               "ImageSource=\"/Resources/columns.png\" Viewbox=\"0,0,30,40\" "
               "ViewboxUnits=\"Absolute\" Viewport=\"0,0,50,40\" ViewportUnits=\"Absolute\" "
               "TileMode=\"FlipX\"><ImageBrush.Transform><MatrixTransform "
               "Matrix=\"0.8,0.3,-0.3,0.8,30,150\"/></ImageBrush.Transform></ImageBrush>"
               "</Path.Fill></Path>")
        << QString() << false << 1
        << QStringLiteral("With a stretched viewbox MuPDF starts FlipXY tiles on a flipped row "
                          "and, under a brush Transform, draws the tiles narrower (three "
                          "quarters here); we keep the viewport's own tile unflipped and map the "
                          "viewbox onto the viewport before the transform");
    // The viewbox's corner at 10,10 must land on the viewport's corner at 20,20, with scales of
    // 1.8 across and 1.4 down. The diagonal stroke runs into two corners of the viewbox, so its
    // thickness is cut there and continues only in the mirrored tiles.
    QTest::newRow("producer: visual brush with viewbox offset")
        << QStringLiteral(
               "<Path Data=\"M 20,20 h 360 v 260 h -360 Z\"><Path.Fill><VisualBrush "
               "Viewbox=\"10,10,50,50\" ViewboxUnits=\"Absolute\" Viewport=\"20,20,90,70\" "
               "ViewportUnits=\"Absolute\" TileMode=\"FlipXY\"><VisualBrush.Visual><Canvas>"
               "<Path Fill=\"#FF208040\" Data=\"M 10,10 h 30 v 20 h -30 Z\"/>"
               "<Path Stroke=\"#FF802040\" StrokeThickness=\"4\" Data=\"M 10,60 L 60,10\"/>"
               "</Canvas></VisualBrush.Visual></VisualBrush></Path.Fill></Path>")
        << QString() << false << 1 << QString();
    // Measured in radii, the first origin lies about 2.2 from the centre and so outside the
    // ellipse, where 1 is the edge. The second lies at about 0.7, inside, but its radii of 30 and
    // 20 leave much of the box to the reflected rings.
    QTest::newRow("producer: radial origin outside the ellipse, reflected rings")
        << QStringLiteral(
               "<Path Data=\"M 20,20 h 170 v 120 h -170 Z\"><Path.Fill><RadialGradientBrush "
               "MappingMode=\"Absolute\" Center=\"105,80\" GradientOrigin=\"10,20\" "
               "RadiusX=\"60\" RadiusY=\"40\"><RadialGradientBrush.GradientStops>"
               "<GradientStop Color=\"#FFFFFF00\" Offset=\"0\"/><GradientStop "
               "Color=\"#FF0000A0\" Offset=\"1\"/></RadialGradientBrush.GradientStops>"
               "</RadialGradientBrush></Path.Fill></Path>"
               "<Path Data=\"M 210,20 h 170 v 120 h -170 Z\"><Path.Fill><RadialGradientBrush "
               "MappingMode=\"Absolute\" Center=\"295,80\" GradientOrigin=\"280,70\" "
               "RadiusX=\"30\" RadiusY=\"20\" SpreadMethod=\"Reflect\">"
               "<RadialGradientBrush.GradientStops><GradientStop Color=\"#FFFFFFFF\" "
               "Offset=\"0\"/><GradientStop Color=\"#FF800000\" Offset=\"1\"/>"
               "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path>")
        << QString() << false << 1
        << QStringLiteral("MuPDF draws a gradient origin outside the ellipse as a cone and "
                          "reflected rings about the centre; Qt moves the origin onto the circle "
                          "and grows the rings from it. Which the format wants is not settled");
    // The transform widens the rings by half without moving them: the centre at x = 200 goes to
    // 1.5 * 200 - 100 = 200, and the horizontal radius becomes 60 against a vertical 40.
    QTest::newRow("producer: radial repeat under a transform") << QStringLiteral(
        "<Path Data=\"M 20,160 h 360 v 120 h -360 Z\"><Path.Fill><RadialGradientBrush "
        "MappingMode=\"Absolute\" Center=\"200,220\" GradientOrigin=\"200,220\" "
        "RadiusX=\"40\" RadiusY=\"40\" SpreadMethod=\"Repeat\">"
        "<RadialGradientBrush.Transform><MatrixTransform Matrix=\"1.5,0,0,1,-100,0\"/>"
        "</RadialGradientBrush.Transform><RadialGradientBrush.GradientStops>"
        "<GradientStop Color=\"#FF00A000\" Offset=\"0\"/><GradientStop "
        "Color=\"#FFFFFFFF\" Offset=\"1\"/></RadialGradientBrush.GradientStops>"
        "</RadialGradientBrush></Path.Fill></Path>") << QString()
                                                               << false << 1 << QString();
    // Offsets wrap within the pattern. "4 2" with -1.5 begins 4.5 into its period of 6, in the
    // gap, so the line opens with 1.5 * 6 = 9 blank units; "4 2 1 2" with 7 begins in its last gap
    // and opens with 12. The last peak would need a miter ratio of about 1.8, above its limit of
    // 1.5, while the green line's sharpest, about 2.7, stays within 4. In the bow ties no area is
    // wound twice, so both fill rules fill them alike.
    QTest::newRow("producer: fill rules in both syntaxes, dash offsets, miters")
        << QStringLiteral(
               "<Path Fill=\"#FF2040C0\" Data=\"F0 M 20,20 h 120 v 100 h -120 Z M 50,40 h 60 "
               "v 60 h -60 Z\"/>"
               "<Path Fill=\"#FF2040C0\" Data=\"F1 M 160,20 h 120 v 100 h -120 Z M 190,40 h 60 "
               "v 60 h -60 Z\"/>"
               "<Path Fill=\"#FFC04020\"><Path.Data><PathGeometry FillRule=\"EvenOdd\" "
               "Figures=\"M 300,20 L 380,120 L 300,120 L 380,20 Z\"/></Path.Data></Path>"
               "<Path Fill=\"#FFC04020\"><Path.Data><PathGeometry FillRule=\"NonZero\">"
               "<PathFigure StartPoint=\"300,140\" IsClosed=\"true\" IsFilled=\"true\">"
               "<PolyLineSegment Points=\"380,240 300,240 380,140\"/></PathFigure>"
               "</PathGeometry></Path.Data></Path>"
               "<Path Stroke=\"#FF000000\" StrokeThickness=\"6\" StrokeDashArray=\"4 2\" "
               "StrokeDashOffset=\"-1.5\" Data=\"M 20,160 L 270,160\"/>"
               "<Path Stroke=\"#FF000000\" StrokeThickness=\"6\" StrokeDashArray=\"4 2 1 2\" "
               "StrokeDashOffset=\"7\" Data=\"M 20,190 L 270,190\"/>"
               "<Path Stroke=\"#FF006000\" StrokeThickness=\"12\" StrokeLineJoin=\"Miter\" "
               "StrokeMiterLimit=\"4\" Data=\"M 30,280 L 80,220 L 130,280 L 150,230 L 170,280\"/>"
               "<Path Stroke=\"#FF600060\" StrokeThickness=\"12\" StrokeLineJoin=\"Miter\" "
               "StrokeMiterLimit=\"1.5\" Data=\"M 190,280 L 230,220 L 270,280\"/>")
        << QString() << false << 1 << QString();
    // The only row that writes the OpenXPS flavour and the only one whose page is stored in
    // several pieces, which the reader must join before parsing.
    QTest::newRow("openxps namespace, page split into pieces")
        << (QStringLiteral("<Path Fill=\"#FF008080\" Data=\"M 20,20 h 360 v 100 h -360 Z\"/>")
               + Glyphs(font,
                   QStringLiteral("Fill=\"#FF000000\" FontRenderingEmSize=\"40\" "
                                  "OriginX=\"20\" OriginY=\"200\" "
                                  "UnicodeString=\"Open XPS\"")))
        << QStringLiteral("Open XPS") << true << 3 << QString();
}

// Renders the printed PDF and the package itself to PNG and compares the two. The order of the
// checks matters for diagnosis: tool errors, unreadable images, size and an empty reference are
// reported before any pixel is compared.
void tst_XpsRender::matchesMupdf()
{
    QFETCH(QString, body);
    QFETCH(QString, text);
    QFETCH(bool, openXps);
    QFETCH(int, pieces);
    QFETCH(QString, knownDifference);

    XpsFixture fixture;
    fixture.flavour = openXps ? XpsFixture::Flavour::OpenXps : XpsFixture::Flavour::MicrosoftXps;
    fixture.pieces = pieces;
    XpsFixture::Page page;
    page.body = body;
    page.size = QSizeF(400, 300);
    fixture.pages.append(page);
    const QByteArray font = XpsFixture::TestFont();
    const QVector<quint32> bands { 0xffe02020u, 0xff20a020u, 0xff2020e0u };
    // Every row gets the same set of parts, whether its markup uses them or not, so a new row can
    // name any of them. Part names are written here without the leading slash that the markup puts
    // before them. In shared.dict the picture is named "bands.png", relative to the dictionary's
    // own folder and not to the page.
    fixture.extraParts = {
        { QStringLiteral("Resources/font.ttf"), font },
        { QStringLiteral("Resources/%1.odttf").arg(Guid), XpsFixture::Obfuscated(font, Guid) },
        { QStringLiteral("Resources/bands.png"), XpsFixture::BandedPng(QSize(40, 30), bands) },
        { QStringLiteral("Resources/bands.jpg"),
            XpsFixture::BandedPng(QSize(40, 30), bands, "JPEG") },
        { QStringLiteral("Resources/columns.png"), Columns(bands) },
        { QStringLiteral("Resources/bands.tif"),
            XpsFixture::BandedPng(QSize(40, 30), bands, "TIFF") },
        { QStringLiteral("Resources/shared.dict"),
            QStringLiteral(
                "<ResourceDictionary xmlns=\"%1\" "
                "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
                "<SolidColorBrush x:Key=\"Blue\" Color=\"#FF0000C0\"/>"
                "<LinearGradientBrush x:Key=\"Stripes\" MappingMode=\"Absolute\" "
                "StartPoint=\"0,0\" "
                "EndPoint=\"30,30\" SpreadMethod=\"Repeat\"><LinearGradientBrush.GradientStops>"
                "<GradientStop Color=\"#FF008000\" Offset=\"0\"/><GradientStop "
                "Color=\"#FFFFFFFF\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
                "</LinearGradientBrush>"
                "<ImageBrush x:Key=\"Picture\" ImageSource=\"bands.png\" Viewbox=\"0,0,40,30\" "
                "ViewboxUnits=\"Absolute\" Viewport=\"200,150,120,90\" "
                "ViewportUnits=\"Absolute\"/></ResourceDictionary>")
                .arg(fixture.Namespace())
                .toUtf8() },
    };
    // Makes a file name from the first twelve characters of the row's name: "glyphs: embedded
    // font" is cut to "glyphs: embe" and becomes "glyphs_embe".
    const QString tag = QString::fromLatin1(QTest::currentDataTag())
                            .left(12)
                            .replace(QLatin1Char(' '), QLatin1Char('_'))
                            .remove(QLatin1Char(':'));
    const QString xps = m_Dir.filePath(tag + QStringLiteral(".xps"));
    const QString pdf = m_Dir.filePath(tag + QStringLiteral(".pdf"));
    QString error;
    QVERIFY2(fixture.Write(xps, &error), qPrintable(error));

    {
        // The braces end the life of the document and the monitor before the outside tools open
        // the files.
        OpenedDocument document(xps);
        QVERIFY(document.get());
        GR_PrintSetting setting;
        // Page numbers count from 0 here, so this is the page that mutool is asked for as 1 below.
        setting.pages = { 0 };
        RecordingMonitor monitor;
        const JobResult job = RunJob(document.get(), setting, pdf, nullptr, &monitor);
        QVERIFY2(job.ok, qPrintable(job.error));
    }
    // With -singlefile pdftoppm adds the extension itself, so this name has none and ".png" is
    // appended on loading. mutool takes its output name as given and picks the format by the
    // extension.
    const QString ours = m_Dir.filePath(tag + QStringLiteral("-ours"));
    const QString theirs = m_Dir.filePath(tag + QStringLiteral("-mupdf.png"));
    QString failed = Run(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
            QStringLiteral("-singlefile"), pdf, ours });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    failed = Run(QStringLiteral("mutool"),
        { QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("96"),
            QStringLiteral("-o"), theirs, xps, QStringLiteral("1") });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QImage mine(ours + QStringLiteral(".png"));
    const QImage reference(theirs);
    QVERIFY(!mine.isNull() && !reference.isNull());
    // Checked before the comparison because DifferingShare() would report a size mismatch as 100%
    // without saying why; QCOMPARE prints both sizes.
    QCOMPARE(mine.size(), reference.size());
    // The construct must show in MuPDF's rendering, or the comparison proves nothing.
    QVERIFY2(InkShare(reference) > 0.02, "MuPDF draws (almost) nothing");
    // The mask starts as a copy of the reference, so the red pixels appear over the drawing that
    // they belong to. RGB32 makes setPixel() take a colour even if the PNG was loaded as grey or
    // with a palette.
    QImage mask = reference.convertToFormat(QImage::Format_RGB32);
    const double share = DifferingShare(mine, reference, &mask);
    qInfo("%s: %.3f%% of the pixels differ from MuPDF", QTest::currentDataTag(), share * 100);
    // For a look at a failing construct: both renderings side by side.
    const QString keep = qEnvironmentVariable("XPS_RENDER_KEEP");
    // The third panel is the mask. The results of saving and copying are ignored, so this aid
    // cannot change the outcome of the test.
    if (!keep.isEmpty()) {
        QImage both(mine.width() * 3, mine.height(), QImage::Format_RGB32);
        QPainter painter(&both);
        painter.drawImage(0, 0, mine);
        painter.drawImage(mine.width(), 0, reference);
        painter.drawImage(mine.width() * 2, 0, mask);
        painter.end();
        both.save(QDir(keep).filePath(tag + QStringLiteral(".png")));
        QFile::copy(pdf, QDir(keep).filePath(tag + QStringLiteral(".pdf")));
        QFile::copy(xps, QDir(keep).filePath(tag + QStringLiteral(".xps")));
    }
    // Applies to the next check only, and Continue lets the text check run afterwards. If the
    // pixels agree after all, Qt Test reports an unexpected pass as a failure, so an entry in this
    // column has to be removed once the renderings match.
    if (!knownDifference.isEmpty())
        QEXPECT_FAIL("", qPrintable(knownDifference), Continue);
    // On a page of 400 x 300 pixels the limit is 600 differing pixels.
    QVERIFY2(share <= 0.005, qPrintable(QStringLiteral("%1% differ").arg(share * 100, 0, 'f', 3)));

    // The text must occur exactly as written, spaces included, so this also notices glyphs placed
    // so far apart or so close that pdftotext sets its word breaks elsewhere.
    if (!text.isEmpty()) {
        QProcess process;
        process.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
        QVERIFY(process.waitForFinished(30000));
        const QString printed = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(printed.contains(text), qPrintable(printed));
    }
}

void tst_XpsRender::textOfGlyphsOutsideTheCharacterMap()
{
    // A subset font whose character map reaches its glyphs through private-use characters only:
    // the printed text must still be the Glyphs' UnicodeString, as Indices pair it with glyphs.
    const QByteArray original = XpsFixture::TestFont();
    // Only the glyph numbers are read from this font. They do not depend on the pixel size, so the
    // 20 has no bearing on the result.
    QRawFont raw;
    raw.loadFromData(original, 20, QFont::PreferNoHinting);
    QVERIFY(raw.isValid());
    const QString text = QStringLiteral("Hidden text");
    const QVector<quint32> glyphs = raw.glyphIndexesForString(text);
    // The pairing by position below needs one glyph per character. A font that gave another count
    // would shift every later index against its letter.
    QCOMPARE(glyphs.size(), text.size());
    QMap<uint, quint32> privateUse;
    QStringList indices;
    for (int i = 0; i < glyphs.size(); ++i) {
        // Glyph 43, for example, would be filed under U+E02B. The letters that occur twice in the
        // text write the same pair again, which changes nothing. The private-use range ends at
        // U+F8FF, so this holds for glyph numbers up to 6399.
        privateUse.insert(0xe000 + glyphs[i], glyphs[i]);
        indices.append(QString::number(glyphs[i]));
    }
    const QByteArray subset = viewshell::FontWithCharacterMap(original, privateUse);
    QVERIFY(!subset.isEmpty());

    XpsFixture fixture;
    XpsFixture::Page page;
    page.size = QSizeF(400, 300);
    // One index per character, joined by semicolons: the glyph is found by its number and the
    // character by its position, and neither goes through the font's map.
    page.body = QStringLiteral("<Glyphs FontUri=\"/subset.ttf\" Fill=\"#FF000000\" "
                               "FontRenderingEmSize=\"32\" OriginX=\"20\" OriginY=\"100\" "
                               "UnicodeString=\"%1\" Indices=\"%2\"/>")
                    .arg(text, indices.join(QLatin1Char(';')));
    fixture.pages.append(page);
    fixture.extraParts.append(qMakePair(QStringLiteral("subset.ttf"), subset));
    const QString xps = m_Dir.filePath(QStringLiteral("subset.xps"));
    const QString pdf = m_Dir.filePath(QStringLiteral("subset.pdf"));
    QVERIFY(fixture.Write(xps));
    {
        OpenedDocument document(xps);
        QVERIFY(document.get());
        GR_PrintSetting setting;
        RecordingMonitor monitor;
        const JobResult job = RunJob(document.get(), setting, pdf, nullptr, &monitor);
        QVERIFY2(job.ok, qPrintable(job.error));
    }
    QProcess process;
    process.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    QVERIFY(process.waitForFinished(30000));
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    // A PDF that took its text from the font's character map would yield private-use characters
    // here, so this passes only if the link from glyph to character comes from the markup.
    QVERIFY2(printed.contains(text), qPrintable(printed));
}

// Each probe lies where the two ways of applying opacity can be told apart, or, in the first row,
// where only one child paints. The expected colours assume a white page.
void tst_XpsRender::groupOpacity_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QPoint>("probe"); // a point of the page, 1/96 inch
    QTest::addColumn<QColor>("expected"); // there, in the printed page
    // The least resolution of the PDF's pictures (the output's own is 1200 dpi); 0: no
    // picture, the words stay text.
    QTest::addColumn<int>("minimumPpi");

    // Black text in the same canvas as the shapes, placed at y = 270, below the smaller shapes, so
    // that it is part of the group without overlapping them. Only the row without a picture is
    // searched for these words.
    const QString words = QStringLiteral(
        "<Glyphs FontUri=\"/font.ttf\" Fill=\"#FF000000\" FontRenderingEmSize=\"24\" "
        "OriginX=\"20\" OriginY=\"270\" UnicodeString=\"Translucent words\"/>");
    // Red 50% over white is (224,128,128); green over that, each at 50%, (112,160,64); the
    // group's green alone at 50% over white (128,224,128).
    QTest::newRow("children apart stay vectors and text")
        << (QStringLiteral("<Canvas Opacity=\"0.5\"><Path Fill=\"#FFC00000\" "
                           "Data=\"M 20,20 h 150 v 100 h -150 Z\"/><Path Fill=\"#FF00C000\" "
                           "Data=\"M 200,20 h 150 v 100 h -150 Z\"/>")
               + words + QStringLiteral("</Canvas>"))
        << QPoint(100, 70) << QColor(224, 128, 128) << 0;
    // The children share the area from 100,70 to 170,130, and the probe is its centre. The bound
    // of 1190 leaves a little room for rounding below the output's 1200 dpi.
    QTest::newRow("overlapping children composite as one group")
        << QStringLiteral("<Canvas Opacity=\"0.5\"><Path Fill=\"#FFC00000\" "
                          "Data=\"M 20,20 h 150 v 110 h -150 Z\"/><Path Fill=\"#FF00C000\" "
                          "Data=\"M 100,70 h 150 v 110 h -150 Z\"/></Canvas>")
        << QPoint(135, 100) << QColor(128, 224, 128) << 1190;
    // A single path can overlap itself: the stroke of 40 reaches 20 units to each side of the
    // outline at x = 60, and its inner half, from 60 to 80, covers the fill. The probe at x = 70
    // lies in that half.
    QTest::newRow("stroke over its own fill composites as one group")
        << QStringLiteral("<Canvas Opacity=\"0.5\"><Path Fill=\"#FFC00000\" "
                          "Stroke=\"#FF00C000\" StrokeThickness=\"40\" "
                          "Data=\"M 60,60 h 200 v 150 h -200 Z\"/></Canvas>")
        << QPoint(70, 135) << QColor(128, 224, 128) << 1190;
    // A picture of the whole page at 1200 dpi would measure 5000 x 3750 pixels. The bound here is
    // only 300, so a coarser picture is accepted for large groups, though not one as coarse as 200
    // dpi.
    QTest::newRow("a group over the whole page, finer than 200 dpi")
        << (QStringLiteral("<Canvas Opacity=\"0.5\"><Path Fill=\"#FFC00000\" "
                           "Data=\"M 0,0 h 400 v 300 h -400 Z\"/><Path Fill=\"#FF00C000\" "
                           "Data=\"M 100,70 h 150 v 110 h -150 Z\"/>")
               + words + QStringLiteral("</Canvas>"))
        << QPoint(135, 100) << QColor(128, 224, 128) << 300;
}

// The opacity of a canvas applies to its content as a whole; where that needs no picture the
// printed page keeps vectors and text, and where it does, the picture is sharp on paper.
void tst_XpsRender::groupOpacity()
{
    QFETCH(QString, body);
    QFETCH(QPoint, probe);
    QFETCH(QColor, expected);
    QFETCH(int, minimumPpi);

    XpsFixture fixture;
    XpsFixture::Page page;
    page.body = body;
    page.size = QSizeF(400, 300);
    fixture.pages.append(page);
    fixture.extraParts.append(qMakePair(QStringLiteral("font.ttf"), XpsFixture::TestFont()));
    // The hash gives a name of digits only, so the commas and spaces of the row names do not reach
    // the file system.
    const QString tag
        = QStringLiteral("group-%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())));
    const QString xps = m_Dir.filePath(tag + QStringLiteral(".xps"));
    const QString pdf = m_Dir.filePath(tag + QStringLiteral(".pdf"));
    QString error;
    QVERIFY2(fixture.Write(xps, &error), qPrintable(error));
    {
        OpenedDocument document(xps);
        QVERIFY(document.get());
        GR_PrintSetting setting;
        RecordingMonitor monitor;
        const JobResult job = RunJob(document.get(), setting, pdf, nullptr, &monitor);
        QVERIFY2(job.ok, qPrintable(job.error));
    }
    const QString ours = m_Dir.filePath(tag);
    const QString failed = Run(QStringLiteral("pdftoppm"),
        { QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
            QStringLiteral("-singlefile"), pdf, ours });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QImage mine(ours + QStringLiteral(".png"));
    QVERIFY(!mine.isNull());
    // At 96 dpi one page unit is one pixel, so the probe serves as a pixel position without
    // conversion.
    const QColor seen = mine.pixelColor(probe);
    // A tolerance of 6 absorbs rounding, such as 223.5 against 224, and still rejects opacity
    // applied to each child, which would be off by 16, 64 and 64 in the overlap.
    auto near = [](int a, int b) { return qAbs(a - b) <= 6; };
    QVERIFY2(near(seen.red(), expected.red()) && near(seen.green(), expected.green())
            && near(seen.blue(), expected.blue()),
        qPrintable(QStringLiteral("(%1,%2,%3) where (%4,%5,%6) is due")
                       .arg(seen.red())
                       .arg(seen.green())
                       .arg(seen.blue())
                       .arg(expected.red())
                       .arg(expected.green())
                       .arg(expected.blue())));

    // The pictures in the PDF with their resolutions ("pdfimages -list": x-ppi is column 13).
    QProcess list;
    list.start(QStringLiteral("pdfimages"), { QStringLiteral("-list"), pdf });
    QVERIFY(list.waitForFinished(30000));
    QVERIFY(list.exitCode() == 0);
    // The first two lines are the column headings and the rule under them; each line after that
    // stands for one picture.
    QStringList lines
        = QString::fromLatin1(list.readAllStandardOutput()).split(QLatin1Char('\n')).mid(2);
    // The output ends in a line break, so split() yields an empty last entry. Left in, it would
    // count as a picture below.
    lines.removeAll(QString());
    // No line at all means that the page holds no pictures. The text is searched as well, because
    // letters turned into outlines would also leave the list empty.
    if (minimumPpi == 0) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        QProcess process;
        process.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
        QVERIFY(process.waitForFinished(30000));
        const QString printed = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(printed.contains(QLatin1String("Translucent words")), qPrintable(printed));
    } else {
        // Without this check an empty list would pass, as the loop would have nothing to test.
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines) {
            qInfo("%s", qPrintable(line.simplified()));
            // simplified() squeezes the padding to single spaces so that section() can count
            // columns, from 0, which makes column 13 number 12. A field that is no number gives 0
            // and fails the check. Soft masks are listed on lines of their own and must meet the
            // bound too.
            const int ppi = line.simplified().section(QLatin1Char(' '), 12, 12).toInt();
            QVERIFY2(ppi >= minimumPpi, qPrintable(line));
        }
    }
}

// Creates the application object that QRawFont and QPainter depend on, then runs the slots. The
// .moc include after it is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(tst_XpsRender)
#include "tst_xpsrender.moc"

/*
 * Draws document pages in several ways and checks the pixels by area: the box must be almost
 * wholly dark, the text area partly dark and the blank area pure white. The tests write their own
 * files into one shared temporary folder, open them through the single application object made in
 * initTestCase(), and close them again. Pages reach the pixel checks by three routes: painted onto
 * an image, painted into a PDF that is then reopened and rendered, or rendered directly at a given
 * resolution.
 */
#include "inkprobe.h"

#include <g_document.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtTest/QtTest>

// Painting pages onto a QPainter, with a GUI application as the print engine has one.
class tst_PagePainting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void paintOntoImage_data();
    void paintOntoImage();
    void pdfPaintsVectorsIntoPdf();
    void renderXpsPage_data();
    void renderXpsPage();

private:
    QTemporaryDir m_Dir;
    G_Application *m_App = nullptr;
};

void tst_PagePainting::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    m_App = G_Application::Create(nullptr);
    QVERIFY(m_App);
}

// The size column is that of the second page, the one painted; the first page is A4 in every row.
void tst_PagePainting::paintOntoImage_data()
{
    QTest::addColumn<bool>("xps");
    QTest::addColumn<QSizeF>("pageSize");
    QTest::addColumn<double>("scale");

    QTest::newRow("pdf a4 at 1x") << false << testdocs::a4Points() << 1.0;
    QTest::newRow("pdf letter at 2x") << false << testdocs::letterPoints() << 2.0;
    QTest::newRow("xps a4 at 1x") << true << testdocs::a4Points() << 1.0;
    QTest::newRow("xps small page at 3x") << true << QSizeF(200, 280) << 3.0;
}

void tst_PagePainting::paintOntoImage()
{
    QFETCH(bool, xps);
    QFETCH(QSizeF, pageSize);
    QFETCH(double, scale);

    // The row's tag is the file name, so tags must be unique and usable as names. The name has no
    // extension for the opening code to go by.
    const QString file = m_Dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    // Two pages so that the second one is painted: page order and index handling show.
    const QVector<QSizeF> sizes { testdocs::a4Points(), pageSize };
    QVERIFY(xps ? testdocs::writeXps(file, sizes)
                : testdocs::writePdf(file, sizes, testdocs::PdfMaker::QtWriter));
    // The cast gives null both when nothing was opened and when the document is of another type,
    // so the next check covers both.
    auto *document = dynamic_cast<viewshell::G_Document *>(m_App->OpenDocument(file, nullptr));
    QVERIFY(document);
    const QSizeF page = document->PageSizePoints(1);

    // The page fills a target offset inside a larger canvas: nothing may spill outside it.
    const QRectF target(QPointF(20, 30), page);
    // The extra 40 by 60 points leave a margin of 20 at the sides and 30 above and below the
    // target. A page of 200 by 280 points at 3x gives a canvas of 720 by 1020 pixels.
    QImage canvas(
        (QSizeF(page.width() + 40, page.height() + 60) * scale).toSize(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.scale(scale, scale);
        QVERIFY(document->PaintPage(1, &painter, target));
    }
    // Cuts the page back out in device pixels. At 3x the target's corner (20, 30) lies at pixel
    // (60, 90).
    const QImage pageImage
        = canvas.copy(QRectF(target.topLeft() * scale, target.size() * scale).toRect());
    QVERIFY(darkShare(pageImage, page, testdocs::boxArea(page)) > 0.9);
    // XPS text depends on a font file being found, so its text check is left out without one; PDF
    // rows always run it.
    if (!xps || !testdocs::xpsFontPath().isEmpty())
        QVERIFY(darkShare(pageImage, page, testdocs::textArea(page)) > 0.02);
    QCOMPARE(nonWhitePixels(pageImage, page, testdocs::blankArea(page)), 0);
    // Passing the canvas size as the page size makes the area count in pixels. At 3x the strip is
    // 59 pixels high, within the 90 pixel margin above the page.
    QCOMPARE(
        nonWhitePixels(canvas, QSizeF(canvas.size()), QRectF(0, 0, canvas.width(), 20 * scale - 1)),
        0);
    m_App->CloseDocument(document);
}

void tst_PagePainting::pdfPaintsVectorsIntoPdf()
{
    // Painted into a PDF, the page's text comes out as drawing, not as one embedded image.
    const QString source = m_Dir.filePath(QStringLiteral("vector-source.pdf"));
    const QString output = m_Dir.filePath(QStringLiteral("vector-output.pdf"));
    QVERIFY(testdocs::writePdf(source, 1, testdocs::a4Points()));
    auto *document = dynamic_cast<viewshell::G_Document *>(m_App->OpenDocument(source, nullptr));
    QVERIFY(document);
    {
        QPdfWriter writer(output);
        // At 72 dpi one device unit is one point, and without margins the origin is the paper's
        // corner, so the target below can be given in points.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QPageSize::A4));
        // The painter goes before the writer at the end of this block, which completes the file;
        // it must not be read earlier.
        QPainter painter(&writer);
        QVERIFY(
            document->PaintPage(0, &painter, QRectF(QPointF(0, 0), document->PageSizePoints(0))));
    }
    m_App->CloseDocument(document);

    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains("/Subtype /Image"));
    // An empty page would contain no image either, so the output is opened and rendered to show
    // that box and text did arrive.
    auto *painted = dynamic_cast<viewshell::G_Document *>(m_App->OpenDocument(output, nullptr));
    QVERIFY(painted);
    const QSizeF page = painted->PageSizePoints(0);
    const QImage image = painted->RenderPage(0, 72);
    QVERIFY(darkShare(image, page, testdocs::boxArea(page)) > 0.9);
    QVERIFY(darkShare(image, page, testdocs::textArea(page)) > 0.02);
    QCOMPARE(nonWhitePixels(image, page, testdocs::blankArea(page)), 0);
    m_App->CloseDocument(painted);
}

void tst_PagePainting::renderXpsPage_data()
{
    QTest::addColumn<bool>("openXps");
    QTest::addColumn<double>("dpi");
    QTest::newRow("xps at 72 dpi") << false << 72.0;
    QTest::newRow("openxps at 100 dpi") << true << 100.0;
}

void tst_PagePainting::renderXpsPage()
{
    QFETCH(bool, openXps);
    QFETCH(double, dpi);
    // The resolution in the name keeps the rows' files apart: render-72.xps and render-100.xps.
    const QString file = m_Dir.filePath(QStringLiteral("render-%1.xps").arg(dpi));
    QString error;
    QVERIFY2(testdocs::writeXps(file, 2,
                 openXps ? testdocs::XpsFlavour::OpenXps : testdocs::XpsFlavour::MicrosoftXps,
                 testdocs::a4Points(), &error),
        qPrintable(error));
    auto *document = dynamic_cast<viewshell::G_Document *>(m_App->OpenDocument(file, nullptr));
    QVERIFY(document);
    const QSizeF page = document->PageSizePoints(1);
    const QImage image = document->RenderPage(1, dpi);
    QVERIFY(!image.isNull());
    QVERIFY(!image.hasAlphaChannel());
    // Points become pixels by dpi / 72, rounded to nearest: 595 points at 100 dpi give 826.4, so
    // 826 pixels.
    QCOMPARE(image.width(), qRound(page.width() * dpi / 72.0));
    QCOMPARE(image.height(), qRound(page.height() * dpi / 72.0));
    QVERIFY2(darkShare(image, page, testdocs::boxArea(page)) > 0.9, "the box is not black");
    if (!testdocs::xpsFontPath().isEmpty())
        QVERIFY2(darkShare(image, page, testdocs::textArea(page)) > 0.02, "no text drawn");
    QCOMPARE(nonWhitePixels(image, page, testdocs::blankArea(page)), 0);
    m_App->CloseDocument(document);
}

QTEST_MAIN(tst_PagePainting)
#include "tst_pagepainting.moc"

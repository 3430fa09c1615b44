/*
 * Checks the reader interface of a PDF document against the bytes OutlinePdf() returns. They are
 * written to a temporary directory and opened once in initTestCase, and the tests then share that
 * open document without changing it. Each test gets the interface from GQ_DocumentReader and
 * compares its answers with facts known about the file, such as text, outline targets and
 * properties. Region rendering is compared with the same pixels of a whole page rendered by the
 * document itself.
 */
#include "outlinepdf.h"

#include <g_document.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

// The PDF format's reader calls through poppler: text with boxes, outline, properties and
// direct region rendering.
class tst_PdfReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void textWithCharacterBoxes();
    void outlineWithTargets();
    void properties();
    void regionIsThatPartOfThePage_data();
    void regionIsThatPartOfThePage();

private:
    QTemporaryDir m_Dir;
    // Declared after m_Dir, so it is destroyed first and the file is closed before its directory
    // is removed.
    std::unique_ptr<viewshell::G_Document> m_Document;
};

void tst_PdfReader::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY(G_Application::Create(nullptr));
    const QString path = m_Dir.filePath(QStringLiteral("outline.pdf"));
    QVERIFY(testdocs::writeBytes(path, OutlinePdf()));
    m_Document = viewshell::OpenPdfDocument(path, nullptr);
    QVERIFY(m_Document);
    QCOMPARE(m_Document->PageCount(), 3);
}

void tst_PdfReader::textWithCharacterBoxes()
{
    IG_DocumentReader *reader = GQ_DocumentReader(m_Document.get());
    QVERIFY(reader);
    QCOMPARE(reader->FormatName(), QStringLiteral("PDF"));
    const QVector<G_TextRun> runs = reader->PageText(0);
    QString text;
    for (const G_TextRun &run : runs) {
        // One box for each UTF-16 unit of the run, so an index into the text is also an index into
        // the boxes.
        QCOMPARE(run.charBoxes.size(), run.text.size());
        text += run.text;
    }
    QCOMPARE(text, QStringLiteral("Hello reader"));
    QVERIFY(runs.last().endsLine);
    // The text sits at 72 points from the left, its baseline 92 points from the top.
    const QRectF first = runs.first().charBoxes.first();
    QVERIFY2(qAbs(first.left() - 72) < 2, qPrintable(QString::number(first.left())));
    QVERIFY(first.top() > 60 && first.bottom() < 100 && first.bottom() > 85);
    // Boxes run left to right.
    QVERIFY(runs.first().charBoxes.at(1).left() > first.left());
    // Pages count from 0, so in this three-page file 3 is the first index past the end. Both bad
    // indexes give an empty list.
    QVERIFY(reader->PageText(3).isEmpty());
    QVERIFY(reader->PageText(-1).isEmpty());
}

void tst_PdfReader::outlineWithTargets()
{
    const QVector<G_OutlineEntry> outline = GQ_DocumentReader(m_Document.get())->Outline();
    QCOMPARE(outline.size(), 3);
    QCOMPARE(outline.at(0).title, QStringLiteral("Intro"));
    QCOMPARE(outline.at(0).page, 0);
    // Targets are measured in points down from the top edge of the page, so 0 is the top itself.
    QVERIFY(qAbs(outline.at(0).top) < 1);
    QCOMPARE(outline.at(1).title, QStringLiteral("Body"));
    QCOMPARE(outline.at(1).page, 1);
    QVERIFY2(qAbs(outline.at(1).top - 200) < 1, qPrintable(QString::number(outline.at(1).top)));
    QCOMPARE(outline.at(1).children.size(), 1);
    QCOMPARE(outline.at(1).children.first().title, QStringLiteral("Detail"));
    QCOMPARE(outline.at(1).children.first().page, 2);
    QCOMPARE(outline.at(2).title, QStringLiteral("Nowhere"));
    // An entry that leads to no page keeps its title and has -1 as its page.
    QCOMPARE(outline.at(2).page, -1);
}

void tst_PdfReader::properties()
{
    const QList<QPair<QString, QString>> properties
        = GQ_DocumentReader(m_Document.get())->Properties();
    // The map makes lookup by name easy but sorts its keys, so the order is checked on the list
    // instead.
    QMap<QString, QString> map;
    for (const auto &property : properties)
        map.insert(property.first, property.second);
    QCOMPARE(map.value(QStringLiteral("Title")), QStringLiteral("Reader test"));
    QCOMPARE(map.value(QStringLiteral("Author")), QStringLiteral("Ann Example"));
    QCOMPARE(map.value(QStringLiteral("Producer")), QStringLiteral("hand written"));
    QVERIFY2(
        map.value(QStringLiteral("CreationDate")).startsWith(QStringLiteral("2024-01-02T03:04:05")),
        qPrintable(map.value(QStringLiteral("CreationDate"))));
    QCOMPARE(map.value(QStringLiteral("PDFVersion")), QStringLiteral("1.4"));
    QCOMPARE(map.value(QStringLiteral("Pages")), QStringLiteral("3"));
    QCOMPARE(map.value(QStringLiteral("Encrypted")), QStringLiteral("no"));
    // A property the file does not have is left out, not listed with an empty value.
    QVERIFY(!map.contains(QStringLiteral("Subject")));
    // Title comes first, in display order.
    QCOMPARE(properties.first().first, QStringLiteral("Title"));
}

void tst_PdfReader::regionIsThatPartOfThePage_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("region");
    QTest::newRow("top left at 1") << 1.0 << QRect(0, 0, 300, 200);
    QTest::newRow("text at 2") << 2.0 << QRect(120, 1350, 700, 120);
    // The region ends at 1836 by 2376 pixels, which at scale 3 is 612 by 792 points.
    QTest::newRow("bottom right at 3") << 3.0 << QRect(1500, 2200, 336, 176);
    QTest::newRow("partly outside") << 1.0 << QRect(500, 700, 400, 400);
}

void tst_PdfReader::regionIsThatPartOfThePage()
{
    QFETCH(double, scale);
    QFETCH(QRect, region);
    IG_DocumentReader *reader = GQ_DocumentReader(m_Document.get());
    const QImage part = reader->RenderRegion(0, scale, region);
    QCOMPARE(part.size(), region.size());
    QCOMPARE(part.format(), QImage::Format_RGB32);
    // Scale 1 is one pixel per point, that is 72 dpi, so 72 * scale gives a page in the same pixel
    // grid as the region.
    const QImage whole = m_Document->RenderPage(0, 72 * scale);
    // Clipped to the page, because a region may reach past it and whole has no pixels there.
    const QRect inside = region.intersected(whole.rect());
    int different = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // The region's top left corner is pixel (0, 0) of part: with the region at (500, 700),
            // page pixel (510, 720) is read at (10, 20).
            const QRgb a = part.pixel(x - region.left(), y - region.top());
            const QRgb b = whole.pixel(x, y);
            if (qAbs(qGray(a) - qGray(b)) > 48)
                ++different;
        }
    }
    // One pixel in 500 may differ by more than 48 grey levels: for 300 by 200 pixels that is 60000
    // / 500 = 120.
    QVERIFY2(different <= inside.width() * inside.height() / 500,
        qPrintable(QString::number(different)));
    // Outside the page it is white.
    if (!whole.rect().contains(region)) {
        const QRgb corner = part.pixel(region.width() - 1, region.height() - 1);
        QCOMPARE(qGray(corner), 255);
    }
    // An empty region, a page that does not exist and a scale of 0 each give a null image.
    QVERIFY(reader->RenderRegion(0, scale, QRect()).isNull());
    QVERIFY(reader->RenderRegion(5, scale, region).isNull());
    QVERIFY(reader->RenderRegion(0, 0, region).isNull());
}

QTEST_MAIN(tst_PdfReader)
#include "tst_pdfreader.moc"

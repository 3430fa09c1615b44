#include "pagerenderer.h"
#include "recordingreader.h"

#include <g_document.h>
#include <ofdwriter.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

namespace {

// Pixels of two images of one size that differ by more than `tolerance` in a colour channel.
int DifferentPixels(const QImage &a, const QImage &b, int tolerance)
{
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < left.height(); ++y) {
        const QRgb *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const QRgb *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            if (qAbs(qRed(l[x]) - qRed(r[x])) > tolerance
                || qAbs(qGreen(l[x]) - qGreen(r[x])) > tolerance
                || qAbs(qBlue(l[x]) - qBlue(r[x])) > tolerance)
                ++count;
        }
    }
    return count;
}

// Waits until the renderer has nothing queued or being drawn and its results arrived.
bool WaitIdle(PageRenderer &renderer, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (renderer.Pending() > 0 && timer.elapsed() < milliseconds)
        QTest::qWait(5);
    QCoreApplication::processEvents();
    return renderer.Pending() == 0;
}

} // namespace

// The tile renderer and its cache, on real documents of the three formats.
class tst_PageRenderer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void tilesMakeUpThePage_data();
    void tilesMakeUpThePage();
    void cacheStaysWithinItsBound();
    void laterWantsReplaceQueuedWork();
    void wantedAgainBeforeCollected();
    void destroyedWhileDrawing();

private:
    std::unique_ptr<viewshell::G_Document> Open(const QString &kind);

    QTemporaryDir m_Dir;
    G_Application *m_App = nullptr;
};

void tst_PageRenderer::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    m_App = G_Application::Create(nullptr);
    QVERIFY(m_App);
    QString error;
    QVERIFY2(testdocs::writePdf(
                 m_Dir.filePath(QStringLiteral("forty.pdf")), 40, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeXps(m_Dir.filePath(QStringLiteral("two.xps")), 2,
                 testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(OfdWriter::standard(QStringLiteral("Content_paths.xml"))
                 .write(m_Dir.filePath(QStringLiteral("paths.ofd")), &error),
        qPrintable(error));
}

std::unique_ptr<viewshell::G_Document> tst_PageRenderer::Open(const QString &kind)
{
    if (kind == QLatin1String("pdf"))
        return viewshell::OpenPdfDocument(m_Dir.filePath(QStringLiteral("forty.pdf")), nullptr);
    if (kind == QLatin1String("xps"))
        return viewshell::OpenXpsDocument(m_Dir.filePath(QStringLiteral("two.xps")));
    return viewshell::OpenOfdDocument(m_Dir.filePath(QStringLiteral("paths.ofd")));
}

void tst_PageRenderer::tilesMakeUpThePage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("scale");
    // 2.5 px/pt makes an A4 page 1488 × 2105 pixels: four tiles with partial right and bottom.
    QTest::newRow("pdf at 1") << QStringLiteral("pdf") << 1.0;
    QTest::newRow("pdf at 2.5") << QStringLiteral("pdf") << 2.5;
    QTest::newRow("xps at 2.5") << QStringLiteral("xps") << 2.5;
    QTest::newRow("ofd at 2.5") << QStringLiteral("ofd") << 2.5;
}

// Regression: a tile drawn at the wrong offset or size shows as a seam against the whole page.
void tst_PageRenderer::tilesMakeUpThePage()
{
    QFETCH(QString, kind);
    QFETCH(double, scale);
    std::unique_ptr<viewshell::G_Document> document = Open(kind);
    QVERIFY(document);
    const int page = document->PageCount() - 1;
    PageRenderer renderer(document.get(), document->PageCount());
    const QSize pixels = renderer.PagePixels(page, scale);
    QVERIFY(!pixels.isEmpty());
    const QVector<PageTile> tiles = renderer.TilesFor(page, scale, QRect(QPoint(0, 0), pixels));
    QCOMPARE(tiles.size(),
        ((pixels.width() + PageTile::Size - 1) / PageTile::Size)
            * ((pixels.height() + PageTile::Size - 1) / PageTile::Size));

    QSignalSpy ready(&renderer, &PageRenderer::TileReady);
    renderer.Want(PageRenderer::ViewLane, tiles);
    QVERIFY(WaitIdle(renderer));
    QCOMPARE(ready.size(), tiles.size());

    QImage composed(pixels, QImage::Format_RGB32);
    const QRgb unpainted = qRgb(1, 254, 3);
    composed.fill(unpainted);
    QPainter painter(&composed);
    for (const PageTile &tile : tiles) {
        const QImage image = renderer.Tile(tile);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), tile.Region(pixels).size());
        painter.drawImage(tile.Region(pixels).topLeft(), image);
    }
    painter.end();
    const QImage whole = document->RenderPage(page, 72.0 * scale);
    QVERIFY(
        qAbs(whole.width() - pixels.width()) <= 1 && qAbs(whole.height() - pixels.height()) <= 1);
    const QSize common = whole.size().boundedTo(pixels);
    for (int y = 0; y < composed.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(composed.constScanLine(y));
        for (int x = 0; x < composed.width(); ++x)
            QVERIFY2(line[x] != unpainted, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
    // Anti-aliased edges may differ by a pixel; a misplaced tile differs over whole areas.
    const int different = DifferentPixels(
        composed.copy(QRect(QPoint(0, 0), common)), whole.copy(QRect(QPoint(0, 0), common)), 64);
    QVERIFY2(
        different < common.width() * common.height() / 200, qPrintable(QString::number(different)));
}

void tst_PageRenderer::cacheStaysWithinItsBound()
{
    std::unique_ptr<viewshell::G_Document> document = Open(QStringLiteral("pdf"));
    QVERIFY(document);
    PageRenderer renderer(document.get(), document->PageCount());
    // An A4 page at 1 px/pt is one tile of 595 × 842 × 4 bytes, about 2 MB: five fit in 10 MB.
    const qint64 limit = qint64(10) << 20;
    renderer.SetCacheLimit(limit);
    qint64 largest = 0;
    connect(&renderer, &PageRenderer::TileReady, this,
        [&] { largest = qMax(largest, renderer.CacheBytes()); });
    QVector<PageTile> all;
    for (int page = 0; page < 20; ++page)
        all += renderer.TilesFor(page, 1.0, QRect(0, 0, 2000, 2000));
    for (const PageTile &tile : all) {
        renderer.Want(PageRenderer::ViewLane, { tile });
        QVERIFY(WaitIdle(renderer));
        QVERIFY(!renderer.Tile(tile).isNull());
    }
    QVERIFY(largest > limit / 2);
    QVERIFY2(largest <= limit, qPrintable(QString::number(largest)));
    // The most recent pages are kept, the first ones went.
    QVERIFY(!renderer.Tile(all.last()).isNull());
    QVERIFY(!renderer.Tile(all.at(all.size() - 2)).isNull());
    QVERIFY(renderer.Tile(all.first()).isNull());

    // A smaller bound applies at once.
    renderer.SetCacheLimit(limit / 4);
    QVERIFY(renderer.CacheBytes() <= limit / 4);
}

void tst_PageRenderer::laterWantsReplaceQueuedWork()
{
    std::unique_ptr<viewshell::G_Document> document = Open(QStringLiteral("pdf"));
    QVERIFY(document);
    PageRenderer renderer(document.get(), document->PageCount());
    QVector<PageTile> all;
    for (int page = 0; page < document->PageCount(); ++page)
        all += renderer.TilesFor(page, 2.0, QRect(0, 0, 1024, 1024));
    QSignalSpy ready(&renderer, &PageRenderer::TileReady);
    renderer.Want(PageRenderer::ViewLane, all);
    // Scrolled on at once: only the last page is still wanted, and the thumbnail lane has work.
    const PageTile last = all.last();
    renderer.Want(PageRenderer::ViewLane, { last });
    const QVector<PageTile> thumbnail = renderer.TilesFor(3, 0.2, QRect(0, 0, 1024, 1024));
    renderer.Want(PageRenderer::ThumbnailLane, thumbnail);
    QVERIFY(WaitIdle(renderer));
    QVERIFY(!renderer.Tile(last).isNull());
    QVERIFY(!renderer.Tile(thumbnail.first()).isNull());
    // Only what the workers had taken before the second request was drawn beside it.
    QVERIFY2(ready.size() < all.size() / 2, qPrintable(QString::number(ready.size())));

    // A tile in the cache is not drawn again.
    ready.clear();
    renderer.Want(PageRenderer::ViewLane, { last });
    QVERIFY(WaitIdle(renderer));
    QCOMPARE(ready.size(), 0);
}

// Regression: a tile drawn but not yet taken into the cache, asked for again by a paint that
// came first, was drawn a second time.
void tst_PageRenderer::wantedAgainBeforeCollected()
{
    std::unique_ptr<viewshell::G_Document> document = Open(QStringLiteral("pdf"));
    QVERIFY(document);
    RecordingReader reader(document.get());
    PageRenderer renderer(&reader, document->PageCount());
    const PageTile tile = renderer.TilesFor(0, 2.0, QRect(0, 0, 1024, 1024)).first();
    QSignalSpy ready(&renderer, &PageRenderer::TileReady);
    renderer.Want(PageRenderer::ViewLane, { tile });
    // No event is handled meanwhile, so the drawn tile waits to be collected.
    QElapsedTimer timer;
    timer.start();
    while (reader.Drawn() == 0 && timer.elapsed() < 20000)
        QThread::msleep(5);
    QCOMPARE(reader.Drawn(), 1);
    QThread::msleep(50);
    renderer.Want(PageRenderer::ViewLane, { tile });
    QVERIFY(WaitIdle(renderer));
    QVERIFY(!renderer.Tile(tile).isNull());
    QCOMPARE(reader.Drawn(), 1);
    QCOMPARE(ready.size(), 1);
}

// Regression: results posted by a worker after the renderer is gone must not reach it.
void tst_PageRenderer::destroyedWhileDrawing()
{
    std::unique_ptr<viewshell::G_Document> document = Open(QStringLiteral("pdf"));
    QVERIFY(document);
    for (int round = 0; round < 3; ++round) {
        auto renderer = std::make_unique<PageRenderer>(document.get(), document->PageCount());
        QVector<PageTile> all;
        for (int page = 0; page < document->PageCount(); ++page)
            all += renderer->TilesFor(page, 1.5, QRect(0, 0, 1024, 1024));
        renderer->Want(PageRenderer::ViewLane, all);
        QTest::qWait(20 * round);
        renderer.reset();
        QCoreApplication::processEvents();
    }
}

QTEST_MAIN(tst_PageRenderer)
#include "tst_pagerenderer.moc"

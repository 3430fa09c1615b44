/*
 * Drives a real DocumentView with keys, wheel, mouse and direct calls, then checks its page,
 * scroll position, zoom, text and pixels. One ten-page PDF is written and opened at the start and
 * shared by the tests, while each test begins with a fresh view on it. Drawing finishes some time
 * after it is asked for, so the picture tests wait on the renderer's Pending() count before they
 * compare. Two tests put a RecordingReader between view and PDF to see which regions were drawn
 * and when.
 */
#include "documentview.h"
#include "recordingreader.h"

#include <g_document.h>
#include <ofdwriter.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

// Waits until the view's renderer is idle and the view has painted what arrived.
void Settle(DocumentView &view)
{
    // The body runs at least once because painting is what makes the view ask for its tiles; a
    // count of zero before that would mean nothing. After 20 seconds the wait ends without a
    // failure, so the caller's own checks have to catch a view that never settles.
    QElapsedTimer timer;
    timer.start();
    do {
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        QTest::qWait(5);
    } while (view.Renderer()->Pending() > 0 && timer.elapsed() < 20000);
    // Tiles that arrived during the last wait are not on screen yet; this paints them.
    view.viewport()->repaint();
}

// Pixels that differ by more than `tolerance` in a channel, within the common size.
int DifferentPixels(const QImage &a, const QImage &b, int tolerance)
{
    // Both pictures get the same format, so the channels compare directly and alpha plays no part.
    // Only the common top left area is compared, and a null image gives 0, so callers check for
    // null and, where it matters, for equal sizes themselves.
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    const int width = qMin(left.width(), right.width());
    const int height = qMin(left.height(), right.height());
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb l = left.pixel(x, y);
            const QRgb r = right.pixel(x, y);
            // The limit itself still passes: with a tolerance of 40, channel values 100 and 140
            // count as equal and 100 and 141 do not. A pixel counts once, however many of its
            // channels differ.
            if (qAbs(qRed(l) - qRed(r)) > tolerance || qAbs(qGreen(l) - qGreen(r)) > tolerance
                || qAbs(qBlue(l) - qBlue(r)) > tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

// The page view alone, driven by keys and calls, on real documents.
class tst_DocumentView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase() runs once, init() and cleanup() surround
    // each test function and each of its data rows, and a slot ending in _data fills the table for
    // the test it is named after.
    void initTestCase();
    void init();
    void cleanup();
    void keysRunThroughThePages();
    void zoomModesAndKeys_data();
    void zoomModesAndKeys();
    void zoomKeepsThePage();
    void ctrlWheelZoomsAboutThePointer();
    void facingPagesShareARow();
    void backAndForwardThroughJumps();
    void pageAreaMatchesTheFramework_data();
    void pageAreaMatchesTheFramework();
    void firstPaintDrawsTheShownRowsFirst();
    void firstPaintTilesForeseen_data();
    void firstPaintTilesForeseen();
    void selectionCopiesThePageText();
    void marksScrollTheCurrentHitIntoView();

private:
    QTemporaryDir m_Dir;
    // Declared before m_View, so it is destroyed after it: the view holds a plain pointer to this
    // document.
    std::unique_ptr<viewshell::G_Document> m_Pdf;
    std::unique_ptr<DocumentView> m_View;
};

void tst_DocumentView::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY(G_Application::Create(nullptr));
    QString error;
    // pageAreaMatchesTheFramework() opens this file again by its name, and other tests count on
    // its ten pages, the last having index 9.
    const QString pdf = m_Dir.filePath(QStringLiteral("ten.pdf"));
    QVERIFY2(testdocs::writePdf(pdf, 10, testdocs::a4Points(), &error), qPrintable(error));
    m_Pdf = viewshell::OpenPdfDocument(pdf, nullptr);
    QVERIFY(m_Pdf);
}

void tst_DocumentView::init()
{
    m_View.reset(new DocumentView(m_Pdf.get(), m_Pdf->PageCount()));
    m_View->resize(800, 600);
    m_View->show();
    // Scroll ranges and page rectangles depend on the size the window really gets, so no test
    // starts before it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_View.get()));
    m_View->setFocus();
}

void tst_DocumentView::cleanup()
{
    m_View.reset();
}

void tst_DocumentView::keysRunThroughThePages()
{
    DocumentView &view = *m_View;
    QCOMPARE(view.CurrentPage(), 0);
    QSignalSpy pages(&view, &DocumentView::CurrentPageChanged);
    // Page Down scrolls a screen at a time and runs from page 1 into page 2.
    int presses = 0;
    // The limit of 20 keeps a view that does not scroll from looping for ever. More than one press
    // shows that the key moves by a screen and not by a page, and the single signal that crossing
    // into page 2 is reported once.
    while (view.CurrentPage() == 0 && presses < 20) {
        QTest::keyClick(&view, Qt::Key_PageDown);
        ++presses;
    }
    QCOMPARE(view.CurrentPage(), 1);
    QVERIFY(presses > 1);
    QCOMPARE(pages.size(), 1);
    // The arrows scroll by a step; Space like Page Down, Shift+Space back.
    const int before = view.verticalScrollBar()->value();
    QTest::keyClick(&view, Qt::Key_Down);
    // One arrow press is exactly 40 scroll bar units, so Up has to bring back the very same value.
    QCOMPARE(view.verticalScrollBar()->value(), before + 40);
    QTest::keyClick(&view, Qt::Key_Up);
    QCOMPARE(view.verticalScrollBar()->value(), before);
    QTest::keyClick(&view, Qt::Key_Space);
    // Only a lower bound, since the screen step follows from the viewport's height. In a window
    // 600 high, more than 300 clearly tells it from the arrow's 40.
    QVERIFY(view.verticalScrollBar()->value() > before + 300);
    QTest::keyClick(&view, Qt::Key_Space, Qt::ShiftModifier);
    QCOMPARE(view.verticalScrollBar()->value(), before);
    // End shows the last page, Home the first; Right and Left turn whole pages when the page fits.
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.CurrentPage(), 9);
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.CurrentPage(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.CurrentPage(), 1);
    // The turned page starts one Gap below the viewport's top edge, which shows that Right goes to
    // the start of the page and does not merely scroll until it becomes current.
    QCOMPARE(view.PageRectInViewport(1).top(), DocumentView::Gap);
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.CurrentPage(), 0);
    // The wheel scrolls through pages as well.
    QWheelEvent wheel(QPointF(400, 300), view.mapToGlobal(QPoint(400, 300)), QPoint(),
        QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle delta of -120 is one notch of a common wheel turned towards the user. The event
    // goes to the viewport because a scroll area receives its wheel input there.
    QApplication::sendEvent(view.viewport(), &wheel);
    QVERIFY(view.verticalScrollBar()->value() > 0);
}

void tst_DocumentView::zoomModesAndKeys_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<double>("zoom"); // expected zoom; 0: check the fit instead
    QTest::newRow("fit width") << QStringLiteral("fitwidth") << 0.0;
    QTest::newRow("fit page") << QStringLiteral("fitpage") << 0.0;
    QTest::newRow("ctrl+0 actual size") << QStringLiteral("ctrl+0") << 1.0;
    QTest::newRow("ctrl+plus from actual size") << QStringLiteral("ctrl+plus") << 1.25;
    QTest::newRow("ctrl+minus from actual size") << QStringLiteral("ctrl+minus") << 0.75;
    // Values beyond the range are held at its ends and not refused: 0.1 becomes 0.25 and, in the
    // next row, 20 becomes 8.
    QTest::newRow("custom below the range") << QStringLiteral("0.1") << 0.25;
    QTest::newRow("custom above the range") << QStringLiteral("20") << 8.0;
}

void tst_DocumentView::zoomModesAndKeys()
{
    QFETCH(QString, action);
    QFETCH(double, zoom);
    DocumentView &view = *m_View;
    // A point is 1/72 inch, so at 96 dots per inch and zoom 1 it takes 96 / 72 = 1.33 pixels, and
    // a page 600 points wide takes 800.
    const double pixelsPerPoint = view.logicalDpiX() / 72.0;
    QSignalSpy changed(&view, &DocumentView::ZoomChanged);
    if (action == QLatin1String("fitwidth")) {
        // Starting from a zoom of 2 proves that the mode works out its own zoom from the viewport
        // and does not keep the earlier one.
        view.SetZoom(2.0);
        view.SetZoomMode(DocumentView::ZoomMode::FitWidth);
        const QRect page = view.PageRectInViewport(0);
        // The page leaves one Gap free on either side; the 3 pixels allow for rounding.
        QVERIFY(qAbs(page.width() - (view.viewport()->width() - 2 * DocumentView::Gap)) <= 3);
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    } else if (action == QLatin1String("fitpage")) {
        view.SetZoomMode(DocumentView::ZoomMode::FitPage);
        const QRect page = view.PageRectInViewport(0);
        QVERIFY(page.height() <= view.viewport()->height() - 2 * DocumentView::Gap + 1);
        QVERIFY(page.height() >= view.viewport()->height() - 2 * DocumentView::Gap - 3);
    } else {
        view.SetZoom(1.0);
        // Drops what SetZoom(1.0) reported, so that the last check sees only signals caused by the
        // action itself.
        changed.clear();
        if (action == QLatin1String("ctrl+0"))
            QTest::keyClick(&view, Qt::Key_0, Qt::ControlModifier);
        else if (action == QLatin1String("ctrl+plus"))
            QTest::keyClick(&view, Qt::Key_Plus, Qt::ControlModifier);
        else if (action == QLatin1String("ctrl+minus"))
            QTest::keyClick(&view, Qt::Key_Minus, Qt::ControlModifier);
        else
            view.SetZoom(action.toDouble());
        QCOMPARE(view.Zoom(), zoom);
        QCOMPARE(view.Mode(), DocumentView::ZoomMode::Custom);
        const QSizeF points = m_Pdf->PageSizePoints(0);
        // At 96 dots per inch a page 600 points wide shown at 1.25 must be 600 * 1.25 * 96 / 72 =
        // 1000 pixels wide, give or take one.
        QVERIFY(
            qAbs(view.PageRectInViewport(0).width() - points.width() * zoom * pixelsPerPoint) <= 1);
    }
    // The pages are drawn at the zoom times the device pixel ratio.
    QCOMPARE(view.RenderScale(), view.Zoom() * pixelsPerPoint * view.devicePixelRatioF());
    // Ctrl+0 goes from actual size to actual size, so it need not report a change; the other
    // actions must.
    QVERIFY(action == QLatin1String("ctrl+0") || !changed.isEmpty());
}

void tst_DocumentView::zoomKeepsThePage()
{
    DocumentView &view = *m_View;
    view.GoToPage(5);
    QCOMPARE(view.CurrentPage(), 5);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(&view, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view.CurrentPage(), 5);
    }
    view.SetZoomMode(DocumentView::ZoomMode::FitPage);
    QCOMPARE(view.CurrentPage(), 5);
    // A resized window keeps its page as well.
    view.resize(500, 400);
    // Lets work that the resize left in the event queue run before the page is checked.
    QCoreApplication::processEvents();
    QCOMPARE(view.CurrentPage(), 5);
}

void tst_DocumentView::ctrlWheelZoomsAboutThePointer()
{
    DocumentView &view = *m_View;
    view.SetZoom(1.0);
    view.GoToPage(2);
    const QPoint pointer(300, 250);
    const QRect before = view.PageRectInViewport(2);
    // Where the pointer lies as a share of the page's size. With the page's left edge at 50 and a
    // width of 800, x = 300 gives 0.3125; if the zoom widens the page to 1000, the left edge must
    // move to about -12 to keep that point under the pointer.
    const QPointF fraction(double(pointer.x() - before.left()) / before.width(),
        double(pointer.y() - before.top()) / before.height());
    QWheelEvent wheel(pointer, view.viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    // A bound rather than a value, so the exact wheel step is left open.
    QVERIFY(view.Zoom() > 1.1);
    const QRect after = view.PageRectInViewport(2);
    QVERIFY(after.width() > before.width());
    // The point of the page under the pointer stays under it.
    QVERIFY(qAbs(after.left() + fraction.x() * after.width() - pointer.x()) <= 2);
    QVERIFY(qAbs(after.top() + fraction.y() * after.height() - pointer.y()) <= 2);
}

void tst_DocumentView::facingPagesShareARow()
{
    DocumentView &view = *m_View;
    view.SetLayout(DocumentView::PageLayout::Facing);
    // Pages pair from the very first one: 0 and 1 share a row and 2 begins the next, with no page
    // standing alone in front.
    QCOMPARE(view.PageRectInViewport(0).top(), view.PageRectInViewport(1).top());
    QVERIFY(view.PageRectInViewport(0).right() < view.PageRectInViewport(1).left());
    QVERIFY(view.PageRectInViewport(2).top() > view.PageRectInViewport(0).bottom());
    // Fit width fits the pair.
    QVERIFY(view.PageRectInViewport(1).right() <= view.viewport()->width());
    // In this layout Right turns a whole row, from page 0 to page 2, and going back to single
    // pages keeps page 2 current.
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.CurrentPage(), 2);
    view.SetLayout(DocumentView::PageLayout::Single);
    QCOMPARE(view.CurrentPage(), 2);
    QVERIFY(view.PageRectInViewport(1).top() > view.PageRectInViewport(0).bottom());
}

void tst_DocumentView::backAndForwardThroughJumps()
{
    DocumentView &view = *m_View;
    QVERIFY(!view.CanGoBack());
    // A jump remembers the place it leaves. After the jumps to 7 and 3 the way back holds 0 and 7,
    // so two steps back give 7 and then 0.
    view.GoToPage(7);
    view.GoToPage(3);
    QVERIFY(view.CanGoBack());
    view.GoBack();
    QCOMPARE(view.CurrentPage(), 7);
    view.GoBack();
    QCOMPARE(view.CurrentPage(), 0);
    QVERIFY(!view.CanGoBack());
    QVERIFY(view.CanGoForward());
    view.GoForward();
    QCOMPARE(view.CurrentPage(), 7);
    // A new jump drops what lay ahead.
    view.GoToPage(9);
    // Page 3 still lay ahead after the one step forward; the jump from 7 to 9 discards it.
    QVERIFY(!view.CanGoForward());
}

void tst_DocumentView::pageAreaMatchesTheFramework_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("zoom");
    QTest::newRow("pdf at 100%") << QStringLiteral("pdf") << 1.0;
    QTest::newRow("pdf at 300%") << QStringLiteral("pdf") << 3.0;
    QTest::newRow("xps at 150%") << QStringLiteral("xps") << 1.5;
    QTest::newRow("ofd at 150%") << QStringLiteral("ofd") << 1.5;
}

void tst_DocumentView::pageAreaMatchesTheFramework()
{
    QFETCH(QString, kind);
    QFETCH(double, zoom);
    std::unique_ptr<viewshell::G_Document> document;
    QString error;
    const QString file = m_Dir.filePath(QStringLiteral("page.") + kind);
    if (kind == QLatin1String("pdf")) {
        // The PDF rows use the file from initTestCase(); the other kinds write their own file
        // first.
        document = viewshell::OpenPdfDocument(m_Dir.filePath(QStringLiteral("ten.pdf")), nullptr);
    } else if (kind == QLatin1String("xps")) {
        QVERIFY(testdocs::writeXps(
            file, 2, testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error));
        document = viewshell::OpenXpsDocument(file);
    } else {
        QVERIFY(OfdWriter::standard(QStringLiteral("Content_paths.xml")).write(file, &error));
        document = viewshell::OpenOfdDocument(file);
    }
    QVERIFY2(document, qPrintable(error));
    m_View.reset(new DocumentView(document.get(), document->PageCount()));
    DocumentView &view = *m_View;
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy shown(&view, &DocumentView::FirstPageShown);
    view.SetZoom(zoom);
    Settle(view);
    QCOMPARE(shown.size(), 1);
    const QImage screen = view.viewport()->grab().toImage();
    // At the larger zooms the page reaches beyond the viewport, so only the part that shows is
    // compared.
    const QRect page = view.PageRectInViewport(0).intersected(view.viewport()->rect());
    QVERIFY(!page.isEmpty());
    const double dpr = view.devicePixelRatioF();
    // The same part in the page's own coordinates. If the page's corner is at (-100, 12), the part
    // shown starts at (0, 12) in the viewport and at (100, 0) in the page; with a device pixel
    // ratio of 2 the region to render starts at (200, 0).
    const QRect inPage = page.translated(-view.PageRectInViewport(0).topLeft());
    const QImage expected = document->RenderRegion(
        0, view.RenderScale(), QRect(inPage.topLeft() * dpr, inPage.size() * dpr));
    QVERIFY(!expected.isNull());
    const QImage shownPart = screen.copy(QRect(page.topLeft() * dpr, page.size() * dpr));
    const int different = DifferentPixels(shownPart, expected, 40);
    // Fewer than one pixel in a hundred may be off by more than 40: for a part of 700 × 500 pixels
    // that is fewer than 3500.
    QVERIFY2(different < expected.width() * expected.height() / 100,
        qPrintable(QString::number(different)));
    // The view draws from the local document, so it has to go before that does; cleanup() would
    // come too late.
    m_View.reset();
}

// The first paint asks only for the rows of the page that show; the picture is the same once
// the whole tile has arrived.
void tst_DocumentView::firstPaintDrawsTheShownRowsFirst()
{
    RecordingReader reader(m_Pdf.get());
    m_View.reset(new DocumentView(&reader, m_Pdf->PageCount()));
    DocumentView &view = *m_View;
    view.resize(600, 300);
    // Filled through a queued connection, so the grab happens from the event loop and not inside
    // the code that emits the signal. The connection is made before show() so that the signal
    // cannot be missed.
    QImage first;
    connect(
        &view, &DocumentView::FirstPageShown, this,
        [&] { first = view.viewport()->grab().toImage(); }, Qt::QueuedConnection);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY_WITH_TIMEOUT(!first.isNull(), 20000);
    const QVector<QPair<int, QRect>> regions = reader.Regions();
    QVERIFY(!regions.isEmpty());
    const double dpr = view.devicePixelRatioF();
    // Rounded up, because a device row that shows only in part still has to be drawn: 301 rows at
    // a ratio of 1.5 give 452.
    const int shownRows = int(std::ceil(view.viewport()->height() * dpr));
    // The first region drawn: page 1 from its top, as tall as what shows and no taller than a
    // step more, well short of a whole tile.
    QCOMPARE(regions.first().first, 0);
    QCOMPARE(regions.first().second.top(), 0);
    QVERIFY2(regions.first().second.height() < PageTile::Size
            && regions.first().second.height() >= shownRows - int(DocumentView::Gap * dpr)
            && regions.first().second.height() <= shownRows + 64,
        qPrintable(QStringLiteral("%1 rows for %2 shown")
                       .arg(regions.first().second.height())
                       .arg(shownRows)));
    Settle(view);
    const QImage settled = view.viewport()->grab().toImage();
    // The whole tile was drawn afterwards, and it shows the same picture.
    bool whole = false;
    // The first region cannot match itself, as the height must be strictly greater; a match means
    // the same page was drawn again from its top with more rows.
    for (const auto &region : reader.Regions())
        whole = whole
            || (region.first == 0 && region.second.top() == 0
                && region.second.height() > regions.first().second.height());
    QVERIFY(whole);
    QCOMPARE(first.size(), settled.size());
    // With no tolerance at all, since swapping the partial tile for the whole one must not change
    // a single pixel.
    QCOMPARE(DifferentPixels(first, settled, 0), 0);
    m_View.reset();
}

void tst_DocumentView::firstPaintTilesForeseen_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("mode");
    // The view is given this value only in the custom row; in the fit modes it works out its own
    // zoom.
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("facing");
    QTest::newRow("fit width") << QSize(600, 300) << int(DocumentView::ZoomMode::FitWidth) << 1.0
                               << false;
    QTest::newRow("fit width, taller than a tile")
        << QSize(900, 1300) << int(DocumentView::ZoomMode::FitWidth) << 1.0 << false;
    QTest::newRow("fit page") << QSize(700, 500) << int(DocumentView::ZoomMode::FitPage) << 1.0
                              << false;
    QTest::newRow("custom zoom") << QSize(640, 420) << int(DocumentView::ZoomMode::Custom) << 0.5
                                 << false;
    QTest::newRow("facing pages") << QSize(800, 400) << int(DocumentView::ZoomMode::FitWidth) << 1.0
                                  << true;
}

// What covers a view's first paint, worked out without the view and drawn before it exists,
// is all that a view of that size draws before its first page shows, and shows the same
// picture: a start that draws it early draws the first page once.
void tst_DocumentView::firstPaintTilesForeseen()
{
    QFETCH(QSize, size);
    QFETCH(int, mode);
    QFETCH(double, zoom);
    QFETCH(bool, facing);
    m_View.reset();
    const DocumentView::PageLayout layout
        = facing ? DocumentView::PageLayout::Facing : DocumentView::PageLayout::Single;
    // Shows a view at `size`, drawing through `renderer` when given; the picture and what the
    // reader drew when the first page showed.
    const auto show = [&](RecordingReader &reader, PageRenderer *renderer, QImage *picture,
                          QVector<QPair<int, QRect>> *drawn) {
        // Without a renderer the view uses one of its own; a renderer passed in belongs to the
        // view from here on. Layout, zoom and size are all set before show(), so the first paint
        // already has its final form.
        std::unique_ptr<DocumentView> view(
            new DocumentView(&reader, m_Pdf->PageCount(), nullptr, renderer));
        view->SetLayout(layout);
        if (mode == int(DocumentView::ZoomMode::Custom))
            view->SetZoom(zoom);
        else
            view->SetZoomMode(DocumentView::ZoomMode(mode));
        view->resize(size);
        bool shown = false;
        // The log is copied at the moment of the signal, so that drawings made after the first
        // page showed do not enter the comparison.
        connect(view.get(), &DocumentView::FirstPageShown, this, [&] {
            *drawn = reader.Regions();
            shown = true;
        });
        view->show();
        // Leaves the picture null, which the caller's check then reports.
        if (!QTest::qWaitForWindowExposed(view.get()))
            return view;
        // The picture once everything asked for is drawn: the first page may show before
        // the page beside it does.
        QElapsedTimer timer;
        timer.start();
        while (!(shown && view->Renderer()->Pending() == 0) && timer.elapsed() < 20000)
            QTest::qWait(5);
        QTest::qWait(20);
        if (shown)
            *picture = view->viewport()->grab().toImage();
        return view;
    };

    RecordingReader plainReader(m_Pdf.get());
    QImage plain;
    QVector<QPair<int, QRect>> plainDrawn;
    std::unique_ptr<DocumentView> plainView = show(plainReader, nullptr, &plain, &plainDrawn);
    QVERIFY(!plain.isNull());
    // The plain run gives more than the reference picture: its viewport size, resolution, pixel
    // ratio and scroll bars are what FirstPaintTiles() needs to know in place of a view.
    const QSize viewport = plainView->viewport()->size();
    const double pixelsPerPoint = plainView->logicalDpiX() / 72.0;
    const double ratio = plainView->devicePixelRatioF();
    const bool vertical = plainView->verticalScrollBar()->isVisible();
    const bool horizontal = plainView->horizontalScrollBar()->isVisible();
    const int scaleKey = PageTile::KeyFor(plainView->RenderScale());
    plainView.reset();

    RecordingReader reader(m_Pdf.get());
    auto *renderer = new PageRenderer(&reader, m_Pdf->PageCount());
    // Owns the renderer until a view takes it over, so a check that fails and returns early still
    // deletes it.
    std::unique_ptr<PageRenderer> unclaimed(renderer);
    const QVector<PageTile> tiles = DocumentView::FirstPaintTiles(*renderer, viewport,
        DocumentView::ZoomMode(mode), zoom, layout, pixelsPerPoint, ratio, vertical, horizontal);
    QVERIFY(!tiles.isEmpty());
    QCOMPARE(tiles.first().scaleKey, scaleKey);
    // With other scroll bars the view would be another size: nothing is foreseen.
    QVERIFY(DocumentView::FirstPaintTiles(*renderer, viewport, DocumentView::ZoomMode(mode), zoom,
        layout, pixelsPerPoint, ratio, !vertical, horizontal)
                .isEmpty());
    renderer->Want(PageRenderer::ViewLane, tiles);
    QTRY_COMPARE_WITH_TIMEOUT(renderer->Pending(), 0, 20000);
    const QVector<QPair<int, QRect>> early = reader.Regions();
    // One drawing for each foreseen tile: none is split, repeated or left out.
    QCOMPARE(early.size(), tiles.size());

    QImage foreseen;
    QVector<QPair<int, QRect>> drawn;
    // Given up just before the view takes the renderer; with two owners it would be deleted twice.
    unclaimed.release();
    std::unique_ptr<DocumentView> view = show(reader, renderer, &foreseen, &drawn);
    QVERIFY(!foreseen.isNull());
    // The lists must match in order and length, so a single tile drawn by the view itself before
    // its first page showed would fail here.
    QCOMPARE(drawn, early);
    QCOMPARE(foreseen.size(), plain.size());
    QCOMPARE(DifferentPixels(foreseen, plain, 0), 0);
}

void tst_DocumentView::selectionCopiesThePageText()
{
    DocumentView &view = *m_View;
    const QVector<G_TextRun> &runs = view.PageText(2);
    QVERIFY(!runs.isEmpty());
    const QSizeF size = m_Pdf->PageSizePoints(2);
    QSignalSpy changed(&view, &DocumentView::SelectionChanged);
    // The points are in page units, so going from corner to corner takes in the whole page
    // whatever the zoom.
    view.SelectText(2, QPointF(0, 0), QPointF(size.width(), size.height()));
    QCOMPARE(changed.size(), 1);
    QVERIFY2(view.SelectedText().contains(testdocs::pageText(2)), qPrintable(view.SelectedText()));
    // Dragging with the mouse over the page's text selects it too.
    view.ClearSelection();
    QVERIFY(view.SelectedText().isEmpty());
    view.GoToPage(2);
    // Starts out null, and uniting a null rectangle with a box gives just that box, so the page's
    // origin does not stretch the result.
    QRectF text;
    for (const G_TextRun &run : runs)
        for (const QRectF &box : run.charBoxes)
            text = text.united(box);
    const QRect rect = view.PageRectInViewport(2);
    // Turns page points into viewport pixels. On a page 600 points wide shown 900 pixels wide the
    // factor is 1.5, so text starting at 72 points begins 108 pixels in, and the drag starts 2
    // pixels before that.
    const double ppp = rect.width() / size.width();
    const QPoint from
        = rect.topLeft() + QPoint(int(text.left() * ppp) - 2, int(text.center().y() * ppp));
    const QPoint to
        = rect.topLeft() + QPoint(int(text.right() * ppp) + 2, int(text.center().y() * ppp));
    QVERIFY(view.viewport()->rect().contains(from) && view.viewport()->rect().contains(to));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.viewport(), to);
    // Sent by hand, so that a move with the left button held reaches the viewport whatever the
    // platform makes of the cursor move above.
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QVERIFY2(view.SelectedText().contains(testdocs::pageText(2)), qPrintable(view.SelectedText()));
}

void tst_DocumentView::marksScrollTheCurrentHitIntoView()
{
    DocumentView &view = *m_View;
    TextMark mark;
    mark.page = 8;
    mark.boxes = { QRectF(100, 400, 50, 12) };
    // The second argument is the index of the current mark in the list, not a page. Showing it
    // counts as a jump, so the place left behind can be reached with Back.
    view.SetMarks({ mark }, 0);
    QCOMPARE(view.CurrentPage(), 8);
    QVERIFY(view.CanGoBack());
}

QTEST_MAIN(tst_DocumentView)
#include "tst_documentview.moc"

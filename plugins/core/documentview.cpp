/*
 * Shows a paged document as one vertical strip of rows, with one or two pages to a row, that can
 * be scrolled, zoomed, searched and selected from. Relayout turns page sizes in points into
 * rectangles in strip pixels, and the scroll bars say which part of the strip the viewport covers.
 * paintEvent draws the tiles the renderer already has and hands it a list of those still wanted;
 * OnTileReady then brings about the next paint. Positions kept across a change of zoom or layout
 * are a page and a fraction of it, so they outlive the rectangles. Text boxes stay in points and
 * are scaled where they are drawn or hit.
 */
#include "documentview.h"

#include <QtCore/QtMath>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// The steps that zoom in and out go through.
const double kZoomSteps[]
    = { 0.25, 0.33, 0.5, 0.67, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0 };

// Bytes the cache may hold for a viewport of `devicePixels`: several screens' worth, so that
// scrolling back finds its pages, within the renderer's own bound.
qint64 CacheBoundFor(const QSize &devicePixels)
{
    // Four bytes a pixel. The product is widened to 64 bits before it is multiplied.
    const qint64 screen = qint64(devicePixels.width()) * devicePixels.height() * 4;
    // A viewport of 1920 by 1080 takes about 7.9 MiB, and eight of those, about 63 MiB, lie
    // between the bounds of 32 and 256 MiB and are used as they are.
    return qBound(qint64(32) << 20, screen * 8, qint64(256) << 20);
}

// The rows of `tile` down to page row `bottom`, in steps so that a view a few pixels taller
// asks for the same part; the whole tile where they reach its end.
PageTile ShownPart(const PageTile &tile, int bottom, const QSize &pagePixels)
{
    // `bottom` is the last row needed, counted from 0, so adding a whole step before dividing
    // gives at least one row more than its distance from the top: 63 gives 64 rows, 64 gives 128.
    const int step = 64;
    const QRect region = tile.Region(pagePixels);
    const int rows = (bottom - region.top() + step) / step * step;
    PageTile part = tile;
    // Where the steps reach the tile's end `rows` is left alone, so the part compares equal to the
    // tile; paintEvent relies on that to tell a part from a whole tile.
    if (rows < region.height())
        part.rows = rows;
    return part;
}

// Counts what a tile costs in the same measure as CacheBoundFor, four bytes a pixel, so that
// paintEvent can set it against the cache limit. The scale comes from the tile, not from the view.
qint64 TileBytes(const PageRenderer &renderer, const PageTile &tile)
{
    const QRect region = tile.Region(renderer.PagePixels(tile.page, tile.Scale()));
    return qint64(region.width()) * region.height() * 4;
}

} // namespace

DocumentView::DocumentView(
    IG_DocumentReader *reader, int pageCount, QWidget *parent, PageRenderer *renderer)
    : QAbstractScrollArea(parent)
    , m_Reader(reader)
    , m_Renderer(renderer ? renderer : new PageRenderer(reader, pageCount, this))
{
    // Makes the view the renderer's owner also when it was passed in with another parent, so it is
    // destroyed with the view.
    m_Renderer->setParent(this);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    // Without tracking, move events arrive only while a button is held, which is when
    // mouseMoveEvent has something to do.
    viewport()->setMouseTracking(false);
    connect(m_Renderer, &PageRenderer::TileReady, this, &DocumentView::OnTileReady);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DocumentView::CheckCurrentPage);
    // No page rectangles exist yet, so the anchor is not used. Signals sent from here find no
    // outside listener connected; whoever creates the view reads CurrentPage() and Zoom()
    // afterwards.
    Relayout(QPoint());
}

DocumentView::~DocumentView() = default;

PageRenderer *DocumentView::Renderer() const
{
    return m_Renderer;
}

IG_DocumentReader *DocumentView::Reader() const
{
    return m_Reader;
}

int DocumentView::PageCount() const
{
    return m_Renderer->PageCount();
}

int DocumentView::CurrentPage() const
{
    return m_CurrentPage;
}

// Logical pixels per point at zoom 1: 96 dpi gives 1.333, so a page 612 points wide takes 816
// pixels.
double DocumentView::PixelsPerPoint() const
{
    return logicalDpiX() / 72.0;
}

// Device pixels per point, the scale tiles are rendered at. Zoom 1.5 at 96 dpi on a screen with a
// pixel ratio of 2 gives 4. Layout and mouse positions leave out the ratio, since they are in
// logical pixels.
double DocumentView::RenderScale() const
{
    return m_Zoom * PixelsPerPoint() * devicePixelRatioF();
}

double DocumentView::FitZoom(ZoomMode mode) const
{
    return FitZoomFor(*m_Renderer, mode, m_Layout, viewport()->size(), PixelsPerPoint());
}

// Needs no view, so that FirstPaintTiles can work out the same zoom before there is one. `width`
// and `height` are gathered in points and turned into pixels only in the divisions.
double DocumentView::FitZoomFor(const PageRenderer &renderer, ZoomMode mode, PageLayout layout,
    const QSize &viewport, double pixelsPerPoint)
{
    // The widest row and the tallest page decide, so that every page fits.
    double width = 0;
    double height = 0;
    const int step = layout == PageLayout::Facing ? 2 : 1;
    for (int first = 0; first < renderer.PageCount(); first += step) {
        double rowWidth = 0;
        for (int page = first; page < qMin(renderer.PageCount(), first + step); ++page) {
            const QSizeF size = renderer.PageSizePoints(page);
            rowWidth += size.width();
            height = qMax(height, size.height());
        }
        width = qMax(width, rowWidth);
    }
    // No pages, or pages without a size, would lead to a division by zero.
    if (width <= 0 || height <= 0)
        return 1.0;
    // One gap on either side of the row and, with facing pages, one between them, as LayOut places
    // them. The 2 pixels taken off besides are more than rounding the page widths there can add,
    // so a fitted strip is not a pixel too wide.
    const double gaps = Gap * (step + 1);
    // The floor of 40 pixels keeps the zoom positive in a viewport narrower than its gaps.
    const double available = qMax(40.0, viewport.width() - gaps - 2.0);
    double zoom = available / (width * pixelsPerPoint);
    // The smaller zoom wins, so the page fits both ways. With 408 pixels available, a page 816
    // pixels wide at zoom 1 gives 0.5; if its height allows just 0.4, the result is 0.4.
    if (mode == ZoomMode::FitPage)
        zoom = qMin(zoom, qMax(40.0, viewport.height() - 2.0 * Gap) / (height * pixelsPerPoint));
    return qBound(MinimumZoom, zoom, MaximumZoom);
}

// Here `ppp` already includes the zoom. The rows come out sorted from top to bottom without
// overlap, which the binary search in RowAt needs, and `pageRects` is indexed by page number.
void DocumentView::LayOut(const PageRenderer &renderer, double ppp, PageLayout layout,
    QVector<Row> *rows, QVector<QRect> *pageRects, QSize *contentSize)
{
    const int pageCount = renderer.PageCount();
    rows->clear();
    pageRects->resize(pageCount);
    const int step = layout == PageLayout::Facing ? 2 : 1;
    int y = Gap;
    int widest = 0;
    for (int first = 0; first < pageCount; first += step) {
        Row row;
        row.first = first;
        // With facing pages and an odd count the last row holds a single page.
        row.count = qMin(step, pageCount - first);
        row.top = y;
        int width = 0;
        for (int page = first; page < first + row.count; ++page) {
            const QSizeF size = renderer.PageSizePoints(page);
            // At least one pixel each way, because PlaceAt divides by the width and height of
            // these rectangles.
            const QSize pixels(
                qMax(1, qRound(size.width() * ppp)), qMax(1, qRound(size.height() * ppp)));
            (*pageRects)[page] = QRect(QPoint(width, y), pixels);
            width += pixels.width() + Gap;
            row.height = qMax(row.height, pixels.height());
        }
        // The loop added a gap after the last page too; the row's width must not include it.
        width -= Gap;
        widest = qMax(widest, width);
        // Rows are centred on the strip; the horizontal offset follows below.
        for (int page = first; page < first + row.count; ++page)
            (*pageRects)[page].translate(
                -width / 2, (row.height - (*pageRects)[page].height()) / 2);
        y += row.height + Gap;
        rows->append(row);
    }
    *contentSize = QSize(widest + 2 * Gap, y);
    // Up to here x = 0 is the middle of the strip. In a strip whose widest row is 300, a page 100
    // wide starts at -50 and moves by 150 + Gap to 100 + Gap, with equal room on both sides.
    for (QRect &rect : *pageRects)
        rect.translate(contentSize->width() / 2, 0);
}

// Rebuilds the layout for the current mode, zoom and viewport, keeping the spot under `anchor` (a
// viewport point) where it was, as far as the scroll ranges allow.
void DocumentView::Relayout(const QPoint &anchor)
{
    const bool hadLayout = !m_PageRects.isEmpty();
    // Must be read before LayOut replaces the rectangles, while they still match the scroll bars.
    const Place place = hadLayout ? PlaceAt(anchor) : Place();
    m_Zoom = m_Mode == ZoomMode::Custom ? m_CustomZoom : FitZoom(m_Mode);
    LayOut(*m_Renderer, m_Zoom * PixelsPerPoint(), m_Layout, &m_Rows, &m_PageRects, &m_ContentSize);
    // The limit follows the viewport in device pixels, so a larger window or a sharper screen gets
    // a larger cache.
    m_Renderer->SetCacheLimit(CacheBoundFor(viewport()->size() * devicePixelRatioF()));
    // The new ranges must be set before ShowPlace: a scroll bar cuts a value to its range, and the
    // old range could be too short after zooming in.
    UpdateScrollBars();
    if (hadLayout)
        ShowPlace(place, anchor);
    // Lets resizeEvent tell a real change of size from one already laid out for. A scroll bar that
    // appears or goes changes the viewport and leads back here that way.
    m_LaidOutFor = viewport()->size();
    viewport()->update();
    // The rows may have changed while the scroll value stayed the same, in which case valueChanged
    // would not report it.
    CheckCurrentPage();
}

// A scroll value is the strip coordinate at the view's top or left edge. With a strip 5000 high
// and a view of 800 the range is 0 to 4200, and a page step of 760 leaves 40 pixels of the old
// screen in sight.
void DocumentView::UpdateScrollBars()
{
    const QSize view = viewport()->size();
    verticalScrollBar()->setRange(0, qMax(0, m_ContentSize.height() - view.height()));
    verticalScrollBar()->setPageStep(qMax(1, view.height() - 40));
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setRange(0, qMax(0, m_ContentSize.width() - view.width()));
    horizontalScrollBar()->setPageStep(qMax(1, view.width() - 40));
    horizontalScrollBar()->setSingleStep(40);
}

// The strip coordinate of the viewport's top left corner: add it to a viewport point to get a
// strip point, subtract it to go back. For a strip 600 wide in a view of 1000, x is -200, so the
// strip's left edge shows at 200.
QPoint DocumentView::ContentOffset() const
{
    // A strip narrower than the view is centred in it.
    const int x = m_ContentSize.width() < viewport()->width()
        ? -(viewport()->width() - m_ContentSize.width()) / 2
        : horizontalScrollBar()->value();
    return QPoint(x, verticalScrollBar()->value());
}

// An index out of range gives a null rectangle, which ShowPlace tests for.
QRect DocumentView::PageRect(int index) const
{
    return index >= 0 && index < m_PageRects.size() ? m_PageRects.at(index) : QRect();
}

QRect DocumentView::PageRectInViewport(int index) const
{
    return PageRect(index).translated(-ContentOffset());
}

int DocumentView::RowAt(int contentY) const
{
    return RowAt(m_Rows, contentY);
}

// With rows at 10 to 109 and 120 to 219, y 109 gives row 0, and 110 gives row 1. Below the last
// row the last one is returned, and with no rows the result is -1, so callers check for an empty
// list or for a negative row.
int DocumentView::RowAt(const QVector<Row> &rows, int contentY)
{
    // The first row whose bottom lies below contentY: a gap belongs to the row after it.
    auto row = std::lower_bound(rows.begin(), rows.end(), contentY,
        [](const Row &r, int y) { return r.top + r.height <= y; });
    if (row == rows.end())
        return rows.size() - 1;
    return int(row - rows.begin());
}

// Expresses a viewport point as a page and a fraction of its size. ShowPlace is the reverse.
DocumentView::Place DocumentView::PlaceAt(const QPoint &viewportPoint) const
{
    Place place;
    if (m_Rows.isEmpty())
        return place;
    const QPoint content = viewportPoint + ContentOffset();
    const Row &row = m_Rows.at(RowAt(content.y()));
    place.page = row.first;
    // Takes the last page of the row that starts at or left of the point, so the gap between
    // facing pages belongs to the left one, and a point left of the row to its first page.
    for (int page = row.first; page < row.first + row.count; ++page) {
        if (content.x() >= PageRect(page).left())
            place.page = page;
    }
    const QRect rect = PageRect(place.page);
    // A point in the gap above a row belongs to that row (RowAt), so a new zoom keeps its page.
    place.fraction = QPointF(qBound(0.0, double(content.x() - rect.left()) / rect.width(), 1.0),
        double(content.y() - rect.top()) / rect.height());
    return place;
}

// Scrolls so that `place` comes to lie at `viewportPoint`. A quarter down a page 800 high that
// starts at 1000 is y 1200; to show it at 300 the bar goes to 900. Near the ends of the strip the
// bar's range may stop it short.
void DocumentView::ShowPlace(const Place &place, const QPoint &viewportPoint)
{
    const QRect rect = PageRect(place.page);
    if (rect.isNull())
        return;
    const QPoint content(rect.left() + qRound(place.fraction.x() * rect.width()),
        rect.top() + qRound(place.fraction.y() * rect.height()));
    // A narrower strip is centred by ContentOffset and has nothing to scroll sideways.
    if (m_ContentSize.width() >= viewport()->width())
        horizontalScrollBar()->setValue(content.x() - viewportPoint.x());
    verticalScrollBar()->setValue(content.y() - viewportPoint.y());
}

// Derives the current page from the scroll position and reports it only on a change, so it may be
// called after any step that might have moved the view. The result is the first page of a row, or
// -1 without pages.
void DocumentView::CheckCurrentPage()
{
    int current = -1;
    if (!m_Rows.isEmpty()) {
        QScrollBar *bar = verticalScrollBar();
        // GoToPage stops a gap above the page, so the row is looked up a gap below the view's top.
        current = m_Rows.at(RowAt(bar->value() + Gap)).first;
        // At the very end the last row is the current one once it is wholly in view.
        if (bar->maximum() > 0 && bar->value() == bar->maximum()) {
            const Row &last = m_Rows.last();
            if (last.top >= bar->value())
                current = last.first;
        }
    }
    if (current != m_CurrentPage) {
        m_CurrentPage = current;
        Q_EMIT CurrentPageChanged(current);
    }
}

// Call this before scrolling, since it stores the place at the view's top left corner as it is
// now. A new jump ends the chain of places to go forward to.
void DocumentView::RecordJump()
{
    m_Back.append(PlaceAt(QPoint(0, 0)));
    m_Forward.clear();
    Q_EMIT HistoryChanged();
}

// `top` is a distance in points from the page's upper edge: 72 at zoom 1.5 and 96 dpi is 144
// pixels.
void DocumentView::GoToPage(int page, double top)
{
    if (page < 0 || page >= PageCount())
        return;
    // Comes after the range check, so a refused page leaves no entry in the history.
    RecordJump();
    const QRect rect = PageRect(page);
    const int y = rect.top() + qRound(top * m_Zoom * PixelsPerPoint()) - Gap;
    verticalScrollBar()->setValue(y);
    if (m_ContentSize.width() > viewport()->width())
        horizontalScrollBar()->setValue(rect.left() - Gap);
    CheckCurrentPage();
}

// The current page is the first of its row, so adding the step gives the next row's first page.
// With five facing pages the rows start at 0, 2 and 4; from 4 the sum is 6 and nothing happens.
void DocumentView::NextPage()
{
    const int step = m_Layout == PageLayout::Facing ? 2 : 1;
    if (m_CurrentPage + step < PageCount())
        GoToPage(m_CurrentPage + step);
}

void DocumentView::PreviousPage()
{
    const int step = m_Layout == PageLayout::Facing ? 2 : 1;
    if (m_CurrentPage > 0)
        GoToPage(qMax(0, m_CurrentPage - step));
}

bool DocumentView::CanGoBack() const
{
    return !m_Back.isEmpty();
}

bool DocumentView::CanGoForward() const
{
    return !m_Forward.isEmpty();
}

// Swaps the present place for the last one stored. RecordJump cannot be used here, as it would
// clear the places ahead. Stored places stay usable after a change of zoom or layout, being
// fractions of a page.
void DocumentView::GoBack()
{
    if (m_Back.isEmpty())
        return;
    m_Forward.append(PlaceAt(QPoint(0, 0)));
    ShowPlace(m_Back.takeLast(), QPoint(0, 0));
    CheckCurrentPage();
    Q_EMIT HistoryChanged();
}

void DocumentView::GoForward()
{
    if (m_Forward.isEmpty())
        return;
    m_Back.append(PlaceAt(QPoint(0, 0)));
    ShowPlace(m_Forward.takeLast(), QPoint(0, 0));
    CheckCurrentPage();
    Q_EMIT HistoryChanged();
}

DocumentView::ZoomMode DocumentView::Mode() const
{
    return m_Mode;
}

double DocumentView::Zoom() const
{
    return m_Zoom;
}

// The one way by which zoom and mode change. `zoom` counts only in Custom mode; `anchor` is the
// viewport point whose content stays put.
void DocumentView::SetZoomKeeping(ZoomMode mode, double zoom, const QPoint &anchor)
{
    const double bounded = qBound(MinimumZoom, zoom, MaximumZoom);
    // A fit mode set again changes nothing, because Relayout recomputes it with each new size.
    // Going from a fit mode to Custom passes even at an equal zoom, since from then on the zoom
    // must no longer follow the window. A zoom beyond the limit is bounded first, so repeating it
    // ends here without a signal.
    if (mode == m_Mode && (mode != ZoomMode::Custom || qFuzzyCompare(bounded, m_CustomZoom)))
        return;
    m_Mode = mode;
    if (mode == ZoomMode::Custom)
        m_CustomZoom = bounded;
    Relayout(anchor);
    Q_EMIT ZoomChanged();
}

// The zoom passed matters for Custom alone: the view then keeps the zoom its fit mode had arrived
// at.
void DocumentView::SetZoomMode(ZoomMode mode)
{
    SetZoomKeeping(mode, m_Zoom, QPoint(0, 0));
}

void DocumentView::SetZoom(double zoom)
{
    SetZoomKeeping(ZoomMode::Custom, zoom, QPoint(0, 0));
}

void DocumentView::ZoomIn()
{
    for (double step : kZoomSteps) {
        // The margin keeps a zoom that is a step but for rounding from counting as below it:
        // 0.9995 goes on to 1.25, not to 1.0. From 1.1 the next step is 1.25, and past the last
        // step nothing happens.
        if (step > m_Zoom + 0.001) {
            SetZoomKeeping(ZoomMode::Custom, step, viewport()->rect().center());
            return;
        }
    }
}

void DocumentView::ZoomOut()
{
    // Runs through the steps from the largest down, so the first one below the present zoom is the
    // nearest: 1.1 goes to 1.0, and 1.0 to 0.75.
    for (auto step = std::rbegin(kZoomSteps); step != std::rend(kZoomSteps); ++step) {
        if (*step < m_Zoom - 0.001) {
            SetZoomKeeping(ZoomMode::Custom, *step, viewport()->rect().center());
            return;
        }
    }
}

DocumentView::PageLayout DocumentView::Layout() const
{
    return m_Layout;
}

void DocumentView::SetLayout(PageLayout layout)
{
    if (layout == m_Layout)
        return;
    m_Layout = layout;
    Relayout(QPoint(0, 0));
    // Another layout makes rows of another width, so a fit mode may have arrived at another zoom.
    // The signal is sent in Custom mode as well.
    Q_EMIT ZoomChanged();
}

// Each paint also decides what gets rendered: tiles missing from what shows go into `wanted`,
// those a screen above or below into `ahead`, and both reach the renderer at the end as one list
// with the visible ones first.
void DocumentView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    if (m_Rows.isEmpty())
        return;
    // Until the first page shows, what has been drawn is taken at once rather than in the
    // next turn of the event loop: a page drawn while the window was being made shows in the
    // window's first paint.
    if (!m_FirstShown)
        m_Renderer->CollectResults();
    const double dpr = devicePixelRatioF();
    const double scale = RenderScale();
    const QPoint offset = ContentOffset();
    // In strip coordinates, like the page rectangles it is compared with.
    const QRect visible = viewport()->rect().translated(offset);
    const QRect nearby = visible.adjusted(0, -visible.height(), 0, visible.height());
    QVector<PageTile> wanted;
    QVector<PageTile> ahead;
    bool anyShown = false;
    const int firstRow = RowAt(qMax(0, visible.top() - visible.height()));
    for (int r = firstRow; r < m_Rows.size(); ++r) {
        const Row &row = m_Rows.at(r);
        if (row.top > visible.bottom() + visible.height())
            break;
        for (int page = row.first; page < row.first + row.count; ++page) {
            const QRect rect = PageRect(page);
            const QRect shown = rect.intersected(visible);
            if (shown.isEmpty()) {
                // Within a screen above or below: rendered after what shows, for scrolling on.
                const QRect near = rect.intersected(nearby).translated(-rect.topLeft());
                if (!near.isEmpty())
                    ahead += m_Renderer->TilesFor(page, scale,
                        QRect(QPoint(int(near.left() * dpr), int(near.top() * dpr)),
                            QSize(int(std::ceil(near.width() * dpr)),
                                int(std::ceil(near.height() * dpr)))));
                continue;
            }
            const QRect target = rect.translated(-offset);
            // The shadow goes down first and one pixel further right and down, so the white page
            // covers all but its right and lower edges.
            painter.fillRect(target.adjusted(1, 1, 2, 2), QColor(0, 0, 0, 60));
            painter.fillRect(target, Qt::white);
            const QRect inPage = shown.translated(-rect.topLeft());
            // Grows outward to whole device pixels. QRect's right and bottom are the last pixels
            // inside, hence the 1 added before scaling and taken off after: pixels 10 to 19 at a
            // ratio of 1.25 become 12 to 24.
            const QRect devicePart(QPoint(int(inPage.left() * dpr), int(inPage.top() * dpr)),
                QPoint(int(std::ceil((inPage.right() + 1) * dpr)) - 1,
                    int(std::ceil((inPage.bottom() + 1) * dpr)) - 1));
            // Stays true if each tile of the page's visible part was drawn or has failed.
            bool complete = true;
            painter.save();
            painter.setClipRect(target);
            const QSize pagePixels = m_Renderer->PagePixels(page, scale);
            for (const PageTile &tile : m_Renderer->TilesFor(page, scale, devicePart)) {
                PageTile drawn = tile;
                QImage image = m_Renderer->Tile(tile);
                if (image.isNull()) {
                    // Before the first page has shown only the rows that show are asked for;
                    // that part then stands in for the whole tile until the tile is there.
                    const PageTile part = m_FirstShown
                        ? m_Parts.value(tile, tile)
                        : ShownPart(tile, devicePart.bottom(), pagePixels);
                    // Both branches leave `drawn` naming what the image really covers, since the
                    // position below is computed from it.
                    if (!(part == tile)) {
                        // A taller part drawn before the view knew its place covers it too.
                        drawn = part;
                        image = m_FirstShown ? m_Renderer->Tile(part)
                                             : m_Renderer->Covering(part, &drawn);
                        // Remembered so that paints after the first page has shown can go on
                        // drawing this part while the whole tile is being rendered.
                        if (!image.isNull())
                            m_Parts.insert(tile, drawn);
                    }
                    const PageTile asked = m_FirstShown ? tile : part;
                    if (image.isNull()) {
                        // A tile that failed counts as done; otherwise a page that cannot be
                        // rendered would hold back FirstPageShown.
                        complete = complete && m_Renderer->HasFailed(asked);
                        wanted.append(asked);
                        continue;
                    }
                    // A part is on screen in its place, but the whole tile is still to be
                    // rendered.
                    if (m_FirstShown)
                        wanted.append(tile);
                } else {
                    // The whole tile has arrived and the part is no longer looked up.
                    m_Parts.remove(tile);
                }
                // The region is in device pixels of the page; dividing by the ratio brings it back
                // to the painter's logical ones.
                const QRect region = drawn.Region(pagePixels);
                const QRectF at(target.left() + region.left() / dpr,
                    target.top() + region.top() / dpr, region.width() / dpr, region.height() / dpr);
                painter.drawImage(at, image);
            }
            painter.restore();
            anyShown = anyShown || complete;
            for (const TextMark &mark : m_Marks) {
                if (mark.page != page)
                    continue;
                // Compared by address, so two marks with equal contents stay distinct. This needs
                // the loop to go over m_Marks by reference.
                const bool current = m_CurrentMark >= 0 && &mark == &m_Marks.at(m_CurrentMark);
                const QColor colour = current ? QColor(255, 120, 0, 110) : QColor(255, 220, 0, 100);
                const double ppp = m_Zoom * PixelsPerPoint();
                for (const QRectF &box : mark.boxes)
                    painter.fillRect(
                        QRectF(target.left() + box.left() * ppp, target.top() + box.top() * ppp,
                            box.width() * ppp, box.height() * ppp),
                        colour);
            }
            if (page == m_SelectionPage && m_SelectionFrom >= 0) {
                const double ppp = m_Zoom * PixelsPerPoint();
                int index = 0;
                // A drag upwards or to the left leaves the start behind the end.
                const int from = qMin(m_SelectionFrom, m_SelectionTo);
                const int to = qMax(m_SelectionFrom, m_SelectionTo);
                // Boxes are numbered through the runs of the page in the same order as in
                // NearestChar, which has also loaded the text by the time there is a selection.
                for (const G_TextRun &run : m_Text.value(page)) {
                    for (const QRectF &box : run.charBoxes) {
                        if (index >= from && index <= to)
                            painter.fillRect(QRectF(target.left() + box.left() * ppp,
                                                 target.top() + box.top() * ppp, box.width() * ppp,
                                                 box.height() * ppp),
                                QColor(40, 110, 220, 90));
                        ++index;
                    }
                }
            }
        }
    }
    // What is rendered ahead must leave room in the cache for what shows, or the two would
    // push each other out for ever.
    qint64 budget = m_Renderer->CacheLimit() / 2;
    // What shows is paid for first. With a limit of 64 MiB half is 32, and 8 MiB of visible tiles
    // leave 24 for those ahead.
    for (const PageTile &tile : wanted)
        budget -= TileBytes(*m_Renderer, tile);
    // Nothing ahead before the first page shows: it would compete with it for the renderer.
    for (const PageTile &tile : m_FirstShown ? ahead : QVector<PageTile>()) {
        budget -= TileBytes(*m_Renderer, tile);
        if (budget < 0)
            break;
        wanted.append(tile);
    }
    m_Renderer->Want(PageRenderer::ViewLane, wanted);
    // The flag is set before the signal, so a slot already finds the view in its later state, in
    // which whole tiles are asked for and pages ahead are rendered.
    if (anyShown && !m_FirstShown) {
        m_FirstShown = true;
        Q_EMIT FirstPageShown();
        viewport()->update(); // now with the pages ahead
    }
}

void DocumentView::OnTileReady(const PageTile &tile)
{
    // A tile asked for before the zoom or screen changed has another key and would not be drawn
    // now, so it causes no repaint.
    if (tile.scaleKey != PageTile::KeyFor(RenderScale()))
        return;
    const QRect rect = PageRectInViewport(tile.page);
    if (rect.intersects(viewport()->rect()))
        viewport()->update(rect);
}

QVector<PageTile> DocumentView::VisibleTiles() const
{
    return TilesShown(*m_Renderer, m_Rows, m_PageRects, ContentOffset(), viewport()->size(),
        RenderScale(), devicePixelRatioF(), m_FirstShown);
}

// Repeats the geometry of paintEvent without painting, for callers that want tiles requested
// before a paint. The parts must be computed as they are there, or the paint would look for other
// tiles than the ones rendered. Before the first page shows, tiles are shortened to their visible
// rows.
QVector<PageTile> DocumentView::TilesShown(const PageRenderer &renderer, const QVector<Row> &rows,
    const QVector<QRect> &pageRects, const QPoint &offset, const QSize &viewport, double scale,
    double dpr, bool firstShown)
{
    QVector<PageTile> tiles;
    if (rows.isEmpty())
        return tiles;
    const QRect visible = QRect(QPoint(0, 0), viewport).translated(offset);
    for (int r = RowAt(rows, visible.top()); r >= 0 && r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        if (row.top > visible.bottom())
            break;
        for (int page = row.first; page < row.first + row.count; ++page) {
            const QRect rect = pageRects.value(page);
            const QRect inPage = rect.intersected(visible).translated(-rect.topLeft());
            if (inPage.isEmpty())
                continue;
            const QRect devicePart(QPoint(int(inPage.left() * dpr), int(inPage.top() * dpr)),
                QPoint(int(std::ceil((inPage.right() + 1) * dpr)) - 1,
                    int(std::ceil((inPage.bottom() + 1) * dpr)) - 1));
            const QSize pagePixels = renderer.PagePixels(page, scale);
            for (const PageTile &tile : renderer.TilesFor(page, scale, devicePart))
                tiles.append(firstShown ? tile : ShownPart(tile, devicePart.bottom(), pagePixels));
        }
    }
    return tiles;
}

// Foretells which tiles a view's first paint will ask for, so that rendering can begin before the
// view exists. `viewport` is the size expected, and the two flags say which scroll bars that size
// already allows for. The list is empty when the starting position cannot be told.
QVector<PageTile> DocumentView::FirstPaintTiles(const PageRenderer &renderer, const QSize &viewport,
    ZoomMode mode, double customZoom, PageLayout layout, double pixelsPerPoint,
    double devicePixelRatio, bool verticalBar, bool horizontalBar)
{
    if (viewport.isEmpty() || pixelsPerPoint <= 0 || devicePixelRatio <= 0)
        return {};
    const double zoom = mode == ZoomMode::Custom
        ? qBound(MinimumZoom, customZoom, MaximumZoom)
        : FitZoomFor(renderer, mode, layout, viewport, pixelsPerPoint);
    QVector<Row> rows;
    QVector<QRect> pageRects;
    QSize content;
    // The same layout the view will compute, so page positions agree to the pixel.
    LayOut(renderer, zoom * pixelsPerPoint, layout, &rows, &pageRects, &content);
    // A strip as wide as the view or wider starts wherever the scroll bar was left; a
    // narrower one is centred, and the view starts at its top.
    if (horizontalBar || content.width() >= viewport.width()
        || verticalBar != (content.height() > viewport.height()))
        return {};
    // A view laid out before it had its size keeps its place on the first page, which may
    // leave it up to a gap further down: the parts asked for reach that much lower.
    const QPoint offset(-(viewport.width() - content.width()) / 2, 0);
    return TilesShown(renderer, rows, pageRects, offset, viewport + QSize(0, Gap),
        zoom * pixelsPerPoint * devicePixelRatio, devicePixelRatio, false);
}

// Asks for the visible tiles without waiting for a paint. After the first page has shown this does
// nothing, since paintEvent then asks for the pages ahead too.
void DocumentView::RenderShownPages()
{
    if (!m_FirstShown && isVisible())
        m_Renderer->Want(PageRenderer::ViewLane, VisibleTiles());
}

void DocumentView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->size() != m_LaidOutFor)
        Relayout(QPoint(0, 0));
}

// Repaints the whole viewport, which also makes paintEvent draw up its list of tiles for the new
// position.
void DocumentView::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool DocumentView::viewportEvent(QEvent *event)
{
    // A new screen (another device pixel ratio) needs sharper or smaller tiles.
    if (event->type() == QEvent::ScreenChangeInternal)
        Relayout(QPoint(0, 0));
    return QAbstractScrollArea::viewportEvent(event);
}

void DocumentView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Ctrl with the equals key counts as zooming in because on many keyboards the plus sign shares
    // that key and needs Shift.
    if (event->matches(QKeySequence::ZoomIn)
        || (event->modifiers() & Qt::ControlModifier && event->key() == Qt::Key_Equal)) {
        ZoomIn();
    } else if (event->matches(QKeySequence::ZoomOut)) {
        ZoomOut();
    } else if (event->modifiers() & Qt::ControlModifier && event->key() == Qt::Key_0) {
        SetZoom(1.0);
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)
        || (event->key() == Qt::Key_Home && !event->modifiers())) {
        GoToPage(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)
        || (event->key() == Qt::Key_End && !event->modifiers())) {
        // GoToPage aims at the top of a page, while this goes to the end of the strip, so the jump
        // is recorded by hand.
        RecordJump();
        vertical->setValue(vertical->maximum());
    } else if (event->key() == Qt::Key_PageDown || (event->key() == Qt::Key_Space && !shift)) {
        vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (event->key() == Qt::Key_PageUp || (event->key() == Qt::Key_Space && shift)) {
        vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event->key() == Qt::Key_Down) {
        vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_Up) {
        vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Right) {
        // The left and right keys scroll while the strip is wider than the view and turn pages
        // once it fits.
        if (horizontal->maximum() > 0)
            horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else
            NextPage();
    } else if (event->key() == Qt::Key_Left) {
        if (horizontal->maximum() > 0)
            horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else
            PreviousPage();
    } else {
        // Keys not used here go to the base class, which decides whether the event is accepted.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DocumentView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    // A purely sideways turn has no vertical part and leaves the zoom alone.
    if (delta == 0)
        return;
    // Zooms about the pointer, as far as the wheel turned (one notch is 120).
    const double factor = std::pow(1.2, delta / 120.0);
    // A notch up multiplies by 1.2 and a notch down divides by it, so the two cancel out within
    // the zoom limits. Half a notch gives about 1.095.
    SetZoomKeeping(ZoomMode::Custom, m_Zoom * factor, event->pos());
    event->accept();
}

// Finds the page under a viewport point and the point's position on it. Off the pages it returns
// -1 and leaves `points` untouched, except during a selection, when the nearby page is returned
// with a position that may lie outside it.
int DocumentView::PageAt(const QPoint &viewportPoint, QPointF *points) const
{
    const Place place = PlaceAt(viewportPoint);
    const QRect rect = PageRectInViewport(place.page);
    if (!rect.contains(viewportPoint) && !m_Selecting)
        return -1;
    const double ppp = m_Zoom * PixelsPerPoint();
    *points
        = QPointF((viewportPoint.x() - rect.left()) / ppp, (viewportPoint.y() - rect.top()) / ppp);
    return place.page;
}

// Read from the reader once per page and then kept; a page without text, or a view without a
// reader, is remembered as an empty list. The result refers to the stored entry.
const QVector<G_TextRun> &DocumentView::PageText(int page)
{
    auto found = m_Text.find(page);
    if (found == m_Text.end())
        found = m_Text.insert(page, m_Reader ? m_Reader->PageText(page) : QVector<G_TextRun>());
    return *found;
}

// Returns the number of the closest character box, counted through the runs of the page, or -1 if
// there are none. Inside a box the distance is 0, and of equal distances the first found stays.
int DocumentView::NearestChar(int page, const QPointF &point)
{
    int best = -1;
    double bestDistance = 0;
    int index = 0;
    for (const G_TextRun &run : PageText(page)) {
        for (const QRectF &box : run.charBoxes) {
            const double dx = qMax(0.0, qMax(box.left() - point.x(), point.x() - box.right()));
            // Lines count more than columns, so that a point beside a line picks that line.
            const double dy = qMax(0.0, qMax(box.top() - point.y(), point.y() - box.bottom())) * 4;
            // A character 10 points to the side on the same line scores 10, while one straight
            // above at 3 points scores 12, so the first is chosen.
            const double distance = dx + dy;
            if (best < 0 || distance < bestDistance) {
                best = index;
                bestDistance = distance;
            }
            ++index;
        }
    }
    return best;
}

// `from` and `to` are in points on the page, and the ends are stored in the order given; whoever
// reads them sorts them. On a page without text both become -1.
void DocumentView::SelectText(int page, const QPointF &from, const QPointF &to)
{
    m_SelectionPage = page;
    m_SelectionFrom = NearestChar(page, from);
    m_SelectionTo = NearestChar(page, to);
    viewport()->update();
    Q_EMIT SelectionChanged();
}

void DocumentView::ClearSelection()
{
    if (m_SelectionPage < 0)
        return;
    m_SelectionPage = -1;
    m_SelectionFrom = m_SelectionTo = -1;
    viewport()->update();
    Q_EMIT SelectionChanged();
}

// Counts characters by the length of each run's text, while NearestChar counts boxes. The two
// numberings agree as long as a run has one box for each character.
QString DocumentView::SelectedText() const
{
    if (m_SelectionPage < 0 || m_SelectionFrom < 0)
        return QString();
    const int from = qMin(m_SelectionFrom, m_SelectionTo);
    const int to = qMax(m_SelectionFrom, m_SelectionTo);
    QString text;
    int index = 0;
    for (const G_TextRun &run : m_Text.value(m_SelectionPage)) {
        const int end = index + run.text.size();
        if (end > from && index <= to) {
            // For a run of five characters starting at 10 and a selection from 12 to 20, this
            // takes three characters from offset 2: the smaller of 15 and 21, less the larger of
            // 10 and 12.
            text += run.text.mid(qMax(0, from - index), qMin(end, to + 1) - qMax(index, from));
            // A line break is added only if the selection goes on past the run, so selecting up to
            // the last character of a line does not end in one.
            if (run.endsLine && end <= to)
                text += QLatin1Char('\n');
        }
        index = end;
    }
    return text;
}

void DocumentView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    ClearSelection();
    QPointF point;
    const int page = PageAt(event->pos(), &point);
    // A press beside the pages starts nothing. Otherwise the page is noted, but the ends stay at
    // -1 until the mouse moves, so a plain click selects no character.
    if (page >= 0) {
        m_Selecting = true;
        m_SelectionPage = page;
        m_SelectStart = point;
    }
}

void DocumentView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_Selecting)
        return;
    // Measured from the page where the drag began, even if the pointer is over another one, so a
    // selection stays on one page. The point may then lie outside it, and NearestChar picks the
    // closest character.
    const QRect rect = PageRectInViewport(m_SelectionPage);
    const double ppp = m_Zoom * PixelsPerPoint();
    const QPointF point(
        (event->pos().x() - rect.left()) / ppp, (event->pos().y() - rect.top()) / ppp);
    SelectText(m_SelectionPage, m_SelectStart, point);
}

void DocumentView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_Selecting && event->button() == Qt::LeftButton)
        m_Selecting = false;
    // After a click without a drag, or a drag on a page without text, the page is forgotten again,
    // so that a set m_SelectionPage goes with a real selection.
    if (m_SelectionPage >= 0 && m_SelectionFrom < 0)
        m_SelectionPage = -1;
}

// Takes over the marks to highlight and brings the current one into view. A `current` outside the
// list means that none is.
void DocumentView::SetMarks(const QVector<TextMark> &marks, int current)
{
    m_Marks = marks;
    m_CurrentMark = current >= 0 && current < marks.size() ? current : -1;
    if (m_CurrentMark >= 0) {
        const TextMark &mark = m_Marks.at(m_CurrentMark);
        QRectF area;
        for (const QRectF &box : mark.boxes)
            area = area.united(box);
        const double ppp = m_Zoom * PixelsPerPoint();
        const QRect page = PageRect(mark.page);
        // At least one pixel each way, because an empty rectangle does not count as contained and
        // would make the view scroll though the mark is in sight.
        const QRect onScreen(page.left() + int(area.left() * ppp),
            page.top() + int(area.top() * ppp), qMax(1, int(area.width() * ppp)),
            qMax(1, int(area.height() * ppp)));
        const QRect visible = viewport()->rect().translated(ContentOffset());
        // Stepping between marks that are wholly visible leaves the view still and adds nothing to
        // the history.
        if (!visible.contains(onScreen)) {
            RecordJump();
            // Puts the middle of the mark a third of the way down: at strip y 5000 in a view 900
            // high the bar goes to 4700.
            verticalScrollBar()->setValue(onScreen.center().y() - viewport()->height() / 3);
            if (m_ContentSize.width() > viewport()->width())
                horizontalScrollBar()->setValue(onScreen.center().x() - viewport()->width() / 2);
        }
    }
    viewport()->update();
}

#ifndef CORE_DOCUMENTVIEW_H
#define CORE_DOCUMENTVIEW_H

#include "pagerenderer.h"

#include <viewshell.h>

#include <QtCore/QHash>
#include <QtCore/QVector>
#include <QtWidgets/QAbstractScrollArea>

// A highlighted stretch of a page's text (a find hit): one box per character, in points.
struct TextMark
{
    int page = -1;
    QVector<QRectF> boxes;
};

// The pages of one document in a continuous vertical strip, one page or two facing pages
// per row, with gaps between them. Draws what the renderer has and asks it for the rest, so
// the GUI thread never waits for a page. Keeps its place on the page across zoom and resize,
// and records jumps for back and forward. Text is taken from the reader when it is first
// needed (selection, find); a format without text simply selects nothing.
class DocumentView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class ZoomMode { FitWidth = 0, FitPage = 1, Custom = 2 };
    enum class PageLayout { Single = 0, Facing = 1 };

    static constexpr double MinimumZoom = 0.25;
    static constexpr double MaximumZoom = 8.0;
    static constexpr int Gap = 12; // logical pixels around and between pages

    // Draws through `renderer` when one is given (made for `reader` and `pageCount`; the view
    // takes it over, with what it has drawn so far), else through a renderer of its own.
    DocumentView(IG_DocumentReader *reader, int pageCount, QWidget *parent = nullptr,
        PageRenderer *renderer = nullptr);
    ~DocumentView() override;

    PageRenderer *Renderer() const;
    IG_DocumentReader *Reader() const;
    int PageCount() const;
    // The page at the top of the view (the first of a facing pair), -1 without pages.
    int CurrentPage() const;

    // Scrolls so that `top` points below the top of `page` is at the top of the view, and
    // records the place left for Back.
    void GoToPage(int page, double top = 0);
    void NextPage();
    void PreviousPage();
    bool CanGoBack() const;
    bool CanGoForward() const;
    void GoBack();
    void GoForward();

    ZoomMode Mode() const;
    // The zoom in effect: 1 shows a page at its actual size.
    double Zoom() const;
    void SetZoomMode(ZoomMode mode);
    // A custom zoom, bounded to MinimumZoom..MaximumZoom.
    void SetZoom(double zoom);
    void ZoomIn();
    void ZoomOut();

    PageLayout Layout() const;
    void SetLayout(PageLayout layout);

    // Where page `index` is drawn, in viewport coordinates.
    QRect PageRectInViewport(int index) const;
    // Device pixels per point at which the pages are rendered now.
    double RenderScale() const;

    // The page's text, from the reader on first use.
    const QVector<G_TextRun> &PageText(int page);
    // The selected text, lines ending in "\n"; empty without a selection.
    QString SelectedText() const;
    void ClearSelection();
    // Selects the characters of `page` from the one nearest `from` to the one nearest `to`
    // (points on the page) in reading order.
    void SelectText(int page, const QPointF &from, const QPointF &to);

    // Before the first page has shown: starts rendering what shows in the viewport now, so
    // that it draws while the rest of the window is painted.
    void RenderShownPages();

    // What covers a view's first paint of its shown pages when its viewport is `viewport`
    // logical pixels with `pixelsPerPoint` logical pixels per point and `devicePixelRatio`,
    // showing the top of the first page with the scroll bars given. Empty when such a view
    // would show other scroll bars (its viewport would then be another size) or a wider strip
    // than fits.
    static QVector<PageTile> FirstPaintTiles(const PageRenderer &renderer, const QSize &viewport,
        ZoomMode mode, double customZoom, PageLayout layout, double pixelsPerPoint,
        double devicePixelRatio, bool verticalBar, bool horizontalBar);

    // Marks drawn over the pages; `current` (an index into `marks`, or -1) is shown
    // differently and scrolled into view.
    void SetMarks(const QVector<TextMark> &marks, int current);

Q_SIGNALS:
    void CurrentPageChanged(int page);
    void ZoomChanged();
    void HistoryChanged();
    void SelectionChanged();
    // Emitted once, when a page first shows with its rendered pixels.
    void FirstPageShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Place
    {
        int page = 0;
        QPointF fraction; // of the page's size, from its top-left corner
    };
    struct Row
    {
        int first = 0;
        int count = 1;
        int top = 0;
        int height = 0;
    };

    // The pages laid out at `ppp` logical pixels per point in `layout`, as Relayout does.
    static void LayOut(const PageRenderer &renderer, double ppp, PageLayout layout,
        QVector<Row> *rows, QVector<QRect> *pageRects, QSize *contentSize);
    static double FitZoomFor(const PageRenderer &renderer, ZoomMode mode, PageLayout layout,
        const QSize &viewport, double pixelsPerPoint);
    // The tiles of the parts of pages that show in a viewport of `viewport` logical pixels
    // whose top-left corner is at `offset` in the strip, row by row.
    static QVector<PageTile> TilesShown(const PageRenderer &renderer, const QVector<Row> &rows,
        const QVector<QRect> &pageRects, const QPoint &offset, const QSize &viewport, double scale,
        double dpr, bool firstShown);
    static int RowAt(const QVector<Row> &rows, int contentY);

    double FitZoom(ZoomMode mode) const;
    double PixelsPerPoint() const;
    void Relayout(const QPoint &anchor);
    void UpdateScrollBars();
    Place PlaceAt(const QPoint &viewportPoint) const;
    void ShowPlace(const Place &place, const QPoint &viewportPoint);
    void RecordJump();
    void SetZoomKeeping(ZoomMode mode, double zoom, const QPoint &anchor);
    int RowAt(int contentY) const;
    QRect PageRect(int index) const; // content coordinates
    QPoint ContentOffset() const;
    // The page and point (in points) under a viewport position; page -1 when none.
    int PageAt(const QPoint &viewportPoint, QPointF *points) const;
    int NearestChar(int page, const QPointF &point);
    void OnTileReady(const PageTile &tile);
    // The tiles of the parts of pages that show in the viewport now, row by row.
    QVector<PageTile> VisibleTiles() const;
    void CheckCurrentPage();

    IG_DocumentReader *m_Reader;
    PageRenderer *m_Renderer;
    ZoomMode m_Mode = ZoomMode::FitWidth;
    double m_CustomZoom = 1.0;
    double m_Zoom = 1.0;
    PageLayout m_Layout = PageLayout::Single;
    QVector<Row> m_Rows;
    QVector<QRect> m_PageRects;
    QSize m_ContentSize;
    int m_CurrentPage = -1;
    QVector<Place> m_Back;
    QVector<Place> m_Forward;
    bool m_FirstShown = false;
    QHash<int, QVector<G_TextRun>> m_Text;
    int m_SelectionPage = -1;
    int m_SelectionFrom = -1;
    int m_SelectionTo = -1;
    bool m_Selecting = false;
    QPointF m_SelectStart;
    QVector<TextMark> m_Marks;
    int m_CurrentMark = -1;
    QSize m_LaidOutFor;
    // Whole tiles that are still missing, and the part of each that the first paint drew.
    QHash<PageTile, PageTile> m_Parts;
};

#endif // CORE_DOCUMENTVIEW_H

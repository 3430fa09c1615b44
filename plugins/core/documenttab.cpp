/*
 * Builds the contents of one tab: a side panel with page thumbnails and, when there are entries,
 * an outline tree, beside the DocumentView that draws the pages. Choosing a thumbnail or outline
 * entry becomes a GoToPage call on the view, and the view's CurrentPageChanged moves the thumbnail
 * selection in return. The thumbnail model shares the view's renderer, gathers the tiles that
 * painting asks for, and submits them together once the view has reported its first page. The tab
 * closes its document when destroyed, after the print jobs and the view.
 */
#include "documenttab.h"

#include "documentview.h"
#include "printjob.h"

#include <viewshell.h>

#include <QtCore/QAbstractListModel>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

namespace {
const int kThumbnailWidth = 110; // logical pixels
// Data stored in column 0 of each outline item by AddOutline and read back by OnOutlineActivated.
const int kOutlinePageRole = Qt::UserRole;
const int kOutlineTopRole = Qt::UserRole + 1;
} // namespace

// Page thumbnails drawn by the renderer's thumbnail lane; only the rows the list shows are
// asked for, so a long document costs only what is scrolled past.
class ThumbnailModel : public QAbstractListModel
{
public:
    ThumbnailModel(PageRenderer *renderer, double devicePixelRatio, QObject *parent)
        : QAbstractListModel(parent)
        , m_Renderer(renderer)
        , m_Ratio(devicePixelRatio)
    {
        // One scale serves all pages, chosen so that the widest is kThumbnailWidth logical pixels
        // across: at ratio 2 and 595 points, 110 * 2 / 595 is about 0.37. Without pages or widths,
        // 0.2 avoids dividing by zero.
        double widest = 0;
        for (int page = 0; page < renderer->PageCount(); ++page)
            widest = qMax(widest, renderer->PageSizePoints(page).width());
        m_Scale = widest > 0 ? kThumbnailWidth * m_Ratio / widest : 0.2;
        // The view draws through the same renderer, so tiles with another scale key are passed
        // over and do not repaint the list.
        connect(renderer, &PageRenderer::TileReady, this, [this](const PageTile &tile) {
            if (tile.scaleKey == PageTile::KeyFor(m_Scale))
                Q_EMIT dataChanged(index(tile.page), index(tile.page), { Qt::DecorationRole });
        });
        // With a zero interval the timer fires once control is back in the event loop, so the rows
        // painted in one pass go out in a single Want call.
        m_Submit.setSingleShot(true);
        m_Submit.setInterval(0);
        connect(&m_Submit, &QTimer::timeout, this, [this] {
            // The tiles stay in m_Asked until Start restarts the timer.
            if (!m_Ready)
                return;
            m_Renderer->Want(PageRenderer::ThumbnailLane, m_Asked);
            m_Asked.clear();
        });
    }

    void Start()
    {
        m_Ready = true;
        if (!m_Asked.isEmpty())
            m_Submit.start();
    }

    int rowCount(const QModelIndex &parent) const override
    {
        // A valid parent is a row of this flat list, and rows have no children.
        return parent.isValid() ? 0 : m_Renderer->PageCount();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        if (role == Qt::DisplayRole)
            return QString::number(index.row() + 1);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignHCenter | Qt::AlignTop);
        if (role != Qt::DecorationRole)
            return QVariant();
        // A single tile stands for the whole thumbnail, which is why the blank page below is
        // bounded to the tile size too.
        const QVector<PageTile> tiles = m_Renderer->TilesFor(
            index.row(), m_Scale, QRect(0, 0, PageTile::Size, PageTile::Size));
        if (tiles.isEmpty())
            return QVariant();
        const QImage image = m_Renderer->Tile(tiles.first());
        if (image.isNull()) {
            // A failed tile is not asked for again; its row keeps the blank page.
            if (!m_Renderer->HasFailed(tiles.first())) {
                m_Asked.append(tiles.first());
                m_Submit.start();
            }
            // A blank page of the right shape until the thumbnail arrives.
            const QSize size = m_Renderer->PagePixels(index.row(), m_Scale);
            // The two extra pixels leave one on each side for the frame, as in the finished
            // thumbnail.
            QPixmap blank(size.boundedTo(QSize(PageTile::Size, PageTile::Size)) + QSize(2, 2));
            blank.fill(QColor(150, 150, 150));
            QPainter painter(&blank);
            painter.fillRect(blank.rect().adjusted(1, 1, -1, -1), Qt::white);
            painter.end();
            // Set after painting, so that the drawing above works in device pixels; a pixmap 222
            // pixels wide at ratio 2 then takes 111 logical pixels.
            blank.setDevicePixelRatio(m_Ratio);
            return blank;
        }
        // A thin frame, so that a white page stands out from the list.
        QPixmap pixmap(image.size() + QSize(2, 2));
        pixmap.fill(QColor(150, 150, 150));
        QPainter painter(&pixmap);
        painter.drawImage(1, 1, image);
        painter.end();
        pixmap.setDevicePixelRatio(m_Ratio);
        return pixmap;
    }

private:
    PageRenderer *m_Renderer;
    double m_Ratio;
    double m_Scale = 0;
    // Mutable because data(), which is const, queues tiles and starts the timer.
    mutable QVector<PageTile> m_Asked;
    mutable QTimer m_Submit;
    bool m_Ready = false; // thumbnails wait until the first page has shown
};

// A null `document` gives a view with no reader and zero pages. With a null `outline`, the entries
// are read from the document instead.
DocumentTab::DocumentTab(IG_Document *document, const QString &path, QWidget *parent,
    PageRenderer *renderer, const QVector<G_OutlineEntry> *outline)
    : QWidget(parent)
    , m_Document(document)
    , m_Path(path)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(this);
    layout->addWidget(splitter);

    m_Side = new QTabWidget(splitter);
    m_Side->setDocumentMode(true);
    // Created before the thumbnail list, whose model needs the view's renderer.
    m_View = new DocumentView(Reader(), document ? document->PageCount() : 0, splitter, renderer);
    // Extra width goes to the view when the window grows; the side panel keeps its size.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ kThumbnailWidth + 60, 800 });

    m_Thumbnails = new QListView(m_Side);
    m_Thumbnails->setViewMode(QListView::IconMode);
    m_Thumbnails->setFlow(QListView::TopToBottom);
    m_Thumbnails->setWrapping(false);
    m_Thumbnails->setMovement(QListView::Static);
    m_Thumbnails->setUniformItemSizes(true);
    m_Thumbnails->setIconSize(QSize(kThumbnailWidth, kThumbnailWidth * 3 / 2));
    m_Thumbnails->setSpacing(6);
    m_ThumbnailModel = new ThumbnailModel(m_View->Renderer(), devicePixelRatioF(), this);
    m_Thumbnails->setModel(m_ThumbnailModel);
    connect(m_View, &DocumentView::FirstPageShown, m_ThumbnailModel, &ThumbnailModel::Start);
    m_Side->addTab(m_Thumbnails, tr("Thumbnails"));
    connect(m_Thumbnails, &QListView::activated, this,
        [this](const QModelIndex &index) { m_View->GoToPage(index.row()); });
    connect(m_Thumbnails, &QListView::clicked, this,
        [this](const QModelIndex &index) { m_View->GoToPage(index.row()); });
    connect(m_View, &DocumentView::CurrentPageChanged, this, [this](int page) {
        if (page >= 0)
            m_Thumbnails->setCurrentIndex(m_ThumbnailModel->index(page));
    });
    // Covers a current page set before the connection above existed. Setting the index emits
    // neither clicked nor activated, so it does not lead back to GoToPage.
    if (m_View->CurrentPage() >= 0)
        m_Thumbnails->setCurrentIndex(m_ThumbnailModel->index(m_View->CurrentPage()));

    m_Outline = new QTreeWidget(m_Side);
    m_Outline->setHeaderHidden(true);
    m_Outline->header()->setStretchLastSection(true);
    connect(m_Outline, &QTreeWidget::itemActivated, this, &DocumentTab::OnOutlineActivated);
    connect(m_Outline, &QTreeWidget::itemClicked, this, &DocumentTab::OnOutlineActivated);
    FillOutline(outline);
    if (m_Outline->topLevelItemCount() > 0) {
        m_Side->addTab(m_Outline, tr("Outline"));
        m_Side->setCurrentWidget(m_Outline);
    } else {
        // Without a tab of its own the tree is still a child of the panel and would otherwise be
        // shown on top of it.
        m_Outline->hide();
    }
    setFocusProxy(m_View);
}

DocumentTab::~DocumentTab()
{
    // The renderer and a print job draw from the document: they go first (a job's destructor
    // cancels it and waits for its thread).
    qDeleteAll(findChildren<PrintJob *>(QString(), Qt::FindDirectChildrenOnly));
    // Left to the QWidget destructor, which runs after this body, the view would still exist when
    // the document is closed below.
    delete m_View;
    m_View = nullptr;
    if (m_Document && G_Application::Instance())
        G_Application::Instance()->CloseDocument(m_Document);
}

QString DocumentTab::FilePath() const
{
    return m_Path;
}

IG_Document *DocumentTab::Document() const
{
    return m_Document;
}

IG_DocumentReader *DocumentTab::Reader() const
{
    return m_Document ? GQ_DocumentReader(m_Document) : nullptr;
}

DocumentView *DocumentTab::View() const
{
    return m_View;
}

QTabWidget *DocumentTab::SidePanel() const
{
    return m_Side;
}

QListView *DocumentTab::Thumbnails() const
{
    return m_Thumbnails;
}

QTreeWidget *DocumentTab::OutlineTree() const
{
    return m_Outline;
}

namespace {

// Adds `entries` in order, each followed by its children through recursion; a null `parent` puts
// them at the top level of `tree`.
void AddOutline(const QVector<G_OutlineEntry> &entries, QTreeWidgetItem *parent, QTreeWidget *tree)
{
    for (const G_OutlineEntry &entry : entries) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, entry.title);
        item->setData(0, kOutlinePageRole, entry.page);
        item->setData(0, kOutlineTopRole, entry.top);
        // Pages count from zero, so page 4 reads "Page 5". An entry with a negative page gets no
        // tooltip, and activating it does nothing.
        if (entry.page >= 0)
            item->setToolTip(0, DocumentTab::tr("Page %1").arg(entry.page + 1));
        AddOutline(entry.children, item, tree);
    }
}

} // namespace

// A given outline is used even when empty, so the document is not read in that case.
void DocumentTab::FillOutline(const QVector<G_OutlineEntry> *outline)
{
    IG_DocumentReader *reader = Reader();
    if (outline)
        AddOutline(*outline, nullptr, m_Outline);
    else if (reader)
        AddOutline(reader->Outline(), nullptr, m_Outline);
}

void DocumentTab::OnOutlineActivated(QTreeWidgetItem *item)
{
    const int page = item ? item->data(0, kOutlinePageRole).toInt() : -1;
    if (page >= 0)
        m_View->GoToPage(page, item->data(0, kOutlineTopRole).toDouble());
}

#include "pagerenderer.h"

#include <viewshell.h>

#include <QtCore/QPointer>
#include <QtCore/QRunnable>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <cmath>
#include <deque>
#include <mutex>

int PageTile::KeyFor(double scale)
{
    return int(std::lround(scale * 1000.0));
}

double PageTile::Scale() const
{
    return scaleKey / 1000.0;
}

QRect PageTile::Region(const QSize &pagePixels) const
{
    return QRect(column * Size, row * Size, Size, Size)
        .intersected(QRect(QPoint(0, 0), pagePixels));
}

bool PageTile::operator==(const PageTile &other) const
{
    return page == other.page && scaleKey == other.scaleKey && column == other.column
        && row == other.row;
}

uint qHash(const PageTile &tile, uint seed)
{
    return ::qHash(qint64(tile.page) << 32 | uint(tile.scaleKey), seed)
        ^ ::qHash(tile.column << 16 | tile.row, seed);
}

// What the workers share with the renderer. The renderer's destructor stops the workers and
// waits for them, so `owner` stays valid while a worker runs.
struct PageRenderer::Shared
{
    // A standard mutex, which thread checkers see (Qt's is futex-based inside Qt).
    std::mutex mutex;
    IG_DocumentReader *reader = nullptr;
    PageRenderer *owner = nullptr;
    std::deque<PageTile> lanes[2];
    QSet<PageTile> busy;
    int workers = 0;
    bool stopping = false;
    QThreadPool pool;

    // The next tile to draw, or false when there is none (the worker then ends).
    bool Take(PageTile *tile)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!stopping) {
            for (std::deque<PageTile> &lane : lanes) {
                while (!lane.empty()) {
                    *tile = lane.front();
                    lane.pop_front();
                    if (!busy.contains(*tile)) {
                        busy.insert(*tile);
                        return true;
                    }
                }
            }
        }
        --workers;
        return false;
    }
};

class PageRenderer::Worker : public QRunnable
{
public:
    Worker(Shared *shared, const QVector<QSizeF> *sizes)
        : m_Shared(shared)
        , m_Sizes(sizes)
    { }

    void run() override
    {
        PageTile tile;
        while (m_Shared->Take(&tile)) {
            const QSizeF points = m_Sizes->at(tile.page);
            const QSize pixels(int(std::ceil(points.width() * tile.Scale())),
                int(std::ceil(points.height() * tile.Scale())));
            const QRect region = tile.Region(pixels);
            const QImage image = region.isEmpty()
                ? QImage()
                : m_Shared->reader->RenderRegion(tile.page, tile.Scale(), region);
            PageRenderer *owner = m_Shared->owner;
            Shared *shared = m_Shared;
            QMetaObject::invokeMethod(
                owner,
                [owner, shared, tile, image] {
                    {
                        std::lock_guard<std::mutex> lock(shared->mutex);
                        shared->busy.remove(tile);
                    }
                    owner->Deliver(tile, image);
                },
                Qt::QueuedConnection);
        }
    }

private:
    Shared *m_Shared;
    const QVector<QSizeF> *m_Sizes;
};

PageRenderer::PageRenderer(IG_DocumentReader *reader, int pageCount, QObject *parent)
    : QObject(parent)
    , m_Shared(new Shared)
{
    qRegisterMetaType<PageTile>();
    m_Shared->reader = reader;
    m_Shared->owner = this;
    // A few threads keep the screen filled; more would only compete for the document's lock
    // or the processor with the GUI thread.
    m_Shared->pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, 4));
    m_PageSizes.reserve(qMax(0, pageCount));
    for (int page = 0; page < pageCount; ++page)
        m_PageSizes.append(reader ? reader->PageSizePoints(page) : QSizeF());
}

PageRenderer::~PageRenderer()
{
    {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        m_Shared->stopping = true;
        for (std::deque<PageTile> &lane : m_Shared->lanes)
            lane.clear();
    }
    m_Shared->pool.waitForDone();
}

int PageRenderer::PageCount() const
{
    return m_PageSizes.size();
}

QSizeF PageRenderer::PageSizePoints(int page) const
{
    return page >= 0 && page < m_PageSizes.size() ? m_PageSizes.at(page) : QSizeF();
}

QSize PageRenderer::PagePixels(int page, double scale) const
{
    const QSizeF points = PageSizePoints(page);
    const double rounded = PageTile::KeyFor(scale) / 1000.0;
    return QSize(
        int(std::ceil(points.width() * rounded)), int(std::ceil(points.height() * rounded)));
}

QVector<PageTile> PageRenderer::TilesFor(int page, double scale, const QRect &pixels) const
{
    QVector<PageTile> tiles;
    const QRect area = pixels.intersected(QRect(QPoint(0, 0), PagePixels(page, scale)));
    if (area.isEmpty())
        return tiles;
    PageTile tile;
    tile.page = page;
    tile.scaleKey = PageTile::KeyFor(scale);
    for (int row = area.top() / PageTile::Size; row <= area.bottom() / PageTile::Size; ++row) {
        for (int column = area.left() / PageTile::Size; column <= area.right() / PageTile::Size;
             ++column) {
            tile.row = row;
            tile.column = column;
            tiles.append(tile);
        }
    }
    return tiles;
}

QImage PageRenderer::Tile(const PageTile &tile)
{
    auto found = m_Cache.find(tile);
    if (found == m_Cache.end())
        return QImage();
    found->used = ++m_UseClock;
    return found->image;
}

bool PageRenderer::HasFailed(const PageTile &tile) const
{
    return m_Failed.contains(tile);
}

void PageRenderer::Want(Lane lane, const QVector<PageTile> &tiles)
{
    std::deque<PageTile> queue;
    for (const PageTile &tile : tiles) {
        if (tile.page < 0 || tile.page >= m_PageSizes.size() || tile.scaleKey <= 0)
            continue;
        auto cached = m_Cache.find(tile);
        if (cached != m_Cache.end()) {
            // Wanted again: it must not be the next to go.
            cached->used = ++m_UseClock;
            continue;
        }
        if (!m_Failed.contains(tile))
            queue.push_back(tile);
    }
    {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        m_Shared->lanes[lane] = std::move(queue);
    }
    StartWorkers();
}

void PageRenderer::StartWorkers()
{
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    const size_t queued = m_Shared->lanes[0].size() + m_Shared->lanes[1].size();
    while (!m_Shared->stopping && size_t(m_Shared->workers) < queued
        && m_Shared->workers < m_Shared->pool.maxThreadCount()) {
        ++m_Shared->workers;
        m_Shared->pool.start(new Worker(m_Shared.get(), &m_PageSizes));
    }
}

qint64 PageRenderer::CacheLimit() const
{
    return m_CacheLimit;
}

void PageRenderer::SetCacheLimit(qint64 bytes)
{
    m_CacheLimit = qMax<qint64>(0, bytes);
    Trim();
}

qint64 PageRenderer::CacheBytes() const
{
    return m_CacheBytes;
}

int PageRenderer::Pending() const
{
    std::lock_guard<std::mutex> lock(m_Shared->mutex);
    return int(m_Shared->lanes[0].size() + m_Shared->lanes[1].size()) + m_Shared->busy.size();
}

void PageRenderer::Deliver(const PageTile &tile, const QImage &image)
{
    if (image.isNull()) {
        m_Failed.insert(tile, true);
    } else {
        Cached &entry = m_Cache[tile];
        m_CacheBytes -= entry.image.sizeInBytes();
        entry.image = image;
        entry.used = ++m_UseClock;
        m_CacheBytes += image.sizeInBytes();
        Trim();
    }
    Q_EMIT TileReady(tile);
}

void PageRenderer::Trim()
{
    // The newest tile stays even above the limit: it is the one just asked for.
    while (m_CacheBytes > m_CacheLimit && m_Cache.size() > 1) {
        auto oldest = m_Cache.begin();
        for (auto it = m_Cache.begin(); it != m_Cache.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        m_CacheBytes -= oldest->image.sizeInBytes();
        m_Cache.erase(oldest);
    }
}

#include "pagerenderer.h"

#include <viewshell.h>

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

int PageTile::KeyFor(double scale)
{
    // Scales that agree to three decimals share a key and so their tiles: 1.3333 and 1.3328 both
    // give 1333, drawn at 1.333.
    return int(std::lround(scale * 1000.0));
}

double PageTile::Scale() const
{
    return scaleKey / 1000.0;
}

QRect PageTile::Region(const QSize &pagePixels) const
{
    return QRect(column * Size, row * Size, Size, rows > 0 ? qMin(rows, int(Size)) : Size)
        .intersected(QRect(QPoint(0, 0), pagePixels));
}

PageTile PageTile::Whole() const
{
    PageTile whole = *this;
    whole.rows = 0;
    return whole;
}

bool PageTile::operator==(const PageTile &other) const
{
    return page == other.page && scaleKey == other.scaleKey && column == other.column
        && row == other.row && rows == other.rows;
}

uint qHash(const PageTile &tile, uint seed)
{
    return ::qHash(qint64(tile.page) << 32 | uint(tile.scaleKey), seed)
        ^ ::qHash(tile.column << 16 | tile.row, seed) ^ ::qHash(tile.rows, seed + 1);
}

// What the worker threads share with the renderer, all under one standard mutex (which
// thread checkers see, unlike Qt's futex-based one). The renderer's destructor stops and joins
// the threads, so `owner`, `reader` and `sizes` stay valid while one runs.
struct PageRenderer::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    IG_DocumentReader *reader = nullptr;
    PageRenderer *owner = nullptr;
    const QVector<QSizeF> *sizes = nullptr;
    std::deque<PageTile> lanes[2];
    // Tiles being drawn now, outside the lanes; Take inserts them and Work removes them.
    QSet<PageTile> busy;
    // Drawn tiles waiting for the GUI thread, which one queued call collects: the images pass
    // under the mutex, not inside Qt's event queue.
    std::deque<std::pair<PageTile, QImage>> done;
    bool collectQueued = false;
    bool stopping = false;
    // Workers waiting in Take; StartWorkers reads it to decide whether a new thread is needed.
    int idle = 0;
    std::vector<std::thread> threads;

    // Under the mutex.
    bool IsDone(const PageTile &tile) const
    {
        for (const auto &result : done) {
            if (result.first == tile)
                return true;
        }
        return false;
    }

    // Waits for the next tile to draw; false when the renderer stops.
    bool Take(PageTile *tile)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (stopping)
                return false;
            for (std::deque<PageTile> &lane : lanes) {
                while (!lane.empty()) {
                    *tile = lane.front();
                    lane.pop_front();
                    // Being drawn, or drawn and not yet collected: asked again by a paint
                    // that came before the result.
                    if (!busy.contains(*tile) && !IsDone(*tile)) {
                        busy.insert(*tile);
                        return true;
                    }
                }
            }
            ++idle;
            wake.wait(lock);
            --idle;
        }
    }

    void Work()
    {
        PageTile tile;
        while (Take(&tile)) {
            const QSizeF points = sizes->at(tile.page);
            const QSize pixels(int(std::ceil(points.width() * tile.Scale())),
                int(std::ceil(points.height() * tile.Scale())));
            const QRect region = tile.Region(pixels);
            // Drawing happens without the mutex, so Want and CollectResults need not wait for a
            // page. An empty region gives a null image, which Deliver records as a failure.
            const QImage image = region.isEmpty()
                ? QImage()
                : reader->RenderRegion(tile.page, tile.Scale(), region);
            bool queue = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Leaving `busy` and entering `done` under one lock keeps Pending from missing the
                // tile in between.
                busy.remove(tile);
                done.emplace_back(tile, image);
                // Only the first result since the last collection queues a call; later ones are
                // picked up by that same call.
                queue = !collectQueued;
                collectQueued = true;
            }
            if (queue)
                QMetaObject::invokeMethod(owner, "CollectResults", Qt::QueuedConnection);
        }
    }
};

PageRenderer::PageRenderer(IG_DocumentReader *reader, int pageCount, QObject *parent)
    : QObject(parent)
    , m_Shared(new Shared)
{
    qRegisterMetaType<PageTile>();
    m_Shared->reader = reader;
    m_Shared->owner = this;
    // Workers read the sizes without the mutex, so the list is filled here before a thread starts
    // and must not change afterwards.
    m_Shared->sizes = &m_PageSizes;
    m_PageSizes.reserve(qMax(0, pageCount));
    for (int page = 0; page < pageCount; ++page)
        m_PageSizes.append(reader ? reader->PageSizePoints(page) : QSizeF());
}

PageRenderer::~PageRenderer()
{
    {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        // Set under the mutex so that a worker cannot check it, miss the wake and then sleep
        // forever. A tile already being drawn is finished before the join returns.
        m_Shared->stopping = true;
        for (std::deque<PageTile> &lane : m_Shared->lanes)
            lane.clear();
    }
    m_Shared->wake.notify_all();
    for (std::thread &thread : m_Shared->threads)
        thread.join();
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
    // Uses the rounded scale the worker draws at, so both agree on the page's size: 612 points at
    // 2.0004 give 1224 pixels, not 1225.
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
    // QRect's bottom and right are the last pixels inside it, so `<=` adds no extra row or column
    // when the area ends on a tile edge.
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
    // Each use renews the stamp, so Trim drops tiles that have not been used lately first.
    found->used = ++m_UseClock;
    return found->image;
}

QHash<PageTile, PageRenderer::Cached>::iterator PageRenderer::FindCovering(const PageTile &part)
{
    auto found = m_Cache.find(part);
    if (found != m_Cache.end() || part.rows <= 0)
        return found;
    found = m_Cache.find(part.Whole());
    if (found != m_Cache.end())
        return found;
    // A taller part of the same tile holds the same pixels in its first rows.
    for (auto it = m_Cache.begin(); it != m_Cache.end(); ++it) {
        const PageTile &key = it.key();
        if (key.page == part.page && key.scaleKey == part.scaleKey && key.column == part.column
            && key.row == part.row && key.rows > part.rows)
            return it;
    }
    return m_Cache.end();
}

QImage PageRenderer::Covering(const PageTile &part, PageTile *found)
{
    const auto cached = FindCovering(part);
    if (cached == m_Cache.end())
        return QImage();
    cached->used = ++m_UseClock;
    if (found)
        *found = cached.key();
    return cached->image;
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
        auto cached = FindCovering(tile);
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
    // One thread per document: PDF pages are drawn one at a time under poppler's document
    // lock anyway, and XPS pages drawn on two threads at once share font engines (a race seen
    // by the thread checker). Documents in other tabs draw on their own threads.
    const size_t most = 1;
    {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        const size_t queued = m_Shared->lanes[0].size() + m_Shared->lanes[1].size();
        size_t ready = size_t(m_Shared->idle);
        // A thread starts only if the queued tiles outnumber the waiting workers: with three tiles
        // and no thread, one starts, and `most` stops the loop there.
        while (!m_Shared->stopping && queued > ready && m_Shared->threads.size() < most) {
            Shared *shared = m_Shared.get();
            m_Shared->threads.emplace_back([shared] { shared->Work(); });
            ++ready;
        }
    }
    m_Shared->wake.notify_all();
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
    // Counts tiles queued, being drawn, and drawn but not yet collected.
    return int(m_Shared->lanes[0].size() + m_Shared->lanes[1].size() + m_Shared->done.size())
        + m_Shared->busy.size();
}

void PageRenderer::CollectResults()
{
    std::deque<std::pair<PageTile, QImage>> done;
    {
        std::lock_guard<std::mutex> lock(m_Shared->mutex);
        done.swap(m_Shared->done);
        m_Shared->collectQueued = false;
        // A tile asked for again while it was drawn is there now: not drawn once more.
        for (std::deque<PageTile> &lane : m_Shared->lanes) {
            for (const auto &result : done)
                lane.erase(std::remove(lane.begin(), lane.end(), result.first), lane.end());
        }
    }
    for (const auto &result : done)
        Deliver(result.first, result.second);
}

void PageRenderer::Deliver(const PageTile &tile, const QImage &image)
{
    if (image.isNull()) {
        // Want skips failed tiles, so a tile that cannot be drawn is not queued again after each
        // repaint.
        m_Failed.insert(tile, true);
    } else {
        Cached &entry = m_Cache[tile];
        // A tile drawn twice replaces its old image, whose bytes come off first; for a new entry
        // the null image counts as 0.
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
        // The smallest stamp goes first: with a limit of 100 and three tiles of 40 bytes, one is
        // dropped and 80 remain.
        auto oldest = m_Cache.begin();
        for (auto it = m_Cache.begin(); it != m_Cache.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        m_CacheBytes -= oldest->image.sizeInBytes();
        m_Cache.erase(oldest);
    }
}

#ifndef CORE_PAGERENDERER_H
#define CORE_PAGERENDERER_H

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSizeF>
#include <QtCore/QVector>
#include <QtGui/QImage>

#include <memory>

class IG_DocumentReader;

// One square piece of a page rendered at one scale (device pixels per point). Pages are cut
// into tiles so that a deep zoom renders and keeps only what is on the screen.
struct PageTile
{
    int page = -1;
    int scaleKey = 0; // the scale in thousandths, so that equal scales compare equal
    int column = 0;
    int row = 0;
    // 0 for the whole tile; else only its first `rows` pixel rows, the part a view's first
    // paint shows, drawn sooner than the whole tile.
    int rows = 0;

    static constexpr int Size = 1024; // device pixels along each side

    static int KeyFor(double scale);
    double Scale() const;
    // The tile's pixels within the page rendered at its scale, clipped to `pagePixels`.
    QRect Region(const QSize &pagePixels) const;
    // The whole tile of a part.
    PageTile Whole() const;
    bool operator==(const PageTile &other) const;
};
uint qHash(const PageTile &tile, uint seed = 0);

// Renders tiles of one document's pages on a worker thread and keeps them in a cache bounded
// in bytes (least recently used tiles go first). The GUI thread only asks: Tile answers from
// the cache at once, Want queues what is missing. Work asked for by a lane replaces that
// lane's queued work, so scrolling away drops renders nobody waits for; lane 0 goes before
// lane 1. The reader must stay valid until the renderer is destroyed, which waits for the
// tiles being drawn. A tile that cannot be drawn is reported once and not tried again.
class PageRenderer : public QObject
{
    Q_OBJECT
public:
    enum Lane { ViewLane = 0, ThumbnailLane = 1 };

    PageRenderer(IG_DocumentReader *reader, int pageCount, QObject *parent = nullptr);
    ~PageRenderer() override;

    int PageCount() const;
    QSizeF PageSizePoints(int page) const;
    // The page's size in device pixels at `scale`.
    QSize PagePixels(int page, double scale) const;
    // The tiles that cover `pixels` (device pixels of the page at `scale`), row by row.
    QVector<PageTile> TilesFor(int page, double scale, const QRect &pixels) const;

    // The cached image of `tile`, marked as just used; a null image when it is not there yet.
    QImage Tile(const PageTile &tile);
    // The cached image of `part` or of a taller part of the same tile, or of the whole tile;
    // `*found` is then the one found. A null image when none is there.
    QImage Covering(const PageTile &part, PageTile *found);
    bool HasFailed(const PageTile &tile) const;
    // Queues the missing ones of `tiles` in their order in place of the lane's queued work;
    // a part is not missing while a part that covers it is cached.
    void Want(Lane lane, const QVector<PageTile> &tiles);

    qint64 CacheLimit() const;
    void SetCacheLimit(qint64 bytes);
    qint64 CacheBytes() const;
    // Tiles queued or being drawn.
    int Pending() const;

public Q_SLOTS:
    // Takes the tiles drawn so far into the cache now, each announced by TileReady; called
    // by itself, queued, once a tile has been drawn.
    void CollectResults();

Q_SIGNALS:
    // A tile arrived in the cache, or failed (then Tile stays null and HasFailed is true).
    void TileReady(const PageTile &tile);

private:
    struct Shared;
    void Deliver(const PageTile &tile, const QImage &image);
    void Trim();
    void StartWorkers();

    std::shared_ptr<Shared> m_Shared;
    QVector<QSizeF> m_PageSizes;
    struct Cached
    {
        QImage image;
        quint64 used = 0;
    };
    QHash<PageTile, Cached> m_Cache;
    // The cached tile that covers `part`, or the cache's end.
    QHash<PageTile, Cached>::iterator FindCovering(const PageTile &part);
    QHash<PageTile, bool> m_Failed;
    quint64 m_UseClock = 0;
    qint64 m_CacheBytes = 0;
    qint64 m_CacheLimit = qint64(256) << 20;
};

Q_DECLARE_METATYPE(PageTile)

#endif // CORE_PAGERENDERER_H

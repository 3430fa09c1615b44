/*
 * Wraps another reader and keeps a log of page index and region for its RenderRegion() calls, so
 * that a test can ask afterwards what a view or renderer had drawn.
 */
#ifndef READERTESTS_RECORDINGREADER_H
#define READERTESTS_RECORDINGREADER_H

#include <viewshell.h>

#include <QtCore/QPair>
#include <QtCore/QRect>
#include <QtCore/QVector>

#include <mutex>

// A document's reader that passes every call on and records the regions drawn through it, each
// once its drawing has finished; safe to use from the renderer's drawing thread.
class RecordingReader : public IG_DocumentReader
{
public:
    explicit RecordingReader(IG_DocumentReader *inner)
        : m_Inner(inner)
    { }

    QString FormatName() const override { return m_Inner->FormatName(); }
    QSizeF PageSizePoints(int index) const override { return m_Inner->PageSizePoints(index); }
    QImage RenderRegion(int index, double scale, const QRect &region) override
    {
        // The drawing runs before the lock is taken, so a slow page holds up neither Regions() nor
        // Drawn(). Overlapping drawings are therefore logged in the order they finish, and a null
        // image is logged like any other.
        const QImage image = m_Inner->RenderRegion(index, scale, region);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Regions.append(qMakePair(index, region));
        return image;
    }
    QVector<G_TextRun> PageText(int index) override { return m_Inner->PageText(index); }
    QVector<G_OutlineEntry> Outline() override { return m_Inner->Outline(); }
    QVector<G_SignatureInfo> Signatures() override { return m_Inner->Signatures(); }
    QList<QPair<QString, QString>> Properties() override { return m_Inner->Properties(); }

    QVector<QPair<int, QRect>> Regions() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Regions;
    }
    int Drawn() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Regions.size();
    }

private:
    // Borrowed and not deleted here, so the wrapped reader must outlive this one.
    IG_DocumentReader *m_Inner;
    mutable std::mutex m_Mutex;
    QVector<QPair<int, QRect>> m_Regions;
};

#endif // READERTESTS_RECORDINGREADER_H

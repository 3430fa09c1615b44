/*
 * Opens a PDF through poppler, unlocking it if needed, and serves page images, vector painting,
 * text, outline and properties. Open finishes loading and password handling before it constructs
 * the object, so the methods work on an unlocked document. After construction, the methods call
 * poppler under one mutex that is not recursive: a method that needs a page size or a raster gets
 * it from PageSizePoints or RenderPage before taking the lock itself. The page count is fixed at
 * construction and read without the lock.
 */
#include "pdfdocument.h"

#include "frameworklog.h"
#include "pagegeometry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <poppler-qt5.h>

#include <poppler-link.h>

#include <mutex>

namespace viewshell {

namespace {

// Poppler reports to stderr unless told otherwise; its messages belong in our log.
void PopplerMessage(const QString &message, const QVariant &)
{
    FrameworkLog(LogLevel::Debug, QStringLiteral("poppler: ") + message);
}

// The error function is global to the process, so one registration serves all documents, and
// documents opened at the same time on several threads cannot register it twice.
void RoutePopplerMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction(PopplerMessage, QVariant()); });
}

// Asks the provider for the document password with the framework's key request.
QByteArray AskKey(IG_SecretKeyProvider *keys)
{
    static const char request[]
        = "{\"SecretKeyType\":\"Password\",\"SecretKeyLayer\":\"Document\"}";
    NRSharedPtr<NRJson> json = NRJsonFactory::ParseJsonString(request, unsigned(-1), nullptr);
    // An unparsed request gives an empty key, which Open reports like a password that was not
    // supplied.
    if (!json)
        return QByteArray();
    const CCA_String key = keys->GetSecretKey(json);
    return QByteArray(key.c_str(), key.GetLength());
}

// Outline entries and their children; `pageHeights` turns poppler's fractions into points.
QVector<G_OutlineEntry> OutlineEntries(
    const QVector<Poppler::OutlineItem> &items, const QVector<double> &pageHeights)
{
    QVector<G_OutlineEntry> entries;
    entries.reserve(items.size());
    for (const Poppler::OutlineItem &item : items) {
        G_OutlineEntry entry;
        entry.title = item.name();
        const QSharedPointer<const Poppler::LinkDestination> target = item.destination();
        // Poppler counts pages from 1, entries from 0. An entry whose target is missing or out of
        // range keeps its default page but stays in the outline with its children. A top of 0.25
        // on a page 842 points high becomes 210.5.
        if (target && target->pageNumber() >= 1 && target->pageNumber() <= pageHeights.size()) {
            entry.page = target->pageNumber() - 1;
            if (target->isChangeTop())
                entry.top = qBound(0.0, target->top(), 1.0) * pageHeights.at(entry.page);
        }
        if (item.hasChildren())
            entry.children = OutlineEntries(item.children(), pageHeights);
        entries.append(entry);
    }
    return entries;
}

} // namespace

std::unique_ptr<G_Document> PdfDocument::Open(
    const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error)
{
    // Done before loading, so that messages from parsing the file already reach the log.
    RoutePopplerMessages();
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    if (!document) {
        *error = G_OpenError::Damaged;
        return nullptr;
    }
    QByteArray key;
    if (document->isLocked()) {
        if (!keys) {
            *error = G_OpenError::PasswordNeeded;
            return nullptr;
        }
        // The one key is tried as both owner and user password, so either opens the document. An
        // empty key counts as PasswordNeeded and is not tried at all; one that fails to unlock is
        // WrongPassword.
        key = AskKey(keys);
        // unlock() answers false on success; a locked document must not be asked anything else.
        if (key.isEmpty() || document->unlock(key, key) || document->isLocked()) {
            *error = key.isEmpty() ? G_OpenError::PasswordNeeded : G_OpenError::WrongPassword;
            key.fill('\0');
            return nullptr;
        }
    }
    // A negative count is treated as damage, while a document of zero pages still opens.
    if (document->numPages() < 0) {
        *error = G_OpenError::Damaged;
        return nullptr;
    }
    // The path is made absolute now, so a later change of working directory does not affect
    // FilePath.
    return std::unique_ptr<G_Document>(
        new PdfDocument(std::move(document), QFileInfo(path).absoluteFilePath(), key));
}

// The page count is read from m_Document, not from the parameter, which has been moved from by
// then. This relies on m_Document being declared before m_PageCount, since members are initialized
// in declaration order.
PdfDocument::PdfDocument(
    std::unique_ptr<Poppler::Document> document, const QString &path, const QByteArray &key)
    : m_Document(std::move(document))
    , m_Path(path)
    , m_Key(key)
    , m_PageCount(m_Document->numPages())
{
    m_Document->setRenderHint(Poppler::Document::Antialiasing, true);
    m_Document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    m_Document->setPaperColor(Qt::white);
}

PdfDocument::~PdfDocument()
{
    // The key is a secret: do not leave it in freed memory.
    m_Key.fill('\0');
}

int PdfDocument::PageCount()
{
    return m_PageCount;
}

QImage PdfDocument::RenderPage(int index, double dpi)
{
    // A bad index is harmless here: PageSizePoints answers it with an empty size. It also locks
    // and releases the mutex, so it has to run before Render takes it.
    const QSize pixels = PixelSizeFor(PageSizePoints(index), dpi);
    if (index < 0 || index >= m_PageCount || pixels.isEmpty())
        return QImage();
    return Render(index, dpi, QRect());
}

QImage PdfDocument::Render(int index, double dpi, const QRect &region)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The caller owns the page poppler returns. Declared after the lock, it is destroyed before
    // the mutex is released, here as in the other methods.
    std::unique_ptr<Poppler::Page> page(m_Document->page(index));
    if (!page)
        return QImage();
    // Set for each drawing under the lock, because PaintPage switches the same document to the
    // QPainter back end.
    m_Document->setRenderBackend(Poppler::Document::SplashBackend);
    // A null region is the whole page; poppler renders just the region otherwise.
    const QImage image = region.isNull()
        ? page->renderToImage(dpi, dpi)
        : page->renderToImage(dpi, dpi, region.x(), region.y(), region.width(), region.height());
    // Callers get an image of exactly the region's size or a null one, never a partial raster.
    if (image.isNull() || (!region.isNull() && image.size() != region.size()))
        return QImage();
    return image.convertToFormat(QImage::Format_RGB32);
}

G_Document::Format PdfDocument::DocumentFormat() const
{
    return Format::Pdf;
}

QString PdfDocument::FilePath() const
{
    return m_Path;
}

QByteArray PdfDocument::OpenKey() const
{
    return m_Key;
}

QSizeF PdfDocument::PageSizePoints(int index) const
{
    if (index < 0 || index >= m_PageCount)
        return QSizeF();
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::unique_ptr<Poppler::Page> page(m_Document->page(index));
    return page ? page->pageSizeF() : QSizeF();
}

bool PdfDocument::PaintPage(int index, QPainter *painter, const QRectF &target)
{
    // Poppler's QPainter back end uses the font system, which only a GUI application has.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !painter
        || !painter->isActive() || target.isEmpty())
        return false;
    const QSizeF points = PageSizePoints(index);
    if (points.isEmpty())
        return false;
    // Maps page points to the target: a 612 x 792 page in a 1224 x 1584 target is scaled by 2.
    QTransform placement;
    placement.translate(target.left(), target.top());
    placement.scale(target.width() / points.width(), target.height() / points.height());
    // combinedTransform includes the painter's window and viewport, so the mapping leads from page
    // points straight to device pixels.
    const QTransform mapping = placement * painter->combinedTransform();
    // Transform types rise from translation over scaling to rotation, shear and projection, so
    // anything above TxScale cannot be given as two resolutions. A scale that is not positive
    // means a mirrored page.
    if (mapping.type() > QTransform::TxScale || mapping.m11() <= 0 || mapping.m22() <= 0) {
        // Poppler takes only a resolution and an offset; a rotated or mirrored page is drawn
        // as a raster at the device's resolution instead.
        const QImage image = RenderPage(index, DeviceDpiFor(painter, target, points));
        if (image.isNull())
            return false;
        painter->drawImage(target, image);
        return true;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::unique_ptr<Poppler::Page> page(m_Document->page(index));
    if (!page)
        return false;
    m_Document->setRenderBackend(Poppler::Document::QPainterBackend);
    painter->save();
    // The clip is set while the placement is in force, so the page rectangle lands on the right
    // device area. It keeps that area when the transform is reset, so it must come first.
    painter->setWorldTransform(placement, true);
    painter->setClipRect(QRectF(QPointF(0, 0), points), Qt::IntersectClip);
    // Poppler replaces the world transform with its own, built from the resolution alone (its
    // offset arguments go the same way): the scale goes in as the resolution, the offset as a
    // view transform, which poppler leaves alone.
    painter->resetTransform();
    // Window and viewport have the same size, so together they only shift: an offset of 100.4
    // moves the page by 100 whole pixels. resetTransform also resets both, so they are set after
    // it.
    const QRect window(0, 0, 1 << 20, 1 << 20);
    painter->setWindow(window);
    painter->setViewport(window.translated(qRound(mapping.dx()), qRound(mapping.dy())));
    painter->setViewTransformEnabled(true);
    // A point is 1/72 inch, so a scale of 2 becomes 144 dpi; the two axes may differ.
    const bool painted = page->renderToPainter(painter, 72.0 * mapping.m11(), 72.0 * mapping.m22());
    painter->restore();
    return painted;
}

bool PdfDocument::PaintNeedsGuiApplication() const
{
    return true;
}

QString PdfDocument::FormatName() const
{
    return QStringLiteral("PDF");
}

// An empty region is refused here because Render would take a null one as the whole page. The
// negated comparison also rejects a NaN scale, and the pixel count is formed in 64 bits so that it
// cannot overflow.
QImage PdfDocument::RenderRegion(int index, double scale, const QRect &region)
{
    if (index < 0 || index >= m_PageCount || region.isEmpty() || !(scale > 0)
        || qint64(region.width()) * region.height() > MaxRasterPixels)
        return QImage();
    return Render(index, 72.0 * scale, region);
}

QVector<G_TextRun> PdfDocument::PageText(int index)
{
    QVector<G_TextRun> runs;
    if (index < 0 || index >= m_PageCount)
        return runs;
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::unique_ptr<Poppler::Page> page(m_Document->page(index));
    if (!page)
        return runs;
    // The caller owns these boxes. nextWord points to other boxes of the list, so they are deleted
    // only after the loop.
    const QList<Poppler::TextBox *> boxes = page->textList();
    for (int i = 0; i < boxes.size(); ++i) {
        const Poppler::TextBox *box = boxes.at(i);
        G_TextRun run;
        run.text = box->text();
        run.charBoxes.reserve(run.text.size());
        // There is one box per UTF-16 unit, so charBoxes and text share their indexes; the space
        // added below gets a box for the same reason.
        for (int c = 0; c < run.text.size(); ++c)
            run.charBoxes.append(box->charBoundingBox(c));
        // Poppler links the words of one line; the last word of a line links to nothing.
        run.endsLine = !box->nextWord();
        if (!run.endsLine && box->hasSpaceAfter()) {
            // The space fills the gap between the words: with one ending at 100 and the next
            // starting at 104 it is 4 wide. Overlapping words give width 0.
            const QRectF last = run.charBoxes.isEmpty() ? box->boundingBox() : run.charBoxes.last();
            const QRectF next = box->nextWord()->boundingBox();
            run.text.append(QLatin1Char(' '));
            run.charBoxes.append(QRectF(
                last.right(), last.top(), qMax(0.0, next.left() - last.right()), last.height()));
        }
        runs.append(run);
    }
    qDeleteAll(boxes);
    return runs;
}

QVector<G_OutlineEntry> PdfDocument::Outline()
{
    // Needs one entry for every page, as OutlineEntries indexes it by page and takes its size as
    // the page count.
    QVector<double> heights;
    heights.reserve(m_PageCount);
    for (int i = 0; i < m_PageCount; ++i)
        heights.append(PageSizePoints(i).height());
    std::lock_guard<std::mutex> lock(m_Mutex);
    return OutlineEntries(m_Document->outline(), heights);
}

// Blank texts and invalid dates are left out; version, page count and encryption are always
// listed.
QList<QPair<QString, QString>> PdfDocument::Properties()
{
    QList<QPair<QString, QString>> properties;
    std::lock_guard<std::mutex> lock(m_Mutex);
    const char *const keys[] = { "Title", "Author", "Subject", "Keywords", "Creator", "Producer" };
    for (const char *key : keys) {
        const QString value = m_Document->info(QLatin1String(key)).trimmed();
        if (!value.isEmpty())
            properties.append({ QLatin1String(key), value });
    }
    const char *const dates[] = { "CreationDate", "ModDate" };
    for (const char *key : dates) {
        const QDateTime date = m_Document->date(QLatin1String(key));
        if (date.isValid())
            properties.append({ QLatin1String(key), date.toString(Qt::ISODate) });
    }
    const Poppler::Document::PdfVersion version = m_Document->getPdfVersion();
    properties.append({ QStringLiteral("PDFVersion"),
        QStringLiteral("%1.%2").arg(version.major).arg(version.minor) });
    properties.append({ QStringLiteral("Pages"), QString::number(m_PageCount) });
    properties.append({ QStringLiteral("Encrypted"),
        m_Document->isEncrypted() ? QStringLiteral("yes") : QStringLiteral("no") });
    return properties;
}

} // namespace viewshell

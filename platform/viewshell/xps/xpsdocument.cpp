/*
 * Reads an XPS package into an ordered page list and serves it as painted pages, images, text and
 * properties. Open builds the list once through Load; page trees, fonts and images are read on
 * first use and cached. RenderPage draws through PaintPage, and PaintPage and PageText both hand
 * the page tree to an XpsPagePainter. m_Mutex guards the caches, while m_FontUseMutex is held for
 * a whole painting or text run and is taken before m_Mutex.
 */
#include "xpsdocument.h"

#include "fontcharmap.h"
#include "frameworklog.h"
#include "pagegeometry.h"
#include "xpspagepainter.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <cmath>

namespace viewshell {

namespace {

bool IsType(const QString &type, const char *suffix)
{
    return type.endsWith(QLatin1String(suffix));
}

// A size counts only when both sides are finite and positive; otherwise the result is empty, which
// callers take as "not given".
QSizeF SizeOf(const XmlNode &node)
{
    bool wOk = false, hOk = false;
    const double w = node.Attribute(QStringLiteral("Width")).toDouble(&wOk);
    const double h = node.Attribute(QStringLiteral("Height")).toDouble(&hOk);
    if (!wOk || !hOk || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        return QSizeF();
    return QSizeF(w, h);
}

} // namespace

void XpsWarning(const QString &message)
{
    FrameworkLog(LogLevel::Warning, QStringLiteral("XPS: ") + message);
}

// Restores the font in place by XORing its first 32 bytes with the GUID in the part's file name.
// XOR undoes itself, so a second call on the same data would scramble it again. When the name does
// not give 32 hex digits, or the font has fewer than 32 bytes, the data stays untouched and the
// result is false.
bool XpsDeobfuscateFont(const QString &partName, QByteArray *font)
{
    const QString name = partName.mid(partName.lastIndexOf(QLatin1Char('/')) + 1);
    QString hex;
    for (const QChar c : name) {
        if (hex.size() == 32)
            break;
        // Hyphens and braces are passed over and any other character ends the scan, so digits
        // after such a character are not collected.
        if (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            hex.append(c);
        else if (c != QLatin1Char('-') && c != QLatin1Char('{') && c != QLatin1Char('}'))
            break;
    }
    if (hex.size() != 32 || font->size() < 32)
        return false;
    // The key is the GUID's bytes read from the end of its text.
    unsigned char key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(hex.midRef(i * 2, 2).toUInt(nullptr, 16));
    char *data = font->data();
    // Byte 0 is combined with key[15], byte 15 with key[0], and byte 16 starts again at key[15].
    for (int i = 0; i < 32; ++i)
        data[i] = char(static_cast<unsigned char>(data[i]) ^ key[15 - (i % 16)]);
    return true;
}

// Font registrations belong to the application, so without this they would outlive the document.
XpsDocument::~XpsDocument()
{
    for (int id : qAsConst(m_ApplicationFonts))
        QFontDatabase::removeApplicationFont(id);
}

std::unique_ptr<XpsDocument> XpsDocument::Open(const QString &path, QString *error)
{
    std::unique_ptr<XpsDocument> document(new XpsDocument);
    document->m_Path = QFileInfo(path).absoluteFilePath();
    // Load reads from the package, so it runs only after the package has opened. On failure the
    // half-built document is destroyed on return.
    if (!document->m_Package.Open(document->m_Path, error) || !document->Load(error))
        return nullptr;
    return document;
}

// Failures are logged here, so callers only have to handle the null result.
std::unique_ptr<XmlNode> XpsDocument::ReadXml(const QString &part) const
{
    QString why;
    std::unique_ptr<XmlNode> root = m_Package.ReadXmlPart(part, &why);
    if (!root)
        XpsWarning(why);
    return root;
}

// Builds the page list from the sequence, its documents and their page entries. Unrelated elements
// are skipped, but a document that cannot be read or a page that cannot be resolved fails the
// whole load, so page numbers never shift silently.
bool XpsDocument::Load(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The sequence is the target of the package's fixed representation relationship; packages
    // without relationships are found by content type or by the usual name.
    QString sequence;
    // The first matching relationship decides both the part and the flavour. Only the end of the
    // type is compared, so differing prefixes are accepted.
    for (const XpsPackage::Relationship &r : m_Package.Relationships(QStringLiteral("/"))) {
        if (r.type.endsWith(QLatin1String("/fixedrepresentation"))) {
            sequence = r.target;
            m_Flavour = r.type.contains(QLatin1String("openxps")) ? QStringLiteral("OpenXPS")
                                                                  : QStringLiteral("XPS");
            break;
        }
    }
    if (sequence.isEmpty()) {
        // The first part that matches by either sign is taken; the flavour stays empty and becomes
        // XPS below.
        for (const QString &part : m_Package.PartNames()) {
            if (IsType(m_Package.ContentType(part), "fixeddocumentsequence+xml")
                || part.endsWith(QLatin1String(".fdseq"), Qt::CaseInsensitive)) {
                sequence = part;
                break;
            }
        }
    }
    if (sequence.isEmpty())
        return fail(QStringLiteral("no fixed document sequence"));
    const std::unique_ptr<XmlNode> root = ReadXml(sequence);
    if (!root || root->m_Name != QLatin1String("FixedDocumentSequence"))
        return fail(QStringLiteral("%1 is not a fixed document sequence").arg(sequence));
    if (m_Flavour.isEmpty())
        m_Flavour = QStringLiteral("XPS");
    for (const auto &reference : root->m_Children) {
        if (reference->m_Name != QLatin1String("DocumentReference"))
            continue;
        // Sources are relative to the part that holds them: documents resolve against the
        // sequence, pages against their document. An empty result is not read and fails the check
        // below.
        const QString documentPart
            = XpsPackage::Resolve(sequence, reference->Attribute(QStringLiteral("Source")));
        const std::unique_ptr<XmlNode> document
            = documentPart.isEmpty() ? nullptr : ReadXml(documentPart);
        if (!document || document->m_Name != QLatin1String("FixedDocument"))
            return fail(QStringLiteral("%1 is not a fixed document").arg(documentPart));
        for (const auto &content : document->m_Children) {
            if (content->m_Name != QLatin1String("PageContent"))
                continue;
            const QString page
                = XpsPackage::Resolve(documentPart, content->Attribute(QStringLiteral("Source")));
            if (page.isEmpty())
                return fail(
                    QStringLiteral("%1 names a page outside the package").arg(documentPart));
            // Checked before each append, so the list never grows past MaxPages.
            if (m_Pages.size() >= MaxPages)
                return fail(QStringLiteral("too many pages"));
            // The size may be empty here; PageSizePoints then gets it from the page itself.
            m_Pages.append({ page, SizeOf(*content) });
        }
    }
    if (m_Pages.isEmpty())
        return fail(QStringLiteral("no pages"));
    // One slot per page, so that PageSizePoints can index it directly. The methods here do not
    // change m_Pages after this point and read it without the lock.
    m_ReadSizes.resize(m_Pages.size());
    return true;
}

std::shared_ptr<const XmlNode> XpsDocument::ReadPage(int index) const
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The list runs from least to most recently used: a hit moves to the end, so the page
        // removed below is the one unused for longest.
        for (int i = 0; i < m_ParsedPages.size(); ++i) {
            if (m_ParsedPages[i].first == index) {
                const auto hit = m_ParsedPages.takeAt(i);
                m_ParsedPages.append(hit);
                return hit.second;
            }
        }
    }
    // Parsing runs outside the lock and does not hold up lookups by other threads; two threads
    // that miss together each parse the page.
    std::shared_ptr<const XmlNode> page = ReadXml(m_Pages.at(index).part);
    if (page && page->m_Name != QLatin1String("FixedPage")) {
        XpsWarning(QStringLiteral("%1 is not a fixed page").arg(m_Pages.at(index).part));
        return nullptr;
    }
    if (page) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // At most two trees are kept. Callers hold shared pointers, so a tree dropped here lives
        // on while it is still being drawn.
        if (m_ParsedPages.size() >= 2)
            m_ParsedPages.removeFirst();
        m_ParsedPages.append(qMakePair(index, page));
    }
    return page;
}

QSizeF XpsDocument::PageSizePoints(int index) const
{
    if (index < 0 || index >= m_Pages.size())
        return QSizeF();
    QSizeF size = m_Pages.at(index).size;
    if (size.isEmpty()) {
        {
            // This lock must end with its block, because ReadPage below takes the same mutex.
            std::lock_guard<std::mutex> lock(m_Mutex);
            size = m_ReadSizes.at(index);
        }
        if (size.isEmpty()) {
            // The page list gave no size: the page's own is read now, once.
            const std::shared_ptr<const XmlNode> page = ReadPage(index);
            size = page ? SizeOf(*page) : QSizeF();
            // A size that could not be read is not stored, so the next call tries again.
            if (size.isEmpty())
                return QSizeF();
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_ReadSizes[index] = size;
        }
    }
    return size / XpsUnitsPerPoint;
}

bool XpsDocument::PaintPage(int index, QPainter *painter, const QRectF &target)
{
    if (index < 0 || index >= m_Pages.size() || !painter || !painter->isActive()
        || target.isEmpty())
        return false;
    // Fonts need the GUI application's font database.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        XpsWarning(QStringLiteral("painting needs a QGuiApplication"));
        return false;
    }
    // Held until painting ends, so drawing and text reading of one document do not overlap. The
    // code below takes m_Mutex while holding this one; taking them in the opposite order elsewhere
    // could deadlock.
    std::lock_guard<std::mutex> fontUse(m_FontUseMutex);
    const std::shared_ptr<const XmlNode> page = ReadPage(index);
    if (!page)
        return false;
    const QSizeF hinted = m_Pages.at(index).size;
    // The size from the page list wins over the page's own, as in PageSizePoints, so the scale
    // matches the raster that RenderPage sized.
    const QSizeF size = hinted.isEmpty() ? SizeOf(*page) : hinted;
    if (size.isEmpty())
        return false;
    painter->save();
    // The clip comes before the transform because the target is in the caller's coordinates.
    // Translating before scaling keeps the offset from being scaled as well.
    painter->setClipRect(target, Qt::IntersectClip);
    painter->translate(target.topLeft());
    painter->scale(target.width() / size.width(), target.height() / size.height());
    XpsPagePainter pagePainter(this, m_Pages.at(index).part);
    pagePainter.Paint(painter, *page);
    painter->restore();
    return true;
}

QImage XpsDocument::RenderPage(int index, double dpi)
{
    const QSizeF points = PageSizePoints(index);
    const QSize pixels = PixelSizeFor(points, dpi);
    if (pixels.isEmpty())
        return QImage();
    QImage image(pixels, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    // An inch is 0.0254 m, so 96 dpi becomes 3780 dots per metre.
    const int dotsPerMetre = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const bool ok = PaintPage(index, &painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // Ended before the return, because copying a QImage that is still being painted on makes a
    // deep copy.
    painter.end();
    return ok ? image : QImage();
}

QVector<G_TextRun> XpsDocument::PageText(int index)
{
    const QSizeF points = PageSizePoints(index);
    if (points.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    std::lock_guard<std::mutex> fontUse(m_FontUseMutex);
    const std::shared_ptr<const XmlNode> page = ReadPage(index);
    if (!page)
        return {};
    // The scale turns XPS units into points, so the text boxes use the same units as
    // PageSizePoints.
    XpsPagePainter pagePainter(this, m_Pages.at(index).part);
    return pagePainter.Text(
        *page, QTransform::fromScale(1 / XpsUnitsPerPoint, 1 / XpsUnitsPerPoint));
}

QList<QPair<QString, QString>> XpsDocument::Properties()
{
    QList<QPair<QString, QString>> properties;
    properties.append(qMakePair(QStringLiteral("Format"), m_Flavour));
    properties.append(qMakePair(QStringLiteral("Pages"), QString::number(m_Pages.size())));
    for (const XpsPackage::Relationship &r : m_Package.Relationships(QStringLiteral("/"))) {
        if (!r.type.endsWith(QLatin1String("/metadata/core-properties")))
            continue;
        // Only the first core properties part is considered. If it cannot be read, the format and
        // page count are still returned.
        const std::unique_ptr<XmlNode> core = ReadXml(r.target);
        if (!core)
            break;
        static const char *const names[][2] = {
            { "title", "Title" },
            { "creator", "Author" },
            { "subject", "Subject" },
            { "keywords", "Keywords" },
            { "description", "Description" },
            { "created", "Created" },
            { "modified", "Modified" },
            { "lastModifiedBy", "Last modified by" },
        };
        // The first name is the element's, the second the label shown, so "creator" appears as
        // Author. Missing and blank values are left out.
        for (const auto &name : names) {
            const XmlNode *value = core->Child(QLatin1String(name[0]));
            if (value && !value->m_Text.trimmed().isEmpty())
                properties.append(qMakePair(QLatin1String(name[1]), value->m_Text.trimmed()));
        }
        break;
    }
    return properties;
}

XpsDocument::Font XpsDocument::FontOf(const QString &part) const
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Fonts.constFind(part);
        if (it != m_Fonts.constEnd())
            return it->font;
    }
    // A font that fails to load is cached as well, with empty data, so it is neither read nor
    // warned about again.
    FontEntry entry = LoadFont(part);
    int id = -1;
    if (!entry.data.isEmpty())
        Register(entry, part, &id, &entry.font.family);
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Collected for the destructor, which removes each registration.
    if (id >= 0)
        m_ApplicationFonts.append(id);
    m_Fonts.insert(part, entry);
    return entry.font;
}

// Adds characters the font's own map lacks and registers the font again under a new family. FontOf
// returns copies, so a caller has to ask it again to get the new family.
void XpsDocument::MapCharacters(const QString &part, const QMap<uint, quint32> &charToGlyph) const
{
    // Makes sure the entry exists. It locks m_Mutex itself, so it has to run before the lock
    // below.
    FontOf(part);
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Fonts.find(part);
    if (it == m_Fonts.end() || it->data.isEmpty())
        return;
    bool added = false;
    for (auto pair = charToGlyph.constBegin(); pair != charToGlyph.constEnd(); ++pair) {
        // The first mapping of a character wins: if "A" already leads to glyph 36, a later pair
        // giving it glyph 40 is ignored.
        if (it->map.contains(pair.key()))
            continue;
        it->map.insert(pair.key(), pair.value());
        added = true;
    }
    if (!added)
        return;
    // Earlier registrations stay: pages drawn before may still refer to them.
    int id = -1;
    // Called with m_Mutex held, so Register must not lock it. Register sets the family only on
    // success; after a failure the previous family stays in use.
    Register(*it, part, &id, &it->font.family);
    if (id >= 0)
        m_ApplicationFonts.append(id);
}

XpsDocument::FontEntry XpsDocument::LoadFont(const QString &part) const
{
    FontEntry result;
    QByteArray data;
    QString why;
    if (!m_Package.Read(part, XpsPackage::MaxBinarySize, &data, &why)) {
        XpsWarning(QStringLiteral("font %1: %2").arg(part, why));
        return result;
    }
    const bool obfuscated = part.endsWith(QLatin1String(".odttf"), Qt::CaseInsensitive)
        || m_Package.ContentType(part).contains(QLatin1String("obfuscated"));
    // After a failure the bytes are still tried as they are; if they are no font, the check below
    // rejects them.
    if (obfuscated && !XpsDeobfuscateFont(part, &data))
        XpsWarning(QStringLiteral("font %1: obfuscated, but its name holds no GUID").arg(part));
    QRawFont outlines;
    outlines.loadFromData(data, 16, QFont::PreferNoHinting);
    if (!outlines.isValid()) {
        XpsWarning(QStringLiteral("font %1: not a font Qt can read").arg(part));
        return result;
    }
    // Data is set only for a readable font, so empty data tells FontOf and MapCharacters that
    // there is nothing to register.
    result.font.raw = outlines;
    result.data = data;
    // Advances straight from the font's metrics: engines differ in how they round them.
    const QByteArray hhea = outlines.fontTable("hhea");
    const QByteArray hmtx = outlines.fontTable("hmtx");
    const double unitsPerEm = outlines.unitsPerEm();
    // The last two bytes of the 36-byte hhea table hold the number of full hmtx records, high byte
    // first: 0x01 0x02 means 258.
    if (hhea.size() >= 36 && unitsPerEm > 0) {
        const int metrics = (uchar(hhea[34]) << 8) | uchar(hhea[35]);
        // Each record has four bytes, beginning with the advance, so glyph 3 is read from bytes 12
        // and 13. An advance of 1024 at 2048 units per em is stored as 0.5. The second condition
        // stops at the end of a table that is too short.
        for (int i = 0; i < metrics && i * 4 + 1 < hmtx.size(); ++i)
            result.font.advances.append(
                float(((uchar(hmtx[i * 4]) << 8) | uchar(hmtx[i * 4 + 1])) / unitsPerEm));
    }
    // The characters the font's own character map gives.
    QString bmp;
    bmp.reserve(0xffff);
    // Surrogates are left out because alone they are no characters. One QChar per character keeps
    // the string and the glyph list in step; characters above 0xffff can enter the map only
    // through MapCharacters.
    for (uint c = 0x20; c <= 0xffff; ++c) {
        if (c < 0xd800 || c > 0xdfff)
            bmp.append(QChar(c));
    }
    const QVector<quint32> glyphs = outlines.glyphIndexesForString(bmp);
    for (int i = 0; i < bmp.size() && i < glyphs.size(); ++i) {
        // Glyph 0 stands for a missing character and is not mapped.
        if (glyphs[i])
            result.map.insert(bmp.at(i).unicode(), glyphs[i]);
    }
    return result;
}

namespace {

// Qt may answer an unknown family with a substitute, which is why Register compares the family
// name of the result. Without merging, glyphs are not borrowed from other fonts.
QRawFont RawFontOfFamily(const QString &family)
{
    QFont font(family);
    font.setPixelSize(16);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoFontMerging);
    return QRawFont::fromFont(font);
}

} // namespace

// Falls back to the font loaded from data when no family was registered or the family no longer
// gives a valid font.
QRawFont XpsDocument::DrawingFont(const Font &font)
{
    if (font.family.isEmpty())
        return font.raw;
    const QRawFont drawing = RawFontOfFamily(font.family);
    return drawing.isValid() ? drawing : font.raw;
}

QRawFont XpsDocument::Register(
    const FontEntry &entry, const QString &part, int *id, QString *registeredFamily) const
{
    // Qt's PDF writer embeds only fonts of its font database (a font loaded from data is drawn
    // as outlines) and takes the text of glyphs from the font's character map.
    static QAtomicInt serial;
    // The serial number runs over all documents and makes each family name new, so registering a
    // part again cannot be confused with its earlier registration. It is atomic because documents
    // may be used on different threads.
    const QString family = QStringLiteral("NorvaleXps%1-%2")
                               .arg(serial.fetchAndAddRelaxed(1))
                               .arg(qHash(part), 0, 16);
    const QByteArray mapped = FontWithCharacterMap(entry.data, entry.map, family);
    *id = mapped.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(mapped);
    // If the family check fails, *id still names the registration, so the caller can record it for
    // removal; it is negative only when nothing was registered.
    if (*id >= 0) {
        const QRawFont registered = RawFontOfFamily(family);
        if (registered.isValid() && registered.familyName() == family) {
            *registeredFamily = family;
            return registered;
        }
    }
    XpsWarning(QStringLiteral("font %1: printed as outlines, its text is lost").arg(part));
    return entry.font.raw;
}

QImage XpsDocument::Image(const QString &part) const
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Images.constFind(part);
        if (it != m_Images.constEnd())
            return it.value();
    }
    QByteArray data;
    QString why;
    // Stays null on any failure and is cached that way, so a bad image is not read again while its
    // entry lasts.
    QImage image;
    const QString type = m_Package.ContentType(part);
    if (type.contains(QLatin1String("vnd.ms-photo"))
        || part.endsWith(QLatin1String(".wdp"), Qt::CaseInsensitive)
        || part.endsWith(QLatin1String(".jxr"), Qt::CaseInsensitive)) {
        XpsWarning(QStringLiteral("image %1: HD Photo images are not supported").arg(part));
    } else if (!m_Package.Read(part, XpsPackage::MaxBinarySize, &data, &why)) {
        XpsWarning(QStringLiteral("image %1: %2").arg(part, why));
    } else {
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The size comes from the image's header where the format allows it; a format that cannot
        // tell gives an invalid size and is refused.
        const QSize size = reader.size();
        // The pixel count is checked before anything is decoded.
        if (!size.isValid() || qint64(size.width()) * size.height() > MaxImagePixels) {
            XpsWarning(QStringLiteral("image %1: missing or too large a size").arg(part));
        } else if (!reader.read(&image)) {
            XpsWarning(QStringLiteral("image %1: %2").arg(part, reader.errorString()));
        }
    }
    // Callers get premultiplied ARGB whatever the file's own format, or a null image.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Decoded images can be large; keep only a handful.
    if (m_Images.size() >= 16)
        m_Images.clear();
    // Clearing the cache does not affect images already handed out, since QImage shares its pixels
    // by reference count.
    m_Images.insert(part, image);
    return image;
}

} // namespace viewshell

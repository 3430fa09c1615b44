/*
 * Turns the resource files of an OFD package into tables keyed by resource id, and builds Qt fonts
 * and images from them on request. Loading also notes which characters and glyph numbers the text
 * uses with each font, and an embedded font gets a character map made from those notes before it
 * is registered with Qt. A registration happens once per font id and is kept, so text must be
 * noted before its font is first asked for. A mutex guards the registrations but not the tables,
 * so loading must be finished before other threads use the object.
 */
#include "ofdresources.h"

#include "fontcharmap.h"
#include "ofdlog.h"
#include "ofdpackage.h"
#include "ofdtextlayout.h"
#include "ofdvalues.h"

#include <QtCore/QBuffer>
#include <QtGui/QFontDatabase>
#include <QtGui/QRawFont>

#include <QtGui/QImageReader>
#include <atomic>

namespace viewshell {

namespace {

// An empty name matches nothing, which lets FontFor move on to its next choice when a font
// resource lacks a name.
bool HasFamily(const QString &family)
{
    if (family.isEmpty())
        return false;
    const QStringList families = QFontDatabase().families();
    for (const QString &f : families) {
        if (f.compare(family, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

OfdResources::OfdResources(const OfdPackage *package)
    : m_Package(package)
{ }

OfdResources::~OfdResources()
{
    // Application fonts belong to the whole process, so without this they would outlast the
    // document that brought them.
    for (int id : qAsConst(m_ApplicationFonts))
        QFontDatabase::removeApplicationFont(id);
}

// Returns false with *error set, and the tables untouched, when the file cannot be read or its
// root is not Res. Several files can be loaded in turn; an id that occurs again replaces the
// earlier entry of the same kind.
bool OfdResources::Load(const QString &member, QString *error)
{
    QString why;
    std::unique_ptr<XmlNode> root = m_Package->ReadXmlFile(member, &why);
    if (!root) {
        *error = QStringLiteral("resource file ") + why;
        return false;
    }
    if (root->m_Name != QLatin1String("Res")) {
        *error = QStringLiteral("resource file %1: root element %2, expected Res")
                     .arg(member, root->m_Name);
        return false;
    }
    const QString folder = OfdPackage::Resolve(
        OfdPackage::FolderOf(member), root->Attribute(QStringLiteral("BaseLoc")));
    for (const auto &group : root->m_Children) {
        for (const auto &item : group->m_Children) {
            // Id 0 counts as no id: nothing could refer to such an item.
            const quint32 id = OfdId(*item, QStringLiteral("ID"));
            if (id == 0)
                continue;
            if (item->m_Name == QLatin1String("Font")) {
                Font f;
                f.fontName = item->Attribute(QStringLiteral("FontName"));
                f.familyName = item->Attribute(QStringLiteral("FamilyName"));
                f.bold = OfdValues::Boolean(item->Attribute(QStringLiteral("Bold")), false);
                f.italic = OfdValues::Boolean(item->Attribute(QStringLiteral("Italic")), false);
                const QString file = item->ChildText(QStringLiteral("FontFile"));
                if (!file.isEmpty())
                    f.file = OfdPackage::Resolve(folder, file);
                m_Fonts.insert(id, f);
            } else if (item->m_Name == QLatin1String("MultiMedia")) {
                const QString file = item->ChildText(QStringLiteral("MediaFile"));
                // A MultiMedia item without a Type is taken as an image.
                if (item->Attribute(QStringLiteral("Type"), QStringLiteral("Image"))
                        == QLatin1String("Image")
                    && !file.isEmpty())
                    m_Media.insert(id, OfdPackage::Resolve(folder, file));
            } else if (item->m_Name == QLatin1String("ColorSpace")) {
                ColorSpace cs;
                cs.type = item->Attribute(QStringLiteral("Type"), QStringLiteral("RGB")).toUpper();
                // Keeps the depth within 1 to 16: 32 becomes 16, and text that is not a number
                // reads as 0 and becomes 1.
                cs.bitsPerComponent = qBound(1,
                    item->Attribute(QStringLiteral("BitsPerComponent"), QStringLiteral("8"))
                        .toInt(),
                    16);
                if (const XmlNode *palette = item->Child(QStringLiteral("Palette"))) {
                    for (const XmlNode *cv : palette->ChildrenNamed(QStringLiteral("CV")))
                        cs.palette.append(cv->m_Text.trimmed());
                }
                m_ColorSpaces.insert(id, cs);
            } else if (item->m_Name == QLatin1String("DrawParam")) {
                // Drawing parameters and composite units are kept as pointers into the parsed
                // tree, not as copies; m_Trees keeps that tree alive.
                m_DrawParams.insert(id, item.get());
            } else if (item->m_Name == QLatin1String("CompositeGraphicUnit")) {
                m_Composites.insert(id, item.get());
            }
        }
    }
    NoteTextObjects(root.get());
    // Moving the unique_ptr leaves the nodes where they are, so the pointers stored above stay
    // valid.
    m_Trees.push_back(std::move(root));
    return true;
}

QString OfdResources::FallbackFamily()
{
    // The system's fonts do not change while documents are drawn: look once.
    static const QString fallback = [] {
        // Tried in order, the first installed one wins; Qt's default family is the last resort.
        static const char *const candidates[] = { "WenQuanYi Zen Hei", "Noto Sans CJK SC",
            "Noto Sans SC", "Droid Sans Fallback", "SimSun" };
        for (const char *candidate : candidates) {
            const QString family = QString::fromLatin1(candidate);
            if (HasFamily(family))
                return family;
        }
        return QFont().defaultFamily();
    }();
    return fallback;
}

// Sorts each font's characters into two groups: those the text draws with a glyph number of its
// own (glyphOf) and those left to the font's own character map (characters). CharacterMap joins
// the two.
void OfdResources::NoteTextObjects(const XmlNode *root)
{
    QVector<QPair<const XmlNode *, int>> stack { { root, 0 } };
    while (!stack.isEmpty()) {
        const auto top = stack.takeLast();
        if (top.first->m_Name == QLatin1String("TextObject")) {
            const OfdTextLayout layout = OfdTextLayout::Read(top.first);
            FontUse &use = m_FontUses[OfdId(*top.first, QStringLiteral("Font"))];
            // Counts characters through all codes of the object without restarting, because
            // m_GlyphsAt and m_Covered are keyed by that running position.
            int position = 0;
            for (const OfdTextLayout::Code &code : layout.m_Codes) {
                for (uint c : code.characters) {
                    // For "ab" with one glyph at position 0 that also covers position 1, neither
                    // character is noted: a is passed over because position 1 is covered, b
                    // because it is covered itself. With separate glyphs 17 and 18, a maps to 17
                    // and b to 18.
                    const auto glyphs = layout.m_GlyphsAt.constFind(position);
                    if (glyphs == layout.m_GlyphsAt.constEnd()) {
                        if (!layout.m_Covered.contains(position))
                            use.characters.insert(c);
                    } else if (glyphs.value().size() == 1
                        && !layout.m_Covered.contains(position + 1) && !use.glyphOf.contains(c)) {
                        // A glyph drawn for several characters names none of them alone.
                        use.glyphOf.insert(c, glyphs.value().first());
                    }
                    ++position;
                }
            }
            continue;
        }
        // Bounds the walk on deeply nested input; nodes at depth 64 are still looked at, but not
        // their children.
        if (top.second >= 64)
            continue;
        for (const auto &child : top.first->m_Children)
            stack.append({ child.get(), top.second + 1 });
    }
}

QMap<uint, quint32> OfdResources::CharacterMap(quint32 id, const QByteArray &data) const
{
    const FontUse use = m_FontUses.value(id);
    // Glyph numbers given by the text come first; the font's own map only adds characters they
    // leave out.
    QMap<uint, quint32> map = use.glyphOf;
    if (use.characters.isEmpty())
        return map;
    QRawFont original;
    original.loadFromData(data, 12, QFont::PreferNoHinting);
    if (!original.isValid())
        return map;
    for (uint c : use.characters) {
        if (map.contains(c))
            continue;
        const QVector<quint32> glyphs = original.glyphIndexesForString(QString::fromUcs4(&c, 1));
        // Glyph 0 is the font's missing-glyph shape, so such a character stays out of the map.
        if (glyphs.size() == 1 && glyphs.first() != 0)
            map.insert(c, glyphs.first());
    }
    return map;
}

// Tries the embedded file, then an installed family by FamilyName, then by FontName, then the
// fallback family. *embedded is true only when the embedded file was registered. An unknown id has
// no names and ends at the fallback.
QFont OfdResources::FontFor(quint32 id, bool *embedded) const
{
    *embedded = false;
    const Font f = m_Fonts.value(id);
    QString family;
    if (!f.file.isEmpty()) {
        // Held through reading and registering, so two threads asking for the same id cannot
        // register it twice.
        std::lock_guard<std::mutex> lock(m_FontMutex);
        auto it = m_EmbeddedFamilies.constFind(id);
        if (it == m_EmbeddedFamilies.constEnd()) {
            QByteArray data;
            QString why;
            QString registered;
            if (!m_Package->Read(f.file, OfdPackage::MaxBinarySize, &data, &why)) {
                OfdWarning(QStringLiteral("font %1: embedded file %2 unreadable (%3)")
                               .arg(id)
                               .arg(f.file, why));
            } else {
                // A family of our own, so that no other font of the same family (another
                // embedded subset, an installed font) stands in for this one.
                static std::atomic<int> fontCount { 0 };
                const QString own = QStringLiteral("Norvale OFD Font %1").arg(++fontCount);
                const QByteArray mapped = FontWithCharacterMap(data, CharacterMap(id, data), own);
                // If no font could be built with the new map, the original data is registered
                // under its own family name.
                const int appFont
                    = QFontDatabase::addApplicationFontFromData(mapped.isEmpty() ? data : mapped);
                const QStringList families
                    = appFont < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(appFont);
                if (families.isEmpty()) {
                    OfdWarning(QStringLiteral("font %1: embedded file %2 is not a usable font")
                                   .arg(id)
                                   .arg(f.file));
                } else {
                    m_ApplicationFonts.append(appFont);
                    registered = families.first();
                }
            }
            // A failure is stored too, as an empty name, so the file is not read and warned about
            // again on every call.
            it = m_EmbeddedFamilies.insert(id, registered);
        }
        family = it.value();
        *embedded = !family.isEmpty();
    }
    if (family.isEmpty()) {
        if (HasFamily(f.familyName))
            family = f.familyName;
        else if (HasFamily(f.fontName))
            family = f.fontName;
        else
            family = FallbackFamily();
    }
    QFont font(family);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setKerning(false);
    // Without merging, Qt does not quietly take a character the font lacks from some other font.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    return font;
}

// Returns a null image with *why set on failure. Nothing is cached here: each call reads and
// decodes the file again.
QImage OfdResources::Image(quint32 id, QString *why) const
{
    const auto it = m_Media.constFind(id);
    if (it == m_Media.constEnd()) {
        *why = QStringLiteral("no such image resource");
        return QImage();
    }
    QByteArray data;
    if (!m_Package->Read(it.value(), OfdPackage::MaxBinarySize, &data, why)) {
        *why = QStringLiteral("%1 %2").arg(it.value(), *why);
        return QImage();
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes decide the format, whatever the file is called; formats outside the list below are
    // refused even if Qt has a plugin for them.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    static const QByteArray supported[] = { "png", "jpeg", "jpg", "bmp", "tiff", "tif" };
    if (std::find(std::begin(supported), std::end(supported), format) == std::end(supported)) {
        *why = QStringLiteral("%1 has an unsupported image format").arg(it.value());
        return QImage();
    }
    // The size is checked before read(), so a small file declaring huge dimensions is turned away
    // before its pixels are allocated.
    const QSize size = reader.size();
    if (!size.isValid()) {
        *why = QStringLiteral("%1 cannot be decoded (no image size)").arg(it.value());
        return QImage();
    }
    // Widened first because 100000 by 100000 is 10000000000, too large for a 32-bit int.
    if (qint64(size.width()) * size.height() > MaxImagePixels) {
        *why = QStringLiteral("%1 declares an image too large to draw").arg(it.value());
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull())
        *why = QStringLiteral("%1 cannot be decoded (%2)").arg(it.value(), reader.errorString());
    return image;
}

// The pointer leads into the table itself, so it must not be kept beyond this object or across
// another Load. An unknown id gives nullptr.
const OfdResources::ColorSpace *OfdResources::ColorSpaceFor(quint32 id) const
{
    const auto it = m_ColorSpaces.constFind(id);
    return it == m_ColorSpaces.constEnd() ? nullptr : &it.value();
}

} // namespace viewshell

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

bool hasFamily(const QString &family)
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
    : m_package(package)
{ }

OfdResources::~OfdResources()
{
    for (int id : qAsConst(m_applicationFonts))
        QFontDatabase::removeApplicationFont(id);
}

bool OfdResources::load(const QString &member, QString *error)
{
    QByteArray data;
    QString why;
    if (!m_package->read(member, OfdPackage::MaxXmlSize, &data, &why)) {
        *error = QStringLiteral("resource file %1: %2").arg(member, why);
        return false;
    }
    std::unique_ptr<OfdXmlNode> root = OfdXmlNode::parse(data, &why);
    if (!root) {
        *error = QStringLiteral("resource file %1: malformed XML (%2)").arg(member, why);
        return false;
    }
    if (root->name != QLatin1String("Res")) {
        *error = QStringLiteral("resource file %1: root element %2, expected Res")
                     .arg(member, root->name);
        return false;
    }
    const QString folder = OfdPackage::resolve(
        OfdPackage::folderOf(member), root->attribute(QStringLiteral("BaseLoc")));
    for (const auto &group : root->children) {
        for (const auto &item : group->children) {
            const quint32 id = item->idAttribute(QStringLiteral("ID"));
            if (id == 0)
                continue;
            if (item->name == QLatin1String("Font")) {
                Font f;
                f.fontName = item->attribute(QStringLiteral("FontName"));
                f.familyName = item->attribute(QStringLiteral("FamilyName"));
                f.bold = OfdValues::boolean(item->attribute(QStringLiteral("Bold")), false);
                f.italic = OfdValues::boolean(item->attribute(QStringLiteral("Italic")), false);
                const QString file = item->childText(QStringLiteral("FontFile"));
                if (!file.isEmpty())
                    f.file = OfdPackage::resolve(folder, file);
                m_fonts.insert(id, f);
            } else if (item->name == QLatin1String("MultiMedia")) {
                const QString file = item->childText(QStringLiteral("MediaFile"));
                if (item->attribute(QStringLiteral("Type"), QStringLiteral("Image"))
                        == QLatin1String("Image")
                    && !file.isEmpty())
                    m_media.insert(id, OfdPackage::resolve(folder, file));
            } else if (item->name == QLatin1String("ColorSpace")) {
                ColorSpace cs;
                cs.type = item->attribute(QStringLiteral("Type"), QStringLiteral("RGB")).toUpper();
                cs.bitsPerComponent = qBound(1,
                    item->attribute(QStringLiteral("BitsPerComponent"), QStringLiteral("8"))
                        .toInt(),
                    16);
                if (const OfdXmlNode *palette = item->child(QStringLiteral("Palette"))) {
                    for (const OfdXmlNode *cv : palette->childrenNamed(QStringLiteral("CV")))
                        cs.palette.append(cv->text.trimmed());
                }
                m_colorSpaces.insert(id, cs);
            } else if (item->name == QLatin1String("DrawParam")) {
                m_drawParams.insert(id, item.get());
            } else if (item->name == QLatin1String("CompositeGraphicUnit")) {
                m_composites.insert(id, item.get());
            }
        }
    }
    noteTextObjects(root.get());
    m_trees.push_back(std::move(root));
    return true;
}

QString OfdResources::fallbackFamily()
{
    // The system's fonts do not change while documents are drawn: look once.
    static const QString fallback = [] {
        static const char *const candidates[] = { "WenQuanYi Zen Hei", "Noto Sans CJK SC",
            "Noto Sans SC", "Droid Sans Fallback", "SimSun" };
        for (const char *candidate : candidates) {
            const QString family = QString::fromLatin1(candidate);
            if (hasFamily(family))
                return family;
        }
        return QFont().defaultFamily();
    }();
    return fallback;
}

void OfdResources::noteTextObjects(const OfdXmlNode *root)
{
    QVector<QPair<const OfdXmlNode *, int>> stack { { root, 0 } };
    while (!stack.isEmpty()) {
        const auto top = stack.takeLast();
        if (top.first->name == QLatin1String("TextObject")) {
            const OfdTextLayout layout = OfdTextLayout::Read(top.first);
            FontUse &use = m_fontUses[top.first->idAttribute(QStringLiteral("Font"))];
            int position = 0;
            for (const OfdTextLayout::Code &code : layout.m_Codes) {
                for (uint c : code.characters) {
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
        if (top.second >= 64)
            continue;
        for (const auto &child : top.first->children)
            stack.append({ child.get(), top.second + 1 });
    }
}

QMap<uint, quint32> OfdResources::characterMap(quint32 id, const QByteArray &data) const
{
    const FontUse use = m_fontUses.value(id);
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
        if (glyphs.size() == 1 && glyphs.first() != 0)
            map.insert(c, glyphs.first());
    }
    return map;
}

QFont OfdResources::font(quint32 id, bool *embedded) const
{
    *embedded = false;
    const Font f = m_fonts.value(id);
    QString family;
    if (!f.file.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_fontMutex);
        auto it = m_embeddedFamilies.constFind(id);
        if (it == m_embeddedFamilies.constEnd()) {
            QByteArray data;
            QString why;
            QString registered;
            if (!m_package->read(f.file, OfdPackage::MaxBinarySize, &data, &why)) {
                OfdWarning(QStringLiteral("font %1: embedded file %2 unreadable (%3)")
                               .arg(id)
                               .arg(f.file, why));
            } else {
                // A family of our own, so that an installed font of the same name does not
                // stand in for the embedded one.
                static std::atomic<int> fontCount { 0 };
                const QString own = QStringLiteral("Norvale OFD Font %1").arg(++fontCount);
                const QByteArray mapped = FontWithCharacterMap(data, characterMap(id, data), own);
                const int appFont
                    = QFontDatabase::addApplicationFontFromData(mapped.isEmpty() ? data : mapped);
                const QStringList families
                    = appFont < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(appFont);
                if (families.isEmpty()) {
                    OfdWarning(QStringLiteral("font %1: embedded file %2 is not a usable font")
                                   .arg(id)
                                   .arg(f.file));
                } else {
                    m_applicationFonts.append(appFont);
                    registered = families.first();
                }
            }
            it = m_embeddedFamilies.insert(id, registered);
        }
        family = it.value();
        *embedded = !family.isEmpty();
    }
    if (family.isEmpty()) {
        if (hasFamily(f.familyName))
            family = f.familyName;
        else if (hasFamily(f.fontName))
            family = f.fontName;
        else
            family = fallbackFamily();
    }
    QFont font(family);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    return font;
}

QImage OfdResources::image(quint32 id, QString *why) const
{
    const auto it = m_media.constFind(id);
    if (it == m_media.constEnd()) {
        *why = QStringLiteral("no such image resource");
        return QImage();
    }
    QByteArray data;
    if (!m_package->read(it.value(), OfdPackage::MaxBinarySize, &data, why)) {
        *why = QStringLiteral("%1 %2").arg(it.value(), *why);
        return QImage();
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    static const QByteArray supported[] = { "png", "jpeg", "jpg", "bmp", "tiff", "tif" };
    if (std::find(std::begin(supported), std::end(supported), format) == std::end(supported)) {
        *why = QStringLiteral("%1 has an unsupported image format").arg(it.value());
        return QImage();
    }
    const QSize size = reader.size();
    if (!size.isValid()) {
        *why = QStringLiteral("%1 cannot be decoded (no image size)").arg(it.value());
        return QImage();
    }
    if (qint64(size.width()) * size.height() > MaxImagePixels) {
        *why = QStringLiteral("%1 declares an image too large to draw").arg(it.value());
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull())
        *why = QStringLiteral("%1 cannot be decoded (%2)").arg(it.value(), reader.errorString());
    return image;
}

const OfdResources::ColorSpace *OfdResources::colorSpace(quint32 id) const
{
    const auto it = m_colorSpaces.constFind(id);
    return it == m_colorSpaces.constEnd() ? nullptr : &it.value();
}

} // namespace viewshell

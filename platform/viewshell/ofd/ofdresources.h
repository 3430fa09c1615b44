#ifndef VIEWSHELL_OFDRESOURCES_H
#define VIEWSHELL_OFDRESOURCES_H

#include "ofdxml.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <memory>
#include <mutex>
#include <vector>

namespace viewshell {

class OfdPackage;

// The resources of one document (public and document resource files): fonts, images, colour
// spaces, drawing parameters and composite units, by ID. Resource files that are missing or
// malformed fail the load; a single unusable font or image is only reported when it is used,
// so that the rest of the page still draws. Lookups are safe from several threads.
class OfdResources
{
public:
    struct Font
    {
        QString fontName;
        QString familyName;
        bool bold = false;
        bool italic = false;
        QString file; // package member of the embedded font, empty when none
    };
    struct ColorSpace
    {
        QString type = QStringLiteral("RGB");
        int bitsPerComponent = 8;
        QVector<QString> palette;
    };

    explicit OfdResources(const OfdPackage *package);
    ~OfdResources();
    OfdResources(const OfdResources &) = delete;
    OfdResources &operator=(const OfdResources &) = delete;

    bool Load(const QString &member, QString *error);
    // Notes the characters that the text objects below `root` draw with each font, so that
    // an embedded font can be given a character map for them (searchable printed text).
    void NoteTextObjects(const XmlNode *root);

    bool HasFont(quint32 id) const { return m_Fonts.contains(id); }
    // The font to draw resource `id` with: the embedded file, else the system family of that
    // name, else a CJK-capable fallback. `embedded` tells whether the embedded file is used.
    QFont FontFor(quint32 id, bool *embedded) const;
    static QString FallbackFamily();

    // The decoded image, or a null image with the reason (missing, unsupported format,
    // too large, corrupt).
    QImage Image(quint32 id, QString *why) const;

    const ColorSpace *ColorSpaceFor(quint32 id) const;
    const XmlNode *DrawParam(quint32 id) const { return m_DrawParams.value(id); }
    const XmlNode *CompositeUnit(quint32 id) const { return m_Composites.value(id); }

    // Largest image we decode: keeps a hostile header from allocating gigabytes.
    static constexpr qint64 MaxImagePixels = qint64(64) * 1024 * 1024;

private:
    // The characters of font `id` that pages draw, with their glyphs in `data`, the font file.
    QMap<uint, quint32> CharacterMap(quint32 id, const QByteArray &data) const;

    const OfdPackage *m_Package;
    std::vector<std::unique_ptr<XmlNode>> m_Trees;
    QHash<quint32, Font> m_Fonts;
    QHash<quint32, QString> m_Media;
    QHash<quint32, ColorSpace> m_ColorSpaces;
    QHash<quint32, const XmlNode *> m_DrawParams;
    QHash<quint32, const XmlNode *> m_Composites;

    // std::mutex: its locking is visible to ThreadSanitizer, QMutex's contended path is not.
    mutable std::mutex m_FontMutex;
    mutable QHash<quint32, QString> m_EmbeddedFamilies; // empty value: embedding failed
    mutable QVector<int> m_ApplicationFonts;
    struct FontUse
    {
        QSet<uint> characters; // drawn through the font's own character map
        QMap<uint, quint32> glyphOf; // drawn by glyph index (CGTransform, one to one)
    };
    QHash<quint32, FontUse> m_FontUses;
};

} // namespace viewshell

#endif // VIEWSHELL_OFDRESOURCES_H

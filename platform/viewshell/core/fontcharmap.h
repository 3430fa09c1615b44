#ifndef VIEWSHELL_FONTCHARMAP_H
#define VIEWSHELL_FONTCHARMAP_H

#include <viewshell.h>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace viewshell {

// A copy of the TrueType/OpenType font `sfnt` whose character map ("cmap", formats 4 and 12,
// Windows Unicode) maps each character of `charToGlyph` to its glyph, replacing any cmap it had,
// so that Qt's PDF writer (which builds ToUnicode from the font's own cmap) writes the characters
// the document gives for its glyphs. Characters outside Unicode and glyphs the font lacks are
// left out. With a `familyName`, the copy's naming table names that family instead, so that an
// embedded font registered with QFontDatabase (the only way Qt's PDF writer embeds a font loaded
// from memory; a QRawFont loaded from data is drawn as outlines) is not shadowed by another
// font of the same family (another subset embedded in the document, an installed font). Empty
// when `sfnt` is not a font it can rewrite (a collection, a damaged table directory) or when
// nothing is left to map.
VIEWSHELL_API QByteArray FontWithCharacterMap(const QByteArray &sfnt,
    const QMap<uint, quint32> &charToGlyph, const QString &familyName = QString());

} // namespace viewshell

#endif // VIEWSHELL_FONTCHARMAP_H

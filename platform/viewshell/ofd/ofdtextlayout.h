#ifndef VIEWSHELL_OFDTEXTLAYOUT_H
#define VIEWSHELL_OFDTEXTLAYOUT_H

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QVector>

namespace viewshell {

class XmlNode;

// The characters of one TextObject as its producer placed them: each TextCode's start, its
// characters and their advances, and the glyphs that CGTransform groups give by index. White
// space that only formats the XML (a code that begins with a line break, or leading blanks its
// DeltaX does not count) is no character: it neither draws nor moves what follows.
class OfdTextLayout
{
public:
    struct Code
    {
        bool hasX = false;
        bool hasY = false;
        double x = 0;
        double y = 0;
        QVector<uint> characters;
        QVector<double> deltaX; // at most one per character
        QVector<double> deltaY;
    };

    static OfdTextLayout Read(const XmlNode *textObject);

    QVector<Code> m_Codes;
    // Glyphs drawn at a character position (counted over all codes of the object).
    QHash<int, QVector<quint32>> m_GlyphsAt;
    // Positions whose characters an earlier group's glyphs already draw.
    QSet<int> m_Covered;
    // The largest number of characters read from one code.
    static constexpr int MaxCharactersPerCode = 100000;
};

} // namespace viewshell

#endif // VIEWSHELL_OFDTEXTLAYOUT_H

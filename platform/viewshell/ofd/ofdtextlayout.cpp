/*
 * Turns the XML of one text object into codes with their advances, and into two tables of
 * CGTransform glyph groups keyed by character position. Read handles the TextCode children first,
 * trimming layout white space before their advances are expanded, and then the CGTransform
 * children. Numbers come through OfdValues, which answers malformed text with fallbacks or
 * shortened lists, so a bad attribute costs only its own value or group and never the whole
 * object.
 */
#include "ofdtextlayout.h"

#include "ofdvalues.h"
#include "ofdxml.h"

namespace viewshell {

namespace {

bool IsSpace(uint c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000;
}

// A tab counts too, so indentation around a code marks the blanks beside it as formatting.
bool IsLineBreak(uint c)
{
    return c == '\n' || c == '\r' || c == '\t';
}

// Drops the white space around a code's text that only lays out the XML.
void DropFormattingSpace(QVector<uint> *chars, int deltaCount)
{
    int lead = 0;
    bool breaks = false;
    for (; lead < chars->size() && IsSpace(chars->at(lead)); ++lead) {
        if (IsLineBreak(chars->at(lead)))
            breaks = true;
    }
    // Two blanks, "abc" and two deltas give rest 3, and 2 == 3 - 1 drops the blanks; with four
    // deltas they stay as characters. A code of blanks alone has rest 0 and is left to the
    // trailing pass.
    const int rest = chars->size() - lead;
    // Leading blanks are characters unless a line break shows formatting, or the advances
    // are counted for the text without them.
    if (lead > 0 && rest > 0 && (breaks || (deltaCount > 0 && deltaCount == rest - 1)))
        chars->remove(0, lead);
    // Advances say nothing about the end of the text, so trailing blanks go only when a line break
    // or tab is among them.
    int trail = 0;
    breaks = false;
    for (; trail < chars->size() && IsSpace(chars->at(chars->size() - 1 - trail)); ++trail) {
        if (IsLineBreak(chars->at(chars->size() - 1 - trail)))
            breaks = true;
    }
    if (breaks)
        chars->resize(chars->size() - trail);
}

} // namespace

OfdTextLayout OfdTextLayout::Read(const XmlNode *textObject)
{
    OfdTextLayout layout;
    for (const XmlNode *node : textObject->ChildrenNamed(QStringLiteral("TextCode"))) {
        Code code;
        code.hasX = node->HasAttribute(QStringLiteral("X"));
        code.hasY = node->HasAttribute(QStringLiteral("Y"));
        code.x = OfdValues::Number(node->Attribute(QStringLiteral("X")), 0);
        code.y = OfdValues::Number(node->Attribute(QStringLiteral("Y")), 0);
        code.characters = node->m_Text.toUcs4();
        if (code.characters.size() > MaxCharactersPerCode)
            code.characters.resize(MaxCharactersPerCode);
        const QString dx = node->Attribute(QStringLiteral("DeltaX"));
        // This expansion only counts the advances; they are expanded again below, limited to the
        // trimmed length.
        DropFormattingSpace(&code.characters, OfdValues::Deltas(dx, code.characters.size()).size());
        const int n = code.characters.size();
        code.deltaX = OfdValues::Deltas(dx, n);
        code.deltaY = OfdValues::Deltas(node->Attribute(QStringLiteral("DeltaY")), n);
        layout.m_Codes.append(code);
    }
    for (const XmlNode *cg : textObject->ChildrenNamed(QStringLiteral("CGTransform"))) {
        bool ok = false;
        const int position = cg->Attribute(QStringLiteral("CodePosition")).toInt(&ok);
        const int count
            = qMax(1, cg->Attribute(QStringLiteral("CodeCount"), QStringLiteral("1")).toInt());
        QVector<double> glyphs;
        // Unusable groups are skipped singly. Positions run over all codes of the object, so they
        // may pass the limit of a single code.
        if (!ok || position < 0 || position > MaxCharactersPerCode * 16
            || !OfdValues::Numbers(cg->ChildText(QStringLiteral("Glyphs")), &glyphs)
            || glyphs.isEmpty())
            continue;
        QVector<quint32> indexes;
        // Clamped before the cast: -3 becomes 0 and 70000 becomes 65535.
        for (double g : qAsConst(glyphs))
            indexes.append(quint32(qBound(0.0, g, 65535.0)));
        if (count == indexes.size() && count > 1) {
            // One glyph per character: each keeps its own position.
            for (int i = 0; i < count; ++i)
                layout.m_GlyphsAt.insert(position + i, { indexes.at(i) });
        } else {
            // Ligatures and the like: the glyphs stand at the group's first character.
            layout.m_GlyphsAt.insert(position, indexes);
            // With CodePosition 5, CodeCount 3 and one glyph, the glyph stands at 5 while 6 and 7
            // are marked as covered.
            for (int i = 1; i < count && i < MaxCharactersPerCode; ++i)
                layout.m_Covered.insert(position + i);
        }
    }
    return layout;
}

} // namespace viewshell

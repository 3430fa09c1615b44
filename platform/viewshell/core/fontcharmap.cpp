/*
 * Rebuilds a font file around a new character map. The tables are read into separate copies, the
 * requested pairs are filtered, and fresh cmap and, if asked, name tables replace the old ones.
 * The tables are then sorted and written behind a new directory with their checksums, and the
 * checksum of the whole font is filled in last because it covers everything before it. Numbers are
 * read and written big-endian, as the font format demands. A failure at any check yields an empty
 * array, never a partial font.
 */
#include "fontcharmap.h"

#include <QtCore/QPair>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

#include <algorithm>

namespace viewshell {

namespace {

// Packs the letters as ReadU32 would read them from the file, so tags compare as plain numbers:
// "cmap" is 0x636D6170. Numeric order is then also byte order.
quint32 Tag(const char (&name)[5])
{
    return (quint32(quint8(name[0])) << 24) | (quint32(quint8(name[1])) << 16)
        | (quint32(quint8(name[2])) << 8) | quint32(quint8(name[3]));
}

// Does no bounds check: callers first make sure that the bytes lie inside the data.
quint16 ReadU16(const QByteArray &data, qint64 at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(data.constData()) + at);
}

quint32 ReadU32(const QByteArray &data, qint64 at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data.constData()) + at);
}

// Keeps only the low 16 bits; larger values must be ruled out beforehand unless wrapping is
// wanted.
void AppendU16(QByteArray *out, quint32 value)
{
    out->append(char((value >> 8) & 0xFF));
    out->append(char(value & 0xFF));
}

void AppendU32(QByteArray *out, quint32 value)
{
    AppendU16(out, value >> 16);
    AppendU16(out, value & 0xFFFF);
}

void WriteU32(QByteArray *out, int at, quint32 value)
{
    qToBigEndian<quint32>(value, reinterpret_cast<uchar *>(out->data()) + at);
}

// The sum of big-endian 32-bit words, the last one padded with zeros.
quint32 Checksum(const QByteArray &data, int from, int length)
{
    // Overflow is intended, since the format defines the sum modulo 2^32.
    quint32 sum = 0;
    for (int i = 0; i < length; i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < length ? quint8(data.at(from + i + k)) : 0u);
        sum += word;
    }
    return sum;
}

struct TableEntry
{
    quint32 tag;
    QByteArray data;
};

// The subtable builders rely on these being sorted by character without duplicates, and on glyphs
// that fit 16 bits.
struct Mapping
{
    uint character;
    quint32 glyph;
};

// The largest power of two not above `n` (n >= 1) and its exponent.
void PowerOfTwoBelow(int n, int *power, int *exponent)
{
    *power = 1;
    *exponent = 0;
    // For n = 5 this stops at power 4 and exponent 2.
    while (*power * 2 <= n) {
        *power *= 2;
        ++*exponent;
    }
}

// Format 4: one segment per run of consecutive characters; a run whose glyphs also run
// consecutively needs only a delta, any other run lists its glyphs. Empty when the table would
// not fit its 16-bit length.
QByteArray Format4(const QVector<Mapping> &mappings)
{
    struct Segment
    {
        quint32 start, end;
        qint32 delta;
        int arrayStart; // -1: a delta segment
    };
    QVector<Segment> segments;
    QVector<quint16> glyphArray;
    int i = 0;
    // Characters from 0xFFFF up are left to format 12: 0xFFFF itself belongs to the closing
    // segment, and higher ones do not fit 16 bits.
    while (i < mappings.size() && mappings.at(i).character < 0xFFFF) {
        int j = i;
        bool consecutiveGlyphs = true;
        while (j + 1 < mappings.size() && mappings.at(j + 1).character < 0xFFFF
            && mappings.at(j + 1).character == mappings.at(j).character + 1) {
            if (mappings.at(j + 1).glyph != mappings.at(j).glyph + 1)
                consecutiveGlyphs = false;
            ++j;
        }
        Segment segment { mappings.at(i).character, mappings.at(j).character, 0, -1 };
        if (consecutiveGlyphs) {
            // Characters 65 and 66 with glyphs 10 and 11 share the delta -55. It is stored as
            // 65481, and readers add it modulo 65536, so 65 gives 10 again.
            segment.delta = qint32(mappings.at(i).glyph) - qint32(mappings.at(i).character);
        } else {
            // The delta stays 0 here, so the listed glyph numbers are used unchanged.
            segment.arrayStart = glyphArray.size();
            for (int k = i; k <= j; ++k)
                glyphArray.append(quint16(mappings.at(k).glyph));
        }
        segments.append(segment);
        i = j + 1;
    }
    // Its delta of 1 wraps 0xFFFF round to glyph 0, the missing glyph.
    segments.append(Segment { 0xFFFF, 0xFFFF, 1, -1 }); // the required closing segment
    const int segCount = segments.size();
    // The 16 bytes are the seven header fields and the pad; each segment adds one 16-bit entry to
    // each of four arrays.
    const qint64 length = 16 + qint64(segCount) * 8 + qint64(glyphArray.size()) * 2;
    if (length > 0xFFFF)
        return QByteArray();
    int searchRange = 0;
    int entrySelector = 0;
    PowerOfTwoBelow(segCount, &searchRange, &entrySelector);
    // These fields help readers with a binary search. Five segments give a range of 8, a selector
    // of 2 and a remainder of 10 - 8 = 2.
    searchRange *= 2;
    QByteArray out;
    AppendU16(&out, 4);
    AppendU16(&out, quint32(length));
    AppendU16(&out, 0); // language
    AppendU16(&out, quint32(segCount * 2));
    AppendU16(&out, quint32(searchRange));
    AppendU16(&out, quint32(entrySelector));
    AppendU16(&out, quint32(segCount * 2 - searchRange));
    for (const Segment &s : qAsConst(segments))
        AppendU16(&out, s.end);
    AppendU16(&out, 0); // reservedPad
    for (const Segment &s : qAsConst(segments))
        AppendU16(&out, s.start);
    for (const Segment &s : qAsConst(segments))
        AppendU16(&out, quint32(s.delta) & 0xFFFF);
    for (int s = 0; s < segCount; ++s) {
        // The glyph list follows the offset array, so the distance is the entries left, this one
        // included, plus the glyphs before the run. With 3 segments, s = 1 and start = 4 it is 4 +
        // 8 = 12 bytes.
        const int start = segments.at(s).arrayStart;
        // Offset in bytes from this idRangeOffset entry to the segment's first glyph.
        AppendU16(&out, start < 0 ? 0u : quint32(2 * (segCount - s) + 2 * start));
    }
    for (quint16 g : qAsConst(glyphArray))
        AppendU16(&out, g);
    return out;
}

// Format 12: groups of consecutive characters with consecutive glyphs, any plane.
QByteArray Format12(const QVector<Mapping> &mappings)
{
    // Collected separately because the header, written first, holds their number and size.
    QByteArray groups;
    quint32 count = 0;
    int i = 0;
    while (i < mappings.size()) {
        int j = i;
        // Unlike in format 4, a jump in the glyphs also ends the group: 65, 66 and 67 mapped to
        // 10, 11 and 20 become the groups 65-66 from 10 and 67-67 from 20.
        while (j + 1 < mappings.size()
            && mappings.at(j + 1).character == mappings.at(j).character + 1
            && mappings.at(j + 1).glyph == mappings.at(j).glyph + 1)
            ++j;
        AppendU32(&groups, mappings.at(i).character);
        AppendU32(&groups, mappings.at(j).character);
        AppendU32(&groups, mappings.at(i).glyph);
        ++count;
        i = j + 1;
    }
    QByteArray out;
    AppendU16(&out, 12);
    AppendU16(&out, 0);
    AppendU32(&out, quint32(16 + groups.size()));
    AppendU32(&out, 0); // language
    AppendU32(&out, count);
    out.append(groups);
    return out;
}

QByteArray CmapTable(const QVector<Mapping> &mappings)
{
    const QByteArray bmp = Format4(mappings);
    const QByteArray full = Format12(mappings);
    // When the format 4 table is too long, the font carries the format 12 table alone.
    const int records = bmp.isEmpty() ? 1 : 2;
    QByteArray out;
    AppendU16(&out, 0);
    AppendU16(&out, quint32(records));
    // Offsets count from the start of this table. With two records the first subtable begins at 4
    // + 16 = 20.
    quint32 offset = quint32(4 + 8 * records);
    if (!bmp.isEmpty()) {
        AppendU16(&out, 3);
        AppendU16(&out, 1);
        AppendU32(&out, offset);
        offset += quint32(bmp.size());
    }
    // This record comes after the one for encoding 1 because records must be in ascending order.
    // Its subtable repeats the lower characters too, since a reader uses one subtable and not
    // both.
    AppendU16(&out, 3);
    AppendU16(&out, 10);
    AppendU32(&out, offset);
    out.append(bmp);
    out.append(full);
    return out;
}

// A naming table (Windows, Unicode, US English) naming `family` in its regular style.
QByteArray NameTable(const QString &family)
{
    // PostScript names allow only printable ASCII without spaces or these delimiters. A family
    // written wholly in other characters leaves nothing, hence the fallback below.
    QString postScript;
    for (const QChar c : family) {
        if (c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("[](){}<>/%").contains(c))
            postScript.append(c);
    }
    if (postScript.isEmpty())
        postScript = QStringLiteral("Embedded");
    // The names Windows looks for when it registers a font from memory.
    const QPair<int, QString> names[]
        = { { 1, family }, { 2, QStringLiteral("Regular") }, { 3, postScript.left(63) },
              { 4, family }, { 5, QStringLiteral("Version 1.000") }, { 6, postScript.left(63) } };
    const int count = int(sizeof(names) / sizeof(names[0]));
    QByteArray strings;
    QByteArray out;
    AppendU16(&out, 0);
    AppendU16(&out, quint32(count));
    // Where the strings begin: after the 6-byte header and six records of 12 bytes, at 78.
    AppendU16(&out, quint32(6 + 12 * count));
    for (const auto &name : names) {
        // Position within the string area, in bytes; each UTF-16 unit takes two.
        const int at = strings.size();
        for (const QChar c : name.second)
            AppendU16(&strings, c.unicode());
        AppendU16(&out, 3);
        AppendU16(&out, 1);
        AppendU16(&out, 0x409);
        AppendU16(&out, quint32(name.first));
        AppendU16(&out, quint32(strings.size() - at));
        AppendU16(&out, quint32(at));
    }
    return out + strings;
}

// The tables of an sfnt font, each checked to lie inside the data; false for anything else.
bool ReadTables(const QByteArray &sfnt, QVector<TableEntry> *tables, quint32 *version)
{
    if (sfnt.size() < 12)
        return false;
    *version = ReadU32(sfnt, 0);
    if (*version != 0x00010000 && *version != Tag("OTTO") && *version != Tag("true"))
        return false;
    const int count = ReadU16(sfnt, 4);
    if (count == 0 || 12 + qint64(count) * 16 > sfnt.size())
        return false;
    for (int i = 0; i < count; ++i) {
        const qint64 entry = 12 + qint64(i) * 16;
        const quint32 tag = ReadU32(sfnt, entry);
        const qint64 offset = ReadU32(sfnt, entry + 8);
        const qint64 length = ReadU32(sfnt, entry + 12);
        // The subtraction form is safe from overflow, and an empty table at the very end of the
        // data passes.
        if (offset > sfnt.size() || length > sfnt.size() - offset)
            return false;
        // If a tag occurs twice, the first table wins, so the rebuilt directory has unique tags.
        const bool seen = std::any_of(
            tables->cbegin(), tables->cend(), [tag](const TableEntry &t) { return t.tag == tag; });
        if (!seen)
            tables->append(TableEntry { tag, sfnt.mid(int(offset), int(length)) });
    }
    return true;
}

} // namespace

QByteArray FontWithCharacterMap(
    const QByteArray &sfnt, const QMap<uint, quint32> &charToGlyph, const QString &familyName)
{
    QVector<TableEntry> tables;
    quint32 version = 0;
    if (!ReadTables(sfnt, &tables, &version))
        return QByteArray();

    // Used when there is no readable maxp table; it still limits glyph numbers to 16 bits.
    quint32 glyphCount = 0x10000;
    for (const TableEntry &t : qAsConst(tables)) {
        if (t.tag == Tag("maxp") && t.data.size() >= 6)
            glyphCount = ReadU16(t.data, 4);
    }
    QVector<Mapping> mappings;
    for (auto it = charToGlyph.cbegin(); it != charToGlyph.cend(); ++it) {
        const uint c = it.key();
        // Surrogate code points are not characters and are left out.
        const bool unicode = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        // Glyph 0 stands for a missing glyph, so mapping to it would say no more than leaving the
        // character out.
        if (unicode && it.value() != 0 && it.value() < glyphCount)
            mappings.append(Mapping { c, it.value() }); // QMap keeps them sorted
    }
    if (mappings.isEmpty())
        return QByteArray();

    // The old signature no longer matches the changed font.
    const bool rename = !familyName.isEmpty();
    // Must run before the new tables are appended, as it would remove those as well.
    tables.erase(std::remove_if(tables.begin(), tables.end(),
                     [rename](const TableEntry &t) {
                         return t.tag == Tag("cmap") || t.tag == Tag("DSIG")
                             || (rename && t.tag == Tag("name"));
                     }),
        tables.end());
    tables.append(TableEntry { Tag("cmap"), CmapTable(mappings) });
    if (rename)
        tables.append(TableEntry { Tag("name"), NameTable(familyName.left(200)) });
    // Readers may search the directory by tag, which needs ascending order.
    std::sort(tables.begin(), tables.end(),
        [](const TableEntry &a, const TableEntry &b) { return a.tag < b.tag; });

    const int count = tables.size();
    int searchRange = 0;
    int entrySelector = 0;
    PowerOfTwoBelow(count, &searchRange, &entrySelector);
    // For 10 tables the range is 128, the selector 3 and the remainder 32.
    searchRange *= 16;
    QByteArray out;
    AppendU32(&out, version);
    AppendU16(&out, quint32(count));
    AppendU16(&out, quint32(searchRange));
    AppendU16(&out, quint32(entrySelector));
    AppendU16(&out, quint32(count * 16 - searchRange));
    const int directory = out.size();
    // Space for the directory, filled in below as each table's position becomes known.
    out.append(QByteArray(count * 16, '\0'));
    int headAt = -1;
    for (int i = 0; i < count; ++i) {
        QByteArray data = tables.at(i).data;
        if (tables.at(i).tag == Tag("head")) {
            if (data.size() >= 12) {
                headAt = out.size();
                // The field has to be zero while the sums are taken. This alters only the local
                // copy of the data.
                WriteU32(&data, 8, 0); // checkSumAdjustment, set below
            }
        }
        const int at = out.size();
        const int entry = directory + i * 16;
        WriteU32(&out, entry, tables.at(i).tag);
        // Taken before padding, yet equal to the padded sum because missing bytes count as zero.
        // The recorded length also excludes the padding.
        WriteU32(&out, entry + 4, Checksum(data, 0, data.size()));
        WriteU32(&out, entry + 8, quint32(at));
        WriteU32(&out, entry + 12, quint32(data.size()));
        out.append(data);
        // Every table starts on a four-byte boundary, which also keeps the words of the whole-font
        // sum aligned with those of each table.
        while (out.size() % 4 != 0)
            out.append('\0');
    }
    // Chosen so that the words of the finished font add up to the constant, modulo 2^32. The
    // directory keeps the sum of head taken with the field at zero, as the format defines it.
    if (headAt >= 0)
        WriteU32(&out, headAt + 8, 0xB1B0AFBAu - Checksum(out, 0, out.size()));
    return out;
}

} // namespace viewshell

/*
 * Checks FontWithCharacterMap(), which takes a font file and a map from characters to glyph
 * indexes and returns a font with that map as its cmap. One test draws glyphs by index into a PDF
 * and compares what pdftotext extracts, another parses the returned bytes as an sfnt file, and the
 * rest feed it broken fonts and unusable map entries. initTestCase() must run first: it fills
 * m_font with the source bytes and m_original with the same font loaded, from which the tests take
 * glyph indexes.
 */
#include "fontcharmap.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QFontDatabase>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QRawFont>
#include <QtTest/QtTest>

using viewshell::FontWithCharacterMap;

// Giving a font the character map a document states for its glyphs, so that text printed
// through Qt's PDF writer is extracted as those characters.
class tst_FontCharMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void printedTextIsExtracted_data();
    void printedTextIsExtracted();
    void tablesAndChecksumsAreSound();
    void unusableInputGivesEmpty_data();
    void unusableInputGivesEmpty();
    void glyphsOutsideTheFontAreLeftOut();

private:
    QString pdfText(const QByteArray &font, const QVector<quint32> &glyphs, QString *family);
    QTemporaryDir m_dir;
    QByteArray m_font;
    QRawFont m_original;
};

const char FontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Reads four big-endian bytes at any alignment. There is no range check, so the caller keeps at +
// 4 within the data.
quint32 U32(const QByteArray &data, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data.constData()) + at);
}
quint16 U16(const QByteArray &data, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(data.constData()) + at);
}

// The font without its cmap table (its directory entry renamed, as a font without one reads).
QByteArray WithoutCmap(QByteArray font)
{
    // The sfnt header takes 12 bytes, with the table count at byte 4, and each directory entry
    // after it takes 16, starting with the tag. Entry 2, for example, starts at byte 44. Only the
    // tag changes, so offsets and file length stay as they were.
    for (int i = 0; i < U16(font, 4); ++i) {
        if (font.mid(12 + i * 16, 4) == "cmap")
            font.replace(12 + i * 16, 4, "zzzz");
    }
    return font;
}

void tst_FontCharMap::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile file(QString::fromLatin1(FontFile));
    // Skipping in initTestCase() makes Qt Test skip the test functions as well, so none of them
    // meets an empty m_font.
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("fonts-dejavu-core is not installed");
    m_font = file.readAll();
    m_original.loadFromData(m_font, 20, QFont::PreferNoHinting);
    QVERIFY(m_original.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
}

// Draws the glyphs by index into a PDF and returns what pdftotext reads from it.
// `family` receives the family the font registered as.
QString tst_FontCharMap::pdfText(
    const QByteArray &font, const QVector<quint32> &glyphs, QString *family)
{
    // Numbers the output files, so that no call reads a PDF left by an earlier one.
    static int count = 0;
    const QString path = m_dir.filePath(QStringLiteral("out%1.pdf").arg(++count));
    {
        // The inner scope ends the painter and then the writer, in reverse order of declaration.
        // The PDF is complete only after that, and pdftotext below needs the complete file.
        QPdfWriter writer(path);
        const int id = QFontDatabase::addApplicationFontFromData(font);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // A refused font has no families. The text returned here differs from the expected one, so
        // the comparison in the caller fails and shows the reason.
        if (families.isEmpty())
            return QStringLiteral("<font not loaded>");
        QFont qfont(families.first());
        qfont.setPixelSize(30);
        QRawFont raw = QRawFont::fromFont(qfont);
        *family = families.first();
        QPainter painter(&writer);
        QGlyphRun run;
        run.setRawFont(raw);
        // The run carries glyph indexes and no string, so the characters in the PDF can come only
        // from the font's own map.
        run.setGlyphIndexes(glyphs);
        QVector<QPointF> positions;
        double x = 0;
        // Each glyph stands at the sum of the advances before it: advances of 20, 8 and 12 give x
        // = 0, 20 and 28.
        for (const QPointF &advance : raw.advancesForGlyphIndexes(glyphs)) {
            positions.append(QPointF(x, 0));
            x += advance.x();
        }
        run.setPositions(positions);
        // Makes one unit a point whatever the writer's resolution is: at 1200 dpi the factor is
        // 16.67, and 72 units are an inch.
        painter.scale(writer.resolution() / 72.0, writer.resolution() / 72.0);
        painter.drawGlyphRun(QPointF(72, 144), run);
    }
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), { path, QStringLiteral("-") });
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    // Trimming removes the line and page breaks that pdftotext puts after the text.
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

void tst_FontCharMap::printedTextIsExtracted_data()
{
    QTest::addColumn<bool>("dropCmap");
    QTest::addColumn<QString>("drawn"); // the glyphs of these characters are drawn by index
    QTest::addColumn<QString>("stated"); // the characters the document gives for them
    QTest::newRow("font without cmap")
        << true << QStringLiteral("Invoice 42.50") << QStringLiteral("Invoice 42.50");
    // The drawn glyphs say "XYZ" in the font's own cmap: only the new one gives "abc".
    QTest::newRow("cmap replaced") << false << QStringLiteral("XYZ") << QStringLiteral("abc");
    QTest::newRow("scattered characters")
        << true << QStringLiteral("Aqz~\u00e9\u0416") << QStringLiteral("Aqz~\u00e9\u0416");
}

void tst_FontCharMap::printedTextIsExtracted()
{
    QFETCH(bool, dropCmap);
    QFETCH(QString, drawn);
    QFETCH(QString, stated);
    const QVector<quint32> glyphs = m_original.glyphIndexesForString(drawn);
    // Glyphs and stated characters are paired by position, so a row needs as many of one as of the
    // other. All rows stay within the BMP, where a character is one QChar.
    QCOMPARE(glyphs.size(), stated.size());
    QMap<uint, quint32> map;
    for (int i = 0; i < stated.size(); ++i)
        map.insert(stated.at(i).unicode(), glyphs.at(i));
    const QByteArray source = dropCmap ? WithoutCmap(m_font) : m_font;
    // Fonts of earlier rows stay registered in QFontDatabase. A family name of its own keeps a row
    // from being drawn with one of those or with an installed DejaVu Sans.
    static int count = 0;
    const QString unique = QStringLiteral("Embedded Test %1").arg(++count);
    const QByteArray rewritten = FontWithCharacterMap(source, map, unique);
    QVERIFY(!rewritten.isEmpty());
    QString family;
    QCOMPARE(pdfText(rewritten, glyphs, &family), stated);
    QCOMPARE(family, unique);
}

void tst_FontCharMap::tablesAndChecksumsAreSound()
{
    QMap<uint, quint32> map;
    const QVector<quint32> glyphs = m_original.glyphIndexesForString(QStringLiteral("AB"));
    map.insert(0x41, glyphs.at(0));
    map.insert(0x1F600, glyphs.at(1)); // beyond the BMP: only in the format 12 subtable
    const QByteArray font = FontWithCharacterMap(m_font, map);
    QVERIFY(!font.isEmpty());
    QCOMPARE(font.size() % 4, 0);
    const int count = U16(font, 4);
    quint32 tagBefore = 0;
    bool sawHead = false;
    for (int i = 0; i < count; ++i) {
        const int entry = 12 + i * 16;
        const quint32 tag = U32(font, entry);
        // Strictly greater, so a tag that occurs twice fails too.
        QVERIFY2(tag > tagBefore, "table directory not sorted");
        tagBefore = tag;
        const int offset = int(U32(font, entry + 8));
        const int length = int(U32(font, entry + 12));
        QVERIFY(offset % 4 == 0 && offset + length <= font.size());
        // Checksums run over whole 32-bit words, so the length is rounded up to a multiple of 4:
        // 54 becomes 56, which takes in the padding.
        QByteArray table = font.mid(offset, (length + 3) & ~3);
        if (font.mid(entry, 4) == "head") {
            sawHead = true;
            // Bytes 8 to 11 of head hold the adjustment for the whole file. It depends on the
            // table checksums, so it counts as zero in head's own.
            table.replace(8, 4, QByteArray(4, '\0'));
        }
        quint32 sum = 0;
        for (int k = 0; k < table.size(); k += 4)
            sum += U32(table, k);
        QCOMPARE(U32(font, entry + 4), sum);
    }
    QVERIFY(sawHead);
    quint32 whole = 0;
    for (int k = 0; k < font.size(); k += 4)
        whole += U32(font, k);
    // With the adjustment in place, the words of a complete sfnt file add up to this constant,
    // modulo 2^32.
    QCOMPARE(whole, 0xB1B0AFBAu);

    QRawFont raw;
    raw.loadFromData(font, 20, QFont::PreferNoHinting);
    QVERIFY(raw.isValid());
    QCOMPARE(raw.glyphIndexesForString(QStringLiteral("A")), { glyphs.at(0) });
    QCOMPARE(raw.glyphIndexesForString(QString::fromUcs4(U"\U0001F600", 1)), { glyphs.at(1) });
    // The glyph of B is still in the font, under U+1F600. Glyph 0 for the letter shows that the
    // old cmap was replaced, not added to.
    QCOMPARE(raw.glyphIndexesForString(QStringLiteral("B")), { 0u }); // no longer mapped
}

void tst_FontCharMap::unusableInputGivesEmpty_data()
{
    QTest::addColumn<QByteArray>("font");
    QByteArray font;
    {
        QFile file(QString::fromLatin1(FontFile));
        if (file.open(QIODevice::ReadOnly))
            font = file.readAll();
    }
    QVERIFY2(font.size() > 64, FontFile);
    // Writes inside the copy only (a short font would otherwise be written past its end).
    const auto putBig32 = [](QByteArray &bytes, int at, quint32 value) {
        if (at >= 0 && bytes.size() >= at + 4)
            qToBigEndian<quint32>(value, reinterpret_cast<uchar *>(bytes.data()) + at);
    };
    const auto putBig16 = [](QByteArray &bytes, int at, quint16 value) {
        if (at >= 0 && bytes.size() >= at + 2)
            qToBigEndian<quint16>(value, reinterpret_cast<uchar *>(bytes.data()) + at);
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a font") << QByteArray(4096, 'x');
    QTest::newRow("collection") << (QByteArray("ttcf") + font.mid(4));
    // 40 bytes hold the header and one entry (28 bytes) plus 12 bytes of the second, while the
    // header still announces the full count.
    QTest::newRow("truncated directory") << font.left(40);
    QByteArray past = font;
    putBig32(past, 12 + 8, quint32(font.size()));
    QTest::newRow("table starting past the end") << past;
    QByteArray longer = font;
    // Added to the offset in 32 bits this length wraps: 0x200 + 0xFFFFFFF0 gives 0x1F0, which
    // would look like an end inside the file.
    putBig32(longer, 12 + 12, 0xFFFFFFF0u);
    QTest::newRow("table longer than the file") << longer;
    QByteArray many = font.left(64);
    // 65535 entries would need 12 + 65535 * 16 = 1048572 bytes; 64 are there.
    putBig16(many, 4, 0xFFFF);
    QTest::newRow("more tables than the file holds") << many;
}

void tst_FontCharMap::unusableInputGivesEmpty()
{
    QFETCH(QByteArray, font);
    QMap<uint, quint32> map;
    // An ordinary mapping, so that an empty result is due to the font and not to the map.
    map.insert(0x41, 36);
    QVERIFY(FontWithCharacterMap(font, map).isEmpty());
}

void tst_FontCharMap::glyphsOutsideTheFontAreLeftOut()
{
    QMap<uint, quint32> map;
    map.insert(0x41, 0xFFFFu); // beyond the font's glyph count
    map.insert(0xD800, 36); // a surrogate is no character
    map.insert(0x110000, 36); // outside Unicode
    // With each entry left out the result is empty, not a font with an empty cmap.
    QVERIFY(FontWithCharacterMap(m_font, map).isEmpty());
    map.insert(0x42, 37);
    QRawFont raw;
    // One usable entry is enough for a font; the three others are dropped without spoiling it.
    raw.loadFromData(FontWithCharacterMap(m_font, map), 20, QFont::PreferNoHinting);
    QVERIFY(raw.isValid());
    QCOMPARE(raw.glyphIndexesForString(QStringLiteral("AB")), QVector<quint32>({ 0u, 37u }));
}

// QRawFont, QFontDatabase and painting text need a QGuiApplication, which this macro creates in a
// GUI build.
QTEST_MAIN(tst_FontCharMap)
#include "tst_fontcharmap.moc"

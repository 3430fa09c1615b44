/*
 * Builds small OFD packages from templates, opens them with viewshell::OpenOfdDocument and checks
 * what comes out: pixels of a rendered page, text from a printed PDF, character boxes or logged
 * warnings. A test takes a standard OfdWriter package, edits or removes members to create the case
 * it needs, saves it through write() and works on the saved file. The expected positions are given
 * in millimetres, and px() turns them into pixels at the one resolution used for rendering. The
 * embedded font is a precondition, so initTestCase() skips the whole run when it is absent.
 */
#include "fontcharmap.h"
#include "frameworklogfile.h"
#include "g_document.h"
#include "ofdwriter.h"

#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QRawFont>
#include <QtTest/QtTest>

#include <algorithm>
#include <functional>

namespace {

constexpr double Dpi = 200;
const QString PageMember = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");

// Truncates towards zero, so 25 mm is 196.85 and gives pixel 196. Callers have to pass the same
// Dpi to RenderPage, or the millimetres no longer match the image.
int px(double mm)
{
    return int(mm / 25.4 * Dpi);
}

// The centres (mm) of the runs of inked pixel columns within the band of rows.
QVector<double> inkedColumns(const QImage &image, double topMm, double bottomMm)
{
    // A column counts as inked if one pixel in the band, both edge rows included, is darker than
    // mid grey. Pale smoothed edges are therefore left out, and touching columns merge into one
    // run.
    QVector<double> centres;
    int runStart = -1;
    // Goes one step past the last column. That extra step reads no pixel and counts as blank,
    // which closes a run that reaches the right edge.
    for (int x = 0; x <= image.width(); ++x) {
        bool inked = false;
        for (int y = px(topMm); x < image.width() && y <= px(bottomMm) && !inked; ++y)
            inked = qGray(image.pixel(x, y)) < 128;
        if (inked && runStart < 0)
            runStart = x;
        if (!inked && runStart >= 0) {
            // Here x is the first blank column, so the run ends at x - 1. Columns 100 to 104 give
            // 102, which is 12.95 mm. Dividing by 2.0 keeps the half pixel of a run with an even
            // width.
            centres.append((runStart + x - 1) / 2.0 / Dpi * 25.4);
            runStart = -1;
        }
    }
    return centres;
}

// Only for failure messages, where one decimal is enough to compare against tolerances of 1 mm.
QString describe(const QVector<double> &values)
{
    QStringList parts;
    for (double v : values)
        parts.append(QString::number(v, 'f', 1));
    return parts.join(QLatin1Char(' '));
}

// The font with its character map and glyph names taken away (the directory entries renamed;
// FreeType would rebuild a map from the names) and its family
// renamed in place, so that no installed font can stand in for it.
QByteArray withoutCmap(QByteArray font)
{
    const QString family = QStringLiteral("DejaVu Sans Mono");
    // Both names have 16 characters. A longer or shorter one would shift the data behind it and
    // make the offsets in the table directory wrong.
    const QString other = QStringLiteral("Norvale NoMapXYZ"); // the same length
    QByteArray wide, otherWide;
    for (int i = 0; i < family.size(); ++i) {
        // The name can also be stored as big-endian UTF-16, where each of these Latin letters is a
        // zero byte followed by its code. Both spellings have to be replaced.
        wide += QByteArray(1, '\0') + family.at(i).toLatin1();
        otherWide += QByteArray(1, '\0') + other.at(i).toLatin1();
    }
    font.replace(family.toLatin1(), other.toLatin1());
    font.replace(wide, otherWide);
    // The table count is a big-endian 16-bit number at offset 4. Data too short to hold it counts
    // as having no tables.
    const int count = font.size() >= 6
        ? qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(font.constData()) + 4)
        : 0;
    // Directory entries start at offset 12 and take 16 bytes each, with the tag in the first four.
    // The second condition stops the loop before it reads a tag beyond the end of the data.
    for (int i = 0; i < count && 12 + i * 16 + 4 <= font.size(); ++i) {
        const QByteArray tag = font.mid(12 + i * 16, 4);
        // Only the tag changes. The table data stays where it is, so no offset needs adjusting,
        // and a reader looking for either table by its tag finds none.
        if (tag == "cmap" || tag == "post")
            font.replace(12 + i * 16, 4, tag == "cmap" ? "zzzy" : "zzzz");
    }
    return font;
}

} // namespace

using Mutation = std::function<bool(OfdWriter *)>;
// Lets a Mutation travel through a QVariant, which is how QTest stores the values of a data
// column.
Q_DECLARE_METATYPE(Mutation)

// OFD as real producers write it: glyphs by index with their own positions, white space in
// text codes, negative boundary sizes, optional parts named but missing, and text that must
// stay searchable when printed.
class tst_OfdProducers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void glyphPositions_data();
    void glyphPositions();
    void missingOptionalPart_data();
    void missingOptionalPart();
    void embeddedFontIsNotShadowed();
    void printedTextIsSearchable();
    void pageText();

private:
    // Saves the package under a fresh name in m_dir and returns its path, or an empty string if
    // writing failed.
    QString write(const OfdWriter &writer);
    OfdWriter producersPage();
    OfdWriter searchablePage();
    QTemporaryDir m_dir;
    FrameworkLogFile m_log;
    // Numbers the saved packages, so that a later one does not overwrite the file of a document
    // that may still be open.
    int m_count = 0;
    // The rendered producers page, kept between the data rows of glyphPositions(). It is null
    // until the first successful rendering.
    QImage m_producers;
};

void tst_OfdProducers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_log.IsValid());
    // QSKIP in initTestCase() skips the test functions too, so they can rely on the font being in
    // the package.
    if (OfdWriter::standard(PageMember).file(QStringLiteral("Doc_0/Res/embedded.ttf")).isEmpty())
        QSKIP("fonts-dejavu-core is not installed");
}

QString tst_OfdProducers::write(const OfdWriter &writer)
{
    const QString path = m_dir.filePath(QStringLiteral("producers%1.ofd").arg(++m_count));
    return writer.write(path) ? path : QString();
}

// The glyph index of `text`'s characters in the embedded font, space-separated.
QString glyphsOf(const OfdWriter &writer, const QString &text)
{
    // Glyph indices depend on the font file, so they are looked up here instead of being written
    // into the page templates. The size of 20 has no influence on them.
    QRawFont raw;
    raw.loadFromData(
        writer.file(QStringLiteral("Doc_0/Res/embedded.ttf")), 20, QFont::PreferNoHinting);
    QStringList out;
    for (quint32 g : raw.glyphIndexesForString(text))
        out.append(QString::number(g));
    return out.join(QLatin1Char(' '));
}

OfdWriter tst_OfdProducers::producersPage()
{
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_producers.xml"));
    // The bar is a thin upright glyph, so each one shows up as a single narrow run in
    // inkedColumns().
    writer.edit(PageMember, QStringLiteral("GLYPH"), glyphsOf(writer, QStringLiteral("|")));
    return writer;
}

void tst_OfdProducers::glyphPositions_data()
{
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("bottom");
    // The rows look at separate bands of the same page, 15 mm apart and 6 mm high. A bar expected
    // at 13 mm belongs to a glyph placed at 10 mm, and the next one at 28 mm to a glyph at 25 mm.
    QTest::addColumn<QVector<double>>("expected"); // bar centres in mm
    // Each bar of DejaVu Sans Mono stands 3 mm right of its position at this size.
    QTest::newRow("CGTransform one glyph per character keeps DeltaX")
        << 3.0 << 9.0 << QVector<double>({ 13, 28, 43, 58 });
    QTest::newRow("code beginning with a line break")
        << 18.0 << 24.0 << QVector<double>({ 13, 28, 43, 58 });
    QTest::newRow("leading blanks the advances do not count")
        << 33.0 << 39.0 << QVector<double>({ 13, 28 });
    QTest::newRow("negative boundary size keeps the origin")
        << 48.0 << 54.0 << QVector<double>({ 83 });
}

void tst_OfdProducers::glyphPositions()
{
    QFETCH(double, top);
    QFETCH(double, bottom);
    QFETCH(QVector<double>, expected);
    // The first row renders the page and the later ones reuse the image. If opening fails, the
    // image stays null and the next row tries again.
    if (m_producers.isNull()) {
        const std::unique_ptr<viewshell::G_Document> doc
            = viewshell::OpenOfdDocument(write(producersPage()));
        QVERIFY(doc);
        m_producers = doc->RenderPage(0, Dpi);
    }
    QVERIFY(!m_producers.isNull());
    const QVector<double> actual = inkedColumns(m_producers, top, bottom);
    // The sizes are compared first, so a missing or extra bar fails the test without indexing past
    // the end of the shorter list.
    bool same = actual.size() == expected.size();
    for (int i = 0; same && i < actual.size(); ++i)
        same = qAbs(actual[i] - expected[i]) < 1.0;
    QVERIFY2(same, qPrintable(describe(actual)));
}

void tst_OfdProducers::missingOptionalPart_data()
{
    // A mutation returns whether its edit took effect, so a template that no longer contains the
    // searched text fails the test instead of passing unchanged.
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<QString>("warning");
    const QString document = QStringLiteral("Doc_0/Document.xml");
    QTest::newRow("PublicRes")
        << Mutation([](OfdWriter *w) {
               w->remove(QStringLiteral("Doc_0/PublicRes.xml"));
               return true;
           })
        << QStringLiteral("^OFD: Doc_0/Document.xml names resource file Doc_0/PublicRes.xml that "
                          "the package lacks, ignored$");
    // The document path is captured by value because the lambda runs in missingOptionalPart(),
    // after this function and its local variables are gone.
    QTest::newRow("DocumentRes") << Mutation([=](OfdWriter *w) {
        return w->edit(document, QStringLiteral("<ofd:PublicRes>"),
            QStringLiteral("<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes><ofd:PublicRes>"));
    }) << QStringLiteral("names resource file Doc_0/DocumentRes.xml that the package lacks");
    // The page names PageRes.xml and the warning is expected to name
    // Doc_0/Pages/Page_0/PageRes.xml: the path is resolved against the folder of the member that
    // names it.
    QTest::newRow("PageRes")
        << Mutation([](OfdWriter *w) {
               return w->edit(PageMember, QStringLiteral("<ofd:Content>"),
                   QStringLiteral("<ofd:PageRes>PageRes.xml</ofd:PageRes><ofd:Content>"));
           })
        << QStringLiteral("^OFD: Doc_0/Pages/Page_0/Content.xml names resource file "
                          "Doc_0/Pages/Page_0/PageRes.xml that the package lacks, ignored$");
    QTest::newRow("Annotations") << Mutation([=](OfdWriter *w) {
        return w->edit(document, QStringLiteral("</ofd:Pages>"),
            QStringLiteral("</ofd:Pages><ofd:Annotations>Annots/Annotations.xml"
                           "</ofd:Annotations>"));
    }) << QStringLiteral("names annotations Doc_0/Annots/Annotations.xml that the package lacks");
    QTest::newRow("page annotations") << Mutation([=](OfdWriter *w) {
        // Here the list of annotations does exist, and the missing part is the page's annotation
        // file that the list names, one level deeper than in the row above.
        w->setLiteral(
            QStringLiteral("Doc_0/Annots/Annotations.xml"), QStringLiteral("Annotations.xml"));
        return w->edit(document, QStringLiteral("</ofd:Pages>"),
            QStringLiteral("</ofd:Pages><ofd:Annotations>Annots/Annotations.xml"
                           "</ofd:Annotations>"));
    }) << QStringLiteral("names annotations Doc_0/Annots/Page_0/Annotation.xml that the package");
}

void tst_OfdProducers::missingOptionalPart()
{
    QFETCH(Mutation, mutation);
    QFETCH(QString, warning);
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_paths.xml"));
    QVERIFY(mutation(&writer));
    // Discards earlier messages, so that a match below can only come from opening this document.
    m_log.TakeMessages();
    const std::unique_ptr<viewshell::G_Document> doc = viewshell::OpenOfdDocument(write(writer));
    QStringList logged;
    QVERIFY2(m_log.TookMatching(QRegularExpression(warning), &logged),
        qPrintable(logged.join(QLatin1Char('\n'))));
    // Printing goes on with what is there.
    QVERIFY(doc);
    const QImage image = doc->RenderPage(0, Dpi);
    QVERIFY(!image.isNull());
    // The page still has to be drawn: the pixel at 25 mm, 20 mm, which is (196, 157), must be pure
    // red.
    QCOMPARE(image.pixel(px(25), px(20)), qRgb(255, 0, 0));
}

void tst_OfdProducers::embeddedFontIsNotShadowed()
{
    // Regression: two embedded fonts of one family (as subsets of one font in one document
    // are) were both drawn with whichever was registered first. The second copy here maps
    // "H" to the glyph of "x", which has no ink above the x-height.
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_text.xml"));
    const QByteArray font = writer.file(QStringLiteral("Doc_0/Res/embedded.ttf"));
    QRawFont raw;
    raw.loadFromData(font, 20, QFont::PreferNoHinting);
    QMap<uint, quint32> map;
    // The new map holds this single entry, so "H" is the only character the second copy can show.
    map.insert('H', raw.glyphIndexesForString(QStringLiteral("x")).value(0));
    const QByteArray swapped = viewshell::FontWithCharacterMap(font, map);
    QVERIFY(!swapped.isEmpty());
    writer.setFile(QStringLiteral("Doc_0/Res/swapped.ttf"), swapped);
    QVERIFY(writer.edit(QStringLiteral("Doc_0/PublicRes.xml"), QStringLiteral("</ofd:Fonts>"),
        QStringLiteral("<ofd:Font ID=\"6\" FontName=\"NorvaleEmbedded\" "
                       "FamilyName=\"NorvaleEmbedded\"><ofd:FontFile>swapped.ttf</ofd:FontFile>"
                       "</ofd:Font></ofd:Fonts>")));
    // "H" at (12, 22) mm in the embedded font, the same in the swapped copy at (52, 22) mm.
    QVERIFY(writer.edit(PageMember, QStringLiteral("HxgH"), QStringLiteral("H")));
    QVERIFY(writer.edit(PageMember, QStringLiteral("</ofd:Layer>"),
        QStringLiteral("<ofd:TextObject ID=\"70\" Boundary=\"50 10 40 20\" Font=\"6\" "
                       "Size=\"10\"><ofd:FillColor Value=\"0 0 0\"/>"
                       "<ofd:TextCode X=\"2\" Y=\"12\">H</ofd:TextCode></ofd:TextObject>"
                       "</ofd:Layer>")));
    const std::unique_ptr<viewshell::G_Document> doc = viewshell::OpenOfdDocument(write(writer));
    QVERIFY(doc);
    const QImage image = doc->RenderPage(0, Dpi);
    QVERIFY(!image.isNull());
    // Ink between 15 and 16 mm down: the stems of an "H" reach up to about 14.7 mm, an "x"
    // only to about 16.5 mm.
    auto inkAbove = [&image](double left) {
        // Counts dark pixels in a window 6 mm wide, about one advance of this font at size 10,
        // over pixel rows 118 to 124.
        int count = 0;
        for (int x = px(left); x < px(left + 6); ++x) {
            for (int y = px(15); y < px(16); ++y)
                count += qGray(image.pixel(x, y)) < 128;
        }
        return count;
    };
    // The first check proves that the band really catches an "H". Without it, a blank page would
    // also pass the second, which fails if the swapped copy is drawn with the first font.
    QVERIFY(inkAbove(12) > 0);
    QCOMPARE(inkAbove(52), 0);
}

OfdWriter tst_OfdProducers::searchablePage()
{
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_searchable.xml"));
    const QByteArray font = writer.file(QStringLiteral("Doc_0/Res/embedded.ttf"));
    writer.setFile(QStringLiteral("Doc_0/Res/nomap.ttf"), withoutCmap(font));
    // The indices come from the intact font, since the copy without a map cannot supply them. They
    // hold for the copy as well, because withoutCmap() leaves the glyphs and their order alone.
    writer.edit(PageMember, QStringLiteral("GLYPHS"), glyphsOf(writer, QStringLiteral("Paid")));
    return writer;
}

void tst_OfdProducers::printedTextIsSearchable()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    const std::unique_ptr<viewshell::G_Document> doc
        = viewshell::OpenOfdDocument(write(searchablePage()));
    QVERIFY(doc);
    const QString pdf = m_dir.filePath(QStringLiteral("searchable.pdf"));
    QVERIFY(OfdWriter::paintToPdf(doc.get(), 0, pdf));
    QProcess tool;
    // The "-" sends the extracted text to standard output, where it is read below.
    tool.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    QString text = QString::fromUtf8(tool.readAllStandardOutput());
    // Where pdftotext puts blanks and line breaks depends on its view of the layout, so white
    // space is dropped and only the characters and their order are compared.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    QCOMPARE(text, QStringLiteral("Total128.50Paid"));
}

void tst_OfdProducers::pageText()
{
    const std::unique_ptr<viewshell::G_Document> doc
        = viewshell::OpenOfdDocument(write(searchablePage()));
    QVERIFY(doc);
    const QVector<G_TextRun> runs = doc->PageText(0);
    // Has to come before the indexing below, as a failed QCOMPARE leaves the function.
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0].text, QStringLiteral("Total 128.50"));
    QCOMPARE(runs[1].text, QStringLiteral("Paid"));
    QVERIFY(runs[0].endsLine && runs[1].endsLine);
    QCOMPARE(runs[0].charBoxes.size(), runs[0].text.size());
    // Points per millimetre, about 2.83, because the character boxes are in points. The left edge
    // expected at 29 mm is thus about 82.2 pt.
    const double pt = 72.0 / 25.4;
    // "1" is the seventh character: 5 mm + 6 * 4 mm; baseline at 10 mm, 6 mm text.
    const QRectF one = runs[0].charBoxes[6];
    // A box ends 0.15 of the text size below the baseline: 10 + 6 * 0.15 = 10.9 mm, or about 30.9
    // pt.
    QVERIFY2(qAbs(one.left() - 29 * pt) < 0.5 && qAbs(one.width() - 4 * pt) < 0.5
            && qAbs(one.bottom() - (10 + 6 * 0.15) * pt) < 0.5,
        qPrintable(QStringLiteral("%1 %2 %3").arg(one.left()).arg(one.width()).arg(one.bottom())));
    // The second object's boundary starts 20 mm down.
    QVERIFY(qAbs(runs[1].charBoxes[0].bottom() - (30 + 6 * 0.15) * pt) < 0.5);

    // Text read downwards: one character below the other, by the font's advance (3 mm).
    const std::unique_ptr<viewshell::G_Document> down = viewshell::OpenOfdDocument(
        write(OfdWriter::standard(QStringLiteral("Content_leftovers.xml"))));
    QVERIFY(down);
    const QVector<G_TextRun> downRuns = down->PageText(0);
    // Looks the run up by its text, so the test does not depend on where it stands among the
    // page's runs.
    const auto hh = std::find_if(downRuns.cbegin(), downRuns.cend(),
        [](const G_TextRun &run) { return run.text == QLatin1String("HH"); });
    QVERIFY(hh != downRuns.cend());
    // Equal left edges show that the two characters stand in one column. The step of 3 mm between
    // their tops is about 8.5 pt.
    QCOMPARE(hh->charBoxes[0].left(), hh->charBoxes[1].left());
    QVERIFY(qAbs(hh->charBoxes[0].width() - hh->charBoxes[0].height()) < 0.01); // a square
    QVERIFY(qAbs(hh->charBoxes[1].top() - hh->charBoxes[0].top() - 3 * pt) < 0.5);
}

// The class is declared in this source file, so its moc output has to be included here, after the
// declaration.
QTEST_MAIN(tst_OfdProducers)
#include "tst_ofdproducers.moc"

/*
 * Checks what OpenOfdDocument() makes of OFD packages, sound and broken. The packages are built in
 * memory by OfdWriter, changed by edits to their members, written to a temporary folder and opened
 * from there. Sound ones are judged by page count, page sizes, outline and properties. For broken
 * ones the result must be null and m_log must hold a message with the right reason, so the log is
 * taken just before the call and searched just after it.
 */
#include "frameworklogfile.h"
#include "g_document.h"
#include "ofdwriter.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <functional>

using Mutation = std::function<bool(OfdWriter *)>;
// Lets QTest::addColumn and QFETCH carry a Mutation. It returns false when the change could not be
// made to the package.
Q_DECLARE_METATYPE(Mutation)

// Opening OFD packages: page count and sizes, and a null document for every broken package.
// Opening must not need a GUI application, so this test runs without one.
class tst_OfdOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensStandardPackage();
    void twoPagesOfDifferentSizes();
    void brokenPackageGivesNull_data();
    void brokenPackageGivesNull();
    void outlineAndProperties();
    void deepOutlineIsCut();
    void notAZipFile();
    void missingFile();

private:
    QString write(const OfdWriter &writer, const QString &name);
    QTemporaryDir m_dir;
    FrameworkLogFile m_log;
    // Numbers the broken packages, so that no row opens the file of another.
    int m_count = 0;
};

void tst_OfdOpen::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_log.IsValid());
    // Stops the run here when the XML templates can't be read; otherwise each test would fail with
    // a less telling message.
    QVERIFY2(!OfdWriter::literal(QStringLiteral("OFD.xml")).isEmpty(), "test data missing");
}

// Returns the path even when writing failed. QVERIFY can't be used here because it returns without
// a value, so the failure shows as a warning and then in the caller's check of the opened
// document.
QString tst_OfdOpen::write(const OfdWriter &writer, const QString &name)
{
    const QString path = m_dir.filePath(name + QStringLiteral(".ofd"));
    QString error;
    if (!writer.write(path, &error))
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(error));
    return path;
}

void tst_OfdOpen::opensStandardPackage()
{
    const QString path = write(
        OfdWriter::standard(QStringLiteral("Content_paths.xml")), QStringLiteral("standard"));
    const std::unique_ptr<viewshell::G_Document> doc = viewshell::OpenOfdDocument(path);
    QVERIFY(doc);
    QCOMPARE(doc->DocumentFormat(), viewshell::G_Document::Format::Ofd);
    QCOMPARE(doc->PageCount(), 1);
    QCOMPARE(doc->FilePath(), QFileInfo(path).absoluteFilePath());
    QVERIFY(doc->OpenKey().isEmpty());
    QVERIFY(doc->PaintNeedsGuiApplication());
    // 100 x 60 mm in points.
    QCOMPARE(qRound(doc->PageSizePoints(0).width() * 100), 28346);
    // 60 mm / 25.4 * 72 = 170.079 points and 100 mm give 283.465. Times 100 and rounded, these are
    // 17008 and 28346, so the check holds to a hundredth of a point.
    QCOMPARE(qRound(doc->PageSizePoints(0).height() * 100), 17008);
    // An index before or past the pages gives an empty size, not a failure.
    QVERIFY(doc->PageSizePoints(1).isEmpty());
    QVERIFY(doc->PageSizePoints(-1).isEmpty());
}

void tst_OfdOpen::twoPagesOfDifferentSizes()
{
    const QString path = write(
        OfdWriter::twoPages(QStringLiteral("Content_paths.xml")), QStringLiteral("twopages"));
    const std::unique_ptr<viewshell::G_Document> doc = viewshell::OpenOfdDocument(path);
    QVERIFY(doc);
    QCOMPARE(doc->PageCount(), 2);
    QCOMPARE(qRound(doc->PageSizePoints(0).width()), 283);
    // The second page's own area (50 x 80 mm) overrides the document's.
    QCOMPARE(qRound(doc->PageSizePoints(1).width() * 10), 1417);
    // 80 mm are 226.77 points and 50 mm are 141.73, compared here in tenths of a point.
    QCOMPARE(qRound(doc->PageSizePoints(1).height() * 10), 2268);
}

void tst_OfdOpen::brokenPackageGivesNull_data()
{
    QTest::addColumn<Mutation>("mutation");
    // A regular expression for the end of the logged message. Most rows close it with $, so that
    // text after the reason fails the row.
    QTest::addColumn<QString>("reason");
    const QString ofd = QStringLiteral("OFD.xml");
    const QString document = QStringLiteral("Doc_0/Document.xml");
    const QString res = QStringLiteral("Doc_0/PublicRes.xml");
    const QString page = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    // The lambdas copy what they capture, because the mutations run in the test function after
    // this one has returned and its strings are gone.
    auto edit = [](const QString &member, const QString &before, const QString &after) {
        return Mutation([=](OfdWriter *w) { return w->edit(member, before, after); });
    };
    // Reports success without looking. If nothing had been removed, the package would open and the
    // row would fail by that.
    auto remove = [](const QString &member) {
        return Mutation([=](OfdWriter *w) {
            w->remove(member);
            return true;
        });
    };
    QTest::newRow("no OFD.xml") << remove(ofd) << QStringLiteral("OFD.xml: missing$");
    QTest::newRow("DocRoot names a missing file") << edit(ofd, QStringLiteral("Doc_0/Document.xml"),
        QStringLiteral("Doc_0/Missing.xml")) << QStringLiteral("Doc_0/Missing.xml: missing$");
    // The path climbs above the package root, so it must be refused as a location and not be
    // looked up as a member.
    QTest::newRow("DocRoot leaves the package") << edit(ofd, QStringLiteral("Doc_0/Document.xml"),
        QStringLiteral("../../Document.xml")) << QStringLiteral("empty or outside location$");
    QTest::newRow("no DocRoot") << edit(ofd, QStringLiteral("DocRoot"), QStringLiteral("DocRef"))
                                << QStringLiteral("OFD.xml names no document$");
    // The message gives the local name, without the ofd: prefix.
    QTest::newRow("wrong root element") << edit(ofd, QStringLiteral("ofd:OFD"),
        QStringLiteral("ofd:Package")) << QStringLiteral("root element Package, expected OFD$");
    QTest::newRow("malformed OFD.xml")
        << edit(ofd, QStringLiteral("</ofd:DocBody>"), QStringLiteral("</ofd:DocBod>"))
        << QStringLiteral(": OFD.xml: malformed XML");
    QTest::newRow("malformed document") << edit(document, QStringLiteral("<ofd:Pages>"),
        QStringLiteral("<ofd:Pages")) << QStringLiteral("Document.xml: malformed XML");
    QTest::newRow("malformed resource file") << edit(res, QStringLiteral("</ofd:Fonts>"), QString())
                                             << QStringLiteral("PublicRes.xml: malformed XML");
    QTest::newRow("malformed page")
        << edit(page, QStringLiteral("</ofd:Content>"), QStringLiteral("<ofd:Content>"))
        << QStringLiteral("Page_0/Content.xml: malformed XML");
    QTest::newRow("missing page file")
        << remove(page) << QStringLiteral("Page_0/Content.xml: missing$");
    QTest::newRow("missing template file") << remove(QStringLiteral("Doc_0/Tpls/Tpl_0/Content.xml"))
                                           << QStringLiteral("Tpl_0/Content.xml: missing$");
    QTest::newRow("no pages") << edit(document,
        QStringLiteral("<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"), QString())
                              << QStringLiteral("has no pages$");
    // An area takes four numbers; with three it counts as absent, and the document has no other to
    // fall back on.
    QTest::newRow("no page area") << edit(document, QStringLiteral("0 0 100 60"),
        QStringLiteral("0 0 100")) << QStringLiteral("has no page area$");
    // Entity expansion ("billion laughs") must not get a chance.
    QTest::newRow("document type declaration") << Mutation([=](OfdWriter *w) {
        QByteArray head = "<?xml version=\"1.0\"?>\n<!DOCTYPE ofd:Document [\n"
                          "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
        QByteArray name = "a";
        // Each round defines an entity, named with one more letter, as ten references to the one
        // before. After 12 rounds the last name has 13 letters and would expand to 10^12 copies of
        // the first entity's text.
        for (int i = 0; i < 12; ++i) {
            const QByteArray next = name + 'a';
            head += "<!ENTITY " + next + " \"";
            for (int k = 0; k < 10; ++k)
                head += '&' + name + ';';
            head += "\">\n";
            name = next;
        }
        head += "]>\n";
        QByteArray body = w->file(document);
        // Drops the first line of the member, its XML declaration, since head brings its own and a
        // second one would be malformed.
        body.remove(0, body.indexOf('\n') + 1);
        // Puts a reference to the outermost entity into the document, so that a parser that
        // allowed the declaration would have to expand it.
        body.replace("<ofd:MaxUnitID>100", "<ofd:MaxUnitID>&" + name + ";100");
        w->setFile(document, head + body);
        return true;
    }) << QStringLiteral("document type declaration not allowed\\)$");
    // 20 MB of white space deflate to some 20 kB: the reader must stop at its limit.
    QTest::newRow("zip bomb in the document") << Mutation([=](OfdWriter *w) {
        QByteArray body = w->file(document);
        // White space after the root element is legal XML, so size is the one ground for refusal:
        // 20971520 bytes are added and the limit is 16777216.
        body.append(QByteArray(20 * 1024 * 1024, ' '));
        w->setFile(document, body);
        return true;
    }) << QStringLiteral("larger than 16777216 bytes$");
}

void tst_OfdOpen::brokenPackageGivesNull()
{
    QFETCH(Mutation, mutation);
    QFETCH(QString, reason);
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_paths.xml"));
    // Without this check a change that did not take effect would leave a sound package, and the
    // failure below would point to the reader.
    QVERIFY(mutation(&writer));
    const QString path = write(writer, QStringLiteral("broken%1").arg(++m_count));
    m_log.TakeMessages();
    QVERIFY(!viewshell::OpenOfdDocument(path));
    QStringList logged;
    // The reason follows the fixed start of the message with anything between, such as the path.
    // The messages in logged are shown if none matches.
    QVERIFY2(m_log.TookMatching(
                 QRegularExpression(QStringLiteral("^OFD: cannot open .*") + reason), &logged),
        qPrintable(logged.join(QLatin1Char('\n'))));
}

void tst_OfdOpen::outlineAndProperties()
{
    OfdWriter writer = OfdWriter::twoPages(QStringLiteral("Content_paths.xml"));
    // Inserts by replacement: the text found is put back after the outline, so the page list
    // itself stays as it was.
    QVERIFY(writer.edit(QStringLiteral("Doc_0/Document.xml"), QStringLiteral("  <ofd:Pages>"),
        QString::fromUtf8(OfdWriter::literal(QStringLiteral("Outlines.xml")))
            + QStringLiteral("  <ofd:Pages>")));
    QVERIFY(writer.edit(QStringLiteral("OFD.xml"), QStringLiteral("<ofd:Title>Test</ofd:Title>"),
        QStringLiteral("<ofd:Title>Test</ofd:Title><ofd:Author>Norvale QA</ofd:Author>"
                       "<ofd:CreationDate>2026-12-18</ofd:CreationDate><ofd:Keywords>"
                       "<ofd:Keyword>invoice</ofd:Keyword><ofd:Keyword>2026</ofd:Keyword>"
                       "</ofd:Keywords><ofd:CustomDatas><ofd:CustomData Name=\"Buyer\">"
                       "Example Ltd</ofd:CustomData></ofd:CustomDatas>")));
    const std::unique_ptr<viewshell::G_Document> doc
        = viewshell::OpenOfdDocument(write(writer, QStringLiteral("outline")));
    QVERIFY(doc);
    const QVector<G_OutlineEntry> outline = doc->Outline();
    // QCOMPARE leaves the function on a mismatch, which keeps the indexing below within the
    // vector.
    QCOMPARE(outline.size(), 2);
    QCOMPARE(outline[0].title, QStringLiteral("Invoice"));
    QCOMPARE(outline[0].page, 0);
    QCOMPARE(outline[0].top, 72.0);
    QCOMPARE(outline[0].children.size(), 1);
    QCOMPARE(outline[0].children[0].title, QStringLiteral("Terms"));
    // Pages count from 0, so 1 is the second page.
    QCOMPARE(outline[0].children[0].page, 1);
    QCOMPARE(outline[1].title, QStringLiteral("Nowhere"));
    // -1 marks an entry that leads to no page; the entry itself is kept.
    QCOMPARE(outline[1].page, -1);
    // The list is compared in order. Title, Document ID and OFD version come from the standard
    // package, the others from the edit above. The two keywords are joined into one value, and
    // custom data appears under its own name.
    const QList<QPair<QString, QString>> expected { { QStringLiteral("Title"),
                                                        QStringLiteral("Test") },
        { QStringLiteral("Author"), QStringLiteral("Norvale QA") },
        { QStringLiteral("Created"), QStringLiteral("2026-12-18") },
        { QStringLiteral("Document ID"), QStringLiteral("6a1f0c3e9b2d4c58a7e1f0b2c3d4e5f6") },
        { QStringLiteral("Keywords"), QStringLiteral("invoice, 2026") },
        { QStringLiteral("Buyer"), QStringLiteral("Example Ltd") },
        { QStringLiteral("OFD version"), QStringLiteral("1.0") } };
    QCOMPARE(doc->Properties(), expected);
}

void tst_OfdOpen::deepOutlineIsCut()
{
    // An outline nested deeper than any reader shows (within what the XML reader takes) is cut.
    QString nested;
    // Opens 150 elements before closing any, so each entry is the only child of the one before.
    for (int i = 0; i < 150; ++i)
        nested += QStringLiteral("<ofd:OutlineElem Title=\"%1\">").arg(i);
    for (int i = 0; i < 150; ++i)
        nested += QStringLiteral("</ofd:OutlineElem>");
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_paths.xml"));
    QVERIFY(writer.edit(QStringLiteral("Doc_0/Document.xml"), QStringLiteral("  <ofd:Pages>"),
        QStringLiteral("<ofd:Outlines>") + nested + QStringLiteral("</ofd:Outlines><ofd:Pages>")));
    const std::unique_ptr<viewshell::G_Document> doc
        = viewshell::OpenOfdDocument(write(writer, QStringLiteral("deep")));
    QVERIFY(doc);
    int depth = 0;
    // Follows the first child down from the top level and counts the levels until one is empty.
    for (QVector<G_OutlineEntry> level = doc->Outline(); !level.isEmpty();
         level = level.first().children)
        ++depth;
    // 32 of the 150 levels remain; the document still opens.
    QCOMPARE(depth, 32);
}

void tst_OfdOpen::notAZipFile()
{
    const QString path = m_dir.filePath(QStringLiteral("plain.ofd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The content is a proper OFD.xml, so what is wrong is the missing ZIP container.
    file.write(OfdWriter::literal(QStringLiteral("OFD.xml")));
    // Flushes the text, which the call below reads through another handle.
    file.close();
    m_log.TakeMessages();
    QVERIFY(!viewshell::OpenOfdDocument(path));
    QVERIFY(m_log.TookMatching(QRegularExpression(QStringLiteral("^OFD: cannot open "))));
}

void tst_OfdOpen::missingFile()
{
    m_log.TakeMessages();
    QVERIFY(!viewshell::OpenOfdDocument(m_dir.filePath(QStringLiteral("absent.ofd"))));
    QVERIFY(m_log.TookMatching(QRegularExpression(QStringLiteral("^OFD: cannot open "))));
}

// Creates a QCoreApplication and no QGuiApplication, so a font or painter needed while opening
// would show up here.
QTEST_GUILESS_MAIN(tst_OfdOpen)
#include "tst_ofdopen.moc"

/*
 * Builds signed OFD packages, opens them through the viewer's own loader and judges the result by
 * rendered pixels, reported signature data and logged warnings. A data row supplies a seal order,
 * `signedPackage()` turns it into a package, a row may then alter single members of it, and
 * `open()` writes it to disk and loads it. The temporary directory, the log and the seal fixture
 * are shared by the test functions, so `initTestCase()` has to vouch for them first. One test goes
 * further and prints to PDF, then lets poppler's tools read the page back.
 */
#include "frameworklogfile.h"
#include "g_document.h"
#include "ofdwriter.h"
#include "sealfixture.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

#include <functional>

namespace {

// Rendering resolution and the scale of `pixel()` at once: 25.4 mm are 100 pixels. The pdftoppm
// call has to use the same figure, or its image would be sampled at the wrong places.
constexpr double Dpi = 100;
// Differs from the page's pure red by 55 in red and 120 in blue, far more than `near()` forgives,
// so seal and page content cannot be confused.
const QColor SealColour(200, 0, 120);
// Package path of the signature's members. It ends in a slash, so member names are appended
// directly.
const QString SignFolder = QStringLiteral("Doc_0/Signs/Sign_0/");

// Samples a rendering at a page position in millimetres from the top left corner. The result is
// cut to a whole pixel: x = 70 gives 70 / 25.4 * 100 = 275.59, so column 275. The position must
// lie on the image.
QRgb pixel(const QImage &image, double xMm, double yMm)
{
    return image.pixel(int(xMm / 25.4 * Dpi), int(yMm / 25.4 * Dpi));
}

// Compares colours channel by channel with a tolerance of 8, because JPEG coding and the way
// through PDF may shift a value slightly. A red of 200 thus accepts 192 to 208. Alpha is not
// looked at.
bool near(QRgb actual, const QColor &expected)
{
    return qAbs(qRed(actual) - expected.red()) <= 8 && qAbs(qGreen(actual) - expected.green()) <= 8
        && qAbs(qBlue(actual) - expected.blue()) <= 8;
}

// Gives the colour as "200 0 120", so a failed check shows which colour was found in place of the
// seal's.
QByteArray describe(QRgb c)
{
    return QByteArray::number(qRed(c)) + ' ' + QByteArray::number(qGreen(c)) + ' '
        + QByteArray::number(qBlue(c));
}

QByteArray sealImage(const char *format)
{
    return SealFixture::SealPicture(SealColour, format);
}

} // namespace

using Mutation = std::function<bool(OfdWriter *)>;
// Qt Test carries column values in a QVariant, which needs these types declared. A `Mutation`
// alters a package after signing and returns false if it could not, so a row cannot pass on an
// unaltered package by accident.
Q_DECLARE_METATYPE(Mutation)
Q_DECLARE_METATYPE(SealFixture::SealOrder)
Q_DECLARE_METATYPE(SealFixture::Placement)

// Seals (signature stamps): drawn on their page above the content, in both versions of the
// seal structures and from a separate seal file; their signer, name, time and checks exposed;
// broken and hostile seal data skipped without harm to the document.
class tst_OfdSeal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order of declaration, `initTestCase()` first, and calls a
    // `_data` slot to fill the rows for the test of the same name.
    void initTestCase();
    void sealIsDrawn_data();
    void sealIsDrawn();
    void invoiceIsPrintedWithItsSeal_data();
    void invoiceIsPrintedWithItsSeal();
    void signatureInfo_data();
    void signatureInfo();
    void brokenSealIsSkipped_data();
    void brokenSealIsSkipped();
    void damagedSealBytesNeverHarm();

private:
    QByteArray sealDocument(bool withOwnSeal);
    OfdWriter signedPackage(const SealFixture::SealOrder &order);
    std::unique_ptr<viewshell::G_Document> open(const OfdWriter &writer);
    // Holds the written packages, PDFs and page images; the directory goes with the test object.
    QTemporaryDir m_dir;
    FrameworkLogFile m_log;
    SealFixture m_seals;
    // Numbers the files in `m_dir`. Packages and PDFs draw from the same counter, so a name is not
    // used twice.
    int m_count = 0;
};

// If a check fails here, Qt Test does not run the test functions, which is why they use the
// directory, the log and the fixture without asking again.
void tst_OfdSeal::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_log.IsValid());
    QVERIFY2(m_seals.IsValid(), qPrintable(m_seals.Error()));
}

// Writes the package under a fresh name and loads it from there. A package that cannot be written
// gives null just like one that cannot be opened, so callers check the pointer before use.
std::unique_ptr<viewshell::G_Document> tst_OfdSeal::open(const OfdWriter &writer)
{
    const QString path = m_dir.filePath(QStringLiteral("sealed%1.ofd").arg(++m_count));
    if (!writer.write(path))
        return nullptr;
    return viewshell::OpenOfdDocument(path);
}

// A seal document in the seal colour; `withOwnSeal` signs it too, with a stamp in another
// colour over its whole page that must not be followed.
QByteArray tst_OfdSeal::sealDocument(bool withOwnSeal)
{
    return m_seals.SealDocument(SealColour, withOwnSeal);
}

// QVERIFY cannot leave a function that returns a value, so a failed signing is only logged here
// and the package is returned as it stands. The reason then appears in the output ahead of the
// check that fails in the caller.
OfdWriter tst_OfdSeal::signedPackage(const SealFixture::SealOrder &order)
{
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_paths.xml"));
    if (!m_seals.Sign(&writer, order))
        qWarning("cannot sign: %s", qPrintable(m_seals.Error()));
    return writer;
}

// The rows start from the same PNG order and change a single trait of it, so a failing row points
// at that trait: structure version, placement, picture type, clip or nesting.
void tst_OfdSeal::sealIsDrawn_data()
{
    QTest::addColumn<SealFixture::SealOrder>("order");
    QTest::addColumn<bool>("clipped"); // the right half of the boundary is cut away
    SealFixture::SealOrder png;
    png.picture = sealImage("PNG");
    QTest::newRow("PNG seal in the signature, version 4") << png << false;
    SealFixture::SealOrder v1 = png;
    v1.version = SealFixture::Version::V1;
    QTest::newRow("PNG seal in the signature, version 1") << v1 << false;
    SealFixture::SealOrder separate = png;
    separate.placement = SealFixture::Placement::SeparateFile;
    QTest::newRow("separate seal file") << separate << false;
    SealFixture::SealOrder jpeg = png;
    jpeg.pictureType = QStringLiteral("jpg");
    jpeg.picture = sealImage("JPEG");
    QTest::newRow("JPEG seal") << jpeg << false;
    SealFixture::SealOrder clipped = png;
    // Measured from the corner of the seal's boundary: 15 of its 30 mm in width stay, so on the
    // page the seal reaches from x = 60 to 75 instead of 90.
    clipped.clip = QStringLiteral("0 0 15 30");
    QTest::newRow("seal cut to its clip") << clipped << true;
    // Filled below with the seal document (it needs the fixture).
    SealFixture::SealOrder ofd = png;
    ofd.pictureType = QStringLiteral("ofd");
    // Drops the copied PNG; the test function puts a seal document here once it sees the type
    // "ofd".
    ofd.picture.clear();
    QTest::newRow("OFD seal") << ofd << false;
    SealFixture::SealOrder nested = ofd;
    // The name doubles as a flag: `sealIsDrawn()` asks for a seal document with its own seal when
    // it reads "nested".
    nested.sealName = QStringLiteral("nested");
    QTest::newRow("OFD seal with a seal of its own, not followed") << nested << false;
}

void tst_OfdSeal::sealIsDrawn()
{
    QFETCH(SealFixture::SealOrder, order);
    QFETCH(bool, clipped);
    // The data row could not hold these bytes, so they are made now. The comparison with "nested"
    // yields the `withOwnSeal` argument.
    if (order.pictureType == QLatin1String("ofd"))
        order.picture = sealDocument(order.sealName == QLatin1String("nested"));
    // Stops a picture that could not be encoded here, before it shows up as a seal that is not
    // drawn.
    QVERIFY(!order.picture.isEmpty());
    const std::unique_ptr<viewshell::G_Document> doc = open(signedPackage(order));
    QVERIFY(doc);
    const QImage image = doc->RenderPage(0, Dpi);
    QVERIFY(!image.isNull());
    // The seal covers its boundary (60,10)-(90,40), above the page's blue outline.
    for (const QPointF &mm : { QPointF(62, 12), QPointF(70, 12), QPointF(70, 25) }) {
        // The three points lie left of x = 75, so they must show the seal in the clipped row as
        // well.
        const QRgb actual = pixel(image, mm.x(), mm.y());
        QVERIFY2(near(actual, SealColour), describe(actual).constData());
    }
    // A point in the right half, which the clip removes: the clipped row wants any other colour
    // here, the remaining rows want the seal's.
    const QRgb right = pixel(image, 85, 35);
    QVERIFY2(clipped ? !near(right, SealColour) : near(right, SealColour), describe(right));
    // 2 mm beyond the right edge at x = 90, where a seal drawn too large or shifted to the right
    // would show.
    QVERIFY(!near(pixel(image, 92, 35), SealColour));
    QCOMPARE(pixel(image, 25, 20), qRgb(255, 0, 0)); // the page's own content
    // This holds for the nested row too: the signature inside the seal document must not be added
    // to the list of the outer one.
    QCOMPARE(doc->Signatures().size(), 1);
}

void tst_OfdSeal::invoiceIsPrintedWithItsSeal_data()
{
    QTest::addColumn<SealFixture::SealOrder>("order");
    SealFixture::SealOrder png;
    png.picture = sealImage("PNG");
    QTest::newRow("PNG seal") << png;
    SealFixture::SealOrder ofd = png;
    ofd.pictureType = QStringLiteral("ofd");
    ofd.picture.clear(); // made by the test
    QTest::newRow("OFD seal") << ofd;
    SealFixture::SealOrder esl = png;
    esl.placement = SealFixture::Placement::SeparateFile;
    QTest::newRow("separate .esl seal file") << esl;
}

// Takes the whole way to paper: sign the invoice, open it, paint it to PDF, then have poppler
// rasterise the page and extract its text. The PDF is thus judged by a reader that shares no
// drawing code with the test.
void tst_OfdSeal::invoiceIsPrintedWithItsSeal()
{
    QFETCH(SealFixture::SealOrder, order);
    // Both tools are looked up before any work, so a machine without them skips the row instead of
    // failing half-way.
    for (const char *tool : { "pdftoppm", "pdftotext" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP("poppler-utils is not installed");
    }
    if (order.pictureType == QLatin1String("ofd"))
        order.picture = sealDocument(false);
    // Signs directly rather than through `signedPackage()`, which is tied to another page content
    // and cannot stop the test when signing fails.
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_invoice.xml"));
    QVERIFY(m_seals.Sign(&writer, order));
    const std::unique_ptr<viewshell::G_Document> doc = open(writer);
    QVERIFY(doc);
    const QString pdf = m_dir.filePath(QStringLiteral("invoice%1.pdf").arg(++m_count));
    QVERIFY(OfdWriter::paintToPdf(doc.get(), 0, pdf));
    // The printed page as poppler sees it, at 100 dpi.
    QProcess raster;
    // With -singlefile pdftoppm adds no page number, just ".png", to the output root. As the PDF's
    // path serves as that root, the image is found at the path plus ".png".
    raster.start(QStringLiteral("pdftoppm"),
        { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"),
            QStringLiteral("-singlefile"), pdf, pdf });
    // A tool that does not start or finish in time fails the first half, so the exit code is read
    // only after a real end.
    QVERIFY(raster.waitForFinished(60000) && raster.exitCode() == 0);
    const QImage printed(pdf + QStringLiteral(".png"));
    QVERIFY(!printed.isNull());
    // Two opposite corners, 1 mm inside the boundary, and its centre: together they show that
    // position and size survived the printing.
    for (const QPointF &mm : { QPointF(61, 11), QPointF(75, 25), QPointF(89, 39) }) {
        const QRgb actual = pixel(printed, mm.x(), mm.y());
        QVERIFY2(near(actual, SealColour), describe(actual).constData());
    }
    // White 2 mm left of the boundary and 2 mm below it, so the seal has neither moved nor grown
    // on its way through the PDF.
    QCOMPARE(pixel(printed, 58, 25), qRgb(255, 255, 255));
    QCOMPARE(pixel(printed, 75, 42), qRgb(255, 255, 255));
    // The amount stands at the right, on the page, and the text reads back.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    QVERIFY(text.waitForFinished(30000) && text.exitCode() == 0);
    QString words = QString::fromUtf8(text.readAllStandardOutput());
    // pdftotext places line ends and a form feed according to its own idea of the layout. With all
    // white space gone, the text and its order remain to compare.
    words.remove(QRegularExpression(QStringLiteral("\\s")));
    QCOMPARE(words, QStringLiteral("INVOICE1280.50"));
    int amountInk = 0;
    // Walks along y = 52.5 mm, below the seal's lower edge at 40, from x = 74 up to 94.5 in steps
    // of 0.5 mm: 42 samples. One dark sample is enough, since the exact glyph shapes depend on the
    // font.
    for (double x = 74; x < 95; x += 0.5)
        amountInk += qGray(pixel(printed, x, 52.5)) < 128 ? 1 : 0;
    QVERIFY(amountInk > 0);
}

// Two independent checks are told apart here. The references cover signed members such as the
// page, while the data hash in the signature value covers Signature.xml itself. Altering one of
// them must upset its own check and leave the other true.
void tst_OfdSeal::signatureInfo_data()
{
    QTest::addColumn<SealFixture::SealOrder>("order");
    QTest::addColumn<Mutation>("afterSigning");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("referencesMatch");
    QTest::addColumn<bool>("dataHashChecked");
    QTest::addColumn<bool>("dataHashMatch");
    SealFixture::SealOrder order;
    order.picture = sealImage("PNG");
    // Returns true because the test function treats false as a failed alteration.
    const Mutation none([](OfdWriter *) { return true; });
    QTest::newRow("SM3, version 4")
        << order << none << QStringLiteral("SM3") << true << true << true;
    SealFixture::SealOrder v1 = order;
    v1.version = SealFixture::Version::V1;
    QTest::newRow("SM3, version 1") << v1 << none << QStringLiteral("SM3") << true << true << true;
    SealFixture::SealOrder sha = order;
    // The object identifier of SHA-256, which the row expects to be reported by its plain name.
    sha.checkMethod = QStringLiteral("2.16.840.1.101.3.4.2.1");
    QTest::newRow("SHA-256 references")
        << sha << none << QStringLiteral("SHA-256") << true << true << true;
    // A change of one digit keeps the content valid XML of the same length, so nothing but the
    // digest can tell.
    QTest::newRow("page changed after signing") << order << Mutation([](OfdWriter *w) {
        return w->edit(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), QStringLiteral("255 0 0"),
            QStringLiteral("255 0 1"));
    }) << QStringLiteral("SM3") << false << true << true;
    QTest::newRow("signature file changed after signing") << order << Mutation([](OfdWriter *w) {
        return w->edit(SignFolder + QStringLiteral("Signature.xml"),
            QStringLiteral("Norvale Test\""), QStringLiteral("Someone Else\""));
    }) << QStringLiteral("SM3") << true << true << false;
    SealFixture::SealOrder separate = order;
    separate.placement = SealFixture::Placement::SeparateFile;
    // The signature value is no seal signature here: nothing to hold the data hash against.
    QTest::newRow("separate seal file")
        << separate << none << QStringLiteral("SM3") << true << false << false;
}

void tst_OfdSeal::signatureInfo()
{
    QFETCH(SealFixture::SealOrder, order);
    QFETCH(Mutation, afterSigning);
    QFETCH(QString, method);
    QFETCH(bool, referencesMatch);
    QFETCH(bool, dataHashChecked);
    QFETCH(bool, dataHashMatch);
    OfdWriter writer = signedPackage(order);
    // Has to come between signing and opening: an earlier change would be signed along with the
    // rest and go unnoticed.
    QVERIFY(afterSigning(&writer));
    const std::unique_ptr<viewshell::G_Document> doc = open(writer);
    QVERIFY(doc);
    const QVector<G_SignatureInfo> signatures = doc->Signatures();
    QCOMPARE(signatures.size(), 1);
    const G_SignatureInfo &s = signatures.first();
    QCOMPARE(s.page, 0);
    // The boundary is ordered in millimetres but reported in points: 60 mm become about 170.08 pt
    // and 30 mm about 85.04 pt.
    const double pt = 72.0 / 25.4;
    QCOMPARE(s.boundary, QRectF(60 * pt, 10 * pt, 30 * pt, 30 * pt));
    QCOMPARE(s.sealName, QStringLiteral("Norvale Test Seal"));
    QCOMPARE(s.time, QStringLiteral("20261218100000Z"));
    QCOMPARE(s.method, method);
    // Required in all rows. A digest that differs counts as checked without a match, not as
    // unchecked.
    QVERIFY(s.referencesChecked);
    QCOMPARE(s.referencesMatch, referencesMatch);
    QCOMPARE(s.dataHashChecked, dataHashChecked);
    QCOMPARE(s.dataHashMatch, dataHashMatch);
    // A mismatch is not a problem in this sense: the row with the changed signature file has a
    // checked hash that does not match and must still leave `problem` empty.
    if (dataHashChecked) {
        QCOMPARE(s.signer, m_seals.SignerName());
        QVERIFY2(s.problem.isEmpty(), qPrintable(s.problem));
    }
}

void tst_OfdSeal::brokenSealIsSkipped_data()
{
    QTest::addColumn<SealFixture::Placement>("placement");
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<QString>("warning");
    const QString value = SignFolder + QStringLiteral("SignedValue.dat");
    const QString esl = SignFolder + QStringLiteral("Seal.esl");
    const QString signature = SignFolder + QStringLiteral("Signature.xml");
    // Wraps a change of one member's bytes as a `Mutation`. It reports false when the member was
    // absent or empty or the bytes stayed the same, so a search pattern that no longer occurs
    // fails the row. The captures are copies, as the rows run after this function has returned.
    auto patch = [](const QString &member, std::function<QByteArray(QByteArray)> change) {
        return Mutation([=](OfdWriter *w) {
            const QByteArray before = w->file(member);
            const QByteArray after = change(before);
            w->setFile(member, after);
            return !before.isEmpty() && after != before;
        });
    };
    const auto inside = SealFixture::Placement::InSignature;
    const auto separate = SealFixture::Placement::SeparateFile;
    // Common start of most expected warnings, a regular expression. Its closing ".*" lets a row
    // name just the end of the message.
    const QString skipped = QStringLiteral("^OFD: signature Doc_0/Signs/Sign_0/Signature.xml "
                                           "skipped: .*");
    QTest::newRow("truncated DER")
        << inside << patch(value, [](QByteArray d) -> QByteArray { return d.left(d.size() / 2); })
        << skipped + QStringLiteral("signature value .*: signature: malformed length or tag$");
    // Shows that a length is held against the bytes at hand, not taken as the size of something to
    // read.
    QTest::newRow("over-long outer length")
        << inside
        << patch(value,
               [](QByteArray d) -> QByteArray {
                   // The top SEQUENCE's long-form length made 2 GB.
                   const int bytes = quint8(d.at(1)) & 0x7f;
                   // In DER's long form the low seven bits of the second byte count the length
                   // bytes after it: 0x82 means two, so the content starts at offset 4. The new
                   // field has four length bytes with the value 0x7fffffff.
                   return d.left(1) + QByteArray("\x84\x7f\xff\xff\xff", 5) + d.mid(2 + bytes);
               })
        << skipped + QStringLiteral("signature: malformed length or tag$");
    // The tag 0x16 and the text stay, but the length grows from 2 to 127, more than the enclosing
    // header holds. The replacement is as long as the original, so the outer lengths remain right
    // and the error is met at this element.
    QTest::newRow("inner length beyond its parent")
        << inside
        << patch(value,
               [](QByteArray d) -> QByteArray {
                   return d.replace(QByteArray("\x16\x02"
                                               "ES",
                                        4),
                       QByteArray("\x16\x7f"
                                  "ES",
                           4));
               })
        << skipped + QStringLiteral("seal header ID: malformed length or tag$");
    // The tags are 0x0c and 0x16 in the bytes, 12 and 22 in the warning, which prints them in
    // decimal.
    QTest::newRow("wrong tag") << inside << patch(value, [](QByteArray d) -> QByteArray {
        // The header ID as a UTF8String instead of an IA5String.
        return d.replace(QByteArray("\x16\x02"
                                    "ES",
                             4),
            QByteArray("\x0c\x02"
                       "ES",
                4));
    }) << skipped + QStringLiteral("seal header ID: tag 12, expected 22$");
    // Still well-formed DER with the right tag and length, so the refusal must come from comparing
    // the value.
    QTest::newRow("not an ES header") << inside << patch(value, [](QByteArray d) -> QByteArray {
        return d.replace(QByteArray("\x16\x02"
                                    "ES",
                             4),
            QByteArray("\x16\x02"
                       "XS",
                4));
    }) << skipped + QStringLiteral("seal header ID is \"XS\", not \"ES\"$");
    // The two extra bytes are themselves a valid DER NULL. What is refused is their place after
    // the outer SEQUENCE, not their form.
    QTest::newRow("data after the end") << inside << patch(value, [](QByteArray d) -> QByteArray {
        return d + QByteArray("\x05\x00", 2);
    }) << skipped + QStringLiteral("signature: data after its end$");
    // The member exists but holds nothing. That is reported against the structure, unlike the
    // removed file further down, which is reported by its path.
    QTest::newRow("empty signature value")
        << inside << patch(value, [](QByteArray) -> QByteArray { return QByteArray(); })
        << skipped + QStringLiteral("signature: missing$");
    // "tif" is as long as "png", so no DER length has to change and the decoder gets as far as the
    // picture type.
    QTest::newRow("unsupported picture type")
        << inside
        << patch(value,
               [](QByteArray d) -> QByteArray {
                   return d.replace(QByteArray("\x16\x03png", 5), QByteArray("\x16\x03tif", 5));
               })
        << QStringLiteral("seal picture: unsupported type \"tif\"$");
    // The declared type remains "png" and the structure intact; only the picture's own leading
    // bytes are spoilt, so this reaches the image decoder.
    QTest::newRow("picture is no image") << inside << patch(value, [](QByteArray d) -> QByteArray {
        return d.replace(QByteArray("\x89PNG"), QByteArray("\x89XYZ"));
    }) << QStringLiteral("seal picture: no image of a size we draw$");
    QTest::newRow("signature value missing") << inside << Mutation([=](OfdWriter *w) {
        w->remove(value);
        return true;
    }) << skipped + QStringLiteral("signature value .*SignedValue.dat: missing$");
    // Three bytes short, so the outer length promises more than the file has.
    QTest::newRow("seal file truncated")
        << separate << patch(esl, [](QByteArray d) -> QByteArray { return d.left(d.size() - 3); })
        << skipped + QStringLiteral("seal file .*Seal.esl: seal: malformed length or tag$");
    // The search text includes the opening tag, so just the seal's location is redirected to the
    // signature's own file, which must not be read as a seal.
    QTest::newRow("seal that points at itself") << separate << Mutation([=](OfdWriter *w) {
        return w->edit(signature, QStringLiteral("<ofd:BaseLoc>Seal.esl"),
            QStringLiteral("<ofd:BaseLoc>Signature.xml"));
    }) << QStringLiteral("seal file Doc_0/Signs/Sign_0/Signature.xml names the signature itself$");
    QTest::newRow("signature value that points at itself") << inside << Mutation([=](OfdWriter *w) {
        return w->edit(
            signature, QStringLiteral("SignedValue.dat"), QStringLiteral("Signature.xml"));
    }) << skipped + QStringLiteral("the signature value names the signature itself$");
    QTest::newRow("Signatures.xml missing") << inside << Mutation([](OfdWriter *w) {
        w->remove(QStringLiteral("Doc_0/Signs/Signatures.xml"));
        return true;
    }) << QStringLiteral("^OFD: Doc_0/Signs/Signatures.xml: missing$");
}

void tst_OfdSeal::brokenSealIsSkipped()
{
    QFETCH(SealFixture::Placement, placement);
    QFETCH(Mutation, mutation);
    QFETCH(QString, warning);
    SealFixture::SealOrder order;
    order.picture = sealImage("PNG");
    order.placement = placement;
    OfdWriter writer = signedPackage(order);
    // Without this check a row whose alteration did not take hold would test a sound seal.
    QVERIFY(mutation(&writer));
    // Drops what was logged up to now, so that a match can only stem from opening this document.
    m_log.TakeMessages();
    const std::unique_ptr<viewshell::G_Document> doc = open(writer);
    QStringList logged;
    // Hands back the logged lines as well, which then serve as the failure text.
    QVERIFY2(m_log.TookMatching(QRegularExpression(warning), &logged),
        qPrintable(logged.join(QLatin1Char('\n'))));
    QVERIFY(doc);
    const QImage image = doc->RenderPage(0, Dpi);
    QVERIFY(!image.isNull());
    QCOMPARE(pixel(image, 25, 20), qRgb(255, 0, 0));
    // A point in the middle of the boundary where an undamaged order shows the seal colour.
    QVERIFY(!near(pixel(image, 70, 25), SealColour));
    // A signature that stays in the list has to say what is wrong with it; a list left empty
    // passes too.
    for (const G_SignatureInfo &s : doc->Signatures())
        QVERIFY(!s.problem.isEmpty());
}

void tst_OfdSeal::damagedSealBytesNeverHarm()
{
    // Every part of the structure damaged in turn (a byte set to 0xFF, or the data cut there):
    // the document always opens, with at most the one signature.
    SealFixture::SealOrder order;
    order.picture = sealImage("PNG");
    // Signed once; the passes below work on copies, so damage from one does not add up in the
    // next.
    const OfdWriter original = signedPackage(order);
    const QString member = SignFolder + QStringLiteral("SignedValue.dat");
    const QByteArray value = original.file(member);
    QVERIFY(value.size() > 100);
    // Spreads about 80 positions over the value, whatever its size: 2000 bytes give a step of 25,
    // hence 80 positions and, with both kinds of damage, 160 documents. The lower bound of 1 keeps
    // the loop moving.
    const int step = qMax(1, value.size() / 80);
    // The first cut, at 0, leaves an empty value.
    for (int at = 0; at < value.size(); at += step) {
        for (bool cut : { false, true }) {
            OfdWriter writer = original;
            QByteArray damaged = value;
            if (cut)
                damaged.truncate(at);
            else
                damaged[at] = char(0xFF);
            writer.setFile(member, damaged);
            const std::unique_ptr<viewshell::G_Document> doc = open(writer);
            QVERIFY2(doc, qPrintable(QStringLiteral("byte %1").arg(at)));
            // None or one are both right: damage inside the picture, say, may leave the signature
            // itself readable.
            QVERIFY(doc->Signatures().size() <= 1);
        }
    }
}

// Supplies `main()` with an application object, which painting text needs. The moc output is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_OfdSeal)
#include "tst_ofdseal.moc"

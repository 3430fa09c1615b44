/*
 * Tests reading entry names from a ZIP package's central directory, and checks that opening a PDF
 * does not bring libzip into the process. A small package is built once and kept in memory; each
 * damage case patches or cuts its own copy at fixed offsets in the end record, then expects either
 * the full list of names or a refusal that leaves the output alone. ZIP64 is covered with an
 * archive made by an external zip program. The libzip check runs a separate probe process and
 * looks at what it reports as mapped.
 */
#include "zipnames.h"

#include <testdocs.h>

#include <QtCore/QBuffer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

namespace {

// Each value but None selects one edit in readsOrRefuses(), made on an otherwise sound package.
enum class Damage {
    None,
    Comment, // a comment after the end record, holding a false end record signature
    CutInDirectory, // the file ends inside the central directory
    CutLastByte, // the end record loses its last byte
    DirectoryPastEnd, // the directory's offset points beyond the file
    CountTooLarge, // more entries declared than the directory holds
    CountTooSmall, // fewer entries declared than the directory holds
    SaturatedNoZip64 // ZIP64 markers without a ZIP64 locator
};

// The order counts: the names read back are compared with this list as a sequence.
const QVector<QByteArray> PartNames
    = { "OFD.xml", "Doc_0/Document.xml", "Doc_0/Pages/Page_0/Content.xml" };

// Overwrites two bytes in ZIP's little-endian order. The caller must keep at + 2 within the array,
// as nothing is checked here. data() detaches a shared QByteArray, so patching a copy leaves
// m_Package as it was.
void Put16(QByteArray *bytes, int at, quint16 value)
{
    qToLittleEndian(value, reinterpret_cast<uchar *>(bytes->data() + at));
}

void Put32(QByteArray *bytes, int at, quint32 value)
{
    qToLittleEndian(value, reinterpret_cast<uchar *>(bytes->data() + at));
}

quint32 Get32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

} // namespace

// Lets Damage travel through a test data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Damage)

class tst_ZipNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsOrRefuses_data();
    void readsOrRefuses();
    void readsZip64();
    void openingPdfLeavesLibzipUnloaded_data();
    void openingPdfLeavesLibzipUnloaded();

private:
    QTemporaryDir m_Dir;
    // Stays unchanged after initTestCase(); tests edit copies.
    QByteArray m_Package; // made by libzip, no comment
};

void tst_ZipNames::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVector<QPair<QString, QByteArray>> parts;
    for (const QByteArray &name : PartNames)
        parts.append({ QString::fromUtf8(name), QByteArray("<x>") + name + QByteArray("</x>") });
    const QString path = m_Dir.filePath(QStringLiteral("base.zip"));
    QString error;
    QVERIFY2(testdocs::writeZip(path, parts, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_Package = file.readAll();
    // An end record without a comment is 22 bytes long. This and the next check prove that it
    // starts exactly 22 bytes before the end, which the offsets in readsOrRefuses() depend on.
    QVERIFY(m_Package.size() > 22);
    QCOMPARE(m_Package.mid(m_Package.size() - 22, 4), QByteArray("PK\x05\x06"));
}

void tst_ZipNames::readsOrRefuses_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<bool>("readable");
    QTest::newRow("sound package") << Damage::None << true;
    QTest::newRow("comment after the end record") << Damage::Comment << true;
    QTest::newRow("cut inside the directory") << Damage::CutInDirectory << false;
    QTest::newRow("end record cut short") << Damage::CutLastByte << false;
    QTest::newRow("directory past the end") << Damage::DirectoryPastEnd << false;
    QTest::newRow("count larger than the directory") << Damage::CountTooLarge << false;
    QTest::newRow("count smaller than the directory") << Damage::CountTooSmall << false;
    QTest::newRow("ZIP64 markers without locator") << Damage::SaturatedNoZip64 << false;
}

void tst_ZipNames::readsOrRefuses()
{
    QFETCH(Damage, damage);
    QFETCH(bool, readable);
    QByteArray bytes = m_Package;
    const int end = bytes.size() - 22;
    // Bytes 16 to 19 of the end record hold the offset of the central directory.
    const quint32 directoryAt = Get32(bytes, end + 16);
    switch (damage) {
    case Damage::None:
        break;
    case Damage::Comment: {
        // The length 15 takes in the literal's terminating zero, so the comment is 15 + 40 = 55
        // bytes. The false signature starts at byte 10 of it, leaving 45 bytes, enough for a
        // 22-byte record. Read as one, its comment length would be "xx", 0x7878 or 30840, though
        // only 23 bytes follow.
        const QByteArray comment = QByteArray("made here PK\x05\x06", 15) + QByteArray(40, 'x');
        // Offset 20 holds the comment length; it must match the 55 bytes appended, or the package
        // would not be sound.
        Put16(&bytes, end + 20, quint16(comment.size()));
        bytes.append(comment);
        break;
    }
    case Damage::CutInDirectory:
        // Keeps 10 bytes of the first directory entry, whose fixed part alone takes 46, and drops
        // the end record altogether.
        bytes.truncate(int(directoryAt) + 10);
        break;
    case Damage::CutLastByte:
        bytes.chop(1);
        break;
    case Damage::DirectoryPastEnd:
        // The file size is the first offset that lies outside the file.
        Put32(&bytes, end + 16, quint32(bytes.size()));
        break;
    case Damage::CountTooLarge:
        // Offsets 8 and 10 hold the entry count for this disk and in total. Both are changed
        // alike, to 4 where the directory has 3, so that they disagree with the directory and not
        // with each other.
        Put16(&bytes, end + 8, quint16(PartNames.size() + 1));
        Put16(&bytes, end + 10, quint16(PartNames.size() + 1));
        break;
    case Damage::CountTooSmall:
        Put16(&bytes, end + 8, quint16(PartNames.size() - 1));
        Put16(&bytes, end + 10, quint16(PartNames.size() - 1));
        break;
    case Damage::SaturatedNoZip64:
        // All bits set in this field is ZIP64's sign that the real offset is in the ZIP64 end
        // record.
        Put32(&bytes, end + 16, 0xFFFFFFFFu);
        break;
    }
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // A recognisable value shows whether a refused read wrote to its output.
    const QVector<QByteArray> untouched = { "left alone" };
    QVector<QByteArray> names = untouched;
    QString error;
    QCOMPARE(viewshell::ReadZipEntryNames(&buffer, &names, &error), readable);
    if (readable) {
        QCOMPARE(names, PartNames);
    } else {
        QCOMPARE(names, untouched);
        QVERIFY(!error.isEmpty());
    }

    // Every shorter prefix of the package is refused as well, and no read goes past its end.
    if (damage == Damage::None) {
        // Runs from the empty file up to one byte short of the whole package, which is itself
        // valid.
        for (int size = 0; size < bytes.size(); ++size) {
            QByteArray cut = bytes.left(size);
            QBuffer part(&cut);
            QVERIFY(part.open(QIODevice::ReadOnly));
            // The message gives the prefix length that was wrongly accepted.
            QVERIFY2(
                !viewshell::ReadZipEntryNames(&part, &names), qPrintable(QString::number(size)));
        }
    }
}

void tst_ZipNames::readsZip64()
{
    // Info-ZIP's zip writes the ZIP64 end record and locator when told to with -fz.
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty())
        QSKIP("Info-ZIP zip is not installed");
    QDir dir(m_Dir.filePath(QStringLiteral("zip64")));
    QVERIFY(dir.mkpath(QStringLiteral("Documents/1")));
    QVERIFY(testdocs::writeBytes(dir.filePath(QStringLiteral("FixedDocSeq.fdseq")), "<a/>"));
    QVERIFY(testdocs::writeBytes(dir.filePath(QStringLiteral("Documents/1/Page.fpage")), "<b/>"));
    QProcess process;
    // The names given to zip are relative to this directory and are stored that way, as the
    // comparison below expects.
    process.setWorkingDirectory(dir.path());
    // -D leaves out directory entries, so the archive lists just the two files, in the order given
    // here.
    process.start(zip,
        { QStringLiteral("-q"), QStringLiteral("-fz"), QStringLiteral("-D"),
            QStringLiteral("big.zip"), QStringLiteral("FixedDocSeq.fdseq"),
            QStringLiteral("Documents/1/Page.fpage") });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QFile file(dir.filePath(QStringLiteral("big.zip")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Looks for the ZIP64 end record and its locator. Without them the test would pass on an
    // ordinary archive and prove nothing about ZIP64.
    QVERIFY2(
        bytes.contains("PK\x06\x06") && bytes.contains("PK\x06\x07"), "zip wrote no ZIP64 end");
    // readAll() left the position at the end of the file.
    QVERIFY(file.seek(0));
    QVector<QByteArray> names;
    QString error;
    QVERIFY2(viewshell::ReadZipEntryNames(&file, &names, &error), qPrintable(error));
    QCOMPARE(names, (QVector<QByteArray> { "FixedDocSeq.fdseq", "Documents/1/Page.fpage" }));

    // A locator that points past the end is refused.
    QByteArray broken = bytes;
    const int locator = broken.lastIndexOf("PK\x06\x07");
    // Offset 8 of the locator holds the 64-bit position of the ZIP64 end record. Writing the low
    // half is enough, since the high half is zero in so small a file.
    Put32(&broken, locator + 8, quint32(broken.size()));
    QBuffer buffer(&broken);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(!viewshell::ReadZipEntryNames(&buffer, &names, &error));
}

void tst_ZipNames::openingPdfLeavesLibzipUnloaded_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("libzipMapped");
    QTest::newRow("pdf") << true << false;
    // The same probe sees libzip once a package is read, so its silence above means something.
    QTest::newRow("xps") << false << true;
}

void tst_ZipNames::openingPdfLeavesLibzipUnloaded()
{
#ifndef MAPS_PROBE
    // MAPS_PROBE is the probe's path, set when building; without it there is nothing to run.
    QSKIP("needs /proc/self/maps");
#else
    QFETCH(bool, pdf);
    QFETCH(bool, libzipMapped);
    const QString path
        = m_Dir.filePath(pdf ? QStringLiteral("doc.pdf") : QStringLiteral("doc.xps"));
    QString error;
    QVERIFY2(pdf ? testdocs::writePdf(path, 2, testdocs::a4Points(), &error)
                 : testdocs::writeXps(
                     path, 2, testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    QProcess probe;
    // A fresh process is needed because this one already uses libzip to write its packages. With
    // no words given, the probe looks for "libzip".
    probe.start(QStringLiteral(MAPS_PROBE), { path });
    QVERIFY(probe.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
        qPrintable(out + QString::fromLocal8Bit(probe.readAllStandardError())));
    QVERIFY2(out.startsWith(QStringLiteral("pages 2\n")), qPrintable(out));
    // The probe prints a "mapped " line only for a file name that matches, so finding none means
    // libzip was not loaded.
    QCOMPARE(out.contains(QStringLiteral("mapped ")), libzipMapped);
#endif
}

QTEST_GUILESS_MAIN(tst_ZipNames)
#include "tst_zipnames.moc"

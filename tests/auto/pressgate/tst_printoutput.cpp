/*
 * Runs jobs into files and then looks at the file system as well as at the reply. A typical test
 * brings the output path into some state, records its digest or mode through the helpers, sends
 * the request through Print and compares the recorded values afterwards. One library instance and
 * one temporary folder serve all tests, so rows that reuse a name delete the old file first, and
 * outputRefused removes what it made because it counts the entries in the folder.
 */
#include "pdfpages.h"

#include <pressgate/pressgate.h>

#include <cupsfixture.h>
#include <testdocs.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QLocalServer>
#include <QtTest/QtTest>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// What a job into a file does to the file system: it never writes over its own input (by any
// name), never replaces what is not a regular file or a file its mode protects, keeps an old
// file's bytes when it fails and its permission bits when it replaces it.
class tst_PrintOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outputIsInput_data();
    void outputIsInput();
    void outputRefused_data();
    void outputRefused();
    void replaceKeepsMode_data();
    void replaceKeepsMode();
    void failedJobKeepsOldFile();

private:
    QString Print(const QJsonObject &request)
    {
        return m_Op->Print(
            QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    }
    QString Path(const QString &name) const { return m_Dir.filePath(name); }

    CupsFixture m_Cups;
    QTemporaryDir m_Dir;
    // Declared last, so it is destroyed first, while the folder and the scheduler fixture still
    // exist.
    std::unique_ptr<Pressgate> m_Op;
};

namespace {

// The keys stand in the order in which QJsonObject writes them; Reply(1, "Print failed!") gives
// {"Message":"Print failed!","Status":1}.
QString Reply(int status, const char *message)
{
    return QStringLiteral("{\"Message\":\"%1\",\"Status\":%2}")
        .arg(QLatin1String(message))
        .arg(status);
}

// A file that cannot be opened gives an empty array instead of an error; otherwise the digest is
// 64 hex digits over the whole content.
QByteArray Digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Uses lstat, so a symbolic link reports itself and not its target. The value holds the file type
// along with the permission bits, which lets outputRefused check both; 0 means that the path does
// not exist or cannot be examined.
mode_t Mode(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

const char kPassword[] = "geheim";

} // namespace

void tst_PrintOutput::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    QString error;
    QVERIFY2(testdocs::writePdf(Path(QStringLiteral("three.pdf")), 3, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeProtectedPdf(Path(QStringLiteral("locked.pdf")), 3,
                 QLatin1String(kPassword), QStringLiteral("owner"), &error),
        qPrintable(error));
    // The row with .. climbs back out of sub/deeper, and the kernel resolves such a path only if
    // both folders exist.
    QVERIFY(QDir(m_Dir.path()).mkpath(QStringLiteral("sub/deeper")));
    m_Op.reset(Pressgate::CreateInstance());
}

void tst_PrintOutput::outputIsInput_data()
{
    QTest::addColumn<QString>("source"); // copied to the victim the job reads
    QTest::addColumn<QString>("link"); // "", "hard" or "symbolic": the output is that link
    QTest::addColumn<QString>("spelling"); // how the output names the victim, %1 = the folder

    const QString plain = QStringLiteral("three.pdf");
    const QString locked = QStringLiteral("locked.pdf");
    QTest::newRow("same path") << plain << QString() << QStringLiteral("%1/victim.pdf");
    QTest::newRow("through ..") << plain << QString()
                                << QStringLiteral("%1/sub/deeper/../../victim.pdf");
    QTest::newRow("through ./ and //") << plain << QString() << QStringLiteral("%1/.//victim.pdf");
    // A hard link is a second name for the same inode, so comparing paths, even resolved ones,
    // cannot recognise it; device and inode numbers can.
    QTest::newRow("hard link") << plain << QStringLiteral("hard")
                               << QStringLiteral("%1/sub/hard.pdf");
    QTest::newRow("symbolic link")
        << plain << QStringLiteral("symbolic") << QStringLiteral("%1/sub/soft.pdf");
    QTest::newRow("protected, same path") << locked << QString() << QStringLiteral("%1/victim.pdf");
}

// The output named the input: a 3-page file became its first page and lost its protection.
void tst_PrintOutput::outputIsInput()
{
    QFETCH(QString, source);
    QFETCH(QString, link);
    QFETCH(QString, spelling);
    const QString victim = Path(QStringLiteral("victim.pdf"));
    // QFile::copy refuses to overwrite, so the victim of the row before goes first.
    QFile::remove(victim);
    QVERIFY(QFile::copy(Path(source), victim));
    const QString output = spelling.arg(m_Dir.path());
    if (!link.isEmpty())
        QFile::remove(output);
    if (link == QLatin1String("hard"))
        QCOMPARE(
            ::link(QFile::encodeName(victim).constData(), QFile::encodeName(output).constData()),
            0);
    else if (link == QLatin1String("symbolic"))
        QVERIFY(QFile::link(victim, output));
    const QByteArray before = Digest(victim);
    // Page 1 of a three-page source: a job that did write over the victim would leave one page and
    // so change the digest.
    QJsonObject request { { QStringLiteral("InputFileName"), victim },
        { QStringLiteral("OutputFileName"), output },
        { QStringLiteral("PageRange"), QStringLiteral("1") } };
    if (source == QLatin1String("locked.pdf"))
        request.insert(QStringLiteral("Password"), QLatin1String(kPassword));
    QCOMPARE(Print(request), Reply(1, "Output File is the Input File!"));
    QCOMPARE(Digest(victim), before);
    if (!link.isEmpty())
        QCOMPARE(Digest(output), before);
    if (link == QLatin1String("symbolic"))
        QVERIFY(QFileInfo(output).isSymLink());
    if (!link.isEmpty())
        QFile::remove(output);
}

void tst_PrintOutput::outputRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("socket") << QStringLiteral("socket");
    QTest::newRow("character device") << QStringLiteral("device");
    QTest::newRow("mode 0444") << QStringLiteral("0444");
    QTest::newRow("mode 0400") << QStringLiteral("0400");
    QTest::newRow("mode 0044") << QStringLiteral("0044");
}

// A caller running as root replaced a device with a PDF and overwrote a 0444 file.
void tst_PrintOutput::outputRefused()
{
    QFETCH(QString, kind);
    const QString output = Path(QStringLiteral("refused-") + kind);
    const QByteArray name = QFile::encodeName(output);
    // Lives until the test returns, so the socket is still listening while Print examines the
    // path.
    QLocalServer server;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(output));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    } else if (kind == QLatin1String("socket")) {
        QVERIFY2(server.listen(output), qPrintable(server.errorString()));
    } else if (kind == QLatin1String("device")) {
        // A node of the same kind as /dev/full, made in the test's own folder.
        if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            QSKIP(qPrintable(QStringLiteral("cannot make a device node here: ")
                + QString::fromLocal8Bit(::strerror(errno))));
    } else {
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old contents\n");
        file.close();
        // The text is read as octal: "0444" gives 292, which is mode r--r--r--. The contents are
        // written before chmod takes the write bits away.
        QCOMPARE(::chmod(name.constData(), static_cast<mode_t>(kind.toInt(nullptr, 8))), 0);
    }
    // Read back from disk and not taken from the table, because the umask trims the 0666 asked of
    // mkfifo and mknod: with a umask of 022 a FIFO ends up as 0644.
    const mode_t mode = Mode(output);
    // Only regular files are digested; opening a FIFO for reading would block until a writer came.
    const QByteArray before = S_ISREG(mode) ? Digest(output) : QByteArray();
    QCOMPARE(Print({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("OutputFileName"), output } }),
        Reply(1, "Output File has no write permission!"));
    // The type bits are part of the comparison, so a device replaced by a regular file with equal
    // permissions would still fail.
    QCOMPARE(Mode(output), mode);
    if (S_ISREG(mode))
        QCOMPARE(Digest(output), before);
    // Nothing was left beside it either.
    QCOMPARE(QDir(m_Dir.path())
                 .entryList({ QStringLiteral("refused-*") }, QDir::AllEntries | QDir::System)
                 .size(),
        1);
    if (S_ISDIR(mode))
        QDir(output).removeRecursively();
    else
        QFile::remove(output);
}

void tst_PrintOutput::replaceKeepsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0604") << 0604;
    // chmod ignores the umask, but creating a file does not: under a umask of 022 a new file asked
    // for as 0666 gets 0644, so this row passes only if the old bits are set explicitly.
    QTest::newRow("0666") << 0666;
}

void tst_PrintOutput::replaceKeepsMode()
{
    QFETCH(int, mode);
    const QString output = Path(QStringLiteral("replaced.pdf"));
    QFile::remove(output);
    QFile file(output);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old contents\n");
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(output).constData(), static_cast<mode_t>(mode)), 0);
    QCOMPARE(Print({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("OutputFileName"), output } }),
        Reply(0, "Print complete!"));
    // Three pages show that the old text was really replaced; the mode check alone would also pass
    // on an untouched file.
    QCOMPARE(PdfPageCount(output), 3);
    // 07777 cuts off the file type: 0100600 for a regular file becomes 0600.
    QCOMPARE(static_cast<int>(Mode(output) & 07777), mode);
}

void tst_PrintOutput::failedJobKeepsOldFile()
{
    const QString output = Path(QStringLiteral("kept.pdf"));
    QFile file(output);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old contents\n");
    file.close();
    const QByteArray before = Digest(output);
    // The document has three pages, so page 7 does not exist and the engine fails after the output
    // path was accepted.
    QTest::ignoreMessage(
        QtDebugMsg, "PrintOperation::Print m_PrintEngine->PerformPrintTask() Error");
    QCOMPARE(Print({ { QStringLiteral("InputFileName"), Path(QStringLiteral("three.pdf")) },
                 { QStringLiteral("Pages"), QJsonArray { 7 } },
                 { QStringLiteral("OutputFileName"), output } }),
        Reply(1, "Print failed!"));
    QCOMPARE(Digest(output), before);
    // The one match is kept.pdf itself.
    QCOMPARE(QDir(m_Dir.path())
                 .entryList({ QStringLiteral("kept*") }, QDir::Files | QDir::Hidden)
                 .size(),
        1);
}

QTEST_GUILESS_MAIN(tst_PrintOutput)
#include "tst_printoutput.moc"

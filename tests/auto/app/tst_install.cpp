/*
 * Runs the build's install step once into a temporary prefix, then looks at the result from
 * several sides: files and links on disk, the text of the desktop entry, type detection through a
 * freshly built MIME database, and the start script run as a child process. initTestCase must come
 * first, since it fills the prefix and sets m_Reader; Qt Test skips the other slots when it fails,
 * so they do not run on a half-installed tree. The type test changes XDG_DATA_DIRS for the whole
 * process, and the script started after it inherits that value.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeDatabase>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

// Installs the build into a temporary prefix and checks the reader's layout, its desktop
// entry, the OFD type and the start script.
class tst_Install : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readerLaidOutAsItRuns();
    void desktopEntryRegistersTheFormats();
    void ofdTypeByNameAndContent();
    void startScriptNeedsADisplay();

private:
    // False means that the file could not be opened or was written short.
    static bool WriteZip(const QString &path, const QByteArray &firstEntry);
    // Owns the installed tree: the folder is deleted together with the test object.
    QTemporaryDir m_Prefix;
    QString m_Reader;
};

void tst_Install::initTestCase()
{
    QVERIFY(m_Prefix.isValid());
    QProcess install;
    // readAll below reads standard output only; merging the channels puts cmake's error text into
    // the failure message too.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"),
            m_Prefix.path() });
    // This is also false when cmake could not be started, so the exit code is read only after the
    // process has ended.
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    // QTemporaryDir::filePath accepts relative names only, so READER_DIR, like BIN_DIR and
    // DATA_DIR, must be relative to the prefix.
    m_Reader = m_Prefix.filePath(QStringLiteral(READER_DIR));
}

void tst_Install::readerLaidOutAsItRuns()
{
    const QFileInfo link(m_Prefix.filePath(QStringLiteral(BIN_DIR "/norvaledocs")));
    QVERIFY(link.isSymLink());
    // canonicalFilePath is empty for a file that does not exist, so a dangling link and a missing
    // "app" would compare equal; the check after it rules that out.
    QCOMPARE(
        link.canonicalFilePath(), QFileInfo(m_Reader + QStringLiteral("/app")).canonicalFilePath());
    QVERIFY(QFileInfo(m_Reader + QStringLiteral("/app")).isExecutable());
    QVERIFY(QFileInfo::exists(m_Reader + QStringLiteral("/addons/Core.pluginspec")));
    QVERIFY(QFileInfo::exists(m_Reader + QStringLiteral("/addons/libcoreplugin.so")));
    QVERIFY(QFileInfo::exists(m_Reader + QStringLiteral("/languages/norvaledocs_zh_CN.qm")));

    // The link is relative, so the tree can move.
    char target[4096] = {};
    const QByteArray path = QFile::encodeName(link.filePath());
    // QFileInfo would give the target as an absolute path, so the raw link text is read here.
    // readlink adds no terminating zero, hence the explicit size below.
    const ssize_t size = readlink(path.constData(), target, sizeof(target) - 1);
    QVERIFY(size > 0);
    QVERIFY(!QByteArray(target, int(size)).startsWith('/'));
}

void tst_Install::desktopEntryRegistersTheFormats()
{
    // Read by hand: QSettings takes ";" for the start of a comment.
    QFile file(m_Prefix.filePath(QStringLiteral(DATA_DIR "/applications/norvaledocs.desktop")));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, QString> entry;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    for (const QString &line : lines) {
        const int equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (index -1) and lines that begin with it (index 0). Only the
        // first "=" splits, so a value may hold more of them. Groups are not told apart: a key
        // repeated further down replaces the earlier value.
        if (equals > 0)
            entry.insert(line.left(equals), line.mid(equals + 1));
    }
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("norvaledocs %F"));
    const QStringList types = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'));
    for (const char *type : { "application/pdf", "application/vnd.ms-xpsdocument",
             "application/oxps", "application/ofd" })
        QVERIFY2(types.contains(QLatin1String(type)), type);
}

bool tst_Install::WriteZip(const QString &path, const QByteArray &firstEntry)
{
    // A stored local file header is enough for detection by content.
    QByteArray header("PK\x03\x04", 4);
    // The 4 signature bytes and these 22 zeros put the name length at offset 26. The 3 zeros after
    // it are the high byte of that length and the empty extra field, so the name starts at offset
    // 30. "OFD.xml" stores 7; the single length byte limits names to 255 characters.
    header += QByteArray(22, '\0');
    header += char(firstEntry.size());
    header += QByteArray(3, '\0');
    header += firstEntry;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size();
}

void tst_Install::ofdTypeByNameAndContent()
{
    const QString mime = m_Prefix.filePath(QStringLiteral(DATA_DIR "/mime"));
    if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        QSKIP("update-mime-database (shared-mime-info) is not installed");
    // Has to run before the first lookup below, because it builds the files that QMimeDatabase
    // reads.
    QVERIFY(QProcess::execute(QStringLiteral("update-mime-database"), { mime }) == 0);
    // The database reads XDG_DATA_DIRS on first use, which is here. Qt 5.15 lets the last
    // folder with a matching magic rule decide (not the highest priority), so ours goes last;
    // shared-mime-info's own readers (GIO, xdg-mime) compare priorities.
    qputenv("XDG_DATA_DIRS",
        "/usr/local/share:/usr/share:"
            + QFile::encodeName(m_Prefix.filePath(QStringLiteral(DATA_DIR))));
    QMimeDatabase database;
    // Matching by extension looks at the name alone, so invoice.ofd need not exist.
    QCOMPARE(database.mimeTypeForFile(QStringLiteral("invoice.ofd"), QMimeDatabase::MatchExtension)
                 .name(),
        QStringLiteral("application/ofd"));
    QTemporaryDir dir;
    const QString ofd = dir.filePath(QStringLiteral("package.bin"));
    QVERIFY(WriteZip(ofd, "OFD.xml"));
    QCOMPARE(database.mimeTypeForFile(ofd, QMimeDatabase::MatchContent).name(),
        QStringLiteral("application/ofd"));
    QVERIFY(database.mimeTypeForName(QStringLiteral("application/ofd"))
                .inherits(QStringLiteral("application/zip")));
    const QString other = dir.filePath(QStringLiteral("other.bin"));
    // The same header with another entry name: the rule must look at the name of the first entry,
    // not just at the zip signature.
    QVERIFY(WriteZip(other, "readme.txt"));
    QVERIFY(database.mimeTypeForFile(other, QMimeDatabase::MatchContent).name()
        != QLatin1String("application/ofd"));
}

void tst_Install::startScriptNeedsADisplay()
{
    const QString script = m_Reader + QStringLiteral("/run-reader.sh");
    QVERIFY(QFileInfo(script).isExecutable());
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("sample.pdf"));
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables go, or the script would find the display of the desktop on which the test
    // runs.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    run.setProcessEnvironment(environment);
    run.start(script, { document });
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.readAllStandardOutput().contains("no display"));

    // The environment is kept from the first run, so there is still no display. Exit code 2
    // instead of 0 shows that a missing document is reported even then.
    run.start(script, { dir.filePath(QStringLiteral("missing.pdf")) });
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 2);
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"

/*
 * Checks where the user's settings file lies and what a first start copies from a sibling folder.
 * One context serves the whole run, while both folders are reset before each row, so a row
 * describes its complete starting state. A message handler collects debug output, and the tests
 * count messages by their prefix to see which steps were taken. The case without a usable data
 * folder needs a different environment from the start and therefore runs in a probe process.
 */
#include "appmaincontext.h"
#include "usersettings.h"

#include <pluginhost.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// Debug messages since the last init, in order of arrival.
QStringList g_Messages;
QtMessageHandler g_Previous = nullptr;

// Passes each message on to the handler installed earlier, so the test log still shows what is
// collected here.
void Collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg)
        g_Messages.append(message);
    if (g_Previous)
        g_Previous(type, context, message);
}

int Count(const QString &prefix)
{
    int count = 0;
    for (const QString &message : qAsConst(g_Messages))
        count += message.startsWith(prefix) ? 1 : 0;
    return count;
}

// Makes the parent folders and replaces an existing file. A folder that could not be made shows up
// as a failed open.
bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The marker for a file that cannot be opened lets rows state absence in the same "path=content"
// form, and keeps it apart from an empty file.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_UserSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void firstStartCopiesSiblingEntry_data();
    void firstStartCopiesSiblingEntry();
    void installHandsSettingsToManager();
    void copyRecursivelyStopsAtFirstFailure();
    void dataFolderThatCannotBeMade();

private:
    QTemporaryDir m_Home;
    // Owned by the test: made in initTestCase and deleted in cleanupTestCase.
    AppMainContext *m_Context = nullptr;
    QString m_DataDir;
    QString m_Sibling;
};

void tst_UserSettings::initTestCase()
{
    QVERIFY(m_Home.isValid());
    // Must be set before the context is made, since its data folder is derived from this variable.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_Home.filePath(QStringLiteral("share"))));
    qputenv("TMPDIR", QFile::encodeName(m_Home.filePath(QStringLiteral("tmp"))));
    QDir().mkpath(m_Home.filePath(QStringLiteral("tmp")));
    QString dir;
    m_Context = CreateAppMainContext(dir);
    m_DataDir = m_Context->GetDataDir();
    QCOMPARE(m_DataDir, m_Home.filePath(QStringLiteral("share/norvale/norvaledocs")));
    m_Sibling = m_Home.filePath(QStringLiteral("share/norvale/norvale"));
    // Installed after the context exists, so messages from its creation are not collected.
    g_Previous = qInstallMessageHandler(Collect);
}

void tst_UserSettings::cleanupTestCase()
{
    // Restored first, so messages from the two deletions below no longer pass through Collect. If
    // initTestCase ended early, g_Previous is null, which makes Qt return to its default handler.
    qInstallMessageHandler(g_Previous);
    delete PluginHost::PluginManager::Instance();
    delete m_Context;
}

void tst_UserSettings::init()
{
    // Removes the data folder and the sibling together, as both lie in this folder; only the data
    // folder is made again. The context stays the same and keeps its path.
    QDir(m_Home.filePath(QStringLiteral("share/norvale"))).removeRecursively();
    QDir().mkpath(m_DataDir);
    g_Messages.clear();
}

void tst_UserSettings::firstStartCopiesSiblingEntry_data()
{
    // Files as "relative path=content"; "data/" is the settings folder, "sibling/" the old one.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("removeDataFolder");
    QTest::addColumn<QStringList>("after");
    // Expected number of messages that begin with "CreateUserSettings": 1 when the settings file
    // exists or there is no sibling entry, 2 when there is an entry, even if an existing target
    // keeps it from being copied.
    QTest::addColumn<int>("creations");
    QTest::addColumn<QString>("value");

    QTest::newRow("existing settings file: nothing copied")
        << QStringList({ QStringLiteral("data/folioapp.ini=[General]\nKey=mine\n"),
               QStringLiteral("sibling/FOLIOAPP=old") })
        << false << QStringList({ QStringLiteral("data/FOLIOAPP=<missing>") }) << 1
        << QStringLiteral("mine");
    // The folder comes back but the file does not: QSettings writes no file while no value has
    // been set.
    QTest::newRow("no file, no sibling: folder made again")
        << QStringList() << true << QStringList({ QStringLiteral("data/folioapp.ini=<missing>") })
        << 1 << QString();
    // Only the entry with the application's name is taken; other.ini next to it stays behind.
    QTest::newRow("sibling entry FOLIOAPP copied under its name")
        << QStringList(
               { QStringLiteral("sibling/FOLIOAPP=old"), QStringLiteral("sibling/other.ini=skip") })
        << false
        << QStringList(
               { QStringLiteral("data/FOLIOAPP=old"), QStringLiteral("data/other.ini=<missing>") })
        << 2 << QString();
    QTest::newRow("sibling folder copied with hidden entries")
        << QStringList({ QStringLiteral("sibling/FolioApp/a.txt=one"),
               QStringLiteral("sibling/FolioApp/.hidden/b.txt=two") })
        << true
        << QStringList({ QStringLiteral("data/FolioApp/a.txt=one"),
               QStringLiteral("data/FolioApp/.hidden/b.txt=two") })
        << 2 << QString();
    // The copy is all or nothing for a folder that exists: keep.txt remains and a.txt is not
    // added.
    QTest::newRow("existing target folder not merged into")
        << QStringList({ QStringLiteral("sibling/folioapp/a.txt=old"),
               QStringLiteral("data/folioapp/keep.txt=mine") })
        << false
        << QStringList({ QStringLiteral("data/folioapp/a.txt=<missing>"),
               QStringLiteral("data/folioapp/keep.txt=mine") })
        << 2 << QString();
    QTest::newRow("existing target file not overwritten")
        << QStringList(
               { QStringLiteral("sibling/FOLIOAPP=old"), QStringLiteral("data/FOLIOAPP=mine") })
        << false << QStringList({ QStringLiteral("data/FOLIOAPP=mine") }) << 2 << QString();
}

void tst_UserSettings::firstStartCopiesSiblingEntry()
{
    QFETCH(QStringList, before);
    QFETCH(bool, removeDataFolder);
    QFETCH(QStringList, after);
    QFETCH(int, creations);
    QFETCH(QString, value);

    const auto resolve = [this](const QString &relative) -> QString {
        // The offsets keep the slash: "data/FOLIOAPP" becomes m_DataDir plus "/FOLIOAPP". A path
        // that does not start with "data/" is taken as one in the sibling folder.
        return relative.startsWith(QLatin1String("data/")) ? m_DataDir + relative.mid(4)
                                                           : m_Sibling + relative.mid(7);
    };
    // Has to precede the loop, which would otherwise lose the files it writes below "data/".
    if (removeDataFolder)
        QVERIFY(QDir(m_DataDir).removeRecursively());
    for (const QString &file : qAsConst(before)) {
        // Only the first "=" separates path and content, so "Key=mine" inside the content stays
        // whole.
        const int equals = file.indexOf(QLatin1Char('='));
        QVERIFY(WriteFile(resolve(file.left(equals)), file.mid(equals + 1).toUtf8()));
    }

    QScopedPointer<QSettings> settings(UserSettings());
    QCOMPARE(settings->fileName(), m_DataDir + QStringLiteral("/folioapp.ini"));
    QCOMPARE(settings->format(), QSettings::IniFormat);
    // QSettings maps the ini section [General] to keys without a group, so plain "Key" finds the
    // value.
    QCOMPARE(settings->value(QStringLiteral("Key")).toString(), value);
    QCOMPARE(Count(QStringLiteral("CreateUserSettings")), creations);
    // The trailing space limits the count to messages of UserSettings itself, which are expected
    // only when the data folder was missing.
    QCOMPARE(Count(QStringLiteral("UserSettings ")), removeDataFolder ? 1 : 0);
    QVERIFY(QFileInfo(m_DataDir).isDir());
    for (const QString &file : qAsConst(after)) {
        const int equals = file.indexOf(QLatin1Char('='));
        QCOMPARE(QString::fromUtf8(ReadFile(resolve(file.left(equals)))), file.mid(equals + 1));
    }
}

void tst_UserSettings::installHandsSettingsToManager()
{
    // Set to the other format first, so the check below proves that InstallSettings changed it.
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    InstallSettings();
    QCOMPARE(QSettings::defaultFormat(), QSettings::IniFormat);
    QSettings *settings = PluginHost::PluginManager::Instance()->Settings();
    QVERIFY(settings);
    QCOMPARE(settings->fileName(), m_DataDir + QStringLiteral("/folioapp.ini"));
    // The quotation mark is part of the prefix because qDebug prints strings in quotes. There is
    // no sibling here, hence a single creation.
    QCOMPARE(Count(QStringLiteral("CreateUserSettings \"") + m_DataDir), 1);
    // The manager lives on until cleanupTestCase, so it must let go of the pointer before the
    // object is deleted.
    PluginHost::PluginManager::Instance()->SetSettings(nullptr);
    delete settings;
}

void tst_UserSettings::copyRecursivelyStopsAtFirstFailure()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(WriteFile(source + QStringLiteral("/a.txt"), "a"));
    QVERIFY(WriteFile(source + QStringLiteral("/b/inner.txt"), "b"));
    QVERIFY(WriteFile(source + QStringLiteral("/c.txt"), "c"));
    QVERIFY(CopyRecursively(source, target));
    QCOMPARE(ReadFile(target + QStringLiteral("/b/inner.txt")), QByteArray("b"));

    // A second copy fails at once: the target folder exists.
    QVERIFY(!CopyRecursively(source, target));

    // A dangling link cannot be copied: the copy ends there, entries before it stay.
    const QString broken = dir.filePath(QStringLiteral("broken"));
    QVERIFY(WriteFile(broken + QStringLiteral("/a.txt"), "a"));
    // Makes a symbolic link to a name that does not exist, which gives the copy an entry it can
    // list but not read.
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("nowhere")), broken + QStringLiteral("/b.txt")));
    QVERIFY(WriteFile(broken + QStringLiteral("/c.txt"), "c"));
    const QString partial = dir.filePath(QStringLiteral("partial"));
    QVERIFY(!CopyRecursively(broken, partial));
    QCOMPARE(ReadFile(partial + QStringLiteral("/a.txt")), QByteArray("a"));
    // The names fix the order: a.txt is copied, b.txt fails and c.txt is not reached. What was
    // copied before the failure is not removed.
    QVERIFY(!QFileInfo::exists(partial + QStringLiteral("/c.txt")));
}

void tst_UserSettings::dataFolderThatCannotBeMade()
{
    // A file where the data folder's parent should be: the context gives an empty data folder.
    QTemporaryDir dir;
    // A plain file in the path makes creating "blocker/share" fail whatever rights the user has,
    // unlike a write-protected folder, which would not stop root.
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("blocker")), "a file"));
    // A new process is needed because this one already has a context with a working data folder.
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("blocker/share")));
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(SETTINGS_PROBE), QStringList());
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    // Nothing follows "data " since the folder is empty, and the settings name is that empty
    // folder plus "/folioapp.ini".
    QCOMPARE(probe.readAllStandardOutput(), QByteArray("data \nsettings /folioapp.ini\n"));
}

QTEST_GUILESS_MAIN(tst_UserSettings)
#include "tst_usersettings.moc"

/*
 * Tests the application context together with the data, configuration and temporary folders behind
 * it, with the recorder answering in place of the logger library. initTestCase redirects HOME and
 * TMPDIR before a folder is asked for, and the tests then build contexts of their own and compare
 * paths, permissions and recorded logger calls. The data folder is remembered for the whole
 * process, while the temporary folder follows TMPDIR, so tests may switch the latter but share the
 * former.
 */
#include "appmaincontext.h"
#include "contextfolders.h"
#include "contexttestenv.h"
#include "recordinglogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtTest/QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// Qt Test runs the test slots in the order of their declaration, and several tests depend on it,
// so a slot can't be moved without checking what its neighbours leave behind.
class tst_AppMainContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Runs first: it must be the process's first use of the cached folders.
    void concurrentFirstUse();
    void instanceRecordsCreatedContext();
    void dataFolderRule_data();
    void dataFolderRule();
    void dataFolderUnderTestHome();
    void applicationDirectory_data();
    void applicationDirectory();
    void loggerSetUp_data();
    void loggerSetUp();
    void tempFolderIsPrivate();
    void tempFolderRecreated();
    void unsafeTempFolderRefused_data();
    void unsafeTempFolderRefused();
    void tempFilePath_data();
    void tempFilePath();
    void tempFilePathsDiffer();
    void ignoredArgumentsIgnored();
    // Runs last: it removes the data folder.
    void cachedDataFolderSurvivesRemoval();
    void cleanup();

private:
    std::unique_ptr<AppMainContext> NewContext(QString dir = QString());
    QString PreferredTempFolder() const;

    ContextTestEnv m_Env;
};

void tst_AppMainContext::initTestCase()
{
    QVERIFY(m_Env.Setup());
}

void tst_AppMainContext::init()
{
    // Runs before each data row as well, so the recorded calls start from none and both loggers
    // succeed until a row asks otherwise.
    RecordingLogger::Reset();
}

void tst_AppMainContext::cleanup()
{
    // Qt Test calls cleanup after a failed or skipped test too, so a test that stopped early
    // doesn't leave its own TMPDIR to the next one.
    m_Env.RestoreTemp();
}

std::unique_ptr<AppMainContext> tst_AppMainContext::NewContext(QString dir)
{
    return std::make_unique<AppMainContext>(dir);
}

// Worked out anew on each call, because QDir::tempPath() reads TMPDIR and so follows UseFreshTemp.
// For user 1000 and TMPDIR=/x/tmp it gives /x/tmp/norvale-1000/norvaledocs.
QString tst_AppMainContext::PreferredTempFolder() const
{
    return QDir::tempPath() + QLatin1String("/norvale-") + QString::number(::geteuid())
        + QLatin1String("/norvaledocs");
}

void tst_AppMainContext::concurrentFirstUse()
{
    const int count = 8;
    // The vectors get their full size before the threads start, so each thread writes only its own
    // element and nothing is reallocated meanwhile.
    QVector<QString> data(count);
    QVector<QString> config(count);
    QVector<QString> temp(count);
    ContextTestEnv::RunTogether(count, [&](int i) {
        data[i] = ContextFolders::DataFolder();
        config[i] = ContextFolders::ConfigFolder();
        temp[i] = ContextFolders::TempFolder();
    });
    const QString expected = ContextFolders::DataFolderForLocation(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    // Compared after the join and outside the lambda, because a failing QCOMPARE merely returns
    // from the function it stands in.
    for (int i = 0; i < count; ++i) {
        QCOMPARE(data.at(i), expected);
        QCOMPARE(config.at(i), expected + QLatin1String("/configs"));
        QCOMPARE(temp.at(i), PreferredTempFolder());
    }
    // Asking for the path must also have made the folder.
    QVERIFY(QFileInfo(expected).isDir());
}

void tst_AppMainContext::instanceRecordsCreatedContext()
{
    // Holds only while nothing has called CreateAppMainContext before; concurrentFirstUse goes
    // through ContextFolders alone.
    QCOMPARE(AppMainContextInstance(), nullptr);
    QString dir = QStringLiteral("/opt/norvale");
    std::unique_ptr<apps::MainContext> owner(CreateAppMainContext(dir));
    QVERIFY(owner);
    QCOMPARE(AppMainContextInstance(), owner.get());
    QCOMPARE(owner->GetAppDir(), dir);
    // The caller owns it; destroying it through the interface must be fine.
    owner.reset();
}

// The rule works on text alone: backslashes become slashes, the last component goes together with
// the separators before it, and /norvale/norvaledocs is added. Thus /home/u/share//app loses both
// slashes, while in /home/u/share/app/ the last component is the empty one after the slash, so app
// stays. A text without a separator is kept whole.
void tst_AppMainContext::dataFolderRule_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slash separators") << QStringLiteral("/home/u/.local/share/app")
                                      << QStringLiteral("/home/u/.local/share/norvale/norvaledocs");
    QTest::newRow("backslash separators")
        << QStringLiteral("C:\\Users\\u\\AppData\\Local\\app")
        << QStringLiteral("C:/Users/u/AppData/Local/norvale/norvaledocs");
    QTest::newRow("mixed separators")
        << QStringLiteral("C:/Users\\u/AppData\\Local\\app")
        << QStringLiteral("C:/Users/u/AppData/Local/norvale/norvaledocs");
    QTest::newRow("doubled separator before the last component") << QStringLiteral(
        "/home/u/share//app") << QStringLiteral("/home/u/share/norvale/norvaledocs");
    QTest::newRow("doubled backslash before the last component")
        << QStringLiteral("C:\\data\\\\app") << QStringLiteral("C:/data/norvale/norvaledocs");
    QTest::newRow("trailing separator keeps the last component") << QStringLiteral(
        "/home/u/share/app/") << QStringLiteral("/home/u/share/app/norvale/norvaledocs");
    QTest::newRow("no separator at all")
        << QStringLiteral("app") << QStringLiteral("app/norvale/norvaledocs");
    QTest::newRow("component under the root")
        << QStringLiteral("/app") << QStringLiteral("/norvale/norvaledocs");
    QTest::newRow("empty location") << QString() << QStringLiteral("/norvale/norvaledocs");
}

void tst_AppMainContext::dataFolderRule()
{
    QFETCH(QString, location);
    QFETCH(QString, expected);
    QCOMPARE(ContextFolders::DataFolderForLocation(location), expected);
}

void tst_AppMainContext::dataFolderUnderTestHome()
{
    auto context = NewContext();
    // Spelled out rather than taken from DataFolderForLocation, so that an error in the rule can't
    // show up on both sides. In test mode Qt puts the user's data under .qttest/share in the home
    // folder, and the application's own folder name is what the rule replaces.
    const QString expected = m_Env.Home() + QLatin1String("/.qttest/share/norvale/norvaledocs");
    QCOMPARE(context->GetDataDir(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(context->GetConfigDir(), expected + QLatin1String("/configs"));
    // The configuration folder is named but not made. loggerSetUp creates it later, so this check
    // has to run before that test.
    QVERIFY(!QFileInfo::exists(context->GetConfigDir()));
}

void tst_AppMainContext::applicationDirectory_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");
    // applicationDirPath() needs the application object, which QTEST_GUILESS_MAIN has made by the
    // time the data functions run.
    QTest::newRow("empty gives the program's folder")
        << QString() << QCoreApplication::applicationDirPath();
    QTest::newRow("backslashes kept") << QStringLiteral("C:\\Program Files\\Norvale")
                                      << QStringLiteral("C:\\Program Files\\Norvale");
    QTest::newRow("trailing separator kept")
        << QStringLiteral("/opt/norvale/") << QStringLiteral("/opt/norvale/");
}

void tst_AppMainContext::applicationDirectory()
{
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    auto context = NewContext(dir);
    QCOMPARE(context->GetAppDir(), expected);
    // Asked twice so that a value filled in or altered by the first call would be noticed.
    QCOMPARE(context->GetAppDir(), expected);
}

void tst_AppMainContext::loggerSetUp_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("fileLoggerSucceeds");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("defaults") << QByteArray() << true << QStringLiteral("norvaledocs.log");
    QTest::newRow("nrlog.conf read")
        << QByteArray("FileName=configured.log") << true << QStringLiteral("configured.log");
    // The file name is expected here as well, since the file logger is tried first and the
    // recorder notes the attempt before it answers null.
    QTest::newRow("default logger taken")
        << QByteArray() << false << QStringLiteral("norvaledocs.log");
}

void tst_AppMainContext::loggerSetUp()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, fileLoggerSucceeds);
    QFETCH(QString, fileName);
    const QString configFile = ContextFolders::ConfigFolder() + QLatin1String("/nrlog.conf");
    // The file object ends with this block, which writes out the text before the context reads it.
    if (!config.isEmpty()) {
        QVERIFY(QDir().mkpath(ContextFolders::ConfigFolder()));
        QFile file(configFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
    }
    RecordingLogger::Reset(fileLoggerSucceeds);
    // Has to be announced before the context is built, because the message comes during
    // construction. Qt Test also fails the row if the announced message never arrives.
    if (!fileLoggerSucceeds)
        QTest::ignoreMessage(
            QtDebugMsg, "Create logger use log4cpp error, will try default logger");
    auto context = NewContext();
    // Removed ahead of the checks: a failing QCOMPARE returns at once, and a file left behind
    // would rename the log of later contexts.
    QFile::remove(configFile);

    const auto calls = RecordingLogger::FileLoggerCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().filePath,
        QFile::encodeName(PreferredTempFolder() + QLatin1Char('/') + fileName));
    QCOMPARE(context->GetLogger(),
        fileLoggerSucceeds ? RecordingLogger::FileLoggerHandle()
                           : RecordingLogger::DefaultLoggerHandle());
}

void tst_AppMainContext::tempFolderIsPrivate()
{
    const QString fresh = m_Env.UseFreshTemp(QStringLiteral("fresh"));
    auto context = NewContext();
    // The per-user level is the one checked for privacy, as closing it to others also shuts them
    // out of norvaledocs beneath it.
    const QString userFolder = fresh + QLatin1String("/norvale-") + QString::number(::geteuid());
    QCOMPARE(context->GetTempDir(QString()), userFolder + QLatin1String("/norvaledocs"));
    QVERIFY(IsPrivateFolder(userFolder));
    QVERIFY(QFileInfo(context->GetTempDir(QString())).isDir());
}

void tst_AppMainContext::tempFolderRecreated()
{
    auto context = NewContext();
    const QString folder = context->GetTempDir(QString());
    QCOMPARE(folder, PreferredTempFolder());
    // The ".." leads from norvaledocs up to norvale-<uid>, so both levels are removed and both
    // have to be made again, the upper one with private permissions.
    QVERIFY(QDir(folder + QLatin1String("/..")).removeRecursively());
    QVERIFY(!QFileInfo::exists(folder));
    // Unlike the data folder in cachedDataFolderSurvivesRemoval, a missing temporary folder is
    // made again on request.
    QCOMPARE(context->GetTempDir(QString()), folder);
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(IsPrivateFolder(folder + QLatin1String("/..")));
}

void tst_AppMainContext::unsafeTempFolderRefused_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a link to a folder") << QStringLiteral("link");
    QTest::newRow("open to group and others") << QStringLiteral("open");
    QTest::newRow("a regular file") << QStringLiteral("file");
    QTest::newRow("owned by another user") << QStringLiteral("foreign");
}

// Someone else could have made norvale-<uid> first; nothing of ours may go into it.
void tst_AppMainContext::unsafeTempFolderRefused()
{
    QFETCH(QString, planted);
    // The row's word becomes part of the folder name, for example planted-link, so no row meets
    // what another one planted.
    const QString temp = m_Env.UseFreshTemp(QLatin1String("planted-") + planted);
    const QString userFolder = temp + QLatin1String("/norvale-") + QString::number(::geteuid());
    const QByteArray encoded = QFile::encodeName(userFolder);
    const QString target = temp + QLatin1String("/target");
    if (planted == QLatin1String("link")) {
        QVERIFY(QDir().mkdir(target));
        // The second argument is the name of the link, so norvale-<uid> points at target.
        QVERIFY(QFile::link(target, userFolder));
    } else if (planted == QLatin1String("open")) {
        QVERIFY(QDir().mkdir(userFolder));
        // Set explicitly because the mode mkdir gives depends on the umask: under 077 the folder
        // would come out private and the row would test nothing.
        QVERIFY(::chmod(encoded.constData(), 0755) == 0);
    } else if (planted == QLatin1String("file")) {
        QFile file(userFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        if (::geteuid() != 0)
            QSKIP("Making a folder owned by another user needs root");
        QVERIFY(QDir().mkdir(userFolder));
        // With mode 0700 the foreign owner is the only thing left to refuse.
        QVERIFY(::chmod(encoded.constData(), 0700) == 0);
        QVERIFY(::chown(encoded.constData(), 65534, 65534) == 0);
    }

    auto context = NewContext();
    const QString folder = context->GetTempDir(QString());
    QVERIFY2(!folder.isEmpty(), "no temporary folder at all");
    // The slash in the prefix matters: without it, a sibling such as norvale-1000x would count as
    // lying inside norvale-1000.
    QVERIFY2(folder != userFolder && !folder.startsWith(userFolder + QLatin1Char('/')),
        qPrintable(folder));
    // The shared temporary folder itself is no acceptable substitute; the replacement must be a
    // private folder of its own.
    QVERIFY(folder != QDir::tempPath());
    QVERIFY2(IsPrivateFolder(folder), qPrintable(folder));
    // The replacement has to be kept, or every request would scatter files over yet another
    // folder.
    QCOMPARE(context->GetTempDir(QString()), folder);
    QString suffix = QStringLiteral("pdf");
    QVERIFY(context->GetTempFilePath(suffix, QString()).startsWith(folder + QLatin1Char('/')));
    // The default log file goes to the same private place.
    QVERIFY(RecordingLogger::FileLoggerCalls().last().filePath.startsWith(
        QFile::encodeName(folder + QLatin1Char('/'))));
    // Looks for anything written through the refused path: in the link's target, or in the planted
    // folder itself, hidden entries included. A planted regular file has no inside to look into.
    if (planted == QLatin1String("link"))
        QVERIFY(QDir(target).isEmpty());
    else if (planted != QLatin1String("file"))
        QVERIFY(QDir(userFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// An empty suffix turns into .tmp. Otherwise a dot is put in front only where the suffix doesn't
// begin with one, so pdf and .pdf both end in .pdf, and ..x stays as it is.
void tst_AppMainContext::tempFilePath_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("ending");
    QTest::newRow("empty suffix") << QString() << QStringLiteral(".tmp");
    QTest::newRow("suffix without dot") << QStringLiteral("pdf") << QStringLiteral(".pdf");
    QTest::newRow("suffix with dot") << QStringLiteral(".pdf") << QStringLiteral(".pdf");
    QTest::newRow("only a dot") << QStringLiteral(".") << QStringLiteral(".");
    QTest::newRow("two parts") << QStringLiteral("tar.gz") << QStringLiteral(".tar.gz");
    QTest::newRow("doubled dot kept") << QStringLiteral("..x") << QStringLiteral("..x");
}

void tst_AppMainContext::tempFilePath()
{
    QFETCH(QString, suffix);
    QFETCH(QString, ending);
    auto context = NewContext();
    const QString path = context->GetTempFilePath(suffix, QString());
    const QString folder = context->GetTempDir(QString());
    // Folder and ending are escaped since both can hold dots; unescaped, the ending "." would
    // accept any character. Between them stand exactly 32 lower-case hexadecimal digits.
    const QRegularExpression shape(QLatin1Char('^') + QRegularExpression::escape(folder)
        + QLatin1String("/[0-9a-f]{32}") + QRegularExpression::escape(ending) + QLatin1Char('$'));
    QVERIFY2(shape.match(path).hasMatch(), qPrintable(path));
    // Only a name is handed out; creating the file is left to the caller.
    QVERIFY(!QFileInfo::exists(path));
}

void tst_AppMainContext::tempFilePathsDiffer()
{
    auto context = NewContext();
    QString suffix = QStringLiteral("ofd");
    const QString first = context->GetTempFilePath(suffix, QString());
    const QString second = context->GetTempFilePath(suffix, QString());
    QVERIFY(first != second);
    // The difference lies in the file name alone, not in the folder.
    QCOMPARE(QFileInfo(first).path(), QFileInfo(second).path());
}

void tst_AppMainContext::ignoredArgumentsIgnored()
{
    auto context = NewContext();
    const QString folder = context->GetTempDir(QString());
    QCOMPARE(context->GetTempDir(QStringLiteral("C:\\elsewhere")), folder);
    QCOMPARE(context->GetTempDir(QStringLiteral("/other/place")), folder);
    QString suffix = QStringLiteral("xps");
    const QString path = context->GetTempFilePath(suffix, QStringLiteral("/other/place"));
    QCOMPARE(QFileInfo(path).path(), folder);
    QVERIFY(path.endsWith(QLatin1String(".xps")));
    // The dot added for .xps must not find its way back into the caller's string.
    QCOMPARE(suffix, QStringLiteral("xps"));
}

void tst_AppMainContext::cachedDataFolderSurvivesRemoval()
{
    auto context = NewContext();
    const QString data = context->GetDataDir();
    const QString config = context->GetConfigDir();
    QVERIFY(!data.isEmpty());
    // Takes the configuration folder along, which lies inside the data folder.
    QVERIFY(QDir(data).removeRecursively());
    QCOMPARE(context->GetDataDir(), data);
    QCOMPARE(context->GetConfigDir(), config);
    // A second context gets the same path and doesn't make the folder again, which shows that the
    // path is kept per process and not per context. Tests that need the folder on disk therefore
    // can't follow this one.
    auto another = NewContext();
    QCOMPARE(another->GetDataDir(), data);
    QVERIFY(!QFileInfo::exists(data));
}

QTEST_GUILESS_MAIN(tst_AppMainContext)
#include "tst_appmaincontext.moc"

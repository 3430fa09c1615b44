/*
 * Checks the one AppMainContext that SharedAppMainContext() hands out: racing threads get the same
 * instance, its folders are right, and it is null once static destruction has passed. The tests
 * form a sequence. initTestCase() writes the logger configuration, the first test causes the
 * construction that uses it, the second questions that instance, and the last rewrites the
 * configuration for a helper process, whose output tells what happens at exit.
 */
#include "appmaincontext.h"
#include "contextfolders.h"
#include "contexttestenv.h"
#include "recordinglogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtTest/QtTest>

#include <unistd.h>

class tst_SharedAppMainContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs first: the instance must not exist before it.
    void concurrentFirstUseConstructsOnce();
    void answersTheLibrarysFolders();
    void nullAfterStaticDestruction();

private:
    ContextTestEnv m_Env;
    QString m_DataFolder;
};

void tst_SharedAppMainContext::initTestCase()
{
    QVERIFY(m_Env.Setup());
    // Worked out without touching the cached value, whose first use is the next test's.
    m_DataFolder = ContextFolders::DataFolderForLocation(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    QVERIFY(QDir().mkpath(m_DataFolder + QLatin1String("/configs")));
    QFile config(m_DataFolder + QLatin1String("/configs/pressgatelog.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The QFile destructor closes and flushes the file when this function returns, so the text is
    // written out before the next test constructs the context.
    config.write("FileName=configured.log\nLogLevel=DEBUG\n");
}

void tst_SharedAppMainContext::concurrentFirstUseConstructsOnce()
{
    const int count = 8;
    // Sized beforehand and shared with no other vector, so seen[i] neither grows nor detaches
    // while the threads write.
    QVector<AppMainContext *> seen(count, nullptr);
    ContextTestEnv::RunTogether(count, [&](int i) { seen[i] = SharedAppMainContext(); });
    QVERIFY(seen.first());
    for (AppMainContext *context : seen)
        QCOMPARE(context, seen.first());
    QCOMPARE(SharedAppMainContext(), seen.first());

    const auto calls = RecordingLogger::FileLoggerCalls();
    // Equal pointers alone would miss a second context that was built and thrown away; the
    // recorded call count shows it.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().filePath,
        QFile::encodeName(
            QCoreApplication::applicationDirPath() + QLatin1String("/configured.log")));
    // 4 is the level handed over for the LogLevel=DEBUG of initTestCase().
    QCOMPARE(calls.first().level, 4);
    QCOMPARE(seen.first()->GetLogger(), RecordingLogger::FileLoggerHandle());
}

void tst_SharedAppMainContext::answersTheLibrarysFolders()
{
    AppMainContext *context = SharedAppMainContext();
    QVERIFY(context);
    QCOMPARE(context->GetAppDir(), QCoreApplication::applicationDirPath());
    QCOMPARE(context->GetDataDir(), m_DataFolder);
    QCOMPARE(context->GetConfigDir(), m_DataFolder + QLatin1String("/configs"));
    // The library's construction leaves the temporary folder alone; asking for it makes it.
    const QString userFolder
        = m_Env.Temp() + QLatin1String("/norvale-") + QString::number(::geteuid());
    QVERIFY(!QFileInfo::exists(userFolder));
    QCOMPARE(context->GetTempDir(QString()), userFolder + QLatin1String("/norvaledocs"));
    QVERIFY(IsPrivateFolder(userFolder));
}

void tst_SharedAppMainContext::nullAfterStaticDestruction()
{
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    QFile config(m_DataFolder + QLatin1String("/configs/pressgatelog.conf"));
    // Truncating drops FileName and LogLevel, so the helper's log is expected as pressgate.log,
    // not configured.log.
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("FilePath=" + QFile::encodeName(logs.path()) + '\n');
    // Another process reads this file, so the text must leave QFile's buffer before the helper
    // starts.
    config.close();

    // The helper uses the real logger library; its log file goes to the folder set above.
    QProcess helper;
    helper.start(QStringLiteral(EXIT_HELPER), QStringList());
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(helper.readAllStandardOutput(),
        QByteArray("instance: same\nlogger: file\nafter exit: null\n"));
    QVERIFY(QFileInfo(logs.filePath(QStringLiteral("pressgate.log"))).isFile());
}

QTEST_GUILESS_MAIN(tst_SharedAppMainContext)
#include "tst_sharedappmaincontext.moc"

/*
 * Runs CreateLogger with the linked logger library and judges the outcome by the files it leaves.
 * init gives each row a new temporary folder holding an empty logs folder; Create writes the
 * configuration to log.conf there and offers logs/default.log as the default target. The tests
 * then log through the returned handle, or provoke a failure, and inspect the folder with Read.
 */
#include "createlogger.h"

#include <zozovazi.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

// CreateLogger against the real log4cpp-based logger: what ends up on disk.
class tst_CreateLoggerFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void writesConfiguredFile_data();
    void writesConfiguredFile();
    void rollsOver();
    void fallsBackOnUnusableFolder_data();
    void fallsBackOnUnusableFolder();

private:
    void *Create(const QByteArray &config);
    QByteArray Read(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_Dir;
};

void tst_CreateLoggerFiles::init()
{
    // The new folder is made before reset deletes the old one with its files, so a row never sees
    // the logs of another.
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(m_Dir->isValid());
    QVERIFY(QDir(m_Dir->path()).mkdir(QStringLiteral("logs")));
}

void *tst_CreateLoggerFiles::Create(const QByteArray &config)
{
    QString configFile = m_Dir->filePath(QStringLiteral("log.conf"));
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(config);
    // Closed by hand because the object outlives the call below, and the text has to be on disk by
    // then.
    file.close();
    QString folder = m_Dir->filePath(QStringLiteral("logs"));
    QString name = QStringLiteral("default.log");
    return CreateLogger(folder, name, configFile);
}

QByteArray tst_CreateLoggerFiles::Read(const QString &name) const
{
    QFile file(m_Dir->filePath(name));
    // A missing file reads as empty, so a check for non-empty text also proves that the file
    // exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_CreateLoggerFiles::writesConfiguredFile_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("oldKept");
    QTest::newRow("defaults append") << QByteArray() << QStringLiteral("logs/default.log") << true;
    QTest::newRow("configured name")
        << QByteArray("FileName=other.log") << QStringLiteral("logs/other.log") << true;
    // The data function runs before init has made the row's folder, so @ holds its place until the
    // test puts the real path in.
    QTest::newRow("configured folder")
        << QByteArray("FilePath=@") << QStringLiteral("default.log") << true;
    QTest::newRow("Append false truncates")
        << QByteArray("Append=false") << QStringLiteral("logs/default.log") << false;
}

void tst_CreateLoggerFiles::writesConfiguredFile()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, file);
    QFETCH(bool, oldKept);
    config.replace('@', QFile::encodeName(m_Dir->path()));
    {
        // The block closes this file, so the old line is written before the logger opens the same
        // path.
        QFile old(m_Dir->filePath(file));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old line\n");
    }
    void *logger = Create(config);
    QVERIFY(logger);
    ZOZovazi_Log(logger, 3, "opened %d documents", 2);
    // Read while the logger is still in use, so each message has to reach the file at once.
    const QByteArray content = Read(file);
    QCOMPARE(content.startsWith("old line\n"), oldKept);
    // Only the end is compared, as the logger puts text of its own before the message.
    QVERIFY2(content.endsWith(": opened 2 documents\n"), content.constData());
    QCOMPARE(content.count('\n'), oldKept ? 2 : 1);
}

void tst_CreateLoggerFiles::rollsOver()
{
    // The messages below use level 4, which the default level 3 would drop, hence LogLevel=DEBUG.
    void *logger = Create("MaxSize=500\nBackupCount=2\nLogLevel=DEBUG\n");
    QVERIFY(logger);
    // The message texts alone come to 10 * 22 + 70 * 23 = 1830 characters, more than three files
    // of about 500 bytes can hold, so a third backup would appear if the limit of two weren't
    // kept.
    for (int i = 0; i < 80; ++i)
        ZOZovazi_Log(logger, 4, "debug message number %d", i);
    const QString base = QStringLiteral("logs/default.log");
    QVERIFY(!Read(base + QLatin1String(".1")).isEmpty());
    QVERIFY(!Read(base + QLatin1String(".2")).isEmpty());
    QVERIFY(!QFile::exists(m_Dir->filePath(base + QLatin1String(".3"))));
    // The margin above 500 leaves room for the message that crosses the limit.
    QVERIFY(Read(base + QLatin1String(".1")).size() < 600);
    // The last message may itself set off a roll and then stand in .1, so both files are searched.
    const QByteArray newest = Read(base) + Read(base + QLatin1String(".1"));
    QVERIFY(newest.contains("debug message number 79"));
}

void tst_CreateLoggerFiles::fallsBackOnUnusableFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("folder that does not exist") << QStringLiteral("missing");
    QTest::newRow("path under a regular file") << QStringLiteral("plain");
}

void tst_CreateLoggerFiles::fallsBackOnUnusableFolder()
{
    QFETCH(QString, folder);
    {
        QFile plain(m_Dir->filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    const QString path = m_Dir->filePath(folder);
    QTest::ignoreMessage(QtDebugMsg, "Create logger use log4cpp error, will try default logger");
    void *logger = Create("FilePath=" + QFile::encodeName(path) + '\n');
    QVERIFY(logger);
    // Works because asking for READER again gives the same handle.
    QCOMPARE(logger, ZOZovazi_CreateDefaultLogger("READER"));
    QVERIFY(!QFileInfo::exists(path + QLatin1String("/default.log")));
    // The regular file must not have been replaced by a folder.
    QVERIFY(QFileInfo(m_Dir->filePath(QStringLiteral("plain"))).isFile());
}

QTEST_GUILESS_MAIN(tst_CreateLoggerFiles)
#include "tst_createloggerfiles.moc"

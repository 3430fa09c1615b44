/*
 * Checks which parameters CreateLogger derives from a configuration file, and what it does when
 * the file logger can't be made, with the recorder answering for the logger library. Create wraps
 * the call in a message handler, so Qt messages sent meanwhile land in g_messages. init empties
 * both records before each row, which lets the tests demand exact numbers of calls and messages.
 */
#include "createlogger.h"
#include "recordinglogger.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

struct Message
{
    QtMsgType type;
    QString text;
    bool hasContext;
};

QVector<Message> g_messages;

void Record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The context is reduced to a flag, because its pointers needn't stay valid after the handler
    // returns.
    g_messages.append({ type, text, context.file || context.line || context.function });
}

} // namespace

class tst_CreateLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void readsConfiguration_data();
    void readsConfiguration();
    void fallsBackToDefaultLogger_data();
    void fallsBackToDefaultLogger();

private:
    void *Create(const QString &configFile);

    QTemporaryDir m_Dir;
};

void tst_CreateLogger::initTestCase()
{
    QVERIFY(m_Dir.isValid());
}

void tst_CreateLogger::init()
{
    RecordingLogger::Reset();
    g_messages.clear();
}

void *tst_CreateLogger::Create(const QString &configFile)
{
    // These two words make up the default path folder/name that the rows expect wherever the
    // configuration doesn't override it.
    QString folder = QStringLiteral("folder");
    QString name = QStringLiteral("name");
    QString config = configFile;
    // The former handler goes back in place straight after the call, so g_messages holds only what
    // CreateLogger caused and Qt Test keeps handling its own messages.
    QtMessageHandler previous = qInstallMessageHandler(Record);
    void *logger = CreateLogger(folder, name, config);
    qInstallMessageHandler(previous);
    return logger;
}

void tst_CreateLogger::readsConfiguration_data()
{
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QByteArray>("appender");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("backupCount");

    // The values expected when a key is absent: this path, level 3, appending on, sizerolling, 10
    // * 1024 * 1024 = 10485760 bytes and 5 backups. Each row changes only what its keys should
    // affect.
    const QByteArray path("folder/name");
    const QByteArray rolling("sizerolling");
    const int size = 10485760;
    QTest::newRow("no file") << false << QByteArray() << path << 3 << true << rolling << size << 5;
    QTest::newRow("empty file") << true << QByteArray() << path << 3 << true << rolling << size
                                << 5;
    QTest::newRow("not an INI file")
        << true << QByteArray("\x01\x02\xff garbage") << path << 3 << true << rolling << size << 5;
    QTest::newRow("only FilePath")
        << true << QByteArray("FilePath=/var/log/reader") << QByteArray("/var/log/reader/name") << 3
        << true << rolling << size << 5;
    // Folder and name are joined with a slash regardless of one already there, hence the double
    // slash in the expected path.
    QTest::newRow("FilePath ending in a separator")
        << true << QByteArray("FilePath=/var/log/") << QByteArray("/var/log//name") << 3 << true
        << rolling << size << 5;
    QTest::newRow("only FileName")
        << true << QByteArray("FileName=reader.log") << QByteArray("folder/reader.log") << 3 << true
        << rolling << size << 5;
    // The position in this array is the expected number, from FATAL as 0 to DEBUG as 4, so the
    // order must not change.
    const char *const levels[] = { "FATAL", "ERROR", "WARN", "INFO", "DEBUG" };
    for (int level = 0; level < 5; ++level) {
        QTest::addRow("LogLevel %s", levels[level])
            << true << QByteArray("LogLevel=") + levels[level] << path << level << true << rolling
            << size << 5;
    }
    // Words are matched with their case; one that isn't recognised, like an empty one, leaves the
    // level at 3, the same as INFO.
    QTest::newRow("LogLevel in lower case")
        << true << QByteArray("LogLevel=debug") << path << 3 << true << rolling << size << 5;
    QTest::newRow("LogLevel empty")
        << true << QByteArray("LogLevel=") << path << 3 << true << rolling << size << 5;
    QTest::newRow("LogLevel unknown")
        << true << QByteArray("LogLevel=TRACE") << path << 3 << true << rolling << size << 5;
    // In Qt's INI format, keys under [General] are the same as keys without a section, so this one
    // counts, whereas the key under [Log] in the next row belongs to another group.
    QTest::newRow("LogLevel in the General section")
        << true << QByteArray("[General]\nLogLevel=DEBUG") << path << 4 << true << rolling << size
        << 5;
    QTest::newRow("LogLevel in another group is not read")
        << true << QByteArray("[Log]\nLogLevel=DEBUG") << path << 3 << true << rolling << size << 5;
    // Follows QVariant's conversion from text to bool: empty, 0 and false in either case give
    // false, and other text gives true, even "no".
    QTest::newRow("Append no") << true << QByteArray("Append=no") << path << 3 << true << rolling
                               << size << 5;
    QTest::newRow("Append empty") << true << QByteArray("Append=") << path << 3 << false << rolling
                                  << size << 5;
    QTest::newRow("Append false") << true << QByteArray("Append=false") << path << 3 << false
                                  << rolling << size << 5;
    QTest::newRow("Append FALSE") << true << QByteArray("Append=FALSE") << path << 3 << false
                                  << rolling << size << 5;
    QTest::newRow("Append 0") << true << QByteArray("Append=0") << path << 3 << false << rolling
                              << size << 5;
    // The key is itself called sizerolling, and its value replaces the appender word.
    QTest::newRow("another appender word") << true << QByteArray("sizerolling=dailyrolling") << path
                                           << 3 << true << QByteArray("dailyrolling") << size << 5;
    QTest::newRow("MaxSize and BackupCount") << true << QByteArray("MaxSize=2048\nBackupCount=2")
                                             << path << 3 << true << rolling << 2048 << 2;
    // A key that is present but isn't a number gives 0, not the default; 10485760 applies only
    // when the key is missing.
    QTest::newRow("MaxSize not an integer")
        << true << QByteArray("MaxSize=10MB") << path << 3 << true << rolling << 0 << 5;
    QTest::newRow("BackupCount not an integer")
        << true << QByteArray("BackupCount=many") << path << 3 << true << rolling << size << 0;
    QTest::newRow("every key")
        << true
        << QByteArray("FilePath=/logs\nFileName=n.log\nLogLevel=WARN\nAppend=false\n"
                      "sizerolling=other\nMaxSize=1\nBackupCount=9")
        << QByteArray("/logs/n.log") << 2 << false << QByteArray("other") << 1 << 9;
}

void tst_CreateLogger::readsConfiguration()
{
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, path);
    QFETCH(int, level);
    QFETCH(bool, append);
    QFETCH(QByteArray, appender);
    QFETCH(int, maxSize);
    QFETCH(int, backupCount);

    // The rows share m_Dir, so each file is named after its row; that way "no file" finds none. A
    // row name must therefore not contain a slash.
    const QString configFile
        = m_Dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QLatin1String(".conf"));
    // Leaving this block closes the file, so the content is on disk before Create reads it.
    if (hasFile) {
        QFile file(configFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(Create(configFile), RecordingLogger::FileLoggerHandle());

    const QVector<RecordingLogger::FileLoggerCall> calls = RecordingLogger::FileLoggerCalls();
    QCOMPARE(calls.size(), 1);
    const RecordingLogger::FileLoggerCall &call = calls.first();
    QCOMPARE(call.reserved, 0);
    QVERIFY(call.reservedTextIsEmpty);
    QCOMPARE(call.filePath, path);
    QCOMPARE(call.level, level);
    QCOMPARE(call.append, append);
    QCOMPARE(call.appender, appender);
    QCOMPARE(call.maxSize, maxSize);
    QCOMPARE(call.backupCount, backupCount);
    // Success has to be silent: the default logger isn't asked for and no message is sent.
    QVERIFY(RecordingLogger::DefaultLoggerNames().isEmpty());
    QVERIFY(g_messages.isEmpty());
}

void tst_CreateLogger::fallsBackToDefaultLogger_data()
{
    QTest::addColumn<bool>("defaultSucceeds");
    QTest::newRow("default logger made") << true;
    QTest::newRow("default logger null too") << false;
}

void tst_CreateLogger::fallsBackToDefaultLogger()
{
    QFETCH(bool, defaultSucceeds);
    // The file logger answers null in both rows; the flag decides whether the default one does so
    // too.
    RecordingLogger::Reset(false, defaultSucceeds);
    void *logger = Create(m_Dir.filePath(QStringLiteral("absent.conf")));
    // With both creations failing, the null is passed on to the caller.
    QCOMPARE(logger, defaultSucceeds ? RecordingLogger::DefaultLoggerHandle() : nullptr);
    // The file logger is tried once, without a retry, before the default one is asked for by name.
    QCOMPARE(RecordingLogger::FileLoggerCalls().size(), 1);
    QCOMPARE(RecordingLogger::DefaultLoggerNames(), QVector<QByteArray> { "READER" });
    QCOMPARE(g_messages.size(), 1);
    QCOMPARE(g_messages.first().type, QtDebugMsg);
    QCOMPARE(g_messages.first().text,
        QStringLiteral("Create logger use log4cpp error, will try default logger"));
    // The message must carry no file, line or function. Qt's debug builds normally fill these in
    // for a plain qDebug(), so such a call would fail here.
    QVERIFY(!g_messages.first().hasContext);
}

QTEST_GUILESS_MAIN(tst_CreateLogger)
#include "tst_createlogger.moc"

#include <zozovazi.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

// A LoggerParams block whose texts stay alive as long as the object.
struct Params
{
    explicit Params(const QString &path)
        : filePath(QFile::encodeName(path))
    { }
    // Sets the text pointers anew at each call, so changes made to filePath or appender since
    // construction are picked up. The level, append, maxSize and backupCount that a test put into
    // block are left alone. The result points into this object and is stale once either byte array
    // changes.
    const LoggerParams *get()
    {
        block.reserved = 0;
        block.filePath = filePath.constData();
        block.reservedText = "";
        block.appender = appender.constData();
        return &block;
    }
    QByteArray filePath;
    QByteArray appender = "sizerolling";
    // Defaults for tests that set nothing themselves; the null texts are filled in by get() before
    // the library sees the block.
    LoggerParams block { 0, nullptr, nullptr, nullptr, 3, true, 10485760, 5 };
};

QStringList ReadLines(const QString &path)
{
    // Text mode: log4cpp writes the platform's line ends, "\r\n" on Windows.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The message part of a log line: what follows the category name.
QString Message(const QString &line)
{
    // Cuts at the first ": ", so the same characters later in the message are kept: "x: a: b"
    // gives "a: b". A line without the separator gives a null string, which then fails the
    // comparison.
    const int at = line.indexOf(QLatin1String(": "));
    return at < 0 ? QString() : line.mid(at + 2);
}

} // namespace

class tst_Zozovazi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so each row starts with an
    // empty folder and file names can be reused between rows.
    void init();
    void writesFileAtPath();
    void levelFilters_data();
    void levelFilters();
    void appendOrTruncate_data();
    void appendOrTruncate();
    void rollsOverIntoBackups();
    void refusesUnusableLogger_data();
    void refusesUnusableLogger();
    void nullHandleLogsNothing();
    void defaultLoggerWritesToStandardError();
    void concurrentLogging();

private:
    std::unique_ptr<QTemporaryDir> m_Dir;
};

void tst_Zozovazi::init()
{
    // The new folder is made before the old one is deleted, so the two can't share a path.
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(m_Dir->isValid());
}

void tst_Zozovazi::writesFileAtPath()
{
    const QString path = m_Dir->filePath(QStringLiteral("reader.log"));
    Params params(path);
    void *logger = ZOZovazi_CreateLoggerWithLog4cpp(params.get());
    QVERIFY(logger);
    // The library keeps its own copies: the caller's texts may go at once.
    params.filePath.fill('x');
    // Overwriting both texts in place, before the first message, shows up a library that kept the
    // caller's pointers.
    params.appender.fill('x');
    ZOZovazi_Log(logger, 3, "opened %s with %d pages", "a.pdf", 12);
    const QStringList lines = ReadLines(path);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(Message(lines.first()), QStringLiteral("opened a.pdf with 12 pages"));
    // Ties the number 3 to the name INFO in the line's prefix.
    QVERIFY2(lines.first().contains(QLatin1String("INFO")), qPrintable(lines.first()));
}

void tst_Zozovazi::levelFilters_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("expected");
    const QStringList all { QStringLiteral("fatal"), QStringLiteral("error"),
        QStringLiteral("warn"), QStringLiteral("info"), QStringLiteral("debug") };
    const char *const names[] = { "FATAL keeps fatal only", "ERROR keeps up to error",
        "WARN keeps up to warn", "INFO keeps up to info", "DEBUG keeps everything" };
    // A logger at level n keeps the n + 1 most severe messages: level 2 expects fatal, error and
    // warn. The names, the texts and the numbers 0 to 4 must stay in the same order.
    for (int level = 0; level < 5; ++level)
        QTest::newRow(names[level]) << level << QStringList(all.mid(0, level + 1));
}

void tst_Zozovazi::levelFilters()
{
    QFETCH(int, level);
    QFETCH(QStringList, expected);
    const QString path = m_Dir->filePath(QStringLiteral("levels.log"));
    Params params(path);
    params.block.level = level;
    void *logger = ZOZovazi_CreateLoggerWithLog4cpp(params.get());
    QVERIFY(logger);
    const char *const messages[] = { "fatal", "error", "warn", "info", "debug" };
    for (int i = 0; i < 5; ++i)
        ZOZovazi_Log(logger, i, "%s", messages[i]);
    // Neither number is a level, so neither line may appear, even in the DEBUG row. The -1 matters
    // because it would pass a plain "not above the logger's level" comparison.
    ZOZovazi_Log(logger, 5, "out of range");
    ZOZovazi_Log(logger, -1, "out of range");
    QStringList seen;
    for (const QString &line : ReadLines(path))
        seen << Message(line);
    QCOMPARE(seen, expected);
}

void tst_Zozovazi::appendOrTruncate_data()
{
    QTest::addColumn<bool>("append");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("append keeps the old lines")
        << true << QStringList { QStringLiteral("old line"), QStringLiteral("new") };
    QTest::newRow("no append truncates") << false << QStringList { QStringLiteral("new") };
}

void tst_Zozovazi::appendOrTruncate()
{
    QFETCH(bool, append);
    QFETCH(QStringList, expected);
    const QString path = m_Dir->filePath(QStringLiteral("append.log"));
    {
        // The enclosing block closes the file, and so flushes the old line, before the logger
        // opens the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The "x: " stands in for a log prefix so that Message() finds the old text in the same
        // way as the new one.
        file.write("x: old line\n");
    }
    Params params(path);
    params.block.append = append;
    void *logger = ZOZovazi_CreateLoggerWithLog4cpp(params.get());
    QVERIFY(logger);
    ZOZovazi_Log(logger, 2, "new");
    QStringList seen;
    for (const QString &line : ReadLines(path))
        seen << Message(line);
    QCOMPARE(seen, expected);
}

void tst_Zozovazi::rollsOverIntoBackups()
{
    const QString path = m_Dir->filePath(QStringLiteral("rolling.log"));
    Params params(path);
    params.block.maxSize = 400;
    params.block.backupCount = 2;
    void *logger = ZOZovazi_CreateLoggerWithLog4cpp(params.get());
    QVERIFY(logger);
    const int count = 60;
    for (int i = 0; i < count; ++i)
        ZOZovazi_Log(logger, 3, "message %03d", i);

    QVERIFY(QFile::exists(path + QLatin1String(".1")));
    QVERIFY(QFile::exists(path + QLatin1String(".2")));
    QVERIFY(!QFile::exists(path + QLatin1String(".3")));
    // Oldest backup first: together the files hold the newest messages, none lost between.
    QStringList kept;
    qint64 longestLine = 0;
    const QStringList files { path + QLatin1String(".2"), path + QLatin1String(".1"), path };
    for (const QString &file : files) {
        const QStringList lines = ReadLines(file);
        for (const QString &line : lines) {
            kept << Message(line);
            // The line and its end: "\n", or "\r\n" on Windows.
            longestLine = qMax<qint64>(longestLine, line.toUtf8().size() + 2);
        }
        QVERIFY2(QFileInfo(file).size() < params.block.maxSize + longestLine, qPrintable(file));
    }
    QVERIFY(kept.size() > 3);
    QVERIFY(kept.size() < count);
    for (int i = 0; i < kept.size(); ++i) {
        const QString expected
            = QStringLiteral("message %1").arg(count - kept.size() + i, 3, 10, QLatin1Char('0'));
        QCOMPARE(kept.at(i), expected);
    }
}

// Each row spoils one setting and leaves the others usable, so a refusal can be put down to that
// setting. The "plain" and "folder" rows rely on entries that the test makes in the temporary
// folder first.
void tst_Zozovazi::refusesUnusableLogger_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QByteArray>("appender");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("backupCount");
    const QString fine = QStringLiteral("fine.log");
    QTest::newRow("unknown appender kind") << fine << QByteArray("dailyrolling") << 3 << 100 << 1;
    QTest::newRow("empty appender kind") << fine << QByteArray() << 3 << 100 << 1;
    QTest::newRow("folder that does not exist")
        << QStringLiteral("missing/reader.log") << QByteArray("sizerolling") << 3 << 100 << 1;
    QTest::newRow("folder that is a regular file")
        << QStringLiteral("plain/reader.log") << QByteArray("sizerolling") << 3 << 100 << 1;
    QTest::newRow("path that is a folder")
        << QStringLiteral("folder") << QByteArray("sizerolling") << 3 << 100 << 1;
    QTest::newRow("empty path") << QString() << QByteArray("sizerolling") << 3 << 100 << 1;
    QTest::newRow("level above DEBUG") << fine << QByteArray("sizerolling") << 5 << 100 << 1;
    QTest::newRow("level below FATAL") << fine << QByteArray("sizerolling") << -1 << 100 << 1;
    QTest::newRow("negative size") << fine << QByteArray("sizerolling") << 3 << -1 << 1;
    QTest::newRow("negative backup count") << fine << QByteArray("sizerolling") << 3 << 100 << -2;
}

void tst_Zozovazi::refusesUnusableLogger()
{
    QFETCH(QString, relativePath);
    QFETCH(QByteArray, appender);
    QFETCH(int, level);
    QFETCH(int, maxSize);
    QFETCH(int, backupCount);
    {
        QFile plain(m_Dir->filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(m_Dir->path()).mkdir(QStringLiteral("folder")));
    // An empty path has to stay empty. Joined to the temporary folder it would name that folder
    // and repeat the "path that is a folder" case.
    const QString path = relativePath.isEmpty() ? QString() : m_Dir->filePath(relativePath);
    Params params(path);
    params.appender = appender;
    params.block.level = level;
    params.block.maxSize = maxSize;
    params.block.backupCount = backupCount;
    QCOMPARE(ZOZovazi_CreateLoggerWithLog4cpp(params.get()), nullptr);
    // A refused logger must leave nothing behind: no log file where the path was usable, and no
    // folder created on the way to a missing one.
    QVERIFY(!QFile::exists(m_Dir->filePath(QStringLiteral("fine.log"))));
    QVERIFY(!QFile::exists(m_Dir->filePath(QStringLiteral("missing"))));
}

void tst_Zozovazi::nullHandleLogsNothing()
{
    QCOMPARE(ZOZovazi_CreateLoggerWithLog4cpp(nullptr), nullptr);
    QCOMPARE(ZOZovazi_CreateDefaultLogger(nullptr), nullptr);
    // Must simply return: there is nothing to write to.
    ZOZovazi_Log(nullptr, 3, "%s", "nothing");
}

// The helper's exit code is part of the test: 0 means that asking twice for the same logger name
// gave the same handle, 3 that it did not, and 1 that no logger was made.
void tst_Zozovazi::defaultLoggerWritesToStandardError()
{
    QProcess helper;
    // The percent sign in the second message shows that text passed as an argument is not read as
    // a format.
    helper.start(QStringLiteral(STDERR_HELPER),
        { QStringLiteral("READER"), QStringLiteral("first"), QStringLiteral("second 100%") });
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(helper.readAllStandardOutput(), QByteArray());
    // Windows' standard error, in text mode, ends its lines with CR LF.
    const QStringList lines = QString::fromUtf8(helper.readAllStandardError())
                                  .remove(QLatin1Char('\r'))
                                  .split(QLatin1Char('\n'));
    // Two messages give three entries, because splitting after the final line break leaves an
    // empty one.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(2), QString());
    QVERIFY2(lines.at(0).endsWith(QLatin1String("READER: first")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(QLatin1String("READER: second 100%")), qPrintable(lines.at(1)));
}

void tst_Zozovazi::concurrentLogging()
{
    const QString path = m_Dir->filePath(QStringLiteral("threads.log"));
    Params params(path);
    void *logger = ZOZovazi_CreateLoggerWithLog4cpp(params.get());
    QVERIFY(logger);
    const int threads = 4;
    const int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it while earlier workers
        // are still running.
        workers.emplace_back([logger, t] {
            for (int i = 0; i < perThread; ++i)
                ZOZovazi_Log(logger, 3, "thread %d line %d", t, i);
        });
    }
    // All workers must have ended before the file is read, or lines still to come would be missed.
    for (auto &worker : workers)
        worker.join();
    const QStringList lines = ReadLines(path);
    QCOMPARE(lines.size(), threads * perThread);
    // Matches a whole message from start to end, so two messages mixed within one line fail here
    // even if the count of 800 lines is right.
    const QRegularExpression whole(QStringLiteral("^thread [0-3] line \\d{1,3}$"));
    for (const QString &line : lines)
        QVERIFY2(whole.match(Message(line)).hasMatch(), qPrintable(line));
}

QTEST_GUILESS_MAIN(tst_Zozovazi)
#include "tst_zozovazi.moc"

/*
 * Runs the launcher as real processes and judges it from outside, by exit codes, captured output
 * and the lines that the fixture plug-in writes to a log. After initTestCase has built the reader
 * folders, a test starts a long-lived first instance with StartFirst, runs short later starts with
 * Run and polls Events for their effect. The tests share one temporary folder and so one instance
 * list: a first instance left over would swallow the next test's start. Sending fixture:close ends
 * it in the normal course, and cleanup kills it when a test stopped early.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <fstream>
#include <iterator>
#include <string>

namespace {
// Stands between the program path and the arguments in the logged lines, so a file name with a
// space, such as "b c.ofd", stays one item.
const QChar kSeparator(0x7F);
}

// Runs copies of the built launcher beside a fixture core plug-in that logs every call.
class tst_AppProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    // Must stay the first test: Qt Test runs the slots in the order declared here, and this one
    // compares the whole event log and expects a single line in the updater's log.
    void secondStartsForwardAndLastWindowEndsTheFirst();
    void secondStartSendsRelativeFilesAbsolute();
    void coreWithoutObjectEndsAndLeavesNoInstance_data();
    void coreWithoutObjectEndsAndLeavesNoInstance();
    void startupLibraryIsLoadedByAFirstStartOnly();
    void secondStartLoadsNoNetworkLibrary();
    void secondStartWhileTheFirstStartsIsDelivered();

private:
    QString MakeReader(const QString &name, const QString &program, const QByteArray &library,
        const QString &updaterLog);
    QProcessEnvironment Environment(const QString &home) const;
    bool StartFirst(const QString &home, const QStringList &arguments);
    QStringList Events() const;
    int Run(const QString &program, const QStringList &arguments, const QString &home,
        QByteArray *output = nullptr, const QString &workingFolder = QString());

    // Destroyed after m_First, since members go in reverse order; the folder is thus removed when
    // the first instance's QProcess has already gone.
    QTemporaryDir m_Root;
    QString m_App;
    QString m_Probe;
    // Created by the first process that logs to it, and kept from test to test unless a test
    // removes it.
    QString m_EventLog;
    QString m_UpdaterLog;
    // Kept apart from m_UpdaterLog so that its mere existence shows that a probe run started the
    // updater.
    QString m_ProbeUpdaterLog;
    QScopedPointer<QProcess> m_First;
};

// A reader folder holding a copy of `program`, of the launcher's start-up library and of its
// peer server, a Core.pluginspec naming `library` and an updater that logs its argument count;
// returns the copy's path, or empty on failure.
QString tst_AppProcess::MakeReader(const QString &name, const QString &program,
    const QByteArray &library, const QString &updaterLog)
{
    // The name must be new for each call, because QFile::copy fails when the target exists.
    const QString reader = m_Root.filePath(name);
    const QString copy = reader + QStringLiteral("/app");
    const QString module = QStringLiteral(LAUNCHER_STARTUP_MODULE);
    const QString peerServer = QStringLiteral(LAUNCHER_PEER_SERVER_MODULE);
    QFile pluginFile(reader + QStringLiteral("/addons/Core.pluginspec"));
    QFile updater(reader + QStringLiteral("/AppUpdate"));
    // The order counts: mkpath comes first because the copies and both opens need the folder, and
    // the chain stops at the first failure. QFile::copy carries the permissions over, so the
    // copied program stays executable.
    if (!QDir().mkpath(reader + QStringLiteral("/addons")) || !QFile::copy(program, copy)
        || !QFile::copy(module, reader + QLatin1Char('/') + QFileInfo(module).fileName())
        || !QFile::copy(peerServer, reader + QLatin1Char('/') + QFileInfo(peerServer).fileName())
        || !pluginFile.open(QIODevice::WriteOnly) || !updater.open(QIODevice::WriteOnly))
        return QString();
    // Not closed by hand: the destructor flushes and closes the file on return, before a caller
    // can start the program.
    pluginFile.write("Name = Core\nVersion = 5.5.0\nLibrary = " + library + "\n");
    // With no arguments the script appends "0". The log path stands in single quotes for the
    // shell, so it may hold spaces but no single quote.
    updater.write("#!/bin/sh\necho \"$#\" >> '" + QFile::encodeName(updaterLog) + "'\n");
    // Closed before it can be run: the text must be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    updater.close();
    // A newly created file has no execute permission, and without it the script could not be
    // started.
    if (!updater.setPermissions(updater.permissions() | QFileDevice::ExeOwner))
        return QString();
    return copy;
}

// Runs once before the tests; when a check here fails, Qt Test skips all of them, so they can rely
// on both program paths and on the folders.
void tst_AppProcess::initTestCase()
{
    QVERIFY(m_Root.isValid());
    m_UpdaterLog = m_Root.filePath(QStringLiteral("updater.log"));
    m_App = MakeReader(
        QStringLiteral("reader"), QStringLiteral(LAUNCHER_APP), FIXTURE_CORE, m_UpdaterLog);
    QVERIFY(!m_App.isEmpty());
    m_ProbeUpdaterLog = m_Root.filePath(QStringLiteral("probe-updater.log"));
    // Core.pluginspec is written anew by each test that uses the probe.
    m_Probe = MakeReader(
        QStringLiteral("probe"), QStringLiteral(LAUNCHER_PROBE), QByteArray(), m_ProbeUpdaterLog);
    QVERIFY(!m_Probe.isEmpty());

    m_EventLog = m_Root.filePath(QStringLiteral("events.log"));
    // "home" and "other" are the home folders given to the launchers; "tmp" and "runtime" are
    // shared by all of them.
    for (const char *folder : { "tmp", "runtime", "home", "other" })
        QVERIFY(QDir().mkpath(m_Root.filePath(QLatin1String(folder))));
    // A runtime folder has to be accessible to its owner alone, and mkpath gives it the wider
    // default permissions.
    QFile::setPermissions(m_Root.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Runs after each test and each data row, also when a failed check left the test early.
void tst_AppProcess::cleanup()
{
    // The pointer is null until a test has started a first instance.
    if (m_First && m_First->state() != QProcess::NotRunning) {
        m_First->kill();
        // kill() only asks for the end; the wait keeps the next test from starting beside a
        // process that is still there.
        m_First->waitForFinished();
    }
}

// The home varies by argument but the temporary and runtime folders do not, so starts with
// different homes still meet as instances of one session.
QProcessEnvironment tst_AppProcess::Environment(const QString &home) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // Set along with HOME because values inherited from the tester's own session would take
    // precedence over it.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // Lock files, sockets and the instance list live in the temporary folder: one per test.
    environment.insert(QStringLiteral("TMPDIR"), m_Root.filePath(QStringLiteral("tmp")));
    environment.insert(
        QStringLiteral("XDG_RUNTIME_DIR"), m_Root.filePath(QStringLiteral("runtime")));
    // Lets the launcher open its windows on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("NORVALE_FIXTURE_LOG"), m_EventLog);
    return environment;
}

// Starts the launcher copy as m_First, its output on the test's own.
bool tst_AppProcess::StartFirst(const QString &home, const QStringList &arguments)
{
    // Deletes the QProcess of an earlier start, so its state and exit code must have been read by
    // now.
    m_First.reset(new QProcess);
    m_First->setProcessEnvironment(Environment(home));
    m_First->setProcessChannelMode(QProcess::ForwardedChannels);
    m_First->start(m_App, arguments);
    // True means that the process runs, not that it is ready: callers wait for "Core mainwindow"
    // in the log before they rely on its window.
    return m_First->waitForStarted();
}

// Reads the whole log anew on each call, so it can be polled; before the log exists the list is
// empty.
QStringList tst_AppProcess::Events() const
{
    QFile log(m_EventLog);
    if (!log.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    // The line feed at the end leaves an empty last item: "a\nb\n" splits into three. Without
    // this, sizes and indexes would not match the events.
    lines.removeAll(QString());
    return lines;
}

// Returns the exit code, -100 when the program did not start or did not end within a minute, or
// -101 when it crashed. Unix exit codes run from 0 to 255, so neither value can be mistaken for
// one.
int tst_AppProcess::Run(const QString &program, const QStringList &arguments, const QString &home,
    QByteArray *output, const QString &workingFolder)
{
    QProcess process;
    // An empty folder leaves the process in the test's own working folder.
    process.setWorkingDirectory(workingFolder);
    process.setProcessEnvironment(Environment(home));
    // Standard output can be read back only when it is not forwarded; errors go to the test's own
    // output either way.
    process.setProcessChannelMode(
        output ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    // A hanging process is ended here, or it would live on as an instance and disturb the tests
    // that follow.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    if (output)
        *output = process.readAllStandardOutput();
    if (!finished)
        return -100;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -101;
}

// Follows one instance through its life: start, two forwarded requests, the closing of its last
// window, and a fresh start after it has gone.
void tst_AppProcess::secondStartsForwardAndLastWindowEndsTheFirst()
{
    const QString home = m_Root.filePath(QStringLiteral("home"));
    QVERIFY(StartFirst(home, { QStringLiteral("first.pdf") }));
    // This is the last of the four start-up lines, so the complete list can be compared once it is
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(Events().contains(QStringLiteral("Core mainwindow")), 60000);
    const QString dataDir = home + QStringLiteral("/.local/share/norvale/norvaledocs");
    QCOMPARE(Events(),
        QStringList({ QStringLiteral("Core created"),
            QStringLiteral("Core initialize ") + m_App + kSeparator + QStringLiteral("first.pdf"),
            QStringLiteral("Core context ") + dataDir, QStringLiteral("Core mainwindow") }));
    // The updater ran once, with no arguments.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_UpdaterLog).size() > 0, 30000);

    // Later starts use another home: had they made a context, its data folder would appear.
    const QString other = m_Root.filePath(QStringLiteral("other"));
    QCOMPARE(Run(m_App, { QStringLiteral("a.pdf"), QStringLiteral("b c.ofd") }, other), 0);
    // The start-up took indexes 0 to 3, so the first request is at 4. The sender may end before
    // the receiver has logged, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(Events().size() > 4, 30000);
    QCOMPARE(Events().at(4),
        QStringLiteral("Core fileopen ") + m_App + kSeparator + QStringLiteral("a.pdf") + kSeparator
            + QStringLiteral("b c.ofd"));
    QCOMPARE(Run(m_App, QStringList(), other), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Events().size() > 5, 30000);
    // Without arguments the request is the program path alone, with no separator after it.
    QCOMPARE(Events().at(5), QStringLiteral("Core fileopen ") + m_App);
    QVERIFY(!QFileInfo::exists(other + QStringLiteral("/.local/share/norvale")));
    QCOMPARE(m_First->state(), QProcess::Running);

    // The fixture closes its only window on this request: the first instance then ends.
    QCOMPARE(Run(m_App, { QStringLiteral("fixture:close") }, other), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_First->exitCode(), 0);
    const QStringList events = Events();
    // Indexes 0 to 3 are the start-up and 4 and 5 the two requests, so the closing sequence begins
    // at 6.
    QCOMPARE(events.mid(6),
        QStringList({ QStringLiteral("Core fileopen ") + m_App + kSeparator
                + QStringLiteral("fixture:close"),
            QStringLiteral("Core shutdown"), QStringLiteral("Core destroyed") }));

    QFile updates(m_UpdaterLog);
    QVERIFY(updates.open(QIODevice::ReadOnly));
    // Exactly one line: the three later starts did not run the updater.
    QCOMPARE(updates.readAll(), QByteArray("0\n"));

    // With the first instance gone, a new start is the running instance again.
    m_First.reset(new QProcess);
    m_First->setProcessEnvironment(Environment(home));
    m_First->start(m_App, QStringList());
    QVERIFY(m_First->waitForStarted());
    // The log still holds the first run, so the new window is the second such line.
    QTRY_VERIFY_WITH_TIMEOUT(Events().count(QStringLiteral("Core mainwindow")) == 2, 60000);
    QCOMPARE(Run(m_App, { QStringLiteral("fixture:close") }, other), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitCode(), 0);
}

// Regression: relative paths were sent as typed and the running instance, which works in its
// own folder, found nothing under them.
void tst_AppProcess::secondStartSendsRelativeFilesAbsolute()
{
    const QString home = m_Root.filePath(QStringLiteral("home"));
    // Earlier tests may have left lines in the log, so the new window is recognised by the count
    // going up by one.
    const int windows = Events().count(QStringLiteral("Core mainwindow"));
    QVERIFY(StartFirst(home, QStringList()));
    QTRY_VERIFY_WITH_TIMEOUT(
        Events().count(QStringLiteral("Core mainwindow")) == windows + 1, 60000);
    // Also the index at which the next line, the forwarded request, will appear.
    const int before = Events().size();

    const QString docs = m_Root.filePath(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(docs + QStringLiteral("/sub")));
    // "-x" is a real file whose name looks like an option; it must be sent as a file all the same.
    for (const char *name : { "report.pdf", "sub/b c.ofd", "-x" }) {
        QFile file(docs + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The temporary folder may be reached through a symbolic link, while a process sees its
    // working folder with links resolved.
    const QString absolute = QFileInfo(docs).canonicalFilePath();
    const QString typedAbsolute = absolute + QStringLiteral("/report.pdf");
    // Existing files are expected as clean absolute paths, so "sub/../sub/b c.ofd" loses its
    // detour. A name without a file, a folder and an empty argument are expected as typed.
    QCOMPARE(Run(m_App,
                 { QStringLiteral("report.pdf"), QStringLiteral("sub/../sub/b c.ofd"),
                     QStringLiteral("missing.pdf"), QStringLiteral("sub"), QStringLiteral("-x"),
                     typedAbsolute, QString() },
                 m_Root.filePath(QStringLiteral("other")), nullptr, docs),
        0);
    QTRY_VERIFY_WITH_TIMEOUT(Events().size() > before, 30000);
    const QStringList sent = { m_App, absolute + QStringLiteral("/report.pdf"),
        absolute + QStringLiteral("/sub/b c.ofd"), QStringLiteral("missing.pdf"),
        QStringLiteral("sub"), absolute + QStringLiteral("/-x"), typedAbsolute, QString() };
    // The empty last argument makes the expected line end with a separator, which shows that it
    // was not dropped.
    QCOMPARE(Events().at(before), QStringLiteral("Core fileopen ") + sent.join(kSeparator));

    QCOMPARE(Run(m_App, { QStringLiteral("fixture:close") }, home), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitCode(), 0);
}

void tst_AppProcess::coreWithoutObjectEndsAndLeavesNoInstance_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QString>("error");
    // A relative library name is looked up in the addons folder, beside the plug-in's description.
    QTest::newRow("library missing")
        << QByteArray("missing-core.so")
        << QStringLiteral("The library ") + QFileInfo(m_Probe).canonicalPath()
            + QStringLiteral("/addons/missing-core.so of plug-in Core was not found");
    QTest::newRow("initialisation fails")
        << QByteArray(FIXTURE_FAILINIT)
        << QStringLiteral("Plug-in Core failed to initialise: fixture refuses to start");
}

// Each row spoils the core plug-in in its own way and expects the same end: one message, exit code
// 1, no updater, and nothing that makes the next start believe an instance is running.
void tst_AppProcess::coreWithoutObjectEndsAndLeavesNoInstance()
{
    QFETCH(QByteArray, library);
    QFETCH(QString, error);
    // Opening for writing empties the file, so nothing of the previous row's description remains.
    QFile pluginFile(QFileInfo(m_Probe).path() + QStringLiteral("/addons/Core.pluginspec"));
    QVERIFY(pluginFile.open(QIODevice::WriteOnly));
    pluginFile.write("Name = Core\nVersion = 5.5.0\nLibrary = " + library + "\n");
    pluginFile.close();
    // The checks below only ask whether a line is present, and lines of earlier tests would
    // satisfy them at once.
    QFile::remove(m_EventLog);

    const QString home = m_Root.filePath(QStringLiteral("home"));
    QByteArray output;
    QCOMPARE(Run(m_Probe, { QStringLiteral("first.pdf") }, home, &output), 1);
    // The probe prints the title after "box ", then the text and a line feed. Of the three at the
    // end, two belong to the message text and one to the probe. Comparing the whole output also
    // shows that no second box appeared.
    QCOMPARE(QString::fromUtf8(output),
        QStringLiteral("box norvaledocs\nCore\n") + error + QStringLiteral("\n\n\n"));
    QVERIFY(!QFileInfo::exists(m_ProbeUpdaterLog));

    // The next start finds no instance to forward to and opens its own window.
    QVERIFY(StartFirst(home, { QStringLiteral("second.pdf") }));
    QTRY_VERIFY_WITH_TIMEOUT(Events().contains(QStringLiteral("Core mainwindow")), 60000);
    QVERIFY(Events().contains(
        QStringLiteral("Core initialize ") + m_App + kSeparator + QStringLiteral("second.pdf")));
    QCOMPARE(Run(m_App, { QStringLiteral("fixture:close") }, home), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitCode(), 0);
}

void tst_AppProcess::startupLibraryIsLoadedByAFirstStartOnly()
{
    // A launcher folder without the start-up library: a first start ends with 1, a second one
    // still forwards, since it needs nothing of it.
    const QString bare = MakeReader(QStringLiteral("bare"), QStringLiteral(LAUNCHER_APP),
        FIXTURE_CORE, m_Root.filePath(QStringLiteral("bare-updater.log")));
    QVERIFY(!bare.isEmpty());
    QVERIFY(QFile::remove(QFileInfo(bare).path() + QLatin1Char('/')
        + QFileInfo(QStringLiteral(LAUNCHER_STARTUP_MODULE)).fileName()));
    // The next check wants an empty log, as proof that the failed start did not even create the
    // core.
    QFile::remove(m_EventLog);
    const QString home = m_Root.filePath(QStringLiteral("home"));
    QCOMPARE(Run(bare, { QStringLiteral("first.pdf") }, home), 1);
    QVERIFY(Events().isEmpty());

    QVERIFY(StartFirst(home, { QStringLiteral("first.pdf") }));
    QTRY_VERIFY_WITH_TIMEOUT(Events().contains(QStringLiteral("Core mainwindow")), 60000);
    QCOMPARE(Run(bare, { QStringLiteral("other.pdf") }, home), 0);
    // The request names the sender's program path, here the one in the bare folder, although the
    // instance from the other folder receives it.
    QTRY_VERIFY_WITH_TIMEOUT(Events().contains(QStringLiteral("Core fileopen ") + bare + kSeparator
                                 + QStringLiteral("other.pdf")),
        30000);
    QCOMPARE(Run(m_App, { QStringLiteral("fixture:close") }, home), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitCode(), 0);
}

// A second start only probes and sends: the network library, which only the running instance's
// server needs, stays unloaded (the dynamic loader names every library it loads).
void tst_AppProcess::secondStartLoadsNoNetworkLibrary()
{
    const QString home = m_Root.filePath(QStringLiteral("home"));
    const int windows = Events().count(QStringLiteral("Core mainwindow"));
    QVERIFY(StartFirst(home, QStringList()));
    QTRY_VERIFY_WITH_TIMEOUT(
        Events().count(QStringLiteral("Core mainwindow")) == windows + 1, 60000);
    // The running instance has it, for its server. (/proc files show no size to QFile.)
    std::ifstream maps(QStringLiteral("/proc/%1/maps").arg(m_First->processId()).toStdString());
    // Reads until the stream ends, without asking for a size.
    const std::string mappedText(
        (std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    QByteArray mapped = QByteArray::fromStdString(mappedText);
    // Shows that the map was really read; otherwise the search for the network library would prove
    // nothing.
    QVERIFY(mapped.contains("libQt5Widgets"));
    // It loads it once its window has painted.
    QElapsedTimer loading;
    loading.start();
    // The map is a snapshot, so it is opened again in each round, for up to 30 seconds.
    while (!mapped.contains("libQt5Network") && loading.elapsed() < 30000) {
        QTest::qWait(20);
        std::ifstream again(
            QStringLiteral("/proc/%1/maps").arg(m_First->processId()).toStdString());
        mapped = QByteArray::fromStdString(
            std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()));
    }
    QVERIFY(mapped.contains("libQt5Network"));

    // Started by hand because Run neither adds variables to the environment nor captures standard
    // error.
    QProcess second;
    QProcessEnvironment environment = Environment(m_Root.filePath(QStringLiteral("other")));
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    second.setProcessEnvironment(environment);
    second.start(m_App, { QStringLiteral("late.pdf") });
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    const QByteArray loaded = second.readAllStandardError();
    // The counter-check for the next line: an empty report would also lack the network library and
    // pass.
    QVERIFY2(loaded.contains("libQt5Widgets"), "the loader's report is missing");
    QVERIFY2(!loaded.contains("libQt5Network"), "the second start loaded the network library");
    QTRY_VERIFY_WITH_TIMEOUT(Events().contains(QStringLiteral("Core fileopen ") + m_App + kSeparator
                                 + QStringLiteral("late.pdf")),
        30000);

    QCOMPARE(Run(m_App, { QStringLiteral("fixture:close") }, home), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitCode(), 0);
}

// A second start that finds the instance still starting (its lock taken, its window not yet
// made, the network library not yet loaded) has its message delivered once the instance runs.
void tst_AppProcess::secondStartWhileTheFirstStartsIsDelivered()
{
    const QString home = m_Root.filePath(QStringLiteral("home"));
    m_First.reset(new QProcess);
    QProcessEnvironment environment = Environment(home);
    // Holds the start-up for 1.5 seconds, long enough to send into it.
    environment.insert(QStringLiteral("NORVALE_FIXTURE_INIT_DELAY_MS"), QStringLiteral("1500"));
    m_First->setProcessEnvironment(environment);
    m_First->setProcessChannelMode(QProcess::ForwardedChannels);
    const int initializations = Events().count(QStringLiteral("Core created"));
    const int windows = Events().count(QStringLiteral("Core mainwindow"));
    m_First->start(m_App, { QStringLiteral("slow.pdf") });
    QVERIFY(m_First->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        Events().count(QStringLiteral("Core created")) == initializations + 1, 60000);
    // The core exists but the window count has not moved: the first instance is caught in the
    // middle of its start.
    QCOMPARE(Events().count(QStringLiteral("Core mainwindow")), windows);

    // The time counts from here, not from the start of the delay. The limit of 500 out of 1500 ms
    // leaves about a second for noticing the "Core created" line.
    QElapsedTimer sending;
    sending.start();
    QCOMPARE(Run(m_App, { QStringLiteral("early.pdf") }, home), 0);
    const QString request
        = QStringLiteral("Core fileopen ") + m_App + kSeparator + QStringLiteral("early.pdf");
    QTRY_VERIFY_WITH_TIMEOUT(Events().contains(request), 30000);
    // It waited for the instance rather than giving up: it was still starting when sent.
    QVERIFY2(sending.elapsed() >= 500, qPrintable(QString::number(sending.elapsed())));
    // One window more, not two: the second start handed its file over instead of becoming an
    // instance itself.
    QCOMPARE(Events().count(QStringLiteral("Core mainwindow")), windows + 1);

    QCOMPARE(Run(m_App, { QStringLiteral("fixture:close") }, home), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitCode(), 0);
}

// Gives the test a QCoreApplication only, so it needs no display; the launchers it starts bring
// their own platform setting.
QTEST_GUILESS_MAIN(tst_AppProcess)
#include "tst_appprocess.moc"

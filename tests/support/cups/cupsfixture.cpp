/*
 * Runs a private CUPS scheduler for tests, with its configuration, spool, logs and device files
 * below one temporary folder. A test starts it on a socket or a loopback port, adds queues,
 * prints, and then waits for jobs and reads what arrived. Queues and jobs are handled by running
 * the CUPS command-line tools, pointed at this scheduler by CUPS_SERVER. The exception to the
 * private folder is the cups-pdf configuration in /etc/cups, which is recorded and removed by
 * stop(), or by a later start if the process died first. Methods that return false leave the
 * reason in errorString().
 */
#include "cupsfixture.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// cups-pdf looks for its per-queue configuration here and nowhere else.
const char kSystemCupsDir[] = "/etc/cups";
// First line of every cups-pdf configuration this fixture writes; the pid follows.
const char kPdfConfigMarker[] = "# written by the norvaledocs test fixture, pid ";

// The queue name in this file name has to match the one in the queue's "cups-pdf:/" device
// address, which is how the back end finds its settings.
QString pdfConfigPath(const QString &queue)
{
    return QString::fromLatin1(kSystemCupsDir) + QStringLiteral("/cups-pdf-") + queue
        + QStringLiteral(".conf");
}

// Replaces what the file held. Empty text is valid and leaves an empty file, which addFileQueue()
// uses to create its device file.
bool writeTextFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

// Environment for the scheduler and for each tool run. PRINTER and LPDEST would override the
// default queue set on the server, so they are dropped. The locale is fixed because
// startScheduler() searches the output of lpstat for English words.
QProcessEnvironment clientEnvironment(const QString &socket)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socket);
    env.remove(QStringLiteral("PRINTER"));
    env.remove(QStringLiteral("LPDEST"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace

// The scheduler gets SIGTERM when the test process dies, so a crashed test leaves no cupsd.
class CupsSchedulerProcess : public QProcess
{
protected:
    // Runs in the child between fork and exec, where plain system calls are fine but allocating
    // memory or taking locks can hang. Linux sends the death signal when the thread that started
    // the child ends, so the fixture should be started from a thread that lives as long as the
    // test.
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Its own process group, so a Ctrl-C at the terminal reaches the test, not the scheduler.
        ::setpgid(0, 0);
    }
};

CupsFixture::CupsFixture() = default;

CupsFixture::~CupsFixture()
{
    stop();
}

bool CupsFixture::isRoot()
{
    return ::geteuid() == 0;
}

// Gives names such as "pdf_4711_52310". The process id keeps test programs running at the same
// time apart, and the random number separates names within one process.
QString CupsFixture::uniqueName(const QString &prefix)
{
    return prefix + QStringLiteral("_") + QString::number(::getpid()) + QStringLiteral("_")
        + QString::number(QRandomGenerator::global()->bounded(1000000));
}

// Returns false so that callers can store the reason and leave in one statement. A later success
// does not clear the text, so read it only after a failure.
bool CupsFixture::fail(const QString &text)
{
    m_Error = text;
    return false;
}

QString CupsFixture::errorString() const
{
    return m_Error;
}

// The folder outlives stop(), so logs and printed output can still be read afterwards. The next
// start replaces it and deletes the old one.
QString CupsFixture::rootDir() const
{
    return m_Dir ? m_Dir->path() : QString();
}

QString CupsFixture::serverSocket() const
{
    // Must match the second Listen line in writeConfiguration().
    return m_Dir ? m_Dir->path() + QStringLiteral("/cups.sock") : QString();
}

// The port wins when there is one, although the scheduler then listens on the socket too. Both the
// tools and this process's CUPS_SERVER get this address.
QString CupsFixture::serverAddress() const
{
    if (m_Port > 0)
        return QStringLiteral("127.0.0.1:") + QString::number(m_Port);
    return serverSocket();
}

int CupsFixture::tcpPort() const
{
    return m_Port;
}

QString CupsFixture::deviceFile(const QString &queue) const
{
    return rootDir() + QStringLiteral("/devices/") + queue + QStringLiteral(".prn");
}

QString CupsFixture::pdfOutputDir(const QString &queue) const
{
    return rootDir() + QStringLiteral("/pdf/") + queue;
}

QString CupsFixture::errorLog() const
{
    QFile file(rootDir() + QStringLiteral("/log/error_log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The end tells what went wrong; the start only repeats the configuration.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Of 100 entries this keeps the last 40, from index 60; a shorter log is returned whole.
    return lines.mid(qMax(0, lines.size() - 40)).join(QLatin1Char('\n'));
}

bool CupsFixture::isRunning() const
{
    return m_Process && m_Process->state() == QProcess::Running;
}

// Needs m_Dir to exist and m_Port to be settled, since both are written into the files. The folder
// names created here must agree with the paths in the configuration text.
bool CupsFixture::writeConfiguration()
{
    // QTemporaryDir creates its folder for the owner alone, so the rights have to be widened
    // before other users can enter.
    const QString root = m_Dir->path();
    // The scheduler's filters run as user lp and must reach the spool below this folder.
    QFile::setPermissions(root,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    const QStringList folders
        = { QStringLiteral("conf"), QStringLiteral("conf/ppd"), QStringLiteral("spool"),
              QStringLiteral("spool/tmp"), QStringLiteral("cache"), QStringLiteral("state"),
              QStringLiteral("log"), QStringLiteral("devices"), QStringLiteral("pdf") };
    QDir dir(root);
    for (const QString &folder : folders) {
        if (!dir.mkpath(folder))
            return fail(QStringLiteral("cannot create ") + root + QLatin1Char('/') + folder);
    }
    // Device files and cups-pdf output are written by unprivileged back ends.
    for (const char *open : { "devices", "pdf" })
        QFile::setPermissions(root + QLatin1Char('/') + QLatin1String(open),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);

    // FileDevice Yes is what lets addFileQueue() print to an ordinary file; CUPS refuses such
    // devices by default. A single arg() call fills in every %1.
    const QString files = QStringLiteral("ServerRoot %1/conf\n"
                                         "RequestRoot %1/spool\n"
                                         "TempDir %1/spool/tmp\n"
                                         "CacheDir %1/cache\n"
                                         "StateDir %1/state\n"
                                         "Printcap %1/state/printcap\n"
                                         "AccessLog %1/log/access_log\n"
                                         "ErrorLog %1/log/error_log\n"
                                         "PageLog %1/log/page_log\n"
                                         "FileDevice Yes\n")
                              .arg(root);
    const QString tcp
        = m_Port > 0 ? QStringLiteral("Listen 127.0.0.1:%1\n").arg(m_Port) : QString();
    // The fixture depends on several of these settings. Requests need no password, so lpadmin runs
    // without a prompt. Job history is kept, or completedJobs() would find nothing. Log rotation
    // is off, so errorLog() has one file to read. The arg() call applies to the second text alone,
    // as the port line is already complete.
    const QString conf = tcp
        + QStringLiteral("Listen %1/cups.sock\n"
                         "Browsing No\n"
                         "WebInterface No\n"
                         "PreserveJobFiles No\n"
                         "PreserveJobHistory Yes\n"
                         "LogLevel info\n"
                         "MaxLogSize 0\n"
                         "DefaultAuthType None\n"
                         "<Policy default>\n"
                         "  <Limit All>\n"
                         "    Order deny,allow\n"
                         "  </Limit>\n"
                         "</Policy>\n"
                         "<Location />\n"
                         "  Order allow,deny\n"
                         "  Allow all\n"
                         "</Location>\n")
              .arg(root);
    if (!writeTextFile(root + QStringLiteral("/conf/cups-files.conf"), files)
        || !writeTextFile(root + QStringLiteral("/conf/cupsd.conf"), conf))
        return fail(QStringLiteral("cannot write the scheduler configuration"));
    return true;
}

// Clears the port first, so that serverAddress() means the socket. If a scheduler is already
// running it is kept as it is, even when it was started on a port.
bool CupsFixture::start()
{
    if (isRunning())
        return true;
    m_Port = 0;
    return startScheduler();
}

// A scheduler that runs on its socket alone is not restarted, because queues and jobs may depend
// on it; the call fails instead.
bool CupsFixture::startOnLoopbackPort()
{
    if (isRunning())
        return m_Port > 0 || fail(QStringLiteral("the scheduler already runs on its socket only"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        QTcpServer probe;
        // Port 0 lets the system choose a free one. The probe must be closed before cupsd starts,
        // or it would hold the port itself.
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return fail(QStringLiteral("no free loopback port: ") + probe.errorString());
        m_Port = probe.serverPort();
        probe.close();
        if (startScheduler())
            return true;
        // Someone else may have taken the port between the probe and the scheduler's bind.
        stop();
    }
    // Without this, serverAddress() would go on naming a port where nothing listens.
    m_Port = 0;
    return false;
}

// Common part of both ways to start; m_Port must be set before. The order matters: the folder and
// configuration come first, then the process, then the exported address, and last the wait for an
// answer.
bool CupsFixture::startScheduler()
{
    removeStalePdfConfigurations();
    // Replaces the folder of an earlier run and deletes its files. The path should be short,
    // because the socket lies inside it and Linux limits socket paths to about 108 bytes.
    m_Dir.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/norvale-cups-XXXXXX")));
    if (!m_Dir->isValid())
        return fail(QStringLiteral("cannot create a temporary folder"));
    if (!writeConfiguration())
        return false;

    const QString root = m_Dir->path();
    // Filters run as user lp: every folder above the spool must let others pass.
    for (QDir up(QFileInfo(root).path()); !up.isRoot(); up.cdUp()) {
        // The execute right on a folder is the right to pass through it. With TMPDIR at
        // /home/u/tmp and /home/u closed to others, the loop stops at /home/u and names it in the
        // message.
        if (!(QFile::permissions(up.path()) & QFileDevice::ExeOther))
            return fail(QStringLiteral("the scheduler's filters cannot reach ") + root
                + QStringLiteral(" (") + up.path()
                + QStringLiteral(" is closed to others): start the fixture before "
                                 "pointing TMPDIR at a private folder"));
    }
    m_Process.reset(new CupsSchedulerProcess);
    m_Process->setProgram(QStringLiteral("/usr/sbin/cupsd"));
    // With -f cupsd stays in the foreground, so it remains the direct child whose state and
    // process id are tracked here. Without it, cupsd would detach and stop() would signal a
    // process that is gone.
    m_Process->setArguments(
        { QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/conf/cupsd.conf"),
            QStringLiteral("-s"), root + QStringLiteral("/conf/cups-files.conf") });
    m_Process->setProcessEnvironment(clientEnvironment(serverAddress()));
    m_Process->setStandardOutputFile(root + QStringLiteral("/log/cupsd.out"));
    m_Process->setStandardErrorFile(root + QStringLiteral("/log/cupsd.out"), QIODevice::Append);
    m_Process->start();
    if (!m_Process->waitForStarted(10000))
        return fail(QStringLiteral("cupsd did not start: ") + m_Process->errorString());
    // Kept for stop(), which signals the process directly.
    m_Pid = m_Process->processId();

    // Export before anything in this process asks libcups for a printer.
    qputenv("CUPS_SERVER", QFile::encodeName(serverAddress()));
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");

    // A started process does not yet accept requests, so lpstat is asked again and again until it
    // reports success, cupsd ends or 15 seconds pass.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        if (m_Process->state() != QProcess::Running) {
            return fail(QStringLiteral("cupsd ended at start:\n") + errorLog());
        }
        QString output;
        // The text is checked as well as the exit code, since lpstat can also report that the
        // scheduler is not running. That wording does not contain "is running".
        if (runTool(QStringLiteral("lpstat"), { QStringLiteral("-r") }, &output) == 0
            && output.contains(QStringLiteral("is running")))
            return true;
        QThread::msleep(20);
    }
    stop();
    return fail(QStringLiteral("cupsd did not answer within 15 s"));
}

// Can be called at any time and more than once. The scheduler gets 10 seconds to end by itself
// before it is killed, so it can finish writing its files. The cups-pdf configurations are removed
// even if no process was left.
void CupsFixture::stop()
{
    if (m_Process) {
        // The test for a positive id matters because kill() with 0 would signal the test's own
        // process group.
        if (m_Process->state() != QProcess::NotRunning && m_Pid > 0) {
            ::kill(static_cast<pid_t>(m_Pid), SIGTERM);
            if (!m_Process->waitForFinished(10000)) {
                ::kill(static_cast<pid_t>(m_Pid), SIGKILL);
                m_Process->waitForFinished(5000);
            }
        }
        m_Process.reset();
        m_Pid = 0;
    }
    removePdfConfigurations();
}

// Returns the tool's exit code, or -1 if there is no folder yet, the tool did not start, ran
// longer than 60 seconds or crashed. In the first three cases output is left untouched. Error text
// is merged into the output so that callers can quote it in their messages.
int CupsFixture::runTool(const QString &tool, const QStringList &arguments, QString *output)
{
    if (!m_Dir)
        return -1;
    QProcess process;
    process.setProcessEnvironment(clientEnvironment(serverAddress()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool CupsFixture::addQueue(const QString &name, const QStringList &arguments)
{
    // The order counts: after -p, -E enables the queue and lets it accept jobs, while before it
    // lpadmin takes -E as a request for encryption.
    QStringList args = { QStringLiteral("-p"), name, QStringLiteral("-E") };
    args += arguments;
    QString output;
    // The first lpadmin right after start-up can meet a scheduler still loading.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (runTool(QStringLiteral("lpadmin"), args, &output) == 0)
            return true;
        QThread::msleep(200);
    }
    // Quotes the output of the last attempt.
    return fail(QStringLiteral("lpadmin -p ") + name + QStringLiteral(" failed: ") + output);
}

// The device file has to exist and be writable by all before the queue prints, since the back end
// may run as another user. Adding the same name again empties the file.
bool CupsFixture::addFileQueue(const QString &name)
{
    const QString device = deviceFile(name);
    if (!writeTextFile(device, QString()))
        return fail(QStringLiteral("cannot create the device file ") + device);
    QFile::setPermissions(device,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
    return addQueue(name,
        { QStringLiteral("-v"), QStringLiteral("file://") + device, QStringLiteral("-m"),
            QStringLiteral("drv:///sample.drv/generic.ppd") });
}

// For tests that need jobs to run through the queue but don't look at the output, which is
// discarded.
bool CupsFixture::addNullQueue(const QString &name)
{
    return addQueue(name,
        { QStringLiteral("-v"), QStringLiteral("file:///dev/null"), QStringLiteral("-m"),
            QStringLiteral("drv:///sample.drv/generic.ppd") });
}

// Needs a started fixture, as the output folder lies below rootDir(). An existing configuration is
// left alone, because it may belong to a real queue or to another test.
bool CupsFixture::addPdfQueue(const QString &name)
{
    if (!isRoot())
        return fail(QStringLiteral("cups-pdf queues need root (its configuration lives in ")
            + QString::fromLatin1(kSystemCupsDir) + QStringLiteral(")"));
    const QString config = pdfConfigPath(name);
    if (QFile::exists(config))
        return fail(QStringLiteral("refusing to overwrite ") + config
            + QStringLiteral(": use CupsFixture::uniqueName() for cups-pdf queues"));
    const QString out = pdfOutputDir(name);
    if (!QDir().mkpath(out) || !QDir().mkpath(out + QStringLiteral("/spool")))
        return fail(QStringLiteral("cannot create ") + out);
    for (const QString &folder : QStringList { out, out + QStringLiteral("/spool") })
        QFile::setPermissions(folder,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    // The marker and process id must stay on the first line, which is the one
    // removeStalePdfConfigurations() reads to recognise files of this fixture and see whether
    // their writer still lives.
    const QString text = QString::fromLatin1(kPdfConfigMarker) + QString::number(::getpid())
        + QStringLiteral("\nOut %1\nAnonDirName %1\nSpool %1/spool\nLog %1/spool\n"
                         "UserUMask 0000\nAnonUMask 0000\n")
              .arg(out);
    if (!writeTextFile(config, text))
        return fail(QStringLiteral("cannot write ") + config);
    // Recorded before lpadmin runs, so stop() removes the file even if adding the queue fails.
    m_PdfConfigs.append(config);
    return addQueue(name,
        { QStringLiteral("-v"), QStringLiteral("cups-pdf:/") + name, QStringLiteral("-P"),
            QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"), QStringLiteral("-o"),
            QStringLiteral("TitlePref=1"), QStringLiteral("-o"), QStringLiteral("Label=1") });
}

// Stops printing but not accepting, so new jobs wait in the queue and show up in pendingJobs().
bool CupsFixture::disableQueue(const QString &name)
{
    QString output;
    if (runTool(QStringLiteral("cupsdisable"), { name }, &output) != 0)
        return fail(QStringLiteral("cupsdisable ") + name + QStringLiteral(" failed: ") + output);
    return true;
}

// Takes effect for clients without a choice of their own, which is why PRINTER and LPDEST are
// removed elsewhere.
bool CupsFixture::setDefault(const QString &name)
{
    QString output;
    if (runTool(QStringLiteral("lpadmin"), { QStringLiteral("-d"), name }, &output) != 0)
        return fail(QStringLiteral("lpadmin -d ") + name + QStringLiteral(" failed: ") + output);
    return true;
}

// One line per job. An empty list can also mean that lpstat failed, so it does not prove that
// nothing was printed.
QStringList CupsFixture::completedJobs(const QString &queue)
{
    QString output;
    if (runTool(QStringLiteral("lpstat"),
            { QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), queue },
            &output)
        != 0)
        return {};
    return nonEmptyLines(output);
}

// Without -W lpstat lists jobs that are not finished. Here too a failure looks like an empty list.
QStringList CupsFixture::pendingJobs(const QString &queue)
{
    QString output;
    if (runTool(QStringLiteral("lpstat"), { QStringLiteral("-o"), queue }, &output) != 0)
        return {};
    return nonEmptyLines(output);
}

// The count is the total for the queue since the scheduler started, not the number of new jobs:
// after two finished jobs, waiting for a third means passing 3. CUPS also lists cancelled and
// aborted jobs as completed, so success says that the jobs ended, not that they printed.
bool CupsFixture::waitForCompletedJobs(const QString &queue, int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Checks at least once, even with a timeout of 0. The time is compared between checks, so a
    // slow lpstat can stretch the wait.
    do {
        if (completedJobs(queue).size() >= count)
            return true;
        QThread::msleep(100);
    } while (timer.elapsed() < timeoutMs);
    return fail(
        QStringLiteral("jobs of ") + queue + QStringLiteral(" did not complete:\n") + errorLog());
}

void CupsFixture::removePdfConfigurations()
{
    for (const QString &config : qAsConst(m_PdfConfigs))
        QFile::remove(config);
    m_PdfConfigs.clear();
}

// Clears up after test processes that ended without calling stop(). Files without the marker or
// with an unreadable process id are kept.
void CupsFixture::removeStalePdfConfigurations()
{
    if (!isRoot())
        return;
    QDir dir(QString::fromLatin1(kSystemCupsDir));
    const QStringList names
        = dir.entryList({ QStringLiteral("cups-pdf-*.conf") }, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString first = QString::fromUtf8(file.readLine()).trimmed();
        file.close();
        // Trimmed because the constant ends in a space, as the line read from the file is trimmed
        // too.
        const QString marker = QString::fromLatin1(kPdfConfigMarker).trimmed();
        if (!first.startsWith(marker))
            continue;
        bool ok = false;
        const qint64 pid = first.mid(marker.size()).trimmed().toLongLong(&ok);
        // Zero and negative numbers address process groups in kill(), so they must not reach it.
        // Signal 0 sends nothing and just tests for existence; other errors, such as a missing
        // right, don't show that the process is gone, hence the comparison with ESRCH.
        if (!ok || pid <= 0)
            continue;
        // Only files whose writer is gone; a running test keeps its own.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
}

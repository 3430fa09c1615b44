#ifndef TESTSUPPORT_CUPSFIXTURE_H
#define TESTSUPPORT_CUPSFIXTURE_H

// A private CUPS scheduler for print tests, never the machine's own.
//
// Use (link Norvale::cupsfixture):
//
//     CupsFixture cups;                      // e.g. a member of the test class
//     if (!cups.start())                     // in initTestCase(), before any printer query
//         QFAIL(qPrintable(cups.errorString()));
//     cups.addFileQueue("Plain");            // idle queue, jobs written into a file
//     cups.addPdfQueue("Paper_PDF");         // cups-pdf, needs root (else QSKIP)
//     cups.disableQueue("Plain");            // reports as not idle
//     cups.setDefault("Plain");
//     ... print, then cups.waitForCompletedJobs("Plain", 1, 30000) ...
//
// start() creates configuration, spool, log and socket folders under its own temporary folder,
// runs `cupsd -f` there and exports CUPS_SERVER (and clears PRINTER and LPDEST) in this
// process, so libcups, Qt's printer enumeration and the lp tools all talk to it. libcups reads
// CUPS_SERVER once per thread: start the fixture before the first printer query of the test
// process, and run a test that needs another scheduler in its own process (own ctest entry).
// The scheduler dies with the test process (parent-death signal) and is stopped by its pid in
// stop() or the destructor. cups-pdf reads its per-queue configuration only from the system's
// CUPS folder: addPdfQueue() writes a uniquely named cups-pdf-<queue>.conf there, and stop()
// removes it; files left by a killed run are removed by the next start().
//
// A default set in the user's own ~/.cups/lpoptions still overrides the scheduler's default.
// The folders above the fixture's temporary folder must be open to others (its filters run as
// user lp): start it before pointing TMPDIR at a private folder.
//
// startOnLoopbackPort() starts the same scheduler listening on a free TCP port of 127.0.0.1 as
// well (as a print server on the network is reached) and exports CUPS_SERVER=127.0.0.1:PORT;
// the tools of runTool() then reach it over TCP too.
//
// Failure modes: every call returns false and sets errorString() instead of failing silently;
// needsRootForPdf() tells a test to QSKIP the cups-pdf cases when not running as root.
// Start and use the fixture from one thread (the one that created it).

#include <QtCore/QScopedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QTemporaryDir;
class CupsSchedulerProcess;

class CupsFixture
{
public:
    CupsFixture();
    ~CupsFixture();
    CupsFixture(const CupsFixture &) = delete;
    CupsFixture &operator=(const CupsFixture &) = delete;

    // Starts the scheduler and waits until it answers; exports CUPS_SERVER.
    bool start();
    // The same, also listening on a free loopback TCP port, reached through it.
    bool startOnLoopbackPort();
    // Stops the scheduler by its pid and removes the cups-pdf configurations it wrote.
    void stop();
    bool isRunning() const;

    // An idle queue whose device is a file in this fixture's folder (see deviceFile()).
    bool addFileQueue(const QString &name);
    // A queue whose device is /dev/null: jobs complete and leave nothing.
    bool addNullQueue(const QString &name);
    // A cups-pdf virtual queue writing into pdfOutputDir(name). Root only.
    bool addPdfQueue(const QString &name);
    bool disableQueue(const QString &name);
    bool setDefault(const QString &name);

    // The text of `lpstat -W completed -o QUEUE`, one line per completed job.
    QStringList completedJobs(const QString &queue);
    // Jobs not yet completed (`lpstat -o QUEUE`).
    QStringList pendingJobs(const QString &queue);
    // Waits until at least `count` jobs of the queue have completed; false on time-out.
    bool waitForCompletedJobs(const QString &queue, int count, int timeoutMs);

    // Runs a CUPS client tool (lpadmin, lpstat, lp, cupsdisable ...) against this scheduler.
    // Returns its exit code (-1 when it could not run); its output goes to `output` if given.
    int runTool(const QString &tool, const QStringList &arguments, QString *output = nullptr);

    QString serverSocket() const;
    // What CUPS_SERVER names: the socket, or "127.0.0.1:PORT" after startOnLoopbackPort().
    QString serverAddress() const;
    // The TCP port, 0 unless started with startOnLoopbackPort().
    int tcpPort() const;
    QString rootDir() const;
    QString deviceFile(const QString &queue) const;
    QString pdfOutputDir(const QString &queue) const;
    QString errorString() const;
    // The last lines of the scheduler's error log, for failure messages.
    QString errorLog() const;

    static bool isRoot();
    // A queue name unique to this process and run, starting with `prefix`.
    static QString uniqueName(const QString &prefix);

private:
    bool addQueue(const QString &name, const QStringList &arguments);
    bool fail(const QString &text);
    bool startScheduler();
    bool writeConfiguration();
    void removePdfConfigurations();
    static void removeStalePdfConfigurations();

    QScopedPointer<QTemporaryDir> m_Dir;
    QScopedPointer<CupsSchedulerProcess> m_Process;
    qint64 m_Pid = 0;
    int m_Port = 0;
    QStringList m_PdfConfigs;
    QString m_Error;
};

#endif // TESTSUPPORT_CUPSFIXTURE_H

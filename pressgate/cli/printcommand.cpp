/*
 * Parses the print command's arguments and prints the files one after another through the library.
 * Parse fills the members, which MayPaint, Request and Run then read, so it has to succeed first.
 * Run reads the password once and calls PrintOne for each file; that builds the JSON request and
 * blocks in the library's Print, while a second thread polls the status, draws the bar and passes
 * on Ctrl-C. The library's reply message decides the exit code, and the highest code of the files
 * is returned unless Ctrl-C stops the run.
 */
#include "printcommand.h"

#include "consolecontrol.h"
#include "printoptions.h"
#include "queuestate.h"

#include <pressgate/pressgate.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Redraws the bar in place: the carriage return goes back to the start of the line, and no newline
// follows. A fraction of 0.5 gives 20 of the 40 cells and " 50.00%". Rounding fills the last cell
// a little early, at 0.99 for instance (39.6 + 0.5, cut to 40).
void DrawProgress(double fraction)
{
    const int width = 40;
    const int filled = qBound(0, static_cast<int>(fraction * width + 0.5), width);
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(width - filled, '-');
    std::fprintf(stderr, "\r[%s] %6.2f%%", bar.constData(), fraction * 100.0);
    std::fflush(stderr);
}

// Why a file cannot be printed before the library is even asked; empty when it can be read.
QString InputProblem(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("is a folder");
    // Opening the file is the real test of whether it can be read; the probe closes again when it
    // goes out of scope.
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read: ") + probe.errorString();
    return QString();
}

// The reply is sorted by its exact message text, so these strings must match the library's wording
// letter for letter. Any other text, an empty one included, counts as a failed job.
int ExitCodeOf(const QString &message)
{
    if (message == QLatin1String("Print complete!"))
        return ExitDone;
    if (message == QLatin1String("Printer is not found!"))
        return ExitPrinterNotFound;
    if (message == QLatin1String("File is not exist!")
        || message == QLatin1String("File type is incorrect!")
        || message == QLatin1String("OpenDocument fail!"))
        return ExitInputUnreadable;
    if (message == QLatin1String("Output File is the Input File!"))
        return ExitBadUsage;
    return ExitJobFailed;
}

} // namespace

QString PrintCommand::Usage()
{
    return QStringLiteral(
               "pressgate-print [--verbose] print [options] FILE... [KEY=VALUE ...]\n"
               "  Prints each FILE (PDF, XPS or OFD) in turn, one line per file.\n"
               "  --printer NAME     the printer queue (default: the system's default printer)\n"
               "  --output FILE      write the job into FILE as PDF instead of printing it\n"
               "                     (one input file only; never the input itself)\n"
               "  --password-file F  the document's password is the first line of F\n"
               "  --pages RANGE      pages as in print dialogs: 1-3,5,8-\n"
               "  --                 what follows is a file, even if it starts with -\n"
               "  KEY=VALUE          a print option, one of:\n")
        + printoptions::Help();
}

// Adds to the members without clearing them, so one object is meant for one Parse. After a failure
// they hold whatever came before the bad argument. Files and options may be mixed in any order.
bool PrintCommand::Parse(const QStringList &arguments, QString *error)
{
    bool filesOnly = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (filesOnly) {
            m_Files.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            filesOnly = true;
            continue;
        }
        // Points at the member that takes the next argument as its value; it stays null for
        // --pages, whose value is checked first and goes into the options.
        QString *target = nullptr;
        if (argument == QLatin1String("--printer"))
            target = &m_Printer;
        else if (argument == QLatin1String("--output"))
            target = &m_Output;
        else if (argument == QLatin1String("--password-file"))
            target = &m_PasswordFile;
        if (target || argument == QLatin1String("--pages")) {
            // The next argument is taken as the value whatever it looks like: "--printer --output"
            // names a printer "--output". An empty value is refused, because an empty member means
            // that the option was not given.
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                *error = argument + QStringLiteral(" needs a value");
                return false;
            }
            // Steps past the value, so that the loop does not read it again as a file. A repeated
            // option replaces the earlier value.
            const QString value = arguments.at(++i);
            if (target) {
                *target = value;
            } else if (!printoptions::IsPageRange(value)) {
                *error = QStringLiteral("bad page range in --pages %1: pages such as 1-3,5,8- "
                                        "(numbers from 1, each span rising)")
                             .arg(value);
                return false;
            } else {
                m_Options.insert(QStringLiteral("PageRange"), value);
            }
            continue;
        }
        // A lone "-" is let through and becomes a file name.
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            *error = QStringLiteral("unknown option ") + argument;
            return false;
        }
        // The sign must have a key before it, so "=x" is a file. A file such as "a=b.pdf" would be
        // read as an option and has to come after "--".
        if (argument.indexOf(QLatin1Char('=')) > 0) {
            QString key;
            QJsonValue value;
            if (!printoptions::Parse(argument, &key, &value, error))
                return false;
            m_Options.insert(key, value);
            continue;
        }
        m_Files.append(argument);
    }
    if (m_Files.isEmpty()) {
        *error = QStringLiteral("no file to print");
        return false;
    }
    // Every file's request would name the same output, so each job would write to the one path.
    if (!m_Output.isEmpty() && m_Files.size() > 1) {
        *error = QStringLiteral("--output takes the job of one file, not %1").arg(m_Files.size());
        return false;
    }
    return true;
}

// Tells whether any of the jobs might have to paint pages. In doubt the answer is yes, since a
// wrong no would leave painting without a QGuiApplication. Needs a successful Parse, and opens
// each file to look at its first bytes.
bool PrintCommand::MayPaint() const
{
    // A queue that does not take PDF needs painted pages whatever the input is, so the files need
    // not be opened.
    if (m_Output.isEmpty() && !queuestate::QueuesTakePdf())
        return true;
    const QJsonValue color = m_Options.value(QStringLiteral("ColorMode"));
    if (!m_Output.isEmpty() && color.isString()
        && color.toString().compare(QLatin1String("Grayscale"), Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &file : m_Files) {
        // The framework goes by content, so a PDF is what starts like one (ZIP packages are
        // XPS or OFD). A file that cannot be read fails before anything paints.
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly))
            continue;
        const QByteArray head = input.read(1024);
        // The PDF mark may stand anywhere in the first 1024 bytes, so a PDF with some bytes before
        // its header still counts. A ZIP start wins over the mark, and an empty file has no mark,
        // so it counts as one to paint.
        if (head.startsWith("PK\x03\x04") || !head.contains("%PDF-"))
            return true;
    }
    return false;
}

QJsonObject PrintCommand::Request(const QString &file) const
{
    // Starts from a copy of the options, so the keys inserted below replace any option of the same
    // name. Paths are made absolute against the current folder.
    QJsonObject request = m_Options;
    request.insert(QStringLiteral("InputFileName"), QFileInfo(file).absoluteFilePath());
    if (!m_Printer.isEmpty())
        request.insert(QStringLiteral("PrinterName"), m_Printer);
    if (!m_Output.isEmpty()) {
        request.insert(QStringLiteral("VirtualPrinter"), true);
        request.insert(QStringLiteral("OutputFileName"), QFileInfo(m_Output).absoluteFilePath());
    } else {
        // A request without the key would count as a job into a file.
        request.insert(QStringLiteral("VirtualPrinter"), false);
    }
    return request;
}

// Leaves the password empty and succeeds when no password file was given. An empty first line has
// the same effect, since PrintOne sends only a password that is not empty.
bool PrintCommand::ReadPassword(QString *password, QString *error) const
{
    if (m_PasswordFile.isEmpty())
        return true;
    QFile file(m_PasswordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the password file ") + m_PasswordFile;
        return false;
    }
    QByteArray line = file.readLine();
    // Only line ends are removed: "abc \r\n" gives "abc " with its space, which may be part of the
    // password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    line.fill('\0');
    return true;
}

void PrintCommand::Report(const QString &file, const QString &text, bool success) const
{
    // With a single file the name would add nothing, so it is put in front only when there are
    // several.
    const QString line = m_Files.size() > 1 ? file + QStringLiteral(": ") + text : text;
    if (success)
        std::printf("%s\n", qUtf8Printable(line));
    else
        std::fprintf(stderr, "pressgate-print: %s\n", qUtf8Printable(line));
    std::fflush(success ? stdout : stderr);
}

int PrintCommand::Run(Pressgate *printer)
{
    QString password;
    QString error;
    // Read before the first file, so that a bad password file stops the run with nothing printed.
    if (!ReadPassword(&password, &error)) {
        std::fprintf(stderr, "pressgate-print: %s\n", qUtf8Printable(error));
        return ExitBadUsage;
    }
    int worst = ExitDone;
    for (const QString &file : qAsConst(m_Files)) {
        // Checked between files, so that Ctrl-C also stops the files still waiting, whatever the
        // earlier ones returned.
        if (consolecontrol::InterruptRequested())
            return ExitInterrupted;
        // A failed file does not stop the others. Codes 0, 4 and 1 give 4 in the end.
        worst = qMax(worst, PrintOne(printer, file, password));
    }
    return worst;
}

// Prints one file and returns its exit code. The poller uses this function's locals by reference,
// so every way out after its start has to call finish and join it first.
int PrintCommand::PrintOne(Pressgate *printer, const QString &file, const QString &password)
{
    const QString problem = InputProblem(file);
    if (!problem.isEmpty()) {
        std::fprintf(
            stderr, "pressgate-print: %s: %s\n", qUtf8Printable(file), qUtf8Printable(problem));
        return ExitInputUnreadable;
    }
    QJsonObject request = Request(file);
    if (!password.isEmpty())
        request.insert(QStringLiteral("Password"), password);
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));

    const bool drawBar = consolecontrol::IsTerminal(stderr);
    std::atomic<bool> inPrint { false };
    std::atomic<bool> done { false };
    // Wakes the poller as soon as the job ends, so that the program does not wait out a poll.
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    const auto finish = [&]() {
        {
            // The flag is set under the mutex so that the poller cannot test it, find it false and
            // then miss the notification before it starts to wait.
            std::lock_guard<std::mutex> lock(doneMutex);
            done.store(true);
        }
        doneChanged.notify_all();
    };
    std::thread poller([printer, drawBar, &inPrint, &done, &doneMutex, &doneChanged]() {
        double fraction = 0.0;
        bool canceled = false;
        // Once is enough: the library keeps a cancel that comes while Print runs, even before
        // the job's engine starts; before Print it would be lost.
        const auto passOnInterrupt = [&]() {
            if (!canceled && inPrint.load() && consolecontrol::InterruptRequested()) {
                printer->CancelPrint();
                canceled = true;
            }
        };
        while (!done.load()) {
            passOnInterrupt();
            const QJsonObject status
                = QJsonDocument::fromJson(printer->QueryPrintStatus(QString()).toUtf8()).object();
            // A reply without a numeric Status reads as 2, which leaves the last fraction
            // standing, so the bar does not jump back to zero.
            const int state = status.value(QStringLiteral("Status")).toInt(2);
            if (state == 0 || state == 1 || state == 3)
                fraction = status.value(QStringLiteral("Progress")).toDouble();
            if (drawBar)
                DrawProgress(fraction);
            // Ctrl-C is passed on within 10 ms (a signal handler cannot wake this thread); the
            // status is asked every 100 ms; the end of the job wakes it at once.
            for (int slice = 0; slice < 10 && !done.load(); ++slice) {
                {
                    std::unique_lock<std::mutex> lock(doneMutex);
                    doneChanged.wait_for(
                        lock, std::chrono::milliseconds(10), [&done]() { return done.load(); });
                }
                passOnInterrupt();
            }
        }
    });
    // Catches a Ctrl-C that came before Print, which the poller does not pass on while inPrint is
    // false. The job is then not started at all.
    if (consolecontrol::InterruptRequested()) {
        finish();
        poller.join();
        return ExitInterrupted;
    }
    inPrint.store(true);
    const QString reply = printer->Print(text);
    // The poller is joined before anything more is written, so that it cannot draw over the final
    // bar or the message.
    finish();
    poller.join();

    QString message = QJsonDocument::fromJson(reply.toUtf8())
                          .object()
                          .value(QStringLiteral("Message"))
                          .toString();
    const int code = ExitCodeOf(message);
    // A success may end between two polls, so the bar is filled by hand; after a failure it stays
    // where it was. The newline ends the bar's line before the result is printed.
    if (drawBar) {
        if (code == ExitDone)
            DrawProgress(1.0);
        std::fputc('\n', stderr);
    }
    // Comes after the exit code is chosen: a reply without a message is a failed job, and its raw
    // text is shown instead.
    if (message.isEmpty())
        message = reply;
    // Adds what the queue's state can explain: a job that was accepted but waits, or one that was
    // refused. No queue is asked about a job into a file.
    if (code == ExitDone || message == QLatin1String("Print failed!")) {
        const queuestate::State queue
            = m_Output.isEmpty() ? queuestate::Of(m_Printer) : queuestate::State();
        if (queue.known && code == ExitDone && queue.stopped)
            message += QStringLiteral(" The job waits in the stopped queue %1 until it is started "
                                      "again.")
                           .arg(queue.name);
        else if (queue.known && code != ExitDone && !queue.acceptingJobs)
            message += QStringLiteral(" The queue %1 does not accept jobs.").arg(queue.name);
    } else if (code == ExitPrinterNotFound && !m_Printer.isEmpty()) {
        message += QStringLiteral(" There is no queue named %1 (see: pressgate-print printers).")
                       .arg(m_Printer);
    }
    Report(file, message, code == ExitDone);
    // Only a failure is turned into an interrupt: a job that completed in spite of Ctrl-C still
    // counts as done, and Run then stops before the next file.
    if (code != ExitDone && consolecontrol::InterruptRequested())
        return ExitInterrupted;
    return code;
}

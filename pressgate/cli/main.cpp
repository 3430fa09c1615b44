// pressgate-print: lists printers and prints documents through the print library, in the
// manner of lp: every argument is checked before anything prints. Usage() says it all.

#include "consolecontrol.h"
#include "printcommand.h"

#include <pressgate/pressgate.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

// Set by main when it reads --verbose, so debug and info text logged earlier, such as while the
// application object is built, stays hidden.
bool g_Verbose = false;

// The library reports its steps on Qt's debug channel: shown only with --verbose.
void FilterMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Warnings and worse pass in either case. All of it goes to stderr, which leaves stdout to the
    // printer list and the results.
    if ((type == QtDebugMsg || type == QtInfoMsg) && !g_Verbose)
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

QString Usage()
{
    return QStringLiteral(
               "usage: pressgate-print [--verbose] printers [--json]\n"
               "       pressgate-print [--verbose] print [options] FILE... [KEY=VALUE ...]\n"
               "       pressgate-print --help | -h | --version\n"
               "\n"
               "pressgate-print printers [--json]\n"
               "  Lists the printers: name, Free or Busy, and whether each is virtual or the\n"
               "  default; --json prints the library's reply as it is.\n"
               "\n")
        + PrintCommand::Usage()
        + QStringLiteral(
            "\n"
            "  --verbose          also show the library's progress and diagnostics on stderr\n"
            "  --help, -h         show this text; --version: show the version\n"
            "A progress bar shows on a terminal; Ctrl-C cancels the job.\n"
            "\n"
            "Exit codes: 0 done; 1 the job failed; 2 bad usage or options; 3 printer not found;\n"
            "4 input missing or unreadable; 130 cancelled by Ctrl-C. With several files, the\n"
            "highest code of any of them.\n");
}

// Returns the exit code, so that a caller can report the error and leave in one statement.
int BadUsage(const QString &error)
{
    std::fprintf(stderr,
        "pressgate-print: %s\n"
        "usage: pressgate-print [--verbose] printers [--json]\n"
        "       pressgate-print [--verbose] print [options] FILE... [KEY=VALUE ...]\n"
        "Try 'pressgate-print --help' for every option.\n",
        qUtf8Printable(error));
    return ExitBadUsage;
}

int ListPrinters(Pressgate *printer, bool json)
{
    const QString reply = printer->PrinterList(QString());
    const QJsonObject object = QJsonDocument::fromJson(reply.toUtf8()).object();
    // A reply that is not JSON or has no numeric Status reads as 1, and so as a failure.
    const int status = object.value(QStringLiteral("Status")).toInt(1);
    // With --json even a failed reply goes to stdout unchanged; only the exit code tells the two
    // apart.
    if (json) {
        std::printf("%s\n", qUtf8Printable(reply));
        return status == 0 ? ExitDone : ExitJobFailed;
    }
    if (status != 0) {
        std::fprintf(stderr, "pressgate-print: %s\n",
            qUtf8Printable(object.value(QStringLiteral("Message")).toString()));
        return ExitJobFailed;
    }
    const QJsonArray printers = object.value(QStringLiteral("Printers")).toArray();
    for (const QJsonValue &value : printers) {
        const QJsonObject entry = value.toObject();
        QStringList marks;
        if (entry.value(QStringLiteral("VirtualPrinter")).toBool())
            marks.append(QStringLiteral("virtual"));
        if (entry.value(QStringLiteral("DefaultPrinter")).toBool())
            marks.append(QStringLiteral("default"));
        // The name is padded to 32 columns and the status to 5, so "Free" and "Busy" each get the
        // one space that parts them from the marks. A longer name is not cut; it pushes its row to
        // the right.
        const QString line = entry.value(QStringLiteral("PrinterName")).toString().leftJustified(32)
            + QLatin1Char(' ')
            + entry.value(QStringLiteral("PrinterStatus")).toString().leftJustified(5)
            + marks.join(QLatin1Char(' '));
        // Trimming removes the padding left at the end of a row without marks.
        std::printf("%s\n", qUtf8Printable(line.trimmed()));
    }
    return ExitDone;
}

// Whether the command needs a QGuiApplication: only painting pages does. The version, the help,
// the printer list and PDF jobs that qpdf copies or places do with a QCoreApplication, which
// loads no platform plug-in and starts and ends faster. Read from the raw arguments, before Qt
// is there to split them; anything this cannot read for sure gets the QGuiApplication.
bool NeedsGuiApplication(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    // Skips the leading --verbose options as main does later, so that both see the same first
    // word.
    while (!arguments.isEmpty() && arguments.first() == QLatin1String("--verbose"))
        arguments.removeFirst();
    // Without a command main ends in a usage error, which needs no platform plug-in.
    if (arguments.isEmpty())
        return false;
    const QString first = arguments.takeFirst();
    if (first == QLatin1String("--version") || first == QLatin1String("--help")
        || first == QLatin1String("-h") || first == QLatin1String("printers"))
        return false;
    if (first != QLatin1String("print"))
        return true;
    // A trial parse on an object of its own; main parses again into the one it runs. A line that
    // does not parse gets the QGuiApplication, and its error text is dropped here because main's
    // own parse reports it.
    PrintCommand print;
    QString error;
    return !print.Parse(arguments, &error) || print.MayPaint();
}

} // namespace

int main(int argc, char **argv)
{
    // Installed before the application object exists, so that messages from its construction are
    // filtered too.
    qInstallMessageHandler(FilterMessages);
    std::unique_ptr<QCoreApplication> application;
    if (NeedsGuiApplication(argc, argv)) {
        // The variable has to be set before the QGuiApplication is built, since its constructor
        // loads the platform plug-in. Without a display that load would end the program.
        if (consolecontrol::NeedsOffscreenPlatform())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application.reset(new QGuiApplication(argc, argv));
    } else {
        application.reset(new QCoreApplication(argc, argv));
    }

    // Taken from the application rather than from argv, because a QGuiApplication removes the
    // options meant for Qt itself. The first entry is the program's name.
    QStringList arguments = application->arguments().mid(1);
    // Help wins wherever it stands before "--", so "print --help" helps too.
    const int end = arguments.indexOf(QStringLiteral("--"));
    // For "print -- --help" the "--" is at index 1, so only "print" is searched and --help stays a
    // file name. Without "--" the index is -1 and the whole list is searched.
    const QStringList options = end < 0 ? arguments : arguments.mid(0, end);
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
        std::printf("%s", qUtf8Printable(Usage()));
        return ExitDone;
    }
    // Reads only the options before the command; those after it belong to the command. The first
    // --version ends the program at once, and whatever follows it is not checked.
    while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1Char('-'))) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--verbose")) {
            g_Verbose = true;
        } else if (option == QLatin1String("--version")) {
            std::printf("pressgate-print %s\n", PRESSGATE_VERSION);
            return ExitDone;
        } else {
            return BadUsage(QStringLiteral("unknown option ") + option);
        }
    }
    if (arguments.isEmpty())
        return BadUsage(QStringLiteral("no command given"));
    const QString command = arguments.takeFirst();

    std::unique_ptr<Pressgate> printer(Pressgate::CreateInstance());
    if (command == QLatin1String("printers")) {
        // Past this check the list is either empty or just --json, which is why the call below can
        // take "not empty" as the json flag.
        if (arguments.size() > 1
            || (arguments.size() == 1 && arguments.first() != QLatin1String("--json")))
            return BadUsage(QStringLiteral("printers takes only --json, not ")
                + arguments.join(QLatin1Char(' ')));
        return ListPrinters(printer.get(), !arguments.isEmpty());
    }
    if (command == QLatin1String("print")) {
        PrintCommand print;
        QString error;
        if (!print.Parse(arguments, &error))
            return BadUsage(error);
        // Installed only once the arguments are good and a job is about to run. Until then, and
        // for the whole of the printers command, Ctrl-C ends the program as usual.
        consolecontrol::InstallInterruptHandler();
        return print.Run(printer.get());
    }
    return BadUsage(QStringLiteral("unknown command ") + command
        + QStringLiteral(" (the commands are printers and print)"));
}

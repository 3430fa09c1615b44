// pressgate-print: lists printers and prints documents through the print library.
//   pressgate-print [--verbose] printers [--json]
//   pressgate-print [--verbose] print FILE [options]   (see PrintCommand::Usage)
// Exit codes: 0 success, 1 the library's failure (its message on stderr), 2 bad use,
// 130 after Ctrl-C cancelled the job.

#include "consolecontrol.h"
#include "printcommand.h"

#include <pressgate/pressgate.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

bool g_Verbose = false;

// The library reports its steps on Qt's debug channel: shown only with --verbose.
void FilterMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if ((type == QtDebugMsg || type == QtInfoMsg) && !g_Verbose)
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

int Usage()
{
    std::fprintf(stderr,
        "usage: pressgate-print [--verbose] printers [--json]\n"
        "       %s",
        qUtf8Printable(PrintCommand::Usage()));
    return 2;
}

int ListPrinters(Pressgate *printer, bool json)
{
    const QString reply = printer->PrinterList(QString());
    const QJsonObject object = QJsonDocument::fromJson(reply.toUtf8()).object();
    const int status = object.value(QStringLiteral("Status")).toInt(1);
    if (json) {
        std::printf("%s\n", qUtf8Printable(reply));
        return status == 0 ? 0 : 1;
    }
    if (status != 0) {
        std::fprintf(stderr, "pressgate-print: %s\n",
            qUtf8Printable(object.value(QStringLiteral("Message")).toString()));
        return 1;
    }
    const QJsonArray printers = object.value(QStringLiteral("Printers")).toArray();
    for (const QJsonValue &value : printers) {
        const QJsonObject entry = value.toObject();
        QStringList marks;
        if (entry.value(QStringLiteral("VirtualPrinter")).toBool())
            marks.append(QStringLiteral("virtual"));
        if (entry.value(QStringLiteral("DefaultPrinter")).toBool())
            marks.append(QStringLiteral("default"));
        const QString line = entry.value(QStringLiteral("PrinterName")).toString().leftJustified(32)
            + QLatin1Char(' ')
            + entry.value(QStringLiteral("PrinterStatus")).toString().leftJustified(5)
            + marks.join(QLatin1Char(' '));
        std::printf("%s\n", qUtf8Printable(line.trimmed()));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (consolecontrol::NeedsOffscreenPlatform())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(FilterMessages);
    QGuiApplication application(argc, argv);

    QStringList arguments = application.arguments().mid(1);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--verbose")) {
        g_Verbose = true;
        arguments.removeFirst();
    }
    if (arguments.isEmpty())
        return Usage();
    const QString command = arguments.takeFirst();

    std::unique_ptr<Pressgate> printer(Pressgate::CreateInstance());
    if (command == QLatin1String("printers")) {
        if (arguments.size() > 1
            || (arguments.size() == 1 && arguments.first() != QLatin1String("--json")))
            return Usage();
        return ListPrinters(printer.get(), !arguments.isEmpty());
    }
    if (command == QLatin1String("print")) {
        PrintCommand print;
        QString error;
        if (!print.Parse(arguments, &error)) {
            std::fprintf(stderr, "pressgate-print: %s\n", qUtf8Printable(error));
            return Usage();
        }
        consolecontrol::InstallInterruptHandler();
        return print.Run(printer.get());
    }
    return Usage();
}

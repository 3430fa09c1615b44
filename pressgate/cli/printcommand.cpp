#include "printcommand.h"

#include "consolecontrol.h"

#include <pressgate/pressgate.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// A value typed as JSON reads as JSON (2, false, [0,2]); anything else is a text.
QJsonValue OptionValue(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error == QJsonParseError::NoError && document.array().size() == 1)
        return document.array().first();
    return text;
}

void DrawProgress(double fraction)
{
    const int width = 40;
    const int filled = qBound(0, static_cast<int>(fraction * width + 0.5), width);
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(width - filled, '-');
    std::fprintf(stderr, "\r[%s] %6.2f%%", bar.constData(), fraction * 100.0);
    std::fflush(stderr);
}

} // namespace

QString PrintCommand::Usage()
{
    return QStringLiteral(
        "pressgate-print print FILE [--printer NAME] [--output FILE] [--password-file F]\n"
        "                      [--pages RANGE] [KEY=VALUE ...]\n"
        "  FILE               the PDF, XPS or OFD document to print\n"
        "  --printer NAME     the printer (default: the system's default printer)\n"
        "  --output FILE      write the job into FILE as PDF instead of printing it\n"
        "  --password-file F  the document's password is the first line of F\n"
        "  --pages RANGE      pages as in print dialogs: 1-3,5,8-\n"
        "  KEY=VALUE          a print option, e.g. Copies=2 Duplex=LongEdge PaperSize=A4\n");
}

bool PrintCommand::Parse(const QStringList &arguments, QString *error)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString *target = nullptr;
        if (argument == QLatin1String("--printer"))
            target = &m_Printer;
        else if (argument == QLatin1String("--output"))
            target = &m_Output;
        else if (argument == QLatin1String("--password-file"))
            target = &m_PasswordFile;
        else if (argument == QLatin1String("--pages"))
            target = &m_Pages;
        if (target) {
            if (i + 1 >= arguments.size()) {
                *error = argument + QStringLiteral(" needs a value");
                return false;
            }
            *target = arguments.at(++i);
            continue;
        }
        if (argument.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option ") + argument;
            return false;
        }
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals > 0) {
            m_Options.insert(argument.left(equals), OptionValue(argument.mid(equals + 1)));
            continue;
        }
        if (!m_Input.isEmpty()) {
            *error = QStringLiteral("more than one file given: ") + argument;
            return false;
        }
        m_Input = argument;
    }
    if (m_Input.isEmpty()) {
        *error = QStringLiteral("no file to print");
        return false;
    }
    return true;
}

QJsonObject PrintCommand::Request() const
{
    QJsonObject request;
    request.insert(QStringLiteral("InputFileName"), QFileInfo(m_Input).absoluteFilePath());
    if (!m_Printer.isEmpty())
        request.insert(QStringLiteral("PrinterName"), m_Printer);
    if (!m_Output.isEmpty()) {
        request.insert(QStringLiteral("VirtualPrinter"), true);
        request.insert(QStringLiteral("OutputFileName"), QFileInfo(m_Output).absoluteFilePath());
    } else {
        // A request without the key would count as a job into a file.
        request.insert(QStringLiteral("VirtualPrinter"), false);
    }
    if (!m_Pages.isEmpty())
        request.insert(QStringLiteral("PageRange"), m_Pages);
    for (auto it = m_Options.constBegin(); it != m_Options.constEnd(); ++it)
        request.insert(it.key(), it.value());
    return request;
}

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
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    line.fill('\0');
    return true;
}

int PrintCommand::Run(Pressgate *printer)
{
    QJsonObject request = Request();
    QString password;
    QString error;
    if (!ReadPassword(&password, &error)) {
        std::fprintf(stderr, "pressgate-print: %s\n", qUtf8Printable(error));
        return 1;
    }
    if (!password.isEmpty())
        request.insert(QStringLiteral("Password"), password);
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));

    const bool drawBar = consolecontrol::IsTerminal(stderr);
    std::atomic<bool> done { false };
    std::thread poller([printer, drawBar, &done]() {
        double fraction = 0.0;
        while (!done.load()) {
            // Repeated until the job has a monitor: a Ctrl-C before that would be lost.
            if (consolecontrol::InterruptRequested())
                printer->CancelPrint();
            const QJsonObject status
                = QJsonDocument::fromJson(printer->QueryPrintStatus(QString()).toUtf8()).object();
            const int state = status.value(QStringLiteral("Status")).toInt(2);
            if (state == 0 || state == 1 || state == 3)
                fraction = status.value(QStringLiteral("Progress")).toDouble();
            if (drawBar)
                DrawProgress(fraction);
            for (int slice = 0; slice < 10 && !done.load(); ++slice)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const QString reply = printer->Print(text);
    done.store(true);
    poller.join();

    const QString message = QJsonDocument::fromJson(reply.toUtf8())
                                .object()
                                .value(QStringLiteral("Message"))
                                .toString();
    if (message == QLatin1String("Print complete!")) {
        if (drawBar) {
            DrawProgress(1.0);
            std::fputc('\n', stderr);
        }
        std::printf("%s\n", qUtf8Printable(message));
        return 0;
    }
    if (drawBar)
        std::fputc('\n', stderr);
    std::fprintf(
        stderr, "pressgate-print: %s\n", qUtf8Printable(message.isEmpty() ? reply : message));
    return consolecontrol::InterruptRequested() ? 130 : 1;
}

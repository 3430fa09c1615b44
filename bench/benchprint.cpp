// Prints a document through the framework's print engine, as a print request does.
// Usage: bench_print INPUT (--output FILE | --queue NAME) [--password TEXT] [--page N]...
// Exits 0 when the engine printed the job, 1 with its error otherwise.

#include <viewshell.h>

#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <cstdio>
#include <memory>

namespace {

// Answers a key request with the one password from the command line, whatever the request's JSON
// says. The byte array member keeps the text alive for as long as the provider exists.
class Keys : public IG_SecretKeyProvider
{
public:
    explicit Keys(const QByteArray &key)
        : m_Key(key)
    { }
    CCA_String GetSecretKey(NRSharedPtr<NRJson>) override
    {
        return CCA_String(m_Key.constData(), -1);
    }

private:
    QByteArray m_Key;
};

} // namespace

// Parses the options, opens the document, picks a file or a queue as the target and runs one print
// job. Bad usage exits with 2, apart from the 1 used for failures.
int main(int argc, char **argv)
{
    // Qt reads the platform when the application object is built, so this must come first. It lets
    // the tool run without a display, while a platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();
    QString input, output, queue;
    QByteArray password;
    QVector<int> pages; // 0-based; all when empty
    for (int i = 1; i < args.size(); ++i) {
        // An argument that matches no option becomes the input, and a later one replaces an
        // earlier one. "--page 3" is stored as 2.
        if (args.at(i) == QLatin1String("--output") && i + 1 < args.size())
            output = args.at(++i);
        else if (args.at(i) == QLatin1String("--queue") && i + 1 < args.size())
            queue = args.at(++i);
        else if (args.at(i) == QLatin1String("--password") && i + 1 < args.size())
            password = args.at(++i).toUtf8();
        else if (args.at(i) == QLatin1String("--page") && i + 1 < args.size())
            pages.append(args.at(++i).toInt() - 1);
        else
            input = args.at(i);
    }
    // The two emptiness tests are equal when both targets are given or neither is, so exactly one
    // of them gets past this line.
    if (input.isEmpty() || output.isEmpty() == queue.isEmpty()) {
        std::fprintf(stderr, "usage: bench_print INPUT (--output FILE | --queue NAME)\n");
        return 2;
    }
    G_Application *framework = G_Application::Create(nullptr);
    G_OpenOptions *options = framework->DocumentService()->OpenOptions(0);
    Keys keys(password);
    options->SetSecretKeyProvider(password.isEmpty() ? nullptr : &keys);
    IG_Document *document = framework->OpenDocument(input, options);
    // The provider is a local object needed only for opening, so the options must not keep
    // pointing to it.
    options->SetSecretKeyProvider(nullptr);
    if (!document) {
        std::fprintf(stderr, "bench_print: cannot open %s\n", qPrintable(input));
        return 1;
    }
    // Stays null when printing to a file.
    std::unique_ptr<QPrinter> printer;
    if (!queue.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
        if (info.isNull()) {
            std::fprintf(stderr, "bench_print: no queue %s\n", qPrintable(queue));
            return 1;
        }
        printer.reset(new QPrinter(info, QPrinter::HighResolution));
    }
    bool printed = false;
    QString error;
    {
        // The inner scope destroys the engine before the document it prints is closed; the result
        // and the error text are copied out first.
        GR_PrintEngine engine;
        engine.SetGDocument(document);
        GR_PrintSetting setting;
        setting.pages = pages;
        engine.SetPrintSetting(setting);
        if (printer)
            engine.SetPrinterProperty();
        // Just one of the next two calls carries a target: for a queue the file name is empty, for
        // a file the printer is null.
        engine.SetOutputFileName(output);
        engine.SetPrinterDC(printer.get());
        printed = engine.PerformPrintTask();
        error = engine.ErrorString();
    }
    framework->CloseDocument(document);
    if (!printed) {
        std::fprintf(stderr, "bench_print: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

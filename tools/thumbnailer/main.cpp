// norvaledocs-thumbnailer: writes page 1 of an OFD, PDF or XPS file as a PNG whose longer side
// is SIZE pixels, as file managers ask through norvaledocs.thumbnailer.
//   norvaledocs-thumbnailer [-s SIZE] INPUT OUTPUT
// INPUT is a path or a file: URI. Exit codes: 0 written, 1 the document or the output failed
// (nothing is written then), 2 bad use.

#include "thumbnail.h"

#include <norvaleversion.h>
#include <viewshell.h>

#include <QtCore/QSaveFile>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>

#include <cstdio>

namespace {

constexpr int DefaultSize = 128;
constexpr int LargestSize = 4096;

int Usage()
{
    std::fprintf(stderr,
        "usage: norvaledocs-thumbnailer [-s SIZE] INPUT OUTPUT\n"
        "  -s SIZE  the longer side of the picture in pixels, 1 to %d (default %d)\n"
        "  INPUT    an OFD, PDF or XPS file (a path or a file: URI)\n"
        "  OUTPUT   the PNG file to write\n",
        LargestSize, DefaultSize);
    return 2;
}

int Fail(const QString &message)
{
    std::fprintf(stderr, "norvaledocs-thumbnailer: %s\n", qUtf8Printable(message));
    return 1;
}

// Messages of the framework are for its developers; a file manager only needs the outcome.
void QuietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

} // namespace

int main(int argc, char **argv)
{
    // A thumbnailer never shows a window and often runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietMessages);
    QGuiApplication application(argc, argv);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList { QStringLiteral("--version") }) {
        std::printf("norvaledocs-thumbnailer %s\n", NORVALE_VERSION_STRING);
        return 0;
    }
    int size = DefaultSize;
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("-s")) {
        bool ok = false;
        size = arguments.at(1).toInt(&ok);
        if (!ok || size < 1 || size > LargestSize)
            return Usage();
        arguments = arguments.mid(2);
    }
    if (arguments.size() != 2)
        return Usage();

    QString input = arguments.at(0);
    if (input.startsWith(QLatin1String("file:"))) {
        const QUrl url(input);
        if (!url.isLocalFile())
            return Fail(QStringLiteral("%1: not a local file").arg(input));
        input = url.toLocalFile();
    }
    const QString output = arguments.at(1);

    G_Application *framework = G_Application::Create(nullptr);
    QString error;
    const QImage thumbnail = RenderThumbnail(framework, input, size, &error);
    if (thumbnail.isNull())
        return Fail(error);

    // Written under a temporary name and renamed at the end: a failure leaves no partial file.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly) || !thumbnail.save(&file, "PNG") || !file.commit())
        return Fail(QStringLiteral("%1: cannot write: %2").arg(output, file.errorString()));
    return 0;
}

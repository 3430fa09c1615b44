// Opens one document through the framework, then prints the page count and every mapped file
// of this process whose name contains "libzip", one per line.
#include <g_document.h>
#include <viewshell.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc != 2) {
        out << "usage: mapsprobe FILE\n";
        return 2;
    }
    G_Application *framework = G_Application::Create(nullptr);
    IG_Document *document = framework->OpenDocument(
        QString::fromLocal8Bit(argv[1]), framework->DocumentService()->OpenOptions(0));
    if (!document) {
        out << "not opened\n";
        return 1;
    }
    out << "pages " << document->PageCount() << '\n';
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        out << "no maps\n";
        return 1;
    }
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains("libzip"))
            out << "mapped " << QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1)) << '\n';
    }
    framework->CloseDocument(document);
    return 0;
}

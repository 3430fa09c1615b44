// Opens one document through the framework, then prints the page count and every mapped file
// of this process whose name contains one of the words asked for ("libzip" unless told), one
// per line. Usage: mapsprobe FILE [--options KIND] [--render] [WORD...]
// --options opens with the document service's options of that kind (0, the print options, by
// default); --render draws the first page before the maps are read.
#include <g_document.h>
#include <viewshell.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>
#include <QtGui/QImage>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        out << "usage: mapsprobe FILE [--options KIND] [--render] [WORD...]\n";
        return 2;
    }
    const QString file = arguments.takeFirst();
    int kind = 0;
    bool render = false;
    QStringList words;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == QLatin1String("--options") && !arguments.isEmpty())
            kind = arguments.takeFirst().toInt();
        else if (argument == QLatin1String("--render"))
            render = true;
        else
            words.append(argument);
    }
    if (words.isEmpty())
        words.append(QStringLiteral("libzip"));
    G_Application *framework = G_Application::Create(nullptr);
    IG_Document *document
        = framework->OpenDocument(file, framework->DocumentService()->OpenOptions(kind));
    if (!document) {
        out << "not opened\n";
        return 1;
    }
    out << "pages " << document->PageCount() << '\n';
    if (render) {
        const QImage page = document->RenderPage(0, 36);
        out << "rendered " << page.width() << 'x' << page.height() << '\n';
    }
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        out << "no maps\n";
        return 1;
    }
    QStringList mapped;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString name = QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
        for (const QString &word : qAsConst(words)) {
            if (name.contains(word) && !mapped.contains(name))
                mapped.append(name);
        }
    }
    for (const QString &name : qAsConst(mapped))
        out << "mapped " << name << '\n';
    framework->CloseDocument(document);
    return 0;
}

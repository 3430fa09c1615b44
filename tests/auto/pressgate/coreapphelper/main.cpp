// Prints INPUT into OUTPUT (PDF) from a process that has only a QCoreApplication and writes
// the library's reply to stdout. OPTIONS, when given, is a JSON object whose members are added
// to the request. A crash shows as an abnormal exit to the test that starts it.

#include <pressgate/pressgate.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::fprintf(stderr, "usage: coreapphelper INPUT OUTPUT [OPTIONS]\n");
        return 2;
    }
    QJsonObject request;
    if (arguments.size() == 4) {
        const QJsonDocument options = QJsonDocument::fromJson(arguments.at(3).toUtf8());
        if (!options.isObject()) {
            std::fprintf(stderr, "coreapphelper: OPTIONS is no JSON object\n");
            return 2;
        }
        request = options.object();
    }
    request.insert(QStringLiteral("InputFileName"), arguments.at(1));
    request.insert(QStringLiteral("OutputFileName"), arguments.at(2));
    std::unique_ptr<Pressgate> printer(Pressgate::CreateInstance());
    const QString reply
        = printer->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    std::printf("%s\n", qUtf8Printable(reply));
    return 0;
}

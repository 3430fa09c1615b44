// Prints INPUT into OUTPUT (PDF) from a process that has only a QCoreApplication and writes
// the library's reply to stdout. A crash shows as an abnormal exit to the test that starts it.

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
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: coreapphelper INPUT OUTPUT\n");
        return 2;
    }
    QJsonObject request;
    request.insert(QStringLiteral("InputFileName"), arguments.at(1));
    request.insert(QStringLiteral("OutputFileName"), arguments.at(2));
    std::unique_ptr<Pressgate> printer(Pressgate::CreateInstance());
    const QString reply
        = printer->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    std::printf("%s\n", qUtf8Printable(reply));
    return 0;
}

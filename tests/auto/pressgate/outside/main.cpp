// Loads the installed print library, makes an instance, asks it, deletes it.
#include <pressgate/pressgate.h>

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::unique_ptr<Pressgate> printer(Pressgate::CreateInstance());
    const QString status = printer->QueryPrintStatus(QString());
    printer->CancelPrint();
    const QString print = printer->Print(QStringLiteral("{}"));
    std::printf("%s\n%s\n", qUtf8Printable(status), qUtf8Printable(print));
    // Both replies are compared as exact text, so the test also fixes compact JSON with Message
    // before Status. The empty object names no input file, which brings the Status 1 reply.
    const bool ok
        = status == QLatin1String("{\"Message\":\"Printer is free\",\"Progress\":0,\"Status\":2}")
        && print == QLatin1String("{\"Message\":\"File is not exist!\",\"Status\":1}");
    // Exit code 0 needs both replies to match.
    return ok ? 0 : 1;
}

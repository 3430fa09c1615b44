// Writes an XPS benchmark input: PAGES A4 pages, each with a box and (where a TrueType font is
// found on the machine) a line of text, through the test documents' XPS writer.
// Usage: bench_makexps OUTPUT.xps PAGES
#include "testdocs.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3 || QByteArray(argv[2]).toInt() < 1) {
        std::fprintf(stderr, "usage: bench_makexps OUTPUT.xps PAGES\n");
        return 2;
    }
    QString error;
    if (!testdocs::writeXps(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]).toInt(),
            testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error)) {
        std::fprintf(stderr, "bench_makexps: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// Writes an OFD benchmark input: PAGES pages, each the test data's text page (embedded font,
// text, paths), through the OFD writer the tests use.
// Usage: bench_makeofd OUTPUT.ofd PAGES
#include "ofdwriter.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3 || QByteArray(argv[2]).toInt() < 1) {
        std::fprintf(stderr, "usage: bench_makeofd OUTPUT.ofd PAGES\n");
        return 2;
    }
    const int pages = QByteArray(argv[2]).toInt();
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_text.xml"));
    const QByteArray content = writer.file(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"));
    QString list;
    for (int i = 0; i < pages; ++i) {
        // Object IDs above the content's own, each page its own content file.
        list += QStringLiteral("    <ofd:Page ID=\"%1\" BaseLoc=\"Pages/Page_%2/Content.xml\"/>\n")
                    .arg(100000 + i)
                    .arg(i);
        writer.setFile(QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i), content);
    }
    if (!writer.edit(QStringLiteral("Doc_0/Document.xml"),
            QStringLiteral("    <ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>\n"), list)
        || !writer.edit(QStringLiteral("Doc_0/Document.xml"), QStringLiteral("<ofd:MaxUnitID>100<"),
            QStringLiteral("<ofd:MaxUnitID>%1<").arg(100000 + pages))) {
        std::fprintf(stderr, "bench_makeofd: the test data's Document.xml changed\n");
        return 1;
    }
    QString error;
    if (!writer.write(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "bench_makeofd: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// Writes the benchmark's XPS and OFD files: PAGES A4 pages of the same content (a filled box,
// a stroked outline and ten lines of text in an embedded font) in either format.
// Usage: bench_makexps OUTPUT.xps|OUTPUT.ofd PAGES [--no-sizes]
//   --no-sizes: the XPS page list gives no page sizes, so they come from the pages themselves.

#include <testdocs.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <cstdio>

namespace {

const int Lines = 10;

QString Line(int page, int line)
{
    return QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog")
        .arg(page + 1)
        .arg(line + 1);
}

QVector<QPair<QString, QByteArray>> Xps(int pages, bool sizes, const QByteArray &font)
{
    const QString ns = QStringLiteral("http://schemas.microsoft.com/xps/2005/06");
    QVector<QPair<QString, QByteArray>> parts;
    parts.append(qMakePair(QStringLiteral("_rels/.rels"),
        QByteArrayLiteral(
            "<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/"
            "fixedrepresentation\" Target=\"/FixedDocSeq.fdseq\"/></Relationships>")));
    parts.append(qMakePair(QStringLiteral("FixedDocSeq.fdseq"),
        QStringLiteral("<FixedDocumentSequence xmlns=\"%1\"><DocumentReference "
                       "Source=\"/Doc/FixedDoc.fdoc\"/></FixedDocumentSequence>")
            .arg(ns)
            .toUtf8()));
    parts.append(qMakePair(QStringLiteral("Doc/font.ttf"), font));
    QString document = QStringLiteral("<FixedDocument xmlns=\"%1\">").arg(ns);
    for (int p = 0; p < pages; ++p) {
        document
            += QStringLiteral("<PageContent Source=\"Pages/%1.fpage\"%2/>")
                   .arg(p + 1)
                   .arg(sizes ? QStringLiteral(" Width=\"793.7\" Height=\"1122.5\"") : QString());
        QString page
            = QStringLiteral("<FixedPage xmlns=\"%1\" Width=\"793.7\" Height=\"1122.5\" "
                             "xml:lang=\"en-US\">"
                             "<Path Fill=\"#FF000000\" Data=\"M 96,96 h 200 v 100 h -200 Z\"/>"
                             "<Path Stroke=\"#FF0000FF\" StrokeThickness=\"2\" "
                             "Data=\"M 96,300 L 700,300 L 700,500 Z\"/>")
                  .arg(ns);
        for (int l = 0; l < Lines; ++l) {
            page += QStringLiteral("<Glyphs FontUri=\"../font.ttf\" Fill=\"#FF000000\" "
                                   "FontRenderingEmSize=\"16\" OriginX=\"96\" OriginY=\"%1\" "
                                   "UnicodeString=\"%2\"/>")
                        .arg(600 + 24 * l)
                        .arg(Line(p, l));
        }
        page += QStringLiteral("</FixedPage>");
        parts.append(qMakePair(QStringLiteral("Doc/Pages/%1.fpage").arg(p + 1), page.toUtf8()));
    }
    document += QStringLiteral("</FixedDocument>");
    parts.append(qMakePair(QStringLiteral("Doc/FixedDoc.fdoc"), document.toUtf8()));
    return parts;
}

QVector<QPair<QString, QByteArray>> Ofd(int pages, const QByteArray &font)
{
    const QString ns = QStringLiteral("http://www.ofdspec.org/2016");
    // 1/96 inch in millimetres, so that both formats carry the same geometry.
    auto mm = [](double units) { return QString::number(units * 25.4 / 96, 'f', 3); };
    QVector<QPair<QString, QByteArray>> parts;
    parts.append(qMakePair(QStringLiteral("OFD.xml"),
        QStringLiteral("<ofd:OFD xmlns:ofd=\"%1\" Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody>"
                       "<ofd:DocInfo><ofd:DocID>0123456789abcdef0123456789abcdef</ofd:DocID>"
                       "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody>"
                       "</ofd:OFD>")
            .arg(ns)
            .toUtf8()));
    parts.append(qMakePair(QStringLiteral("Doc_0/PublicRes.xml"),
        QStringLiteral("<ofd:Res xmlns:ofd=\"%1\" BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"3\" "
                       "FontName=\"BenchEmbedded\" FamilyName=\"BenchEmbedded\"><ofd:FontFile>"
                       "font.ttf</ofd:FontFile></ofd:Font></ofd:Fonts></ofd:Res>")
            .arg(ns)
            .toUtf8()));
    parts.append(qMakePair(QStringLiteral("Doc_0/Res/font.ttf"), font));
    QString document
        = QStringLiteral("<ofd:Document xmlns:ofd=\"%1\"><ofd:CommonData>"
                         "<ofd:MaxUnitID>%2</ofd:MaxUnitID><ofd:PageArea>"
                         "<ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
                         "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData>"
                         "<ofd:Pages>")
              .arg(ns)
              .arg(pages + 100);
    for (int p = 0; p < pages; ++p) {
        document += QStringLiteral("<ofd:Page ID=\"%1\" BaseLoc=\"Pages/Page_%2/Content.xml\"/>")
                        .arg(100 + p)
                        .arg(p);
        QString page = QStringLiteral(
            "<ofd:Page xmlns:ofd=\"%1\"><ofd:Content><ofd:Layer ID=\"1\">"
            "<ofd:PathObject ID=\"2\" Boundary=\"0 0 210 297\" Stroke=\"false\" Fill=\"true\">"
            "<ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M %2 %2 L %3 %2 L %3 %4 L %2 %4 "
            "C</ofd:AbbreviatedData></ofd:PathObject>"
            "<ofd:PathObject ID=\"3\" Boundary=\"0 0 210 297\" LineWidth=\"%5\">"
            "<ofd:StrokeColor Value=\"0 0 255\"/><ofd:AbbreviatedData>M %2 %6 L %7 %6 L %7 %8 C"
            "</ofd:AbbreviatedData></ofd:PathObject>")
                           .arg(ns, mm(96), mm(296), mm(196), mm(2), mm(300), mm(700), mm(500));
        for (int l = 0; l < Lines; ++l) {
            page += QStringLiteral("<ofd:TextObject ID=\"%1\" Boundary=\"0 0 210 297\" Font=\"3\" "
                                   "Size=\"%2\"><ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode "
                                   "X=\"%3\" Y=\"%4\">%5</ofd:TextCode></ofd:TextObject>")
                        .arg(10 + l)
                        .arg(mm(16), mm(96), mm(600 + 24 * l), Line(p, l));
        }
        page += QStringLiteral("</ofd:Layer></ofd:Content></ofd:Page>");
        parts.append(
            qMakePair(QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(p), page.toUtf8()));
    }
    document += QStringLiteral("</ofd:Pages></ofd:Document>");
    parts.append(qMakePair(QStringLiteral("Doc_0/Document.xml"), document.toUtf8()));
    return parts;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_makexps OUTPUT.xps|OUTPUT.ofd PAGES [--no-sizes]\n");
        return 2;
    }
    QFile fontFile(testdocs::xpsFontPath());
    if (!fontFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_makexps: no TrueType font (fonts-dejavu-core)\n");
        return 1;
    }
    const QByteArray font = fontFile.readAll();
    const int pages = qMax(1, args.at(2).toInt());
    const QString output = args.at(1);
    const auto parts = output.endsWith(QLatin1String(".ofd"))
        ? Ofd(pages, font)
        : Xps(pages, !args.contains(QStringLiteral("--no-sizes")), font);
    QString error;
    if (!testdocs::writeZip(output, parts, &error)) {
        std::fprintf(stderr, "bench_makexps: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

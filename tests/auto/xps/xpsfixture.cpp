#include "xpsfixture.h"

#include <testdocs.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>

// The sequence, the document and each page take their xmlns from here, so one flavour holds for
// the whole package. The relationship type in Parts() tests flavour separately and must be kept in
// step.
QString XpsFixture::Namespace() const
{
    return flavour == Flavour::OpenXps ? QStringLiteral("http://schemas.openxps.org/oxps/v1.0")
                                       : QStringLiteral("http://schemas.microsoft.com/xps/2005/06");
}

// Returns the fixture itself so that calls can be chained. A page that needs another size or extra
// attributes is changed through pages afterwards.
XpsFixture &XpsFixture::AddPage(const QString &body)
{
    Page page;
    page.body = body;
    pages.append(page);
    return *this;
}

// Parts come out in a fixed order: content types, package relationships, sequence, pages,
// document, then extraParts. Names are not checked for duplicates, so an extra part with a name
// used above becomes a second entry.
QVector<QPair<QString, QByteArray>> XpsFixture::Parts() const
{
    QVector<QPair<QString, QByteArray>> parts;
    if (contentTypes) {
        parts.append(qMakePair(QStringLiteral("[Content_Types].xml"),
            QByteArrayLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"fdseq\" "
                "ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
                "<Default Extension=\"fdoc\" "
                "ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
                "<Default Extension=\"fpage\" "
                "ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
                "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>"
                "<Default Extension=\"odttf\" "
                "ContentType=\"application/vnd.ms-package.obfuscated-opentype\"/>"
                "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
                "<Default Extension=\"tif\" ContentType=\"image/tiff\"/>"
                "<Default Extension=\"dict\" "
                "ContentType=\"application/vnd.ms-package.xps-resourcedictionary+xml\"/>"
                "<Default Extension=\"xml\" "
                "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                "</Types>")));
    }
    if (packageRelationships) {
        const QString type = flavour == Flavour::OpenXps
            ? QStringLiteral("http://schemas.openxps.org/oxps/v1.0/fixedrepresentation")
            : QStringLiteral("http://schemas.microsoft.com/xps/2005/06/fixedrepresentation");
        parts.append(qMakePair(QStringLiteral("_rels/.rels"),
            QStringLiteral("<Relationships "
                           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"R0\" Type=\"%1\" Target=\"/FixedDocSeq.fdseq\"/>"
                           "<Relationship Id=\"R1\" Type=\"http://schemas.openxmlformats.org/"
                           "package/2006/relationships/metadata/core-properties\" "
                           "Target=\"/docProps/core.xml\"/>"
                           "</Relationships>")
                .arg(type)
                .toUtf8()));
    }
    parts.append(qMakePair(QStringLiteral("FixedDocSeq.fdseq"),
        QStringLiteral("<FixedDocumentSequence xmlns=\"%1\"><DocumentReference "
                       "Source=\"Documents/1/FixedDoc.fdoc\"/></FixedDocumentSequence>")
            .arg(Namespace())
            .toUtf8()));
    QString document = QStringLiteral("<FixedDocument xmlns=\"%1\">").arg(Namespace());
    // One pass writes both each page's part and its entry in the document. Page numbers start at
    // 1, so pages[0] becomes Pages/1.fpage.
    for (int i = 0; i < pages.size(); ++i) {
        const Page &page = pages[i];
        // Without sizeInPageList the size stands in the FixedPage element alone, and a reader has
        // to open the page to learn it.
        const QString sizes = page.sizeInPageList ? QStringLiteral(" Width=\"%1\" Height=\"%2\"")
                                                        .arg(page.size.width())
                                                        .arg(page.size.height())
                                                  : QString();
        document
            += QStringLiteral("<PageContent Source=\"Pages/%1.fpage\"%2/>").arg(i + 1).arg(sizes);
        // Attributes and body go in through one two-argument arg() call, which replaces both in a
        // single pass. With chained calls, a "%5" inside the attributes would be taken for the
        // body's place.
        const QByteArray content = QStringLiteral(
            "<FixedPage xmlns=\"%1\" "
            "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" "
            "Width=\"%2\" Height=\"%3\" xml:lang=\"en-US\"%4>%5</FixedPage>")
                                       .arg(Namespace())
                                       .arg(page.size.width())
                                       .arg(page.size.height())
                                       .arg(page.pageAttributes, page.body)
                                       .toUtf8();
        const QString name = QStringLiteral("Documents/1/Pages/%1.fpage").arg(i + 1);
        if (pieces <= 1) {
            parts.append(qMakePair(name, content));
        } else {
            // Rounds up so that the pieces cover all the content: 10 bytes in 3 pieces give a step
            // of 4 and pieces of 4, 4 and 2 bytes. With very short content the last pieces may be
            // empty.
            const int step = (content.size() + pieces - 1) / pieces;
            for (int p = 0; p < pieces; ++p) {
                // With 2 pieces, page 1 becomes "1.fpage/[0].piece" and "1.fpage/[1].last.piece".
                const QString piece = p + 1 == pieces ? QStringLiteral("%1/[%2].last.piece")
                                                      : QStringLiteral("%1/[%2].piece");
                parts.append(qMakePair(piece.arg(name).arg(p), content.mid(p * step, step)));
            }
        }
    }
    document += QStringLiteral("</FixedDocument>");
    parts.append(qMakePair(QStringLiteral("Documents/1/FixedDoc.fdoc"), document.toUtf8()));
    parts += extraParts;
    return parts;
}

bool XpsFixture::Write(const QString &path, QString *error) const
{
    return testdocs::writeZip(path, Parts(), error);
}

QByteArray XpsFixture::TestFont()
{
    QFile file(testdocs::xpsFontPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// XORs the first 32 bytes with the GUID's 16 bytes in reverse order, used twice: byte 0 takes hex
// digits 30 and 31, byte 15 takes digits 0 and 1, and byte 16 starts over. Applying it again with
// the same GUID restores the font.
QByteArray XpsFixture::Obfuscated(const QByteArray &font, const QString &guid)
{
    QString hex = guid;
    hex.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    QByteArray out = font;
    for (int i = 0; i < 32 && i < out.size(); ++i)
        out[i] = char(out[i] ^ char(hex.midRef((15 - i % 16) * 2, 2).toUInt(nullptr, 16)));
    return out;
}

// Despite the name, format selects the encoder, so other image types can be made too. Colours are
// ARGB values and need 0xff in the top byte to be opaque; the list must not be empty.
QByteArray XpsFixture::BandedPng(
    const QSize &size, const QVector<quint32> &colours, const char *format)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        // Maps the row to its band: with 100 rows and 4 colours, row 24 gives band 0 and row 25
        // band 1. The left quarter of each row is black whatever the band.
        const quint32 colour = colours.at(y * colours.size() / size.height());
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x < size.width() / 4 ? 0xff000000u : colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

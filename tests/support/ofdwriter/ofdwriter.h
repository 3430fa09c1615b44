#ifndef OFDWRITER_OFDWRITER_H
#define OFDWRITER_OFDWRITER_H

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtGui/QImage>

// Builds OFD packages for tests from the hand-written part files in tests/data/ofd: the
// members are kept in memory, can be replaced, edited or removed, and are written as one ZIP
// file. Failures to read a literal or to write the package are returned, never thrown.
namespace viewshell {
class G_Document;
}

class OfdWriter
{
public:
    // Paints page `index` of `document` as the only page of a PDF at `pdfPath`, page size
    // from the document, at 1200 dpi; false when the page does not paint.
    static bool paintToPdf(viewshell::G_Document *document, int index, const QString &pdfPath);

    // OFD.xml, the document, its resources (embedded font, images in PNG, JPEG, BMP, TIFF and
    // GIF), the template, and `pageLiteral` as the content of the only page.
    static OfdWriter standard(const QString &pageLiteral);
    // Like standard(), with two pages (`firstPage`, then Content_portrait.xml) and annotations.
    static OfdWriter twoPages(const QString &firstPage);

    // A literal part file from tests/data/ofd; empty when missing.
    static QByteArray literal(const QString &name);
    static QString dataPath(const QString &name);
    // 40 x 20 pixels, left half red, right half blue.
    static QImage testImage();
    static QByteArray encode(const QImage &image, const char *format);
    // A one-pixel GIF, a format the reader does not draw.
    static QByteArray gifImage();

    void setFile(const QString &member, const QByteArray &data) { m_files.insert(member, data); }
    bool setLiteral(const QString &member, const QString &name);
    QByteArray file(const QString &member) const { return m_files.value(member); }
    // Replaces every occurrence of `before` in the member; false when there is none.
    bool edit(const QString &member, const QString &before, const QString &after);
    void remove(const QString &member) { m_files.remove(member); }

    bool write(const QString &path, QString *error = nullptr) const;

private:
    QMap<QString, QByteArray> m_files;
};

#endif // OFDWRITER_OFDWRITER_H

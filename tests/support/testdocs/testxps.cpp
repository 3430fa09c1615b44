/*
 * Builds XPS packages and plain ZIP files for tests. writeXps collects the package in memory as
 * pairs of part name and bytes, then writeZipParts passes the whole list to libzip, which writes
 * the file when the archive is closed. Page sizes arrive in points and are converted only while
 * the page markup is formatted. The text on the pages depends on a font found on the machine:
 * without one, pages keep their box but have neither text nor font part, and the call can still
 * succeed.
 */
#include "testdocs.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <zip.h>

#include <algorithm>

namespace testdocs {

namespace {

// XPS measures in 1/96 inch.
double xpsUnits(double points)
{
    // A point is 1/72 inch, so 72 points become 96 units and a width of 595 points becomes 793.33.
    return points * 96.0 / 72.0;
}

QString num(double value)
{
    // QString::number ignores the locale, so the decimal sign is a dot everywhere. The path data
    // needs that, because a comma separates its x and y.
    return QString::number(value, 'f', 2);
}

QByteArray fixedPage(int index, const QSizeF &size, const QString &ns, bool withText)
{
    const QRectF box = boxArea(size);
    const double l = xpsUnits(box.left()), t = xpsUnits(box.top());
    const double r = xpsUnits(box.right()), b = xpsUnits(box.bottom());
    QString page
        = QStringLiteral("<FixedPage xmlns=\"%1\" Width=\"%2\" Height=\"%3\" xml:lang=\"en-US\">\n")
              .arg(ns, num(xpsUnits(size.width())), num(xpsUnits(size.height())));
    // The four values are left, top, right and bottom. The path runs from the top left corner
    // through the top right, bottom right and bottom left ones, and Z closes it.
    page
        += QStringLiteral("<Path Fill=\"#FF000000\" Data=\"M %1,%2 L %3,%2 L %3,%4 L %1,%4 Z\"/>\n")
               .arg(num(l), num(t), num(r), num(b));
    // Glyphs refers to the font part by name, so it may be written only when writeXps also adds
    // that part.
    if (withText) {
        const QPointF origin = textOrigin(size);
        page += QStringLiteral("<Glyphs Fill=\"#FF000000\" FontUri=\"/Resources/Fonts/font.ttf\" "
                               "FontRenderingEmSize=\"%1\" OriginX=\"%2\" OriginY=\"%3\" "
                               "UnicodeString=\"%4\"/>\n")
                    .arg(num(xpsUnits(textSize(size))), num(xpsUnits(origin.x())),
                        num(xpsUnits(origin.y())), pageText(index));
    }
    page += QStringLiteral("</FixedPage>\n");
    return page.toUtf8();
}

bool writeZipParts(const QString &path, const QVector<QPair<QString, QByteArray>> &parts,
    bool deflate, QString *error)
{
    int code = 0;
    const QByteArray file = QFile::encodeName(path);
    zip_t *archive = zip_open(file.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // Without an archive there is nothing to ask zip_strerror about, so the message carries the
    // bare error number.
    if (!archive) {
        if (error)
            *error = QStringLiteral("cannot create %1 (libzip error %2)").arg(path).arg(code);
        return false;
    }
    // Each source points straight into the caller's bytes, and the final 0 tells libzip not to
    // free them.
    for (const auto &part : parts) {
        // libzip reads the buffer only at zip_close, so it must stay alive until then.
        zip_source_t *source = zip_source_buffer(
            archive, part.second.constData(), static_cast<zip_uint64_t>(part.second.size()), 0);
        const QByteArray name = part.first.toUtf8();
        const zip_int64_t index = source
            ? zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
            : -1;
        // libzip takes over the source only when zip_file_add succeeds, so after a failure it is
        // still ours to free. The message has to be read before zip_discard releases the archive.
        if (index < 0) {
            if (source)
                zip_source_free(source);
            if (error)
                *error = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(
            archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // The data reaches the disk here, so a full disk or an unwritable folder may show up only now.
    // A failed zip_close leaves the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        if (error)
            *error = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    return true;
}

} // namespace

// Returns the first candidate that exists, or an empty string, which writeXps takes as "no text".
QString xpsFontPath()
{
    static const char *const candidates[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "C:/Windows/Fonts/arial.ttf",
    };
    for (const char *candidate : candidates) {
        const QString path = QString::fromLatin1(candidate);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool writeZip(const QString &path, const QVector<QPair<QString, QByteArray>> &parts, QString *error)
{
    return writeZipParts(path, parts, true, error);
}

bool writeXps(const QString &path, const QVector<QSizeF> &pageSizes, XpsFlavour flavour,
    bool deflate, QString *error)
{
    const bool open = flavour == XpsFlavour::OpenXps;
    const QString ns = open ? QStringLiteral("http://schemas.openxps.org/oxps/v1.0")
                            : QStringLiteral("http://schemas.microsoft.com/xps/2005/06");
    const QString relType = open
        ? QStringLiteral("http://schemas.openxps.org/oxps/v1.0/fixedrepresentation")
        : QStringLiteral("http://schemas.microsoft.com/xps/2005/06/fixedrepresentation");

    QByteArray font;
    const QString fontPath = xpsFontPath();
    if (!fontPath.isEmpty()) {
        QFile fontFile(fontPath);
        // A font that cannot be opened leaves the array empty, the same as no font at all.
        if (fontFile.open(QIODevice::ReadOnly))
            font = fontFile.readAll();
    }

    QVector<QPair<QString, QByteArray>> parts;
    // Types are assigned by extension, so a part with a new extension needs its own Default entry
    // here.
    parts.append(qMakePair(QStringLiteral("[Content_Types].xml"),
        QByteArrayLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
            "<Default Extension=\"fdseq\" "
            "ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>\n"
            "<Default Extension=\"fdoc\" "
            "ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>\n"
            "<Default Extension=\"fpage\" "
            "ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>\n"
            "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>\n"
            "</Types>\n")));
    parts.append(qMakePair(QStringLiteral("_rels/.rels"),
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
            "<Relationship Id=\"R0\" Type=\"%1\" Target=\"/FixedDocumentSequence.fdseq\"/>\n"
            "</Relationships>\n")
            .arg(relType)
            .toUtf8()));
    parts.append(qMakePair(QStringLiteral("FixedDocumentSequence.fdseq"),
        QStringLiteral("<FixedDocumentSequence xmlns=\"%1\">\n"
                       "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>\n"
                       "</FixedDocumentSequence>\n")
            .arg(ns)
            .toUtf8()));
    // Sources are relative to the folder of the document part: Pages/1.fpage means
    // Documents/1/Pages/1.fpage.
    QString document = QStringLiteral("<FixedDocument xmlns=\"%1\">\n").arg(ns);
    for (int i = 0; i < pageSizes.size(); ++i)
        document += QStringLiteral("<PageContent Source=\"Pages/%1.fpage\"/>\n").arg(i + 1);
    document += QStringLiteral("</FixedDocument>\n");
    parts.append(qMakePair(QStringLiteral("Documents/1/FixedDocument.fdoc"), document.toUtf8()));
    // Part names count from 1 but fixedPage takes the index from 0, so 2.fpage shows pageText(1).
    for (int i = 0; i < pageSizes.size(); ++i)
        parts.append(qMakePair(QStringLiteral("Documents/1/Pages/%1.fpage").arg(i + 1),
            fixedPage(i, pageSizes.at(i), ns, !font.isEmpty())));
    // This name must stay equal to the FontUri that fixedPage writes, apart from the leading
    // slash.
    if (!font.isEmpty())
        parts.append(qMakePair(QStringLiteral("Resources/Fonts/font.ttf"), font));
    return writeZipParts(path, parts, deflate, error);
}

bool writeXps(
    const QString &path, int pageCount, XpsFlavour flavour, const QSizeF &pageSize, QString *error)
{
    // A negative count becomes 0, since a QVector cannot have a negative size; the result is a
    // document without pages.
    return writeXps(path, QVector<QSizeF>(std::max(pageCount, 0), pageSize), flavour, true, error);
}

} // namespace testdocs

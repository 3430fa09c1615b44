/*
 * Builds small OFD packages in memory for tests and paints document pages to PDF. m_files maps
 * member paths to their bytes: standard() fills it from literals on disk and generated images,
 * twoPages() extends that result, and edit() changes text in a member already there. write() then
 * hands the whole map to the ZIP helper.
 */
#include "ofdwriter.h"

#include <g_document.h>
#include <testdocs.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QPair>
#include <QtCore/QVector>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

namespace {
const char SystemFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
}

bool OfdWriter::paintToPdf(viewshell::G_Document *document, int index, const QString &pdfPath)
{
    QPdfWriter writer(pdfPath);
    // Resolution, page size and zero margins must be set before writer.width() and height() are
    // read for the target rectangle. At 1200 dots per inch, a page of 144 by 72 points becomes
    // 2400 by 1200 units.
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(document->PageSizePoints(index), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Declared after the writer and so destroyed before it, which ends the painting first. The PDF
    // is finished only once this method has returned.
    QPainter painter(&writer);
    return document->PaintPage(index, &painter, QRectF(0, 0, writer.width(), writer.height()));
}

QString OfdWriter::dataPath(const QString &name)
{
    return QStringLiteral(NORVALE_OFD_TEST_DATA "/") + name;
}

QByteArray OfdWriter::literal(const QString &name)
{
    QFile file(dataPath(name));
    // An unreadable file and an empty one look the same to callers; setLiteral() reports both as a
    // failure.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QImage OfdWriter::testImage()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    p.fillRect(20, 0, 20, 20, Qt::blue);
    return image;
}

QByteArray OfdWriter::encode(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return QByteArray();
    return data;
}

QByteArray OfdWriter::gifImage()
{
    // Kept as bytes because Qt's own GIF plugin reads but does not write the format, so encode()
    // could not produce it. The array has no terminating zero, so sizeof gives the exact length.
    static const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff,
        0, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b };
    return QByteArray(reinterpret_cast<const char *>(gif), int(sizeof gif));
}

OfdWriter OfdWriter::standard(const QString &pageLiteral)
{
    OfdWriter w;
    w.setLiteral(QStringLiteral("OFD.xml"), QStringLiteral("OFD.xml"));
    w.setLiteral(QStringLiteral("Doc_0/Document.xml"), QStringLiteral("Document.xml"));
    w.setLiteral(QStringLiteral("Doc_0/PublicRes.xml"), QStringLiteral("PublicRes.xml"));
    w.setLiteral(QStringLiteral("Doc_0/Tpls/Tpl_0/Content.xml"), QStringLiteral("Template.xml"));
    w.setLiteral(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), pageLiteral);
    // Without a readable font at this path the package lacks embedded.ttf, while the other members
    // are still set.
    QFile font(QString::fromLatin1(SystemFontFile));
    if (font.open(QIODevice::ReadOnly))
        w.setFile(QStringLiteral("Doc_0/Res/embedded.ttf"), font.readAll());
    const QImage image = testImage();
    w.setFile(QStringLiteral("Doc_0/Res/image.png"), encode(image, "PNG"));
    w.setFile(QStringLiteral("Doc_0/Res/image.jpg"), encode(image, "JPEG"));
    w.setFile(QStringLiteral("Doc_0/Res/image.bmp"), encode(image, "BMP"));
    w.setFile(QStringLiteral("Doc_0/Res/image.tif"), encode(image, "TIFF"));
    w.setFile(QStringLiteral("Doc_0/Res/image.gif"), gifImage());
    return w;
}

OfdWriter OfdWriter::twoPages(const QString &firstPage)
{
    OfdWriter w = standard(firstPage);
    // The same member as in standard(), so it has to be set after that call for the two-page
    // document to stay.
    w.setLiteral(QStringLiteral("Doc_0/Document.xml"), QStringLiteral("Document_twopages.xml"));
    w.setLiteral(
        QStringLiteral("Doc_0/Pages/Page_1/Content.xml"), QStringLiteral("Content_portrait.xml"));
    w.setLiteral(QStringLiteral("Doc_0/Annots/Annotations.xml"), QStringLiteral("Annotations.xml"));
    w.setLiteral(
        QStringLiteral("Doc_0/Annots/Page_0/Annotation.xml"), QStringLiteral("Annotation.xml"));
    return w;
}

bool OfdWriter::setLiteral(const QString &member, const QString &name)
{
    const QByteArray data = literal(name);
    if (data.isEmpty())
        return false;
    setFile(member, data);
    return true;
}

bool OfdWriter::edit(const QString &member, const QString &before, const QString &after)
{
    auto it = m_files.find(member);
    if (it == m_files.end() || !it.value().contains(before.toUtf8()))
        return false;
    // Replaces every occurrence: changing 1 to 2 turns a1b1 into a2b2. Text that does not occur
    // has already returned false above.
    it.value().replace(before.toUtf8(), after.toUtf8());
    return true;
}

bool OfdWriter::write(const QString &path, QString *error) const
{
    // Members in name order, as the map holds them.
    QVector<QPair<QString, QByteArray>> parts;
    parts.reserve(m_files.size());
    for (auto it = m_files.constBegin(); it != m_files.constEnd(); ++it)
        parts.append(qMakePair(it.key(), it.value()));
    return testdocs::writeZip(path, parts, error);
}

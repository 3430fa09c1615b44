#include "g_document.h"

#include "pagegeometry.h"

#include <QtGui/QPainter>

namespace viewshell {

std::optional<bool> G_Document::IsEncrypted() const
{
    return std::nullopt;
}

QString G_Document::FormatName() const
{
    switch (DocumentFormat()) {
    case Format::Pdf:
        return QStringLiteral("PDF");
    case Format::Xps:
        return QStringLiteral("XPS");
    case Format::Ofd:
        return QStringLiteral("OFD");
    }
    return QString();
}

QImage G_Document::RenderRegion(int index, double scale, const QRect &region)
{
    const QSizeF points = PageSizePoints(index);
    // The negated test also refuses a NaN scale. The area is computed in 64 bits because a region
    // of 65536 by 65536 would overflow an int.
    if (points.isEmpty() || region.isEmpty() || !(scale > 0)
        || qint64(region.width()) * region.height() > MaxRasterPixels)
        return QImage();
    QImage image(region.size(), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Page pixel region.topLeft() lands on image pixel (0, 0); whatever falls outside the image is
    // clipped.
    painter.translate(-region.topLeft());
    const bool drawn
        = PaintPage(index, &painter, QRectF(0, 0, points.width() * scale, points.height() * scale));
    painter.end();
    return drawn ? image : QImage();
}

QVector<G_TextRun> G_Document::PageText(int)
{
    return {};
}

QVector<G_OutlineEntry> G_Document::Outline()
{
    return {};
}

QVector<G_SignatureInfo> G_Document::Signatures()
{
    return {};
}

QList<QPair<QString, QString>> G_Document::Properties()
{
    return {};
}

} // namespace viewshell

#ifndef VIEWSHELL_XPSPAGEPAINTER_H
#define VIEWSHELL_XPSPAGEPAINTER_H

#include <viewshell.h>

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QBrush>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace viewshell {

class XpsDocument;
class XmlNode;

// Draws the content of one FixedPage onto a painter whose units are the page's (1/96 inch),
// or collects its text. One painter serves one page.
class XpsPagePainter
{
public:
    XpsPagePainter(const XpsDocument *document, const QString &pagePart);
    ~XpsPagePainter();

    void Paint(QPainter *painter, const XmlNode &page);
    // The page's Glyphs text, boxes mapped by `toOutput` from page units.
    QVector<G_TextRun> Text(const XmlNode &page, const QTransform &toOutput);

    // Nesting of visual brushes and resources beyond which drawing stops.
    static constexpr int MaxDepth = 32;
    // Tiles of one tiled image or visual brush.
    static constexpr int MaxTiles = 10000;
    // Pixels of one layer for group opacity or an opacity mask (32 MB; about 330 dpi over a
    // whole Letter or A4 page).
    static constexpr qint64 MaxLayerPixels = qint64(8) * 1024 * 1024;

private:
    struct Resource
    {
        const XmlNode *node = nullptr;
        QString base; // the part its URIs are relative to
    };
    // A property given as attribute text or as an element (a property element's child or a
    // resource).
    struct Property
    {
        QString text;
        const XmlNode *node = nullptr;
        QString base;
        bool IsSet() const { return node || !text.isEmpty(); }
    };

    void Element(const XmlNode &node, const QString &base);
    void Children(const XmlNode &node, const QString &base);
    void Canvas(const XmlNode &node, const QString &base);
    void Path(const XmlNode &node, const QString &base);
    void Glyphs(const XmlNode &node, const QString &base);
    // Sets RenderTransform, Clip and Opacity of `node`, then draws; through a layer when it has
    // an opacity mask or (for a `group`, a canvas) a group opacity over overlapping parts.
    void WithCommon(
        const XmlNode &node, const QString &base, bool group, const std::function<void()> &draw);
    // Draws into an image over `covered` (device pixels), masked by `mask` when set, and
    // composites it with `opacity`.
    void Layer(const QRectF &covered, double opacity, const Property &mask,
        const std::function<void()> &draw);
    void PushResources(const XmlNode &node, const QString &base);
    // Collects the characters the page's Glyphs state for explicit glyphs, by font part.
    void MapPageCharacters(const XmlNode &node);

    Property Prop(const XmlNode &node, const QString &name, const QString &base) const;
    Resource Lookup(const QString &reference) const;
    QTransform TransformOf(const Property &p) const;
    QPainterPath GeometryOf(const Property &p) const;
    // Fills `area` with the brush, its opacity multiplied by `opacity`.
    void FillWith(const Property &brush, const QPainterPath &area, double opacity);
    // A brush Qt can paint with directly (colours, gradients), with the brush's own opacity;
    // false for image and visual brushes, which FillWith draws itself.
    bool SimpleBrush(const Property &brush, QBrush *result, double *opacity);
    QBrush GradientBrush(const XmlNode &node);
    // Fills `area` with a tiled image brush as one texture; false when its viewbox is not on
    // whole pixels of `image` (whose pixels are `unitsX` x `unitsY` viewbox units).
    bool TextureFill(const XmlNode &node, const QString &base, const QPainterPath &area,
        double opacity, const QImage &image, double unitsX, double unitsY);

    const XpsDocument *m_Document;
    QString m_PagePart;
    QPainter *m_P = nullptr;
    int m_Depth = 0;
    std::vector<QHash<QString, Resource>> m_Scopes;
    std::vector<std::unique_ptr<XmlNode>> m_Owned; // remote dictionaries
    QVector<G_TextRun> *m_Text = nullptr;
    bool m_Measuring = false; // drawing onto an XpsBoundsDevice
    QTransform m_ToOutput;
    QHash<QString, QMap<uint, quint32>> m_PageCharacters;
};

} // namespace viewshell

#endif // VIEWSHELL_XPSPAGEPAINTER_H

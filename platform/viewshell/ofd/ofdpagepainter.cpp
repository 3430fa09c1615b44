/*
 * Draws one page onto a QPainter, or walks it to collect its text. Paint maps the page box to the
 * target and sends templates, page content, annotations and stamps through in painting order;
 * DrawObjects and DrawObject recurse through the elements, handing down the ID of the DrawParam in
 * force. EnterObject applies an element's placement, clips and opacity to the painter, so its
 * callers wrap it in save and restore. While m_Text is set, paths, images and stamps are skipped
 * and LayoutText records character boxes. Fonts and images are cached for the object's lifetime.
 */
#include "ofdpagepainter.h"

#include "ofdlog.h"
#include "ofdtextlayout.h"
#include "ofdvalues.h"

#include <QtCore/QSet>
#include <QtGui/QGlyphRun>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

#include <cmath>

namespace viewshell {

namespace {

// Bounds the recursion through page blocks and composite units, which would not end for a unit
// that contains itself.
constexpr int MaxDepth = 64;
// Bounds the walk along Relative links, which a file may close into a circle.
constexpr int MaxDrawParamChain = 16;
// Glyphs are laid out at this pixel size and scaled to the text size, which keeps hinting of
// tiny millimetre sizes out of the glyph shapes and advances.
constexpr double ReferencePixelSize = 100.0;
// Applies when neither the object nor its DrawParam chain gives a LineWidth.
constexpr double DefaultLineWidth = 0.353;

QString ObjectLabel(const XmlNode *object)
{
    return QStringLiteral("%1 %2").arg(object->m_Name, object->Attribute(QStringLiteral("ID")));
}

} // namespace

OfdPagePainter::OfdPagePainter(const OfdDocument *document, QPainter *painter)
    : m_Document(document)
    , m_Painter(painter)
{ }

bool OfdPagePainter::Paint(const OfdDocument::Page &page, const QRectF &target)
{
    // From here on one unit is a millimetre of the page. Painter calls act on a point in reverse
    // order: the box's corner is moved to the origin, then scaled, then moved to the target. A box
    // of 210 by 297 filling 420 by 594 units is scaled by 2. The width and height of the box must
    // not be zero, which Load ensures.
    m_Painter->save();
    m_Painter->translate(target.topLeft());
    m_Painter->scale(target.width() / page.box.width(), target.height() / page.box.height());
    m_Painter->translate(-page.box.topLeft());
    m_Painter->setClipRect(page.box, Qt::IntersectClip);
    bool ok = true;
    for (const OfdDocument::Layer &t : page.templates) {
        if (!t.foreground)
            DrawContentPart(t.member);
    }
    // The page's own content alone decides the result. A template or annotation part that cannot
    // be read is logged by ReadPart and the rest is still drawn.
    ok = DrawContentPart(page.member);
    for (const OfdDocument::Layer &t : page.templates) {
        if (t.foreground)
            DrawContentPart(t.member);
    }
    for (const QString &annotations : page.annotations)
        DrawAnnotations(annotations);
    // A seal is a picture laid over the page, so none of its text goes into the page's text.
    if (!m_Text) {
        for (const OfdDocument::Stamp &stamp : page.stamps)
            DrawStamp(stamp);
    }
    m_Painter->restore();
    return ok;
}

bool OfdPagePainter::DrawContentPart(const QString &member)
{
    const std::unique_ptr<XmlNode> root = m_Document->ReadPart(member);
    if (!root)
        return false;
    if (const XmlNode *content = root->Child(QStringLiteral("Content")))
        DrawLayers(content);
    return true;
}

void OfdPagePainter::DrawLayers(const XmlNode *content)
{
    // Background layers first and foreground layers last, whatever their order in the file.
    static const char *const order[] = { "Background", "Body", "Foreground" };
    const QVector<const XmlNode *> layers = content->ChildrenNamed(QStringLiteral("Layer"));
    // One pass per type keeps the file's order among layers of the same type. A missing or unknown
    // type counts as Body, so no layer is lost.
    for (const char *type : order) {
        for (const XmlNode *layer : layers) {
            QString layerType = layer->Attribute(QStringLiteral("Type"), QStringLiteral("Body"));
            if (layerType != QLatin1String("Background")
                && layerType != QLatin1String("Foreground"))
                layerType = QStringLiteral("Body");
            // The layer's DrawParam is the starting style for its objects; 0 stands for none.
            if (layerType == QLatin1String(type))
                DrawObjects(layer, OfdId(*layer, QStringLiteral("DrawParam")), 0);
        }
    }
}

void OfdPagePainter::DrawObjects(const XmlNode *container, quint32 drawParam, int depth)
{
    // Depths 0 to 64 are drawn. What was painted before the limit stays on the page.
    if (depth > MaxDepth) {
        OfdWarning(QStringLiteral("objects nested too deeply, skipped"));
        return;
    }
    for (const auto &object : container->m_Children)
        DrawObject(object.get(), drawParam, depth);
}

void OfdPagePainter::DrawObject(const XmlNode *object, quint32 drawParam, int depth)
{
    // An object's own DrawParam replaces the inherited one as a whole; the two are not merged.
    // Being a by-value parameter, the change reaches the object's children but not its siblings.
    if (object->HasAttribute(QStringLiteral("DrawParam")))
        drawParam = OfdId(*object, QStringLiteral("DrawParam"));
    if (!OfdValues::Boolean(object->Attribute(QStringLiteral("Visible")), true))
        return;
    // Elements with other names are passed over silently. That matters because containers hold
    // more than objects, for instance the Clips child of an annotation's appearance.
    const QString &name = object->m_Name;
    if (name == QLatin1String("PageBlock")) {
        DrawObjects(object, drawParam, depth + 1);
    } else if (name == QLatin1String("PathObject")) {
        DrawPath(object, drawParam);
    } else if (name == QLatin1String("TextObject")) {
        DrawText(object, drawParam);
    } else if (name == QLatin1String("ImageObject")) {
        DrawImage(object);
    } else if (name == QLatin1String("CompositeObject")) {
        const XmlNode *unit
            = m_Document->Resources().CompositeUnit(OfdId(*object, QStringLiteral("ResourceID")));
        const XmlNode *content = unit ? unit->Child(QStringLiteral("Content")) : nullptr;
        if (!content) {
            OfdWarning(QStringLiteral("%1 names a missing composite unit, skipped")
                           .arg(ObjectLabel(object)));
            return;
        }
        m_Painter->save();
        // The placement, clips, CTM and opacity of the composite object apply to the unit's
        // content as a whole, and that content inherits the style in force.
        EnterObject(object, 0);
        DrawObjects(content, drawParam, depth + 1);
        m_Painter->restore();
    }
}

// Changes the painter for good, so the caller must save before and restore after. The order
// matters: the boundary is in the parent's coordinates, the clips are relative to the boundary's
// corner, and the CTM comes last so that it moves the content but not the clips. The outset widens
// the boundary clip for strokes that run along its edge.
void OfdPagePainter::EnterObject(const XmlNode *object, double outset)
{
    QRectF boundary;
    if (OfdValues::Boundary(object->Attribute(QStringLiteral("Boundary")), &boundary)) {
        m_Painter->translate(boundary.topLeft());
        // A negative size tells nothing of the area the producer meant: the origin holds, the
        // object is not cut.
        if (boundary.width() >= 0 && boundary.height() >= 0)
            m_Painter->setClipRect(QRectF(-outset, -outset, boundary.width() + 2 * outset,
                                       boundary.height() + 2 * outset),
                Qt::IntersectClip);
    }
    if (const XmlNode *clips = object->Child(QStringLiteral("Clips"))) {
        for (const XmlNode *clip : clips->ChildrenNamed(QStringLiteral("Clip")))
            m_Painter->setClipPath(ClipPath(clip, 0), Qt::IntersectClip);
    }
    // The true argument combines the matrix with the current transformation; without it the
    // placement of the page and of enclosing objects would be lost.
    if (object->HasAttribute(QStringLiteral("CTM")))
        m_Painter->setTransform(OfdValues::Matrix(object->Attribute(QStringLiteral("CTM"))), true);
    // Opacity multiplies down the nesting: alpha 128 inside another 128 leaves about a quarter.
    const double alpha = OfdValues::Number(object->Attribute(QStringLiteral("Alpha")), 255);
    m_Painter->setOpacity(m_Painter->opacity() * qBound(0.0, alpha, 255.0) / 255.0);
}

QPainterPath OfdPagePainter::ClipPath(const XmlNode *clip, int depth)
{
    // The areas of one clip add up; separate clips intersect (done by the caller).
    QPainterPath result;
    // With the winding rule, areas that overlap stay filled where they cross instead of cancelling
    // out.
    result.setFillRule(Qt::WindingFill);
    Q_UNUSED(depth)
    for (const XmlNode *area : clip->ChildrenNamed(QStringLiteral("Area"))) {
        // Applies to the shapes of the area after their own matrix and boundary.
        const QTransform areaCtm = OfdValues::Matrix(area->Attribute(QStringLiteral("CTM")));
        for (const auto &shape : area->m_Children) {
            QPainterPath path;
            if (shape->m_Name == QLatin1String("Text")) {
                // Text cuts along its glyph outlines.
                path = TextPath(shape.get());
                path.setFillRule(Qt::WindingFill);
            } else if (shape->m_Name != QLatin1String("Path")) {
                OfdWarning(
                    QStringLiteral("clip area of %1 is not supported, ignored").arg(shape->m_Name));
                continue;
            } else if (!OfdValues::Path(
                           shape->ChildText(QStringLiteral("AbbreviatedData")), &path)) {
                continue;
            }
            if (shape->Attribute(QStringLiteral("Rule")) == QLatin1String("Even-Odd"))
                path.setFillRule(Qt::OddEvenFill);
            // A point goes through the shape's CTM, then the shift to its boundary, then the
            // area's CTM; QTransform products apply from left to right. The point (1, 0) under a
            // CTM that doubles, with a boundary at (10, 5), becomes (12, 5) before the area's
            // matrix.
            QTransform t = OfdValues::Matrix(shape->Attribute(QStringLiteral("CTM")));
            QRectF boundary;
            if (OfdValues::Boundary(shape->Attribute(QStringLiteral("Boundary")), &boundary))
                t = t * QTransform::fromTranslate(boundary.x(), boundary.y());
            result = result.united((t * areaCtm).map(path));
        }
    }
    return result;
}

// Looks on the object first and then along its DrawParam and that one's Relative links, so the
// nearest setting wins. If the object lacks LineWidth, param 7 lacks it too and is Relative to 3,
// the value of param 3 is used. An empty string means that it is set nowhere, and callers then
// fall back to their default.
QString OfdPagePainter::StyleAttribute(
    const XmlNode *object, quint32 drawParam, const QString &name) const
{
    if (object->HasAttribute(name))
        return object->Attribute(name);
    for (int i = 0; drawParam != 0 && i < MaxDrawParamChain; ++i) {
        const XmlNode *param = m_Document->Resources().DrawParam(drawParam);
        if (!param)
            break;
        if (param->HasAttribute(name))
            return param->Attribute(name);
        drawParam = OfdId(*param, QStringLiteral("Relative"));
    }
    return QString();
}

// Same search as StyleAttribute, for child elements such as FillColor. The node belongs to the
// object's tree or to the resources, so it must not be deleted; null means that it is set nowhere.
const XmlNode *OfdPagePainter::StyleChild(
    const XmlNode *object, quint32 drawParam, const QString &name) const
{
    if (const XmlNode *own = object->Child(name))
        return own;
    for (int i = 0; drawParam != 0 && i < MaxDrawParamChain; ++i) {
        const XmlNode *param = m_Document->Resources().DrawParam(drawParam);
        if (!param)
            break;
        if (const XmlNode *c = param->Child(name))
            return c;
        drawParam = OfdId(*param, QStringLiteral("Relative"));
    }
    return nullptr;
}

QColor OfdPagePainter::Color(const XmlNode *node) const
{
    const OfdResources::ColorSpace *space = nullptr;
    // Without a colour space, or with one that the resources do not know, a default-constructed
    // one is used.
    if (node->HasAttribute(QStringLiteral("ColorSpace")))
        space = m_Document->Resources().ColorSpaceFor(OfdId(*node, QStringLiteral("ColorSpace")));
    const OfdResources::ColorSpace rgb;
    if (!space)
        space = &rgb;
    QString value = node->Attribute(QStringLiteral("Value"));
    // A valid index takes its value from the palette; an index out of range leaves the Value
    // attribute in force.
    if (node->HasAttribute(QStringLiteral("Index"))) {
        const int index = node->Attribute(QStringLiteral("Index")).toInt();
        if (index >= 0 && index < space->palette.size())
            value = space->palette[index];
    }
    QVector<double> v;
    const QStringList parts = value.split(QLatin1Char(' '));
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        bool ok = false;
        const double n
            = part.startsWith(QLatin1Char('#')) ? part.mid(1).toInt(&ok, 16) : part.toDouble(&ok);
        // One malformed component gives opaque black; the node's Alpha is not read in that case.
        if (!ok)
            return QColor(Qt::black);
        v.append(n);
    }
    // The highest component value, 255 with 8 bits. Components are divided by it and held between
    // 0 and 1, so 128 becomes about 0.5 and 300 becomes 1.
    const double max = double((1 << space->bitsPerComponent) - 1);
    auto unit = [max](double x) { return qBound(0.0, x / max, 1.0); };
    QColor c(Qt::black);
    // A space whose type does not fit the number of components falls through: three or more values
    // are taken as red, green and blue, and fewer as a grey from the first. No value at all leaves
    // black.
    if (space->type == QLatin1String("GRAY") && v.size() >= 1) {
        c = QColor::fromRgbF(unit(v[0]), unit(v[0]), unit(v[0]));
    } else if (space->type == QLatin1String("CMYK") && v.size() >= 4) {
        // Each ink takes away from its colour and the black share darkens all three: cyan 0.5 with
        // black 0.5 gives a red of 0.25.
        const double k = unit(v[3]);
        c = QColor::fromRgbF(
            (1 - unit(v[0])) * (1 - k), (1 - unit(v[1])) * (1 - k), (1 - unit(v[2])) * (1 - k));
    } else if (v.size() >= 3) {
        c = QColor::fromRgbF(unit(v[0]), unit(v[1]), unit(v[2]));
    } else if (!v.isEmpty()) {
        c = QColor::fromRgbF(unit(v[0]), unit(v[0]), unit(v[0]));
    }
    const double alpha = OfdValues::Number(node->Attribute(QStringLiteral("Alpha")), 255);
    c.setAlphaF(qBound(0.0, alpha, 255.0) / 255.0);
    return c;
}

QBrush OfdPagePainter::Brush(const XmlNode *node) const
{
    // A fill or stroke that names no colour anywhere is painted black.
    if (!node)
        return QBrush(Qt::black);
    const XmlNode *axial = node->Child(QStringLiteral("AxialShd"));
    const XmlNode *radial = node->Child(QStringLiteral("RadialShd"));
    const XmlNode *shading = axial ? axial : radial;
    if (!shading) {
        for (const auto &c : node->m_Children) {
            // Other shadings and patterns: their first colour stands in for them.
            if (const XmlNode *first = c->Find(QStringLiteral("Segment/Color"))) {
                OfdWarning(QStringLiteral("%1 is drawn in its first colour").arg(c->m_Name));
                return QBrush(Color(first));
            }
            const XmlNode *point = c->Child(QStringLiteral("Point"));
            if (const XmlNode *first = point ? point->Child(QStringLiteral("Color")) : nullptr) {
                OfdWarning(QStringLiteral("%1 is drawn in its first colour").arg(c->m_Name));
                return QBrush(Color(first));
            }
        }
        // With neither a shading nor a pattern to stand in for, this is a plain colour.
        return QBrush(Color(node));
    }
    QVector<double> start, end;
    OfdValues::Numbers(shading->Attribute(QStringLiteral("StartPoint")), &start);
    OfdValues::Numbers(shading->Attribute(QStringLiteral("EndPoint")), &end);
    // A shading without two usable points, or without any stops below, falls back to the plain
    // colour of the node.
    if (start.size() != 2 || end.size() != 2)
        return QBrush(Color(node));
    QGradientStops stops;
    const QVector<const XmlNode *> segments = shading->ChildrenNamed(QStringLiteral("Segment"));
    for (int i = 0; i < segments.size(); ++i) {
        const XmlNode *c = segments[i]->Child(QStringLiteral("Color"));
        if (!c)
            continue;
        // The place of a segment that gives no Position: three segments get 0, 0.5 and 1, and a
        // single one gets 0.
        const double evenly = segments.size() > 1 ? double(i) / (segments.size() - 1) : 0;
        const double position = qBound(0.0,
            OfdValues::Number(segments[i]->Attribute(QStringLiteral("Position")), evenly), 1.0);
        stops.append(QGradientStop(position, Color(c)));
    }
    if (stops.isEmpty())
        return QBrush(Color(node));
    if (axial) {
        QLinearGradient g(start[0], start[1], end[0], end[1]);
        g.setStops(stops);
        return QBrush(g);
    }
    // Eccentricity and Angle make both circles ellipses (the radius is the major semi-axis,
    // along Angle): the gradient is laid out in the unsquashed space and the brush squashes it.
    const double eccentricity = qBound(
        0.0, OfdValues::Number(shading->Attribute(QStringLiteral("Eccentricity")), 0), 0.999);
    const double angle = OfdValues::Number(shading->Attribute(QStringLiteral("Angle")), 0);
    QTransform squash;
    squash.rotate(angle);
    // The calls act on a point in reverse order: turned back by the angle, flattened across the
    // major axis, then turned forward again. An eccentricity of 0.6 flattens by sqrt(1 - 0.36) =
    // 0.8. The cap of 0.999 keeps the factor above zero, so that the transform can be inverted.
    squash.scale(1, std::sqrt(1 - eccentricity * eccentricity));
    squash.rotate(-angle);
    const QTransform unsquash = squash.inverted();
    // Qt takes the end circle as centre and radius and the start circle as focal point and radius.
    // Both centres are unsquashed first, so that the brush's transform brings them back to where
    // the file puts them.
    QRadialGradient g(unsquash.map(QPointF(end[0], end[1])),
        OfdValues::Number(shading->Attribute(QStringLiteral("EndRadius")), 0),
        unsquash.map(QPointF(start[0], start[1])),
        OfdValues::Number(shading->Attribute(QStringLiteral("StartRadius")), 0));
    g.setStops(stops);
    QBrush result(g);
    result.setTransform(squash);
    return result;
}

void OfdPagePainter::DrawPath(const XmlNode *object, quint32 drawParam)
{
    if (m_Text)
        return;
    QPainterPath path;
    if (!OfdValues::Path(object->ChildText(QStringLiteral("AbbreviatedData")), &path)) {
        OfdWarning(QStringLiteral("%1 has malformed path data, skipped").arg(ObjectLabel(object)));
        return;
    }
    if (object->Attribute(QStringLiteral("Rule")) == QLatin1String("Even-Odd"))
        path.setFillRule(Qt::OddEvenFill);
    // Paths are stroked and not filled unless the file says otherwise; text has the opposite
    // defaults.
    const bool stroke = OfdValues::Boolean(object->Attribute(QStringLiteral("Stroke")), true);
    const bool fill = OfdValues::Boolean(object->Attribute(QStringLiteral("Fill")), false);
    const double width = qMax(0.0,
        OfdValues::Number(
            StyleAttribute(object, drawParam, QStringLiteral("LineWidth")), DefaultLineWidth));
    m_Painter->save();
    // Half of a stroke lies outside its path, so a line on the boundary would lose that half to
    // the clip. With a width of 2 the clip grows by 1 on each side.
    EnterObject(object, stroke ? width / 2 : 0);
    // The fill comes first, so that the stroke's inner half stays visible on top of it.
    if (fill)
        m_Painter->fillPath(
            path, Brush(StyleChild(object, drawParam, QStringLiteral("FillColor"))));
    if (stroke) {
        QPen pen(Brush(StyleChild(object, drawParam, QStringLiteral("StrokeColor"))), width);
        // A zero width is the thinnest line the device can show.
        pen.setCosmetic(width == 0);
        const QString cap = StyleAttribute(object, drawParam, QStringLiteral("Cap"));
        pen.setCapStyle(cap == QLatin1String("Round") ? Qt::RoundCap
                : cap == QLatin1String("Square")      ? Qt::SquareCap
                                                      : Qt::FlatCap);
        const QString join = StyleAttribute(object, drawParam, QStringLiteral("Join"));
        pen.setJoinStyle(join == QLatin1String("Round") ? Qt::RoundJoin
                : join == QLatin1String("Bevel")        ? Qt::BevelJoin
                                                        : Qt::SvgMiterJoin);
        const double miter = OfdValues::Number(
            StyleAttribute(object, drawParam, QStringLiteral("MiterLimit")), 3.528);
        pen.setMiterLimit(miter / 2);
        QVector<double> dashes;
        // Qt measures dashes in pen widths, so the lengths are divided by the width: 2 and 1 at a
        // width of 0.5 become 4 and 2. A zero width cannot be divided by, and such lines are drawn
        // solid.
        if (width > 0
            && OfdValues::Numbers(
                StyleAttribute(object, drawParam, QStringLiteral("DashPattern")), &dashes)
            && !dashes.isEmpty()) {
            // Qt wants pairs of dash and gap, so an odd list is repeated: 3 becomes 3 3, and 1 2 3
            // becomes 1 2 3 1 2 3.
            if (dashes.size() % 2)
                dashes += dashes;
            QVector<qreal> pattern;
            bool positive = false;
            for (double d : qAsConst(dashes)) {
                pattern.append(qMax(0.0, d) / width);
                positive = positive || d > 0;
            }
            // A pattern with no positive length would never advance, so the line stays solid.
            if (positive) {
                pen.setDashPattern(pattern);
                pen.setDashOffset(
                    OfdValues::Number(
                        StyleAttribute(object, drawParam, QStringLiteral("DashOffset")), 0)
                    / width);
            }
        }
        m_Painter->strokePath(path, pen);
    }
    m_Painter->restore();
}

// Builds the raw fonts for a resource ID on first use and keeps them for the life of this painter.
// The entry is owned by m_Fonts. Null means that the resources have no such font; that is not
// cached, so each text object using it is reported.
const OfdPagePainter::FontEntry *OfdPagePainter::FontFor(quint32 id)
{
    auto it = m_Fonts.find(id);
    if (it != m_Fonts.end())
        return &it.value();
    if (!m_Document->Resources().HasFont(id))
        return nullptr;
    FontEntry entry;
    QFont f = m_Document->Resources().FontFor(id, &entry.embedded);
    f.setPixelSize(int(ReferencePixelSize));
    f.setHintingPreference(QFont::PreferNoHinting);
    entry.primary = QRawFont::fromFont(f);
    // One fallback font serves all entries and is created with the first of them.
    if (!m_Fallback.isValid()) {
        QFont fallback(OfdResources::FallbackFamily());
        fallback.setPixelSize(int(ReferencePixelSize));
        fallback.setHintingPreference(QFont::PreferNoHinting);
        m_Fallback = QRawFont::fromFont(fallback);
    }
    entry.fallback = m_Fallback;
    return &m_Fonts.insert(id, entry).value();
}

// Turns a text object into glyphs with a font and a transformation each, in the object's own
// coordinates. Drawing, clipping and text collection share it, so they agree on positions. With
// noteText set and m_Text collecting, each character is also recorded, which requires that
// EnterObject has already placed the painter. The glyphs point at fonts held in m_Fonts, and the
// list is only appended to.
bool OfdPagePainter::LayoutText(const XmlNode *object, bool noteText, QVector<PlacedGlyph> *placed)
{
    const quint32 fontId = OfdId(*object, QStringLiteral("Font"));
    const FontEntry *entry = FontFor(fontId);
    if (!entry) {
        OfdWarning(QStringLiteral("%1 names a missing font %2, skipped")
                       .arg(ObjectLabel(object))
                       .arg(fontId));
        return false;
    }
    const double size = OfdValues::Number(object->Attribute(QStringLiteral("Size")), 0);
    // Written as a negation so that a NaN size is refused as well as zero and negative ones.
    // DrawText relies on this, since it divides by the scale.
    if (!(size > 0) || !entry->primary.isValid())
        return false;
    const double hscale = OfdValues::Number(object->Attribute(QStringLiteral("HScale")), 1);
    const bool italic = OfdValues::Boolean(object->Attribute(QStringLiteral("Italic")), false);
    // A text size of 5 gives 0.05: glyph shapes and advances measured at 100 pixels shrink by that
    // factor.
    const double scale = size / ReferencePixelSize;
    // Quarter turns only: the glyphs' own turn, and the direction their natural advance runs.
    const int charTurn = qBound(0, object->Attribute(QStringLiteral("CharDirection")).toInt(), 270);
    const int readTurn = qBound(0, object->Attribute(QStringLiteral("ReadDirection")).toInt(), 270);
    const QPointF readAxis = readTurn == 90 ? QPointF(0, 1)
        : readTurn == 180                   ? QPointF(-1, 0)
        : readTurn == 270                   ? QPointF(0, -1)
                                            : QPointF(1, 0);

    // CGTransform glyphs index the embedded font; only meaningful when that font is in use.
    OfdTextLayout layout = OfdTextLayout::Read(object);
    if (!entry->embedded) {
        layout.m_GlyphsAt.clear();
        layout.m_Covered.clear();
    }
    QPointF pen(0, 0);
    // Counts characters through the whole object and is not reset per code, because the glyph
    // mapping counts that way: codes of 3 and 2 characters hold positions 0 to 2 and 3 to 4.
    int codePosition = 0;
    for (const OfdTextLayout::Code &code : qAsConst(layout.m_Codes)) {
        // A code without its own X or Y goes on from where the previous one left the pen.
        if (code.hasX)
            pen.setX(code.x);
        if (code.hasY)
            pen.setY(code.y);
        const QVector<uint> &chars = code.characters;
        for (int i = 0; i < chars.size(); ++i, ++codePosition) {
            QVector<quint32> glyphs;
            const QRawFont *raw = &entry->primary;
            // Three cases: a position with mapped glyphs uses them, which may be several; a
            // position that is covered but has none of its own places nothing, as its glyph was
            // placed with an earlier character; any other character is looked up in the font.
            const auto mapped = layout.m_GlyphsAt.constFind(codePosition);
            if (mapped != layout.m_GlyphsAt.constEnd()) {
                glyphs = mapped.value();
            } else if (!layout.m_Covered.contains(codePosition)) {
                const QString ch = QString::fromUcs4(&chars[i], 1);
                glyphs = raw->glyphIndexesForString(ch);
                // Glyph 0 is a font's sign for a missing character. The fallback is taken only if
                // it has the character; otherwise the main font's missing-glyph shape stays.
                if ((glyphs.isEmpty() || glyphs.first() == 0) && entry->fallback.isValid()) {
                    const QVector<quint32> other = entry->fallback.glyphIndexesForString(ch);
                    if (!other.isEmpty() && other.first() != 0) {
                        raw = &entry->fallback;
                        glyphs = other;
                    }
                }
            }
            const QVector<QPointF> advances = raw->advancesForGlyphIndexes(glyphs);
            double natural = 0;
            for (int g = 0; g < glyphs.size(); ++g) {
                // The calls act on the glyph in reverse order: slanted, scaled, turned, then moved
                // to the pen. Y points down, so the negative shear pushes what is above the
                // baseline to the right: a point 100 pixels up shifts by 20. Several glyphs for
                // one character follow each other along the reading direction.
                QTransform t = QTransform::fromTranslate(
                    pen.x() + natural * readAxis.x(), pen.y() + natural * readAxis.y());
                t.rotate(charTurn - charTurn % 90);
                t.scale(scale * hscale, scale);
                if (italic)
                    t.shear(-0.2, 0);
                placed->append(PlacedGlyph { raw, glyphs[g], t });
                // The font's advance in text units: 60 pixels at size 5 with an HScale of 1 are 3.
                // HScale stretches this advance but not the deltas from the file.
                natural += g < advances.size() ? advances[g].x() * scale * hscale : 0;
            }
            if (noteText && m_Text) {
                // Across the line as far as the next character, or a square where the text
                // runs up or down.
                const double width = readAxis.y() != 0 ? size
                    : i < code.deltaX.size()           ? code.deltaX[i]
                                                       : natural;
                NoteCharacter(chars[i], pen, width, size, i == 0);
            }
            // A delta from the file is the step from this character to the next and takes the
            // place of the font's advance. Where the list is too short, the font's own advance is
            // used along the reading direction.
            if (i < code.deltaX.size())
                pen.rx() += code.deltaX[i];
            else
                pen += natural * readAxis;
            if (i < code.deltaY.size())
                pen.ry() += code.deltaY[i];
        }
    }
    return true;
}

void OfdPagePainter::DrawText(const XmlNode *object, quint32 drawParam)
{
    const bool fill = OfdValues::Boolean(object->Attribute(QStringLiteral("Fill")), true);
    const bool stroke = OfdValues::Boolean(object->Attribute(QStringLiteral("Stroke")), false);
    const double size = OfdValues::Number(object->Attribute(QStringLiteral("Size")), 0);
    const double scale = size / ReferencePixelSize;
    const QBrush fillBrush = Brush(StyleChild(object, drawParam, QStringLiteral("FillColor")));
    const QBrush strokeBrush = Brush(StyleChild(object, drawParam, QStringLiteral("StrokeColor")));
    const double lineWidth = qMax(0.0,
        OfdValues::Number(
            StyleAttribute(object, drawParam, QStringLiteral("LineWidth")), DefaultLineWidth));
    // A weight above the font's own is drawn by widening the glyphs with their fill.
    const double weight = OfdValues::Number(object->Attribute(QStringLiteral("Weight")), 400);
    // Weights up to 500 are drawn as they are. Weight 700 gives 300 / 500 * 0.05, or 3 percent of
    // the text size; the widening ends at 5 percent, reached at weight 900.
    const double embolden = weight > 500 ? qMin(weight - 400, 500.0) / 500 * 0.05 * size : 0;

    m_Painter->save();
    EnterObject(object, 0);
    QVector<PlacedGlyph> placed;
    // The layout runs even when nothing is to be drawn, since it is what records the characters.
    // It has to follow EnterObject, whose transformation gives the boxes their place on the page.
    if (!LayoutText(object, true, &placed) || m_Text) {
        m_Painter->restore();
        return;
    }
    for (const PlacedGlyph &p : qAsConst(placed)) {
        m_Painter->save();
        m_Painter->setTransform(p.transform, true);
        if (fill) {
            QGlyphRun run;
            run.setRawFont(*p.font);
            run.setGlyphIndexes(QVector<quint32>() << p.glyph);
            run.setPositions(QVector<QPointF>() << QPointF(0, 0));
            // Glyph runs are painted with the pen, not the brush, so the fill goes into the pen.
            m_Painter->setPen(QPen(fillBrush, 0));
            m_Painter->drawGlyphRun(QPointF(0, 0), run);
            // The painter is scaled by the glyph's transformation, so widths are divided by the
            // scale to come out right on the page: 0.15 at a scale of 0.05 is asked for as 3.
            if (embolden > 0)
                m_Painter->strokePath(p.font->pathForGlyph(p.glyph),
                    QPen(fillBrush, embolden / scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        if (stroke)
            m_Painter->strokePath(
                p.font->pathForGlyph(p.glyph), QPen(strokeBrush, lineWidth / scale));
        m_Painter->restore();
    }
    m_Painter->restore();
}

// Gives the outlines in the coordinates of the Text element; ClipPath applies its CTM and
// boundary. The text is laid out without noting it, because a clip shows no characters of its own.
QPainterPath OfdPagePainter::TextPath(const XmlNode *text)
{
    QPainterPath path;
    QVector<PlacedGlyph> placed;
    if (!LayoutText(text, false, &placed))
        return path;
    for (const PlacedGlyph &p : qAsConst(placed))
        path.addPath(p.transform.map(p.font->pathForGlyph(p.glyph)));
    return path;
}

void OfdPagePainter::NoteCharacter(
    uint character, const QPointF &pen, double advance, double size, bool startsCode)
{
    // The box from the baseline up by the text size, mapped to the page in points.
    const QRectF box(pen.x(), pen.y() - size * 0.85, qMax(0.0, advance), size);
    // The baseline lies 0.85 of the size below the top of the box: at size 10 it reaches from 8.5
    // above to 1.5 below. For turned text mapRect gives the upright rectangle around it.
    const QRectF onPage = m_Painter->transform().mapRect(box);
    const QString text = QString::fromUcs4(&character, 1);
    // Each text code opens a run of its own, and its further characters are added to that run.
    if (m_Text->isEmpty() || startsCode)
        m_Text->append(G_TextRun());
    G_TextRun &run = m_Text->last();
    run.text += text;
    // One box per UTF-16 unit, so that an index into the text is also an index into the boxes. A
    // character outside the basic plane takes two units and gets the same box twice.
    for (int k = 0; k < text.size(); ++k)
        run.charBoxes.append(onPage);
}

bool OfdPagePainter::CollectText(const OfdDocument::Page &page, QVector<G_TextRun> *runs)
{
    // Setting m_Text switches the drawing functions over to collecting, and it must be cleared
    // again afterwards. The target is the page in points from the origin, so the painter has to
    // come without a transformation for the boxes to be in points.
    m_Text = runs;
    const bool ok = Paint(page, QRectF(QPointF(0, 0), page.box.size() * (72.0 / 25.4)));
    m_Text = nullptr;
    // A run ends a line when the next one does not continue on its baseline.
    for (int i = 0; i < runs->size(); ++i) {
        G_TextRun &run = (*runs)[i];
        if (i + 1 == runs->size() || run.charBoxes.isEmpty()
            || runs->at(i + 1).charBoxes.isEmpty()) {
            run.endsLine = true;
            continue;
        }
        const QRectF last = run.charBoxes.last();
        const QRectF next = runs->at(i + 1).charBoxes.first();
        // With a last box of height 12, a next run whose bottom differs by 3 stays on the line and
        // one that differs by 14 does not, the limit being 6. A run that starts further left than
        // the last character also begins a new line.
        run.endsLine
            = qAbs(next.bottom() - last.bottom()) > last.height() / 2 || next.left() < last.left();
    }
    return ok;
}

void OfdPagePainter::DrawImage(const XmlNode *object)
{
    if (m_Text)
        return;
    const quint32 id = OfdId(*object, QStringLiteral("ResourceID"));
    auto it = m_Images.find(id);
    if (it == m_Images.end()) {
        QString why;
        QImage image = m_Document->Resources().Image(id, &why);
        // A failed image is cached as a null one, so an image used many times on a page is loaded
        // and reported once.
        if (image.isNull())
            OfdWarning(QStringLiteral("%1: image %2 skipped: %3")
                           .arg(ObjectLabel(object))
                           .arg(id)
                           .arg(why));
        it = m_Images.insert(id, image);
    }
    if (it.value().isNull())
        return;
    QImage image = it.value();
    if (object->HasAttribute(QStringLiteral("ImageMask")))
        image = Masked(image, OfdId(*object, QStringLiteral("ImageMask")));
    m_Painter->save();
    EnterObject(object, 0);
    // An image fills the unit square of its object, and the object's CTM stretches that square to
    // the real size.
    m_Painter->drawImage(QRectF(0, 0, 1, 1), image);
    m_Painter->restore();
}

QImage OfdPagePainter::Masked(const QImage &image, quint32 maskId) const
{
    // The mask's grey level is the image's opacity: black hides, white shows.
    QString why;
    const QImage mask = m_Document->Resources().Image(maskId, &why);
    if (mask.isNull()) {
        OfdWarning(QStringLiteral("image mask %1 not applied: %2").arg(maskId).arg(why));
        return image;
    }
    // The mask may have another resolution, so it is brought to the image's size first; the loop
    // below then reads both pixel by pixel.
    const QImage scaled = mask.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_Grayscale8);
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        const uchar *alpha = scaled.constScanLine(y);
        // The mask is multiplied with the opacity the image already has: 128 under a mask of 128
        // leaves 64.
        for (int x = 0; x < result.width(); ++x)
            line[x] = qRgba(
                qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) * alpha[x] / 255);
    }
    return result;
}

void OfdPagePainter::DrawStamp(const OfdDocument::Stamp &stamp)
{
    m_Painter->save();
    // The stamp's clip is relative to its boundary and is cut to it. A boundary of 40 by 40 at
    // (150, 200) with a clip of 20 by 40 at (0, 0) shows the left half of the seal.
    const QRectF clip = stamp.clip.isEmpty()
        ? stamp.boundary
        : stamp.clip.translated(stamp.boundary.topLeft()).intersected(stamp.boundary);
    m_Painter->setClipRect(clip, Qt::IntersectClip);
    if (stamp.picture->document) {
        // The seal's first page is drawn by a page painter of its own on the same QPainter, so it
        // lands inside the current page transformation and clip. In both cases the picture fills
        // the whole boundary and the clip does the cutting.
        if (!stamp.picture->document->PaintPage(0, m_Painter, stamp.boundary))
            OfdWarning(QStringLiteral("the seal's document does not draw"));
    } else {
        m_Painter->drawImage(stamp.boundary, stamp.picture->image);
    }
    m_Painter->restore();
}

void OfdPagePainter::DrawAnnotations(const QString &member)
{
    const std::unique_ptr<XmlNode> root = m_Document->ReadPart(member);
    if (!root)
        return;
    for (const XmlNode *annot : root->ChildrenNamed(QStringLiteral("Annot"))) {
        // Visibility is tested on the annotation, and a hidden one skips its appearances
        // altogether.
        if (!OfdValues::Boolean(annot->Attribute(QStringLiteral("Visible")), true))
            continue;
        for (const XmlNode *appearance : annot->ChildrenNamed(QStringLiteral("Appearance"))) {
            m_Painter->save();
            EnterObject(appearance, 0);
            // An appearance is placed like an object and holds page objects directly. It belongs
            // to no layer, so no DrawParam is inherited.
            DrawObjects(appearance, 0, 1);
            m_Painter->restore();
        }
    }
}

} // namespace viewshell

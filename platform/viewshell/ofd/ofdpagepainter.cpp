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

constexpr int MaxDepth = 64;
constexpr int MaxDrawParamChain = 16;
// Glyphs are laid out at this pixel size and scaled to the text size, which keeps hinting of
// tiny millimetre sizes out of the glyph shapes and advances.
constexpr double ReferencePixelSize = 100.0;
constexpr double DefaultLineWidth = 0.353;

QString objectLabel(const OfdXmlNode *object)
{
    return QStringLiteral("%1 %2").arg(object->name, object->attribute(QStringLiteral("ID")));
}

} // namespace

OfdPagePainter::OfdPagePainter(const OfdDocument *document, QPainter *painter)
    : m_document(document)
    , m_painter(painter)
{ }

bool OfdPagePainter::paint(const OfdDocument::Page &page, const QRectF &target)
{
    m_painter->save();
    m_painter->translate(target.topLeft());
    m_painter->scale(target.width() / page.box.width(), target.height() / page.box.height());
    m_painter->translate(-page.box.topLeft());
    m_painter->setClipRect(page.box, Qt::IntersectClip);
    bool ok = true;
    for (const OfdDocument::Layer &t : page.templates) {
        if (!t.foreground)
            drawContentPart(t.member);
    }
    ok = drawContentPart(page.member);
    for (const OfdDocument::Layer &t : page.templates) {
        if (t.foreground)
            drawContentPart(t.member);
    }
    for (const QString &annotations : page.annotations)
        drawAnnotations(annotations);
    if (!m_text) {
        for (const OfdDocument::Stamp &stamp : page.stamps)
            drawStamp(stamp);
    }
    m_painter->restore();
    return ok;
}

bool OfdPagePainter::drawContentPart(const QString &member)
{
    const std::unique_ptr<OfdXmlNode> root = m_document->readPart(member);
    if (!root)
        return false;
    if (const OfdXmlNode *content = root->child(QStringLiteral("Content")))
        drawLayers(content);
    return true;
}

void OfdPagePainter::drawLayers(const OfdXmlNode *content)
{
    // Background layers first and foreground layers last, whatever their order in the file.
    static const char *const order[] = { "Background", "Body", "Foreground" };
    const QVector<const OfdXmlNode *> layers = content->childrenNamed(QStringLiteral("Layer"));
    for (const char *type : order) {
        for (const OfdXmlNode *layer : layers) {
            QString layerType = layer->attribute(QStringLiteral("Type"), QStringLiteral("Body"));
            if (layerType != QLatin1String("Background")
                && layerType != QLatin1String("Foreground"))
                layerType = QStringLiteral("Body");
            if (layerType == QLatin1String(type))
                drawObjects(layer, layer->idAttribute(QStringLiteral("DrawParam")), 0);
        }
    }
}

void OfdPagePainter::drawObjects(const OfdXmlNode *container, quint32 drawParam, int depth)
{
    if (depth > MaxDepth) {
        OfdWarning(QStringLiteral("objects nested too deeply, skipped"));
        return;
    }
    for (const auto &object : container->children)
        drawObject(object.get(), drawParam, depth);
}

void OfdPagePainter::drawObject(const OfdXmlNode *object, quint32 drawParam, int depth)
{
    if (object->hasAttribute(QStringLiteral("DrawParam")))
        drawParam = object->idAttribute(QStringLiteral("DrawParam"));
    if (!OfdValues::boolean(object->attribute(QStringLiteral("Visible")), true))
        return;
    const QString &name = object->name;
    if (name == QLatin1String("PageBlock")) {
        drawObjects(object, drawParam, depth + 1);
    } else if (name == QLatin1String("PathObject")) {
        drawPath(object, drawParam);
    } else if (name == QLatin1String("TextObject")) {
        drawText(object, drawParam);
    } else if (name == QLatin1String("ImageObject")) {
        drawImage(object);
    } else if (name == QLatin1String("CompositeObject")) {
        const OfdXmlNode *unit = m_document->resources().compositeUnit(
            object->idAttribute(QStringLiteral("ResourceID")));
        const OfdXmlNode *content = unit ? unit->child(QStringLiteral("Content")) : nullptr;
        if (!content) {
            OfdWarning(QStringLiteral("%1 names a missing composite unit, skipped")
                           .arg(objectLabel(object)));
            return;
        }
        m_painter->save();
        enterObject(object, 0);
        drawObjects(content, drawParam, depth + 1);
        m_painter->restore();
    }
}

void OfdPagePainter::enterObject(const OfdXmlNode *object, double outset)
{
    QRectF boundary;
    if (OfdValues::boundary(object->attribute(QStringLiteral("Boundary")), &boundary)) {
        m_painter->translate(boundary.topLeft());
        // A negative size tells nothing of the area the producer meant: the origin holds, the
        // object is not cut.
        if (boundary.width() >= 0 && boundary.height() >= 0)
            m_painter->setClipRect(QRectF(-outset, -outset, boundary.width() + 2 * outset,
                                       boundary.height() + 2 * outset),
                Qt::IntersectClip);
    }
    if (const OfdXmlNode *clips = object->child(QStringLiteral("Clips"))) {
        for (const OfdXmlNode *clip : clips->childrenNamed(QStringLiteral("Clip")))
            m_painter->setClipPath(clipPath(clip, 0), Qt::IntersectClip);
    }
    if (object->hasAttribute(QStringLiteral("CTM")))
        m_painter->setTransform(OfdValues::matrix(object->attribute(QStringLiteral("CTM"))), true);
    const double alpha = OfdValues::number(object->attribute(QStringLiteral("Alpha")), 255);
    m_painter->setOpacity(m_painter->opacity() * qBound(0.0, alpha, 255.0) / 255.0);
}

QPainterPath OfdPagePainter::clipPath(const OfdXmlNode *clip, int depth)
{
    // The areas of one clip add up; separate clips intersect (done by the caller).
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    Q_UNUSED(depth)
    for (const OfdXmlNode *area : clip->childrenNamed(QStringLiteral("Area"))) {
        const QTransform areaCtm = OfdValues::matrix(area->attribute(QStringLiteral("CTM")));
        for (const auto &shape : area->children) {
            QPainterPath path;
            if (shape->name == QLatin1String("Text")) {
                // Text cuts along its glyph outlines.
                path = textPath(shape.get());
                path.setFillRule(Qt::WindingFill);
            } else if (shape->name != QLatin1String("Path")) {
                OfdWarning(
                    QStringLiteral("clip area of %1 is not supported, ignored").arg(shape->name));
                continue;
            } else if (!OfdValues::path(
                           shape->childText(QStringLiteral("AbbreviatedData")), &path)) {
                continue;
            }
            if (shape->attribute(QStringLiteral("Rule")) == QLatin1String("Even-Odd"))
                path.setFillRule(Qt::OddEvenFill);
            QTransform t = OfdValues::matrix(shape->attribute(QStringLiteral("CTM")));
            QRectF boundary;
            if (OfdValues::boundary(shape->attribute(QStringLiteral("Boundary")), &boundary))
                t = t * QTransform::fromTranslate(boundary.x(), boundary.y());
            result = result.united((t * areaCtm).map(path));
        }
    }
    return result;
}

QString OfdPagePainter::styleAttribute(
    const OfdXmlNode *object, quint32 drawParam, const QString &name) const
{
    if (object->hasAttribute(name))
        return object->attribute(name);
    for (int i = 0; drawParam != 0 && i < MaxDrawParamChain; ++i) {
        const OfdXmlNode *param = m_document->resources().drawParam(drawParam);
        if (!param)
            break;
        if (param->hasAttribute(name))
            return param->attribute(name);
        drawParam = param->idAttribute(QStringLiteral("Relative"));
    }
    return QString();
}

const OfdXmlNode *OfdPagePainter::styleChild(
    const OfdXmlNode *object, quint32 drawParam, const QString &name) const
{
    if (const OfdXmlNode *own = object->child(name))
        return own;
    for (int i = 0; drawParam != 0 && i < MaxDrawParamChain; ++i) {
        const OfdXmlNode *param = m_document->resources().drawParam(drawParam);
        if (!param)
            break;
        if (const OfdXmlNode *c = param->child(name))
            return c;
        drawParam = param->idAttribute(QStringLiteral("Relative"));
    }
    return nullptr;
}

QColor OfdPagePainter::color(const OfdXmlNode *node) const
{
    const OfdResources::ColorSpace *space = nullptr;
    if (node->hasAttribute(QStringLiteral("ColorSpace")))
        space = m_document->resources().colorSpace(node->idAttribute(QStringLiteral("ColorSpace")));
    const OfdResources::ColorSpace rgb;
    if (!space)
        space = &rgb;
    QString value = node->attribute(QStringLiteral("Value"));
    if (node->hasAttribute(QStringLiteral("Index"))) {
        const int index = node->attribute(QStringLiteral("Index")).toInt();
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
        if (!ok)
            return QColor(Qt::black);
        v.append(n);
    }
    const double max = double((1 << space->bitsPerComponent) - 1);
    auto unit = [max](double x) { return qBound(0.0, x / max, 1.0); };
    QColor c(Qt::black);
    if (space->type == QLatin1String("GRAY") && v.size() >= 1) {
        c = QColor::fromRgbF(unit(v[0]), unit(v[0]), unit(v[0]));
    } else if (space->type == QLatin1String("CMYK") && v.size() >= 4) {
        const double k = unit(v[3]);
        c = QColor::fromRgbF(
            (1 - unit(v[0])) * (1 - k), (1 - unit(v[1])) * (1 - k), (1 - unit(v[2])) * (1 - k));
    } else if (v.size() >= 3) {
        c = QColor::fromRgbF(unit(v[0]), unit(v[1]), unit(v[2]));
    } else if (!v.isEmpty()) {
        c = QColor::fromRgbF(unit(v[0]), unit(v[0]), unit(v[0]));
    }
    const double alpha = OfdValues::number(node->attribute(QStringLiteral("Alpha")), 255);
    c.setAlphaF(qBound(0.0, alpha, 255.0) / 255.0);
    return c;
}

QBrush OfdPagePainter::brush(const OfdXmlNode *node) const
{
    if (!node)
        return QBrush(Qt::black);
    const OfdXmlNode *axial = node->child(QStringLiteral("AxialShd"));
    const OfdXmlNode *radial = node->child(QStringLiteral("RadialShd"));
    const OfdXmlNode *shading = axial ? axial : radial;
    if (!shading) {
        for (const auto &c : node->children) {
            // Other shadings and patterns: their first colour stands in for them.
            if (const OfdXmlNode *first = c->find(QStringLiteral("Segment/Color"))) {
                OfdWarning(QStringLiteral("%1 is drawn in its first colour").arg(c->name));
                return QBrush(color(first));
            }
            const OfdXmlNode *point = c->child(QStringLiteral("Point"));
            if (const OfdXmlNode *first = point ? point->child(QStringLiteral("Color")) : nullptr) {
                OfdWarning(QStringLiteral("%1 is drawn in its first colour").arg(c->name));
                return QBrush(color(first));
            }
        }
        return QBrush(color(node));
    }
    QVector<double> start, end;
    OfdValues::numbers(shading->attribute(QStringLiteral("StartPoint")), &start);
    OfdValues::numbers(shading->attribute(QStringLiteral("EndPoint")), &end);
    if (start.size() != 2 || end.size() != 2)
        return QBrush(color(node));
    QGradientStops stops;
    const QVector<const OfdXmlNode *> segments = shading->childrenNamed(QStringLiteral("Segment"));
    for (int i = 0; i < segments.size(); ++i) {
        const OfdXmlNode *c = segments[i]->child(QStringLiteral("Color"));
        if (!c)
            continue;
        const double evenly = segments.size() > 1 ? double(i) / (segments.size() - 1) : 0;
        const double position = qBound(0.0,
            OfdValues::number(segments[i]->attribute(QStringLiteral("Position")), evenly), 1.0);
        stops.append(QGradientStop(position, color(c)));
    }
    if (stops.isEmpty())
        return QBrush(color(node));
    if (axial) {
        QLinearGradient g(start[0], start[1], end[0], end[1]);
        g.setStops(stops);
        return QBrush(g);
    }
    // Eccentricity and Angle make both circles ellipses (the radius is the major semi-axis,
    // along Angle): the gradient is laid out in the unsquashed space and the brush squashes it.
    const double eccentricity = qBound(
        0.0, OfdValues::number(shading->attribute(QStringLiteral("Eccentricity")), 0), 0.999);
    const double angle = OfdValues::number(shading->attribute(QStringLiteral("Angle")), 0);
    QTransform squash;
    squash.rotate(angle);
    squash.scale(1, std::sqrt(1 - eccentricity * eccentricity));
    squash.rotate(-angle);
    const QTransform unsquash = squash.inverted();
    QRadialGradient g(unsquash.map(QPointF(end[0], end[1])),
        OfdValues::number(shading->attribute(QStringLiteral("EndRadius")), 0),
        unsquash.map(QPointF(start[0], start[1])),
        OfdValues::number(shading->attribute(QStringLiteral("StartRadius")), 0));
    g.setStops(stops);
    QBrush result(g);
    result.setTransform(squash);
    return result;
}

void OfdPagePainter::drawPath(const OfdXmlNode *object, quint32 drawParam)
{
    if (m_text)
        return;
    QPainterPath path;
    if (!OfdValues::path(object->childText(QStringLiteral("AbbreviatedData")), &path)) {
        OfdWarning(QStringLiteral("%1 has malformed path data, skipped").arg(objectLabel(object)));
        return;
    }
    if (object->attribute(QStringLiteral("Rule")) == QLatin1String("Even-Odd"))
        path.setFillRule(Qt::OddEvenFill);
    const bool stroke = OfdValues::boolean(object->attribute(QStringLiteral("Stroke")), true);
    const bool fill = OfdValues::boolean(object->attribute(QStringLiteral("Fill")), false);
    const double width = qMax(0.0,
        OfdValues::number(
            styleAttribute(object, drawParam, QStringLiteral("LineWidth")), DefaultLineWidth));
    m_painter->save();
    enterObject(object, stroke ? width / 2 : 0);
    if (fill)
        m_painter->fillPath(
            path, brush(styleChild(object, drawParam, QStringLiteral("FillColor"))));
    if (stroke) {
        QPen pen(brush(styleChild(object, drawParam, QStringLiteral("StrokeColor"))), width);
        // A zero width is the thinnest line the device can show.
        pen.setCosmetic(width == 0);
        const QString cap = styleAttribute(object, drawParam, QStringLiteral("Cap"));
        pen.setCapStyle(cap == QLatin1String("Round") ? Qt::RoundCap
                : cap == QLatin1String("Square")      ? Qt::SquareCap
                                                      : Qt::FlatCap);
        const QString join = styleAttribute(object, drawParam, QStringLiteral("Join"));
        pen.setJoinStyle(join == QLatin1String("Round") ? Qt::RoundJoin
                : join == QLatin1String("Bevel")        ? Qt::BevelJoin
                                                        : Qt::SvgMiterJoin);
        const double miter = OfdValues::number(
            styleAttribute(object, drawParam, QStringLiteral("MiterLimit")), 3.528);
        pen.setMiterLimit(miter / 2);
        QVector<double> dashes;
        if (width > 0
            && OfdValues::numbers(
                styleAttribute(object, drawParam, QStringLiteral("DashPattern")), &dashes)
            && !dashes.isEmpty()) {
            if (dashes.size() % 2)
                dashes += dashes;
            QVector<qreal> pattern;
            bool positive = false;
            for (double d : qAsConst(dashes)) {
                pattern.append(qMax(0.0, d) / width);
                positive = positive || d > 0;
            }
            if (positive) {
                pen.setDashPattern(pattern);
                pen.setDashOffset(
                    OfdValues::number(
                        styleAttribute(object, drawParam, QStringLiteral("DashOffset")), 0)
                    / width);
            }
        }
        m_painter->strokePath(path, pen);
    }
    m_painter->restore();
}

const OfdPagePainter::FontEntry *OfdPagePainter::font(quint32 id)
{
    auto it = m_fonts.find(id);
    if (it != m_fonts.end())
        return &it.value();
    if (!m_document->resources().hasFont(id))
        return nullptr;
    FontEntry entry;
    QFont f = m_document->resources().font(id, &entry.embedded);
    f.setPixelSize(int(ReferencePixelSize));
    f.setHintingPreference(QFont::PreferNoHinting);
    entry.primary = QRawFont::fromFont(f);
    if (!m_fallback.isValid()) {
        QFont fallback(OfdResources::fallbackFamily());
        fallback.setPixelSize(int(ReferencePixelSize));
        fallback.setHintingPreference(QFont::PreferNoHinting);
        m_fallback = QRawFont::fromFont(fallback);
    }
    entry.fallback = m_fallback;
    return &m_fonts.insert(id, entry).value();
}

bool OfdPagePainter::layoutText(
    const OfdXmlNode *object, bool noteText, QVector<PlacedGlyph> *placed)
{
    const quint32 fontId = object->idAttribute(QStringLiteral("Font"));
    const FontEntry *entry = font(fontId);
    if (!entry) {
        OfdWarning(QStringLiteral("%1 names a missing font %2, skipped")
                       .arg(objectLabel(object))
                       .arg(fontId));
        return false;
    }
    const double size = OfdValues::number(object->attribute(QStringLiteral("Size")), 0);
    if (!(size > 0) || !entry->primary.isValid())
        return false;
    const double hscale = OfdValues::number(object->attribute(QStringLiteral("HScale")), 1);
    const bool italic = OfdValues::boolean(object->attribute(QStringLiteral("Italic")), false);
    const double scale = size / ReferencePixelSize;
    // Quarter turns only: the glyphs' own turn, and the direction their natural advance runs.
    const int charTurn = qBound(0, object->attribute(QStringLiteral("CharDirection")).toInt(), 270);
    const int readTurn = qBound(0, object->attribute(QStringLiteral("ReadDirection")).toInt(), 270);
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
    int codePosition = 0;
    for (const OfdTextLayout::Code &code : qAsConst(layout.m_Codes)) {
        if (code.hasX)
            pen.setX(code.x);
        if (code.hasY)
            pen.setY(code.y);
        const QVector<uint> &chars = code.characters;
        for (int i = 0; i < chars.size(); ++i, ++codePosition) {
            QVector<quint32> glyphs;
            const QRawFont *raw = &entry->primary;
            const auto mapped = layout.m_GlyphsAt.constFind(codePosition);
            if (mapped != layout.m_GlyphsAt.constEnd()) {
                glyphs = mapped.value();
            } else if (!layout.m_Covered.contains(codePosition)) {
                const QString ch = QString::fromUcs4(&chars[i], 1);
                glyphs = raw->glyphIndexesForString(ch);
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
                QTransform t = QTransform::fromTranslate(
                    pen.x() + natural * readAxis.x(), pen.y() + natural * readAxis.y());
                t.rotate(charTurn - charTurn % 90);
                t.scale(scale * hscale, scale);
                if (italic)
                    t.shear(-0.2, 0);
                placed->append(PlacedGlyph { raw, glyphs[g], t });
                natural += g < advances.size() ? advances[g].x() * scale * hscale : 0;
            }
            if (noteText && m_text)
                noteCharacter(
                    chars[i], pen, i < code.deltaX.size() ? code.deltaX[i] : natural, size, i == 0);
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

void OfdPagePainter::drawText(const OfdXmlNode *object, quint32 drawParam)
{
    const bool fill = OfdValues::boolean(object->attribute(QStringLiteral("Fill")), true);
    const bool stroke = OfdValues::boolean(object->attribute(QStringLiteral("Stroke")), false);
    const double size = OfdValues::number(object->attribute(QStringLiteral("Size")), 0);
    const double scale = size / ReferencePixelSize;
    const QBrush fillBrush = brush(styleChild(object, drawParam, QStringLiteral("FillColor")));
    const QBrush strokeBrush = brush(styleChild(object, drawParam, QStringLiteral("StrokeColor")));
    const double lineWidth = qMax(0.0,
        OfdValues::number(
            styleAttribute(object, drawParam, QStringLiteral("LineWidth")), DefaultLineWidth));
    // A weight above the font's own is drawn by widening the glyphs with their fill.
    const double weight = OfdValues::number(object->attribute(QStringLiteral("Weight")), 400);
    const double embolden = weight > 500 ? qMin(weight - 400, 500.0) / 500 * 0.05 * size : 0;

    m_painter->save();
    enterObject(object, 0);
    QVector<PlacedGlyph> placed;
    if (!layoutText(object, true, &placed) || m_text) {
        m_painter->restore();
        return;
    }
    for (const PlacedGlyph &p : qAsConst(placed)) {
        m_painter->save();
        m_painter->setTransform(p.transform, true);
        if (fill) {
            QGlyphRun run;
            run.setRawFont(*p.font);
            run.setGlyphIndexes(QVector<quint32>() << p.glyph);
            run.setPositions(QVector<QPointF>() << QPointF(0, 0));
            m_painter->setPen(QPen(fillBrush, 0));
            m_painter->drawGlyphRun(QPointF(0, 0), run);
            if (embolden > 0)
                m_painter->strokePath(p.font->pathForGlyph(p.glyph),
                    QPen(fillBrush, embolden / scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        if (stroke)
            m_painter->strokePath(
                p.font->pathForGlyph(p.glyph), QPen(strokeBrush, lineWidth / scale));
        m_painter->restore();
    }
    m_painter->restore();
}

QPainterPath OfdPagePainter::textPath(const OfdXmlNode *text)
{
    QPainterPath path;
    QVector<PlacedGlyph> placed;
    if (!layoutText(text, false, &placed))
        return path;
    for (const PlacedGlyph &p : qAsConst(placed))
        path.addPath(p.transform.map(p.font->pathForGlyph(p.glyph)));
    return path;
}

void OfdPagePainter::noteCharacter(
    uint character, const QPointF &pen, double advance, double size, bool startsCode)
{
    // The box from the baseline up by the text size, mapped to the page in points.
    const QRectF box(pen.x(), pen.y() - size * 0.85, qMax(0.0, advance), size);
    const QRectF onPage = m_painter->transform().mapRect(box);
    const QString text = QString::fromUcs4(&character, 1);
    if (m_text->isEmpty() || startsCode)
        m_text->append(G_TextRun());
    G_TextRun &run = m_text->last();
    run.text += text;
    for (int k = 0; k < text.size(); ++k)
        run.charBoxes.append(onPage);
}

bool OfdPagePainter::collectText(const OfdDocument::Page &page, QVector<G_TextRun> *runs)
{
    m_text = runs;
    const bool ok = paint(page, QRectF(QPointF(0, 0), page.box.size() * (72.0 / 25.4)));
    m_text = nullptr;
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
        run.endsLine
            = qAbs(next.bottom() - last.bottom()) > last.height() / 2 || next.left() < last.left();
    }
    return ok;
}

void OfdPagePainter::drawImage(const OfdXmlNode *object)
{
    if (m_text)
        return;
    const quint32 id = object->idAttribute(QStringLiteral("ResourceID"));
    auto it = m_images.find(id);
    if (it == m_images.end()) {
        QString why;
        QImage image = m_document->resources().image(id, &why);
        if (image.isNull())
            OfdWarning(QStringLiteral("%1: image %2 skipped: %3")
                           .arg(objectLabel(object))
                           .arg(id)
                           .arg(why));
        it = m_images.insert(id, image);
    }
    if (it.value().isNull())
        return;
    QImage image = it.value();
    if (object->hasAttribute(QStringLiteral("ImageMask")))
        image = masked(image, object->idAttribute(QStringLiteral("ImageMask")));
    m_painter->save();
    enterObject(object, 0);
    m_painter->drawImage(QRectF(0, 0, 1, 1), image);
    m_painter->restore();
}

QImage OfdPagePainter::masked(const QImage &image, quint32 maskId) const
{
    // The mask's grey level is the image's opacity: black hides, white shows.
    QString why;
    const QImage mask = m_document->resources().image(maskId, &why);
    if (mask.isNull()) {
        OfdWarning(QStringLiteral("image mask %1 not applied: %2").arg(maskId).arg(why));
        return image;
    }
    const QImage scaled = mask.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_Grayscale8);
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        const uchar *alpha = scaled.constScanLine(y);
        for (int x = 0; x < result.width(); ++x)
            line[x] = qRgba(
                qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) * alpha[x] / 255);
    }
    return result;
}

void OfdPagePainter::drawStamp(const OfdDocument::Stamp &stamp)
{
    m_painter->save();
    const QRectF clip = stamp.clip.isEmpty()
        ? stamp.boundary
        : stamp.clip.translated(stamp.boundary.topLeft()).intersected(stamp.boundary);
    m_painter->setClipRect(clip, Qt::IntersectClip);
    if (stamp.picture->document) {
        if (!stamp.picture->document->PaintPage(0, m_painter, stamp.boundary))
            OfdWarning(QStringLiteral("the seal's document does not draw"));
    } else {
        m_painter->drawImage(stamp.boundary, stamp.picture->image);
    }
    m_painter->restore();
}

void OfdPagePainter::drawAnnotations(const QString &member)
{
    const std::unique_ptr<OfdXmlNode> root = m_document->readPart(member);
    if (!root)
        return;
    for (const OfdXmlNode *annot : root->childrenNamed(QStringLiteral("Annot"))) {
        if (!OfdValues::boolean(annot->attribute(QStringLiteral("Visible")), true))
            continue;
        for (const OfdXmlNode *appearance : annot->childrenNamed(QStringLiteral("Appearance"))) {
            m_painter->save();
            enterObject(appearance, 0);
            drawObjects(appearance, 0, 1);
            m_painter->restore();
        }
    }
}

} // namespace viewshell

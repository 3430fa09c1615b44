/*
 * Draws the parsed tree of a fixed page through a QPainter and, by the same walk, collects the
 * page's text with character boxes. Paint() starts the walk; Element() sends nodes to Path(),
 * Glyphs() or Canvas(), which turn attributes and property elements into Qt paths, pens, brushes
 * and glyph runs. WithCommon() puts an element's transform, clip, opacity and mask around a
 * drawing callback, which it may run twice: once to measure, once to draw. The steps share the
 * current painter m_P, swapped while measuring or filling a layer, and the stack of resource
 * scopes, where a node's scope must be pushed before its properties are looked up.
 */
#include "xpspagepainter.h"

#include "pagegeometry.h"
#include "xpsbounds.h"
#include "xpsdocument.h"
#include "xpsstroke.h"
#include "xpsvalues.h"
#include "xpsxml.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QImage>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QRawFont>

#include <QtCore/QtMath>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace viewshell {

namespace {

// Missing, malformed and non-finite values all give `fallback`: "abc" and "inf" do, while " 2.5 "
// gives 2.5.
double NumberAttribute(const XmlNode &node, const QString &name, double fallback)
{
    bool ok = false;
    const double value = node.Attribute(name).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

// Kept within [0, 1], so that "1.7" counts as opaque and products of nested opacities never grow.
double OpacityOf(const XmlNode &node)
{
    return qBound(0.0, NumberAttribute(node, QStringLiteral("Opacity"), 1.0), 1.0);
}

// One entry of a Glyphs element's Indices.
struct GlyphEntry
{
    // The counts are read from the first entry of a cluster; the entries that follow it within the
    // cluster add only their glyphs.
    int clusterChars = 1;
    int clusterGlyphs = 1;
    bool cluster = false;
    // -1: the entry names no glyph, and the font's glyph for the character is used.
    int index = -1;
    // In hundredths of the em; NaN when none is stated, which stands for the font's own advance.
    double advance = std::nan("");
    // Both offsets are in hundredths of the em: u along the reading direction, v upwards.
    double uOffset = 0;
    double vOffset = 0;
};

// Empty items are kept, since each still stands for a glyph. "(2:1)45,60;;7" gives three entries:
// glyph 45 for two characters with advance 60, one with all defaults, and glyph 7.
QVector<GlyphEntry> ParseIndices(const QString &text)
{
    QVector<GlyphEntry> entries;
    const QStringList items = text.split(QLatin1Char(';'));
    // Splitting an empty text gives one empty item, which would otherwise count as an entry.
    if (text.trimmed().isEmpty())
        return entries;
    for (QString item : items) {
        GlyphEntry entry;
        item = item.trimmed();
        if (item.startsWith(QLatin1Char('('))) {
            const int close = item.indexOf(QLatin1Char(')'));
            // An unclosed cluster ends the list; the entries before it stand, and Glyphs() takes
            // the remaining characters from the font.
            if (close < 0)
                break;
            const QStringList counts = item.mid(1, close - 1).split(QLatin1Char(':'));
            entry.cluster = true;
            // toInt() gives 0 for junk, which the lower bound turns into 1, so that a cluster
            // moves on by at least one character.
            entry.clusterChars = qBound(1, counts.value(0).toInt(), 1 << 16);
            entry.clusterGlyphs
                = counts.size() > 1 ? qBound(1, counts.value(1).toInt(), 1 << 16) : 1;
            item = item.mid(close + 1);
        }
        const QStringList fields = item.split(QLatin1Char(','));
        bool ok = false;
        const int index = fields.value(0).trimmed().toInt(&ok);
        if (ok && index >= 0)
            entry.index = index;
        // An empty field leaves `ok` false, so "45,,10" keeps the advance at NaN instead of taking
        // a zero.
        const double advance = fields.value(1).trimmed().toDouble(&ok);
        if (ok && std::isfinite(advance))
            entry.advance = advance;
        entry.uOffset = fields.value(2).trimmed().toDouble();
        entry.vOffset = fields.value(3).trimmed().toDouble();
        if (!std::isfinite(entry.uOffset))
            entry.uOffset = 0;
        if (!std::isfinite(entry.vOffset))
            entry.vOffset = 0;
        entries.append(entry);
    }
    return entries;
}

// The stops of a gradient as Qt wants them: offsets within [0, 1], interpolated in linear
// light when the brush asks for scRGB interpolation.
QGradientStops GradientStops(const XmlNode &brush, double opacity)
{
    QVector<QPair<double, QColor>> stops;
    // The stops sit in a property element named after the brush, such as
    // LinearGradientBrush.GradientStops.
    const XmlNode *list = brush.Child(brush.m_Name + QStringLiteral(".GradientStops"));
    if (list) {
        for (const auto &stop : list->m_Children) {
            const QColor color = XpsColor(stop->Attribute(QStringLiteral("Color")));
            if (color.isValid())
                stops.append(qMakePair(NumberAttribute(*stop, QStringLiteral("Offset"), 0), color));
        }
    }
    // colorAt() needs ascending offsets; the stable sort keeps stops of equal offset in the page's
    // order.
    std::stable_sort(stops.begin(), stops.end(),
        [](const QPair<double, QColor> &a, const QPair<double, QColor> &b) {
            return a.first < b.first;
        });
    QGradientStops result;
    if (stops.isEmpty())
        return result;
    const bool linearLight = brush.Attribute(QStringLiteral("ColorInterpolationMode"))
        == QLatin1String("ScRgbLinearInterpolation");
    // The sRGB transfer curve; toSrgb() below is its inverse. A value of 0.5 is about 0.214 in
    // linear light, and back.
    auto toLinear
        = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto toSrgb = [](double v) {
        return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    };
    // The gradient's colour at `t`, with the end colours beyond the outer stops. It also serves
    // stops outside [0, 1]: with black at -1 and white at 1, t = 0 gives a half grey in plain
    // interpolation.
    auto colorAt = [&](double t) {
        if (t <= stops.first().first)
            return stops.first().second;
        if (t >= stops.last().first)
            return stops.last().second;
        int i = 1;
        // `t` is below the last offset here, so the search ends within the list.
        while (stops[i].first < t)
            ++i;
        const double span = stops[i].first - stops[i - 1].first;
        const double f = span > 0 ? (t - stops[i - 1].first) / span : 1;
        const QColor a = stops[i - 1].second, b = stops[i].second;
        auto mix = [&](double x, double y) {
            return linearLight ? toSrgb(toLinear(x) + (toLinear(y) - toLinear(x)) * f)
                               : x + (y - x) * f;
        };
        // Alpha has no transfer curve and is mixed straight in both modes. The bounds catch
        // rounding in the curves, as fromRgbF() takes only [0, 1].
        return QColor::fromRgbF(qBound(0.0, mix(a.redF(), b.redF()), 1.0),
            qBound(0.0, mix(a.greenF(), b.greenF()), 1.0),
            qBound(0.0, mix(a.blueF(), b.blueF()), 1.0),
            a.alphaF() + (b.alphaF() - a.alphaF()) * f);
    };
    // Both ends are always sampled, so that stops lying outside [0, 1] still decide the colours at
    // 0 and 1.
    QVector<double> offsets { 0.0, 1.0 };
    for (const auto &stop : qAsConst(stops)) {
        if (stop.first > 0 && stop.first < 1)
            offsets.append(stop.first);
    }
    std::sort(offsets.begin(), offsets.end());
    // Qt mixes neighbouring stops without linear light, so the curve is approximated by 16 pieces
    // per interval: from 0 to 0.5 there is a stop every 0.03125.
    const int steps = linearLight ? 16 : 1;
    for (int i = 0; i < offsets.size(); ++i) {
        // The last offset starts no interval and gives a single stop.
        for (int s = 0; s < steps && (s == 0 || i + 1 < offsets.size()); ++s) {
            const double t = i + 1 < offsets.size()
                ? offsets[i] + (offsets[i + 1] - offsets[i]) * s / steps
                : offsets[i];
            QColor color = colorAt(t);
            color.setAlphaF(color.alphaF() * opacity);
            // Equal offsets make a hard edge: nudge the later one so that Qt keeps both.
            const double at = result.isEmpty() ? t : qMax(t, result.last().first + 1e-9);
            result.append(qMakePair(qMin(at, 1.0), color));
        }
    }
    // A hard edge at one offset: both colours are wanted there.
    for (int i = 0; i + 1 < stops.size(); ++i) {
        if (stops[i].first == stops[i + 1].first && stops[i].first > 0 && stops[i].first < 1) {
            for (int r = 0; r < result.size(); ++r) {
                if (qFuzzyCompare(result[r].first, stops[i].first)) {
                    QColor before = stops[i].second;
                    before.setAlphaF(before.alphaF() * opacity);
                    result.insert(r, qMakePair(qMax(0.0, result[r].first - 1e-7), before));
                    break;
                }
            }
        }
    }
    return result;
}

} // namespace

// `pagePart` is the base for the page's own relative names and identifies the page in warnings.
XpsPagePainter::XpsPagePainter(const XpsDocument *document, const QString &pagePart)
    : m_Document(document)
    , m_PagePart(pagePart)
{ }

XpsPagePainter::~XpsPagePainter() = default;

// Collects, per font part, the glyph the page states for a character; a later statement for the
// same character replaces an earlier one. All children are walked, not just those Element() knows,
// so glyphs within the page's visual brushes and resources count too.
void XpsPagePainter::MapPageCharacters(const XmlNode &node)
{
    if (node.m_Name == QLatin1String("Glyphs")) {
        QString text = node.Attribute(QStringLiteral("UnicodeString"));
        // A leading "{}" only escapes a text that begins with a brace and is not part of it.
        if (text.startsWith(QLatin1String("{}")))
            text = text.mid(2);
        const QVector<GlyphEntry> entries = ParseIndices(node.Attribute(QStringLiteral("Indices")));
        // A FontUri that resolves to nothing collects under the empty name, which Paint() passes
        // over.
        QMap<uint, quint32> &pairs = m_PageCharacters[XpsPackage::Resolve(
            m_PagePart, node.Attribute(QStringLiteral("FontUri")))];
        int c = 0;
        for (int e = 0; e < entries.size() && c < text.size();) {
            const GlyphEntry &entry = entries[e];
            const int chars = entry.cluster ? entry.clusterChars : 1;
            const int count = entry.cluster ? entry.clusterGlyphs : 1;
            // A character map holds one glyph per character: only one-to-one clusters fit.
            if (chars == 1 && count == 1 && entry.index >= 0 && !text.at(c).isSurrogate())
                pairs.insert(text.at(c).unicode(), quint32(entry.index));
            // A cluster's first entry accounts for all its glyphs: "(2:3)5;6;7;8" steps over three
            // entries and two characters, so only glyph 8 is paired, with the third character.
            c += chars;
            e += count;
        }
    }
    for (const auto &child : node.m_Children)
        MapPageCharacters(*child);
}

void XpsPagePainter::Paint(QPainter *painter, const XmlNode &page)
{
    // The character maps are handed over before the walk, because Glyphs() fetches its font while
    // drawing. Collecting text prints nothing and needs no maps.
    if (!m_Text) {
        MapPageCharacters(page);
        for (auto it = m_PageCharacters.constBegin(); it != m_PageCharacters.constEnd(); ++it) {
            if (!it.key().isEmpty() && !it.value().isEmpty())
                m_Document->MapCharacters(it.key(), it.value());
        }
    }
    m_P = painter;
    // The page's resources form the outermost scope, which Lookup() searches last. The push needs
    // its pop after the walk, or the scope would still be there for the next one.
    PushResources(page, m_PagePart);
    Children(page, m_PagePart);
    m_Scopes.pop_back();
    m_P = nullptr;
}

// With m_Text set, Path() returns at once and Glyphs() appends a run where it would draw, so runs
// come in the order of the page's elements. `toOutput` maps page units to those wanted for the
// boxes.
QVector<G_TextRun> XpsPagePainter::Text(const XmlNode &page, const QTransform &toOutput)
{
    QVector<G_TextRun> runs;
    // The painter only tracks transforms here; nothing is drawn.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    m_Text = &runs;
    m_ToOutput = toOutput;
    Paint(&painter, page);
    // m_Text selects the mode of the whole walk, and `runs` ends with this call, so it must be
    // null again before anything is drawn.
    m_Text = nullptr;
    return runs;
}

// Pushes exactly one scope, even an empty one, so that callers can pop without asking. Each entry
// carries the base for its own relative names: the part holding the dictionary.
void XpsPagePainter::PushResources(const XmlNode &node, const QString &base)
{
    QHash<QString, Resource> scope;
    const XmlNode *holder = node.Child(node.m_Name + QStringLiteral(".Resources"));
    const XmlNode *dictionary
        = holder ? holder->Child(QStringLiteral("ResourceDictionary")) : nullptr;
    QString dictionaryBase = base;
    if (dictionary && dictionary->HasAttribute(QStringLiteral("Source"))) {
        // A dictionary with a Source is read from that part, and its inline entries, if any, are
        // not looked at. If the part cannot be read, the scope stays empty.
        dictionaryBase = XpsPackage::Resolve(base, dictionary->Attribute(QStringLiteral("Source")));
        std::unique_ptr<XmlNode> remote
            = dictionaryBase.isEmpty() ? nullptr : m_Document->ReadXml(dictionaryBase);
        dictionary = remote && remote->m_Name == QLatin1String("ResourceDictionary") ? remote.get()
                                                                                     : nullptr;
        // The scope holds bare pointers into the remote tree, so the tree must live on after this
        // call. Moving the unique_ptr does not move the nodes, and `dictionary` stays valid.
        if (remote)
            m_Owned.push_back(std::move(remote));
    }
    if (dictionary) {
        for (const auto &entry : dictionary->m_Children) {
            const QString key = entry->Attribute(QStringLiteral("Key"));
            // Entries without a key cannot be referred to; of two with the same key the later one
            // counts.
            if (!key.isEmpty())
                scope.insert(key, { entry.get(), dictionaryBase });
        }
    }
    m_Scopes.push_back(scope);
}

// Searches from the innermost scope outwards, so a canvas's resource hides one of the same key on
// the page. Without a match it warns and returns an empty Resource.
XpsPagePainter::Resource XpsPagePainter::Lookup(const QString &reference) const
{
    // "{StaticResource key}"
    QString key = reference.trimmed();
    // 15 is the length of "{StaticResource", and 16 counts the closing brace as well:
    // "{StaticResource b1}" has 19 characters, so three are taken, " b1", and trimmed to "b1".
    key = key.mid(15, key.size() - 16).trimmed();
    for (auto it = m_Scopes.rbegin(); it != m_Scopes.rend(); ++it) {
        const auto found = it->constFind(key);
        if (found != it->constEnd())
            return found.value();
    }
    XpsWarning(QStringLiteral("%1: no resource named %2").arg(m_PagePart, key));
    return Resource();
}

// Reads a property in one of its forms, tried in this order: a resource reference, plain attribute
// text, or a property element such as Path.Fill, whose first child is the value. At most one of
// `text` and `node` gets set. `base` changes only for a resource, which may come from another
// part.
XpsPagePainter::Property XpsPagePainter::Prop(
    const XmlNode &node, const QString &name, const QString &base) const
{
    Property p;
    p.base = base;
    const QString text = node.Attribute(name);
    if (text.trimmed().startsWith(QLatin1String("{StaticResource"))) {
        const Resource r = Lookup(text);
        p.node = r.node;
        p.base = r.base;
        return p;
    }
    if (!text.isEmpty()) {
        p.text = text;
        return p;
    }
    const XmlNode *holder = node.Child(node.m_Name + QLatin1Char('.') + name);
    if (holder && !holder->m_Children.empty())
        p.node = holder->m_Children.front().get();
    return p;
}

// A value element that is no MatrixTransform gives the identity.
QTransform XpsPagePainter::TransformOf(const Property &p) const
{
    if (p.node)
        return p.node->m_Name == QLatin1String("MatrixTransform")
            ? XpsMatrix(p.node->Attribute(QStringLiteral("Matrix")))
            : QTransform();
    return XpsMatrix(p.text);
}

// A value element that is no PathGeometry gives an empty path, which Path() takes as nothing to
// draw.
QPainterPath XpsPagePainter::GeometryOf(const Property &p) const
{
    if (p.node)
        return p.node->m_Name == QLatin1String("PathGeometry") ? XpsPathGeometry(*p.node)
                                                               : QPainterPath();
    return XpsPathData(p.text);
}

// Document order is painting order: later elements cover earlier ones.
void XpsPagePainter::Children(const XmlNode &node, const QString &base)
{
    for (const auto &child : node.m_Children)
        Element(*child, base);
}

// Other names are passed over silently. This matters because Children() sends every child here,
// property elements such as Canvas.Resources among them.
void XpsPagePainter::Element(const XmlNode &node, const QString &base)
{
    if (node.m_Name == QLatin1String("Path"))
        Path(node, base);
    else if (node.m_Name == QLatin1String("Glyphs"))
        Glyphs(node, base);
    else if (node.m_Name == QLatin1String("Canvas"))
        Canvas(node, base);
    else if (node.m_Name == QLatin1String("AlternateContent")) {
        // Markup compatibility: we understand no optional namespace, so the fallback applies.
        const XmlNode *fallback = node.Child(QStringLiteral("Fallback"));
        if (fallback)
            Children(*fallback, base);
    }
}

// Runs `draw` under the element's transform, clip, opacity and mask and puts the painter back
// afterwards. `draw` must paint through m_P, not a painter it has kept, and must bear being run
// twice or not at all. With `group` false and no mask, the opacity goes straight to the painter
// without measuring.
void XpsPagePainter::WithCommon(
    const XmlNode &node, const QString &base, bool group, const std::function<void()> &draw)
{
    m_P->save();
    // The transform is set before the clip, whose geometry is in the element's own coordinates.
    const Property transform = Prop(node, QStringLiteral("RenderTransform"), base);
    if (transform.IsSet())
        m_P->setTransform(TransformOf(transform), true);
    const Property clip = Prop(node, QStringLiteral("Clip"), base);
    if (clip.IsSet() && !m_Text)
        m_P->setClipPath(GeometryOf(clip), Qt::IntersectClip);
    const double opacity = OpacityOf(node);
    const Property mask = Prop(node, QStringLiteral("OpacityMask"), base);
    // Text is collected even where opacity or a clip would hide it.
    if (m_Text) {
        draw();
    } else if (opacity <= 0) {
        // Nothing shows.
    } else if (m_Measuring) {
        // Opacity and masks do not add to the area covered, so groups inside an outer measurement
        // need no measurement or layer of their own.
        draw();
    } else if (mask.IsSet() || (group && opacity < 1)) {
        // Group opacity and masks apply to the element as a whole. Where its parts do not
        // overlap, the opacity may as well apply to each part, and the parts stay vectors and
        // text; otherwise the element is drawn into a layer, then composited.
        XpsBoundsDevice measured(m_P->device()->logicalDpiX());
        {
            QPainter measuring(&measured);
            // This makes the recorded areas come out in the real device's pixels, as Layer() takes
            // them. The outer clip is not passed on, which is why the area is cut by it further
            // down.
            measuring.setTransform(m_P->deviceTransform());
            QPainter *outer = m_P;
            m_P = &measuring;
            m_Measuring = true;
            draw();
            m_Measuring = false;
            m_P = outer;
        }
        // Two overlapping black shapes at opacity 0.5 would reach 0.75 where they overlap if drawn
        // one by one, while the group as a whole must show 0.5 there.
        if (!mask.IsSet() && !measured.AnyOverlap()) {
            m_P->setOpacity(m_P->opacity() * opacity);
            draw();
        } else {
            QRectF covered = measured.United();
            // clipBoundingRect() is in logical coordinates, `covered` in device pixels, hence the
            // mapping.
            if (m_P->hasClipping())
                covered &= m_P->deviceTransform().mapRect(m_P->clipBoundingRect());
            Layer(covered, opacity, mask, draw);
        }
    } else {
        m_P->setOpacity(m_P->opacity() * opacity);
        draw();
    }
    m_P->restore();
}

// Draws the element into a transparent image over `covered` (device pixels), multiplies it by the
// mask, and paints the image back once with `opacity`. Nothing is drawn when the area is empty or
// the image would exceed MaxRasterPixels or cannot be allocated.
void XpsPagePainter::Layer(
    const QRectF &covered, double opacity, const Property &mask, const std::function<void()> &draw)
{
    QPaintDevice *device = m_P->device();
    // Cut to the device, so that an element reaching far beyond the page costs no pixels there.
    const QRect area
        = covered.toAlignedRect().intersected(QRect(0, 0, device->width(), device->height()));
    if (area.isEmpty())
        return;
    // At the device's resolution where that stays within MaxLayerPixels, and never below
    // 200 dpi on a vector device.
    double factor = 1;
    if (device->devType() != QInternal::Image) {
        // At 1200 dpi `least` is 200 / 1200, or 1/6. An area of four times MaxLayerPixels gives
        // sqrt(1/4) = 0.5, which is above that, so the layer has half the resolution each way.
        // Devices below 200 dpi keep a factor of 1.
        const double least = qMin(1.0, 200.0 / qMax(1, device->logicalDpiX()));
        const double pixels = double(area.width()) * area.height();
        factor = qBound(least, std::sqrt(double(MaxLayerPixels) / pixels), 1.0);
    }
    const QSize size(qCeil(area.width() * factor), qCeil(area.height() * factor));
    // The lower bound on the factor, and image devices with none at all, can exceed
    // MaxLayerPixels, so the real size is checked too, in 64 bits against overflow.
    if (qint64(size.width()) * size.height() > MaxRasterPixels)
        return;
    // Applied left to right: to device pixels, then the area's corner to the origin, then the
    // scale. Device point (110, 50) with the corner at (100, 40) and factor 0.5 lands on (5, 5).
    const QTransform toLayer = m_P->deviceTransform()
        * QTransform::fromTranslate(-area.left(), -area.top())
        * QTransform::fromScale(factor, factor);
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    QPainter *outer = m_P;
    QPainter layerPainter(&layer);
    layerPainter.setRenderHints(outer->renderHints());
    layerPainter.setTransform(toLayer);
    m_P = &layerPainter;
    // The element's own opacity is left out here, as it is applied once when the layer is painted
    // back.
    draw();
    if (mask.IsSet()) {
        QImage alpha(size, QImage::Format_ARGB32_Premultiplied);
        if (alpha.isNull()) {
            // m_P must not keep pointing at a painter that ends with this function.
            m_P = outer;
            return;
        }
        alpha.fill(Qt::transparent);
        QPainter maskPainter(&alpha);
        maskPainter.setRenderHints(outer->renderHints());
        maskPainter.setTransform(toLayer);
        m_P = &maskPainter;
        QPainterPath whole;
        // The whole layer in the element's coordinates, as the mask brush is defined in those.
        whole.addRect(toLayer.inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(size))));
        FillWith(mask, whole, 1.0);
        maskPainter.end();
        layerPainter.resetTransform();
        // DestinationIn multiplies the layer by the mask's alpha and ignores its colours: where
        // the mask has alpha 0.25, a quarter of the pixel remains.
        layerPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        layerPainter.drawImage(0, 0, alpha);
    }
    layerPainter.end();
    m_P = outer;
    m_P->save();
    m_P->setOpacity(m_P->opacity() * opacity);
    // `area` is in device pixels, so window and viewport mapping must be off as well as the
    // transform. A clip set earlier stays where it was.
    m_P->setViewTransformEnabled(false);
    m_P->resetTransform();
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
    // Text and edges in the layer would blur as JPEG.
    m_P->setRenderHint(QPainter::LosslessImageRendering, true);
#endif
    m_P->drawImage(QRectF(area), layer);
    m_P->restore();
}

// The canvas's resources are pushed before WithCommon(), since its own transform, clip and mask
// may refer to them.
void XpsPagePainter::Canvas(const XmlNode &node, const QString &base)
{
    PushResources(node, base);
    WithCommon(node, base, true, [&]() { Children(node, base); });
    m_Scopes.pop_back();
}

// Geometry and pen are worked out up front; the callback then paints the fill first and the stroke
// over it. With a mask it runs twice, for the measurement and for the layer.
void XpsPagePainter::Path(const XmlNode &node, const QString &base)
{
    if (m_Text)
        return;
    const QPainterPath geometry = GeometryOf(Prop(node, QStringLiteral("Data"), base));
    if (geometry.isEmpty())
        return;
    const Property fill = Prop(node, QStringLiteral("Fill"), base);
    const Property stroke = Prop(node, QStringLiteral("Stroke"), base);
    if (!fill.IsSet() && !stroke.IsSet())
        return;
    const double thickness
        = qMax(0.0, NumberAttribute(node, QStringLiteral("StrokeThickness"), 1.0));
    QPen pen;
    pen.setWidthF(thickness);
    QVector<qreal> dashes;
    for (double d : XpsNumbers(node.Attribute(QStringLiteral("StrokeDashArray"))))
        dashes.append(qMax(0.0, d));
    // QPen wants pairs of dash and gap, so an odd list is repeated: "1 2 3" becomes 1 2 3 1 2 3,
    // where dashes and gaps swap roles the second time.
    if (dashes.size() % 2)
        dashes += dashes;
    // QPen has no triangle cap: it maps to flat, and XpsStrokeCaps() supplies the shape.
    auto penCap = [](XpsCap cap) {
        return cap == XpsCap::Round ? Qt::RoundCap
            : cap == XpsCap::Square ? Qt::SquareCap
                                    : Qt::FlatCap;
    };
    const XpsCap startCap = XpsCapOf(node.Attribute(QStringLiteral("StrokeStartLineCap")));
    const XpsCap endCap = XpsCapOf(node.Attribute(QStringLiteral("StrokeEndLineCap")));
    const double dashTotal = std::accumulate(dashes.begin(), dashes.end(), 0.0);
    // A pattern adding up to 0 has no length to repeat, and the line is drawn solid.
    const bool dashed = !dashes.isEmpty() && dashTotal > 0;
    // A solid line has no dash ends; taking the start cap keeps an unused StrokeDashCap from
    // forcing separately filled caps.
    const XpsCap dashCap
        = dashed ? XpsCapOf(node.Attribute(QStringLiteral("StrokeDashCap"))) : startCap;
    if (dashed) {
        // Zero-length dashes stand for dots made by the caps.
        for (qreal &d : dashes)
            d = qMax(d, 1e-3);
        // QPen counts pattern and offset in pen widths, so the page's numbers go in unscaled.
        pen.setDashPattern(dashes);
        pen.setDashOffset(NumberAttribute(node, QStringLiteral("StrokeDashOffset"), 0));
    }
    // A pen has one cap for every end: where the ends differ (or want triangles), the pen
    // draws flat ends and the caps are filled beside it.
    const bool ownCaps
        = !(startCap == endCap && startCap == dashCap && startCap != XpsCap::Triangle);
    pen.setCapStyle(ownCaps ? Qt::FlatCap : penCap(startCap));
    // The caps to fill beside the stroke; `overlap` hides their seams on an opaque stroke.
    auto capsOf = [&](double overlap) {
        QPainterPath caps;
        if (ownCaps
            && !XpsStrokeCaps(geometry, thickness, dashed ? dashes : QVector<qreal>(),
                pen.dashOffset(), startCap, endCap, dashCap, overlap, &caps)) {
            // Too many dashes to cap one by one: the dash cap for all ends.
            pen.setCapStyle(penCap(dashCap));
        }
        return caps;
    };
    const QString join = node.Attribute(QStringLiteral("StrokeLineJoin"));
    pen.setJoinStyle(join == QLatin1String("Round") ? Qt::RoundJoin
            : join == QLatin1String("Bevel")        ? Qt::BevelJoin
                                                    : Qt::SvgMiterJoin);
    pen.setMiterLimit(qMax(1.0, NumberAttribute(node, QStringLiteral("StrokeMiterLimit"), 10.0)));
    WithCommon(node, base, false, [&]() {
        if (fill.IsSet())
            FillWith(fill, geometry, 1.0);
        if (!stroke.IsSet() || thickness <= 0)
            return;
        QBrush brush;
        double opacity = 1;
        if (SimpleBrush(stroke, &brush, &opacity)) {
            // Where caps overlap the stroke, translucent paint would show twice, so they overlap
            // only when brush and painter are fully opaque: by 0.5 for a thickness of 2, by 1 from
            // 4 upwards.
            const bool opaque = brush.style() == Qt::SolidPattern && brush.isOpaque()
                && opacity >= 1 && m_P->opacity() >= 1;
            const QPainterPath caps = capsOf(opaque ? qMin(1.0, thickness / 4) : 0.0);
            pen.setBrush(brush);
            m_P->save();
            m_P->setOpacity(m_P->opacity() * opacity);
            m_P->strokePath(geometry, pen);
            if (!caps.isEmpty())
                m_P->fillPath(caps, brush);
            m_P->restore();
        } else {
            // The stroke's brush has no QBrush form, so the outline is built and filled as an
            // area. capsOf() comes before the stroker, because it may change the pen's cap style;
            // the caps join the outline so that one fill covers both.
            const QPainterPath caps = capsOf(0.0);
            QPainterPathStroker stroker(pen);
            QPainterPath outline = stroker.createStroke(geometry);
            if (!caps.isEmpty())
                outline = outline.united(caps);
            FillWith(stroke, outline, 1.0);
        }
    });
}

// Gives the QBrush for colour text, solid brushes and gradients, with the brush's opacity apart.
// False means an image or visual brush, left to FillWith(), or colour text that is invalid. True
// with an empty QBrush means a known brush that paints nothing.
bool XpsPagePainter::SimpleBrush(const Property &brush, QBrush *result, double *opacity)
{
    *opacity = 1;
    if (!brush.node) {
        const QColor color = XpsColor(brush.text);
        if (!color.isValid())
            return false;
        *result = QBrush(color);
        return true;
    }
    const XmlNode &node = *brush.node;
    *opacity = OpacityOf(node);
    if (node.m_Name == QLatin1String("SolidColorBrush")) {
        const QColor color = XpsColor(node.Attribute(QStringLiteral("Color")));
        *result = color.isValid() ? QBrush(color) : QBrush();
        return true;
    }
    if (node.m_Name == QLatin1String("LinearGradientBrush")
        || node.m_Name == QLatin1String("RadialGradientBrush")) {
        *result = GradientBrush(node);
        return true;
    }
    return false;
}

QBrush XpsPagePainter::GradientBrush(const XmlNode &node)
{
    // The brush's own opacity is returned by SimpleBrush(), so it must not go into the stops as
    // well.
    const QGradientStops stops = GradientStops(node, 1.0);
    if (stops.isEmpty())
        return QBrush();
    const QString spread = node.Attribute(QStringLiteral("SpreadMethod"));
    const QGradient::Spread mode = spread == QLatin1String("Reflect") ? QGradient::ReflectSpread
        : spread == QLatin1String("Repeat")                           ? QGradient::RepeatSpread
                                                                      : QGradient::PadSpread;
    QTransform transform = TransformOf(Prop(node, QStringLiteral("Transform"), QString()));
    if (node.m_Name == QLatin1String("LinearGradientBrush")) {
        QLinearGradient gradient(XpsPoint(node.Attribute(QStringLiteral("StartPoint"))),
            XpsPoint(node.Attribute(QStringLiteral("EndPoint"))));
        gradient.setStops(stops);
        gradient.setSpread(mode);
        QBrush brush(gradient);
        brush.setTransform(transform);
        return brush;
    }
    const QPointF center = XpsPoint(node.Attribute(QStringLiteral("Center")));
    const QPointF origin = XpsPoint(node.Attribute(QStringLiteral("GradientOrigin")));
    const double rx = NumberAttribute(node, QStringLiteral("RadiusX"), 0);
    const double ry = NumberAttribute(node, QStringLiteral("RadiusY"), 0);
    // Both radii must be positive, as the code below divides by rx and by ry / rx.
    if (!(rx > 0) || !(ry > 0))
        return QBrush();
    // Qt's radial gradient is circular: draw it with radius rx and squeeze it to ry.
    const double squeeze = ry / rx;
    // With rx 40, ry 20, centre (50, 50) and origin (50, 60), `squeeze` is 0.5: the origin is set
    // at y = 50 + 10 / 0.5 = 70, which the brush transform brings back to 60.
    QRadialGradient gradient(
        center, rx, QPointF(origin.x(), center.y() + (origin.y() - center.y()) / squeeze));
    gradient.setStops(stops);
    gradient.setSpread(mode);
    QBrush brush(gradient);
    // Squeezes about the centre, which therefore stays in place; the brush's own transform comes
    // last, as it applies to the finished ellipse.
    brush.setTransform(QTransform::fromTranslate(-center.x(), -center.y())
        * QTransform::fromScale(1, squeeze) * QTransform::fromTranslate(center.x(), center.y())
        * transform);
    return brush;
}

// Fills `area` with the tile as a repeating texture. On false nothing has been drawn, and
// FillWith() goes on tile by tile. `unitsX` and `unitsY` are viewbox units per image pixel;
// viewbox and viewport must have positive sizes, which FillWith() has checked.
bool XpsPagePainter::TextureFill(const XmlNode &node, const QString &base, const QPainterPath &area,
    double opacity, const QImage &image, double unitsX, double unitsY)
{
    // A tiled image is one pattern: seamless, and one image in a PDF however many tiles show.
    const QRectF viewbox = XpsRect(node.Attribute(QStringLiteral("Viewbox")));
    const QRectF viewport = XpsRect(node.Attribute(QStringLiteral("Viewport")));
    // From viewbox units to image pixels: at 192 dpi a pixel is 0.5 units, so a viewbox 50 wide
    // covers 100 pixels.
    const QRectF pixels(viewbox.x() / unitsX, viewbox.y() / unitsY, viewbox.width() / unitsX,
        viewbox.height() / unitsY);
    const QSize size(qRound(pixels.width()), qRound(pixels.height()));
    // Only a viewbox on whole pixels makes an exact pattern cell.
    if (size.isEmpty() || qAbs(pixels.width() - size.width()) > 1e-3
        || qAbs(pixels.height() - size.height()) > 1e-3
        || qAbs(pixels.x() - qRound(pixels.x())) > 1e-3
        || qAbs(pixels.y() - qRound(pixels.y())) > 1e-3)
        return false;
    const QString mode = node.Attribute(QStringLiteral("TileMode"));
    // A flipped pattern repeats only every second tile, so the cell then holds the tile and its
    // mirror images: a 10 x 8 tile with FlipXY needs a 20 x 16 cell.
    const bool flipX = mode == QLatin1String("FlipX") || mode == QLatin1String("FlipXY");
    const bool flipY = mode == QLatin1String("FlipY") || mode == QLatin1String("FlipXY");
    if (qint64(size.width()) * size.height() * (flipX ? 2 : 1) * (flipY ? 2 : 1)
        > XpsDocument::MaxImagePixels)
        return false;
    QImage cell(QSize(size.width() * (flipX ? 2 : 1), size.height() * (flipY ? 2 : 1)),
        QImage::Format_ARGB32_Premultiplied);
    if (cell.isNull())
        return false;
    cell.fill(Qt::transparent);
    {
        // The inner block ends this painter before the cell becomes a brush.
        QPainter p(&cell);
        const QImage piece
            = image.copy(QRect(QPoint(qRound(pixels.x()), qRound(pixels.y())), size));
        p.drawImage(0, 0, piece);
        if (flipX)
            p.drawImage(size.width(), 0, piece.mirrored(true, false));
        if (flipY)
            p.drawImage(0, size.height(), piece.mirrored(false, true));
        if (flipX && flipY)
            p.drawImage(size.width(), size.height(), piece.mirrored(true, true));
    }
    // The painter, not the brush, carries the cell's placement: Qt's PDF writer drops the
    // offset of a brush transform.
    const QTransform toUser
        = QTransform::fromScale(viewport.width() / size.width(), viewport.height() / size.height())
        * QTransform::fromTranslate(viewport.x(), viewport.y())
        * TransformOf(Prop(node, QStringLiteral("Transform"), base));
    bool invertible = false;
    // `area` is in user units but is filled under `toUser`, so it is mapped back to cell pixels
    // first. A tile of 20 pixels on a viewport 10 wide scales by 0.5: an area 30 wide becomes 60
    // pixels, three tiles.
    const QTransform toCell = toUser.inverted(&invertible);
    if (!invertible)
        return false;
    m_P->save();
    m_P->setTransform(toUser, true);
    // FillWith() returns before applying any opacity when this succeeds, so both the caller's and
    // the brush's are applied here.
    m_P->setOpacity(m_P->opacity() * opacity * OpacityOf(node));
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
    m_P->setRenderHint(QPainter::LosslessImageRendering, true);
#endif
    m_P->fillPath(toCell.map(area), QBrush(cell));
    m_P->restore();
    return true;
}

// Fills `area`, given in m_P's current coordinates, with any brush. Simple brushes go to Qt; for
// an image or visual brush the viewbox content is drawn once per tile, clipped to the area. Visual
// content goes through Element() and may come back here with brushes of its own.
void XpsPagePainter::FillWith(const Property &brush, const QPainterPath &area, double opacity)
{
    QBrush simple;
    double brushOpacity = 1;
    if (SimpleBrush(brush, &simple, &brushOpacity)) {
        if (simple.style() == Qt::NoBrush)
            return;
        m_P->save();
        m_P->setOpacity(m_P->opacity() * opacity * brushOpacity);
        m_P->fillPath(area, simple);
        m_P->restore();
        return;
    }
    if (!brush.node)
        return;
    const XmlNode &node = *brush.node;
    const QRectF viewbox = XpsRect(node.Attribute(QStringLiteral("Viewbox")));
    const QRectF viewport = XpsRect(node.Attribute(QStringLiteral("Viewport")));
    // Written as !(x > 0) so that NaN is refused as well; the tile arithmetic below divides by all
    // four sizes.
    if (!(viewbox.width() > 0) || !(viewbox.height() > 0) || !(viewport.width() > 0)
        || !(viewport.height() > 0))
        return;
    std::function<void()> content;
    QImage image;
    Property visual;
    if (node.m_Name == QLatin1String("ImageBrush")) {
        QString source = Prop(node, QStringLiteral("ImageSource"), brush.base).text.trimmed();
        if (source.startsWith(QLatin1Char('{'))) {
            // "{ColorConvertedBitmap image profile}": the image without colour management.
            source = source.mid(1, source.size() - 2).simplified().section(QLatin1Char(' '), 1, 1);
        }
        const QString part = XpsPackage::Resolve(brush.base, source);
        image = part.isEmpty() ? QImage() : m_Document->Image(part);
        if (image.isNull())
            return;
        // Viewbox units are 1/96 inch of the image at its own resolution.
        auto unitsPerPixel = [](int dotsPerMetre) {
            // 96 dpi rounds to 3780 dots per metre, which reads back as 96.01; the tolerance makes
            // that one unit per pixel. 192 dpi gives 0.5, and a resolution of 1 dpi or less counts
            // as 96.
            const double dpi = dotsPerMetre * 0.0254;
            return dpi > 1 && qAbs(dpi - 96) > 0.5 ? 96 / dpi : 1.0;
        };
        const double ux = unitsPerPixel(image.dotsPerMeterX());
        const double uy = unitsPerPixel(image.dotsPerMeterY());
        // The callbacks refer to locals of this function and must not outlive the call.
        content = [this, &image, ux, uy]() {
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
            // The PDF writer would store images as JPEG otherwise (Qt 5.12 always does).
            m_P->setRenderHint(QPainter::LosslessImageRendering, true);
#endif
            m_P->drawImage(QRectF(0, 0, image.width() * ux, image.height() * uy), image);
        };
        const QString tiling = node.Attribute(QStringLiteral("TileMode"), QStringLiteral("None"));
        if (tiling != QLatin1String("None")
            && TextureFill(node, brush.base, area, opacity, image, ux, uy))
            return;
    } else if (node.m_Name == QLatin1String("VisualBrush")) {
        visual = Prop(node, QStringLiteral("Visual"), brush.base);
        if (!visual.node)
            return;
        // A visual can reach its own brush again through a resource reference, so without a limit
        // the recursion might not end.
        if (m_Depth >= MaxDepth) {
            XpsWarning(QStringLiteral("%1: visual brushes nested too deeply").arg(m_PagePart));
            return;
        }
        content = [this, &visual]() { Element(*visual.node, visual.base); };
    } else {
        return;
    }

    m_P->save();
    m_P->setOpacity(m_P->opacity() * opacity * OpacityOf(node));
    // `area` does not take part in the brush's transform, so the clip is set before that transform
    // is.
    m_P->setClipPath(area, Qt::IntersectClip);
    const QTransform brushTransform
        = TransformOf(Prop(node, QStringLiteral("Transform"), brush.base));
    // The area's bounds in the brush's coordinates, where the tiles form an upright grid; under a
    // rotation they are larger than the area itself.
    const QRectF covered = brushTransform.inverted().mapRect(area.boundingRect());
    m_P->setTransform(brushTransform, true);
    // Tile content is drawn in viewbox units, mapped onto the viewport.
    const QTransform toViewport = QTransform::fromTranslate(-viewbox.x(), -viewbox.y())
        * QTransform::fromScale(
            viewport.width() / viewbox.width(), viewport.height() / viewbox.height());
    const QString mode = node.Attribute(QStringLiteral("TileMode"), QStringLiteral("None"));
    qint64 firstX = 0, lastX = 0, firstY = 0, lastY = 0;
    if (mode != QLatin1String("None")) {
        // For a viewport at 0 of width 10 and an area from 5 to 25, floor(0.5) = 0 and ceil(2.5) -
        // 1 = 2 give tiles 0 to 2. An area ending exactly at 20 stops at tile 1.
        const double x0 = std::floor((covered.left() - viewport.x()) / viewport.width());
        const double x1 = std::ceil((covered.right() - viewport.x()) / viewport.width()) - 1;
        const double y0 = std::floor((covered.top() - viewport.y()) / viewport.height());
        const double y1 = std::ceil((covered.bottom() - viewport.y()) / viewport.height()) - 1;
        // Tested in double, before the conversion to integers, and negated so that NaN also counts
        // as too many.
        if (!((x1 - x0 + 1) * (y1 - y0 + 1) <= MaxTiles)) {
            XpsWarning(QStringLiteral("%1: a brush of too many tiles").arg(m_PagePart));
            m_P->restore();
            return;
        }
        firstX = qint64(x0), lastX = qint64(x1), firstY = qint64(y0), lastY = qint64(y1);
    }
    const bool flipX = mode == QLatin1String("FlipX") || mode == QLatin1String("FlipXY");
    const bool flipY = mode == QLatin1String("FlipY") || mode == QLatin1String("FlipXY");
    ++m_Depth;
    for (qint64 j = firstY; j <= lastY; ++j) {
        for (qint64 i = firstX; i <= lastX; ++i) {
            QTransform tile = toViewport;
            // Maps x to width - x, so the mirrored tile stays on its own place in the grid. Tile 0
            // is never flipped, and -1 & 1 is 1, so the alternation also holds left of the
            // viewport.
            if (flipX && (i & 1))
                tile *= QTransform(-1, 0, 0, 1, viewport.width(), 0);
            if (flipY && (j & 1))
                tile *= QTransform(1, 0, 0, -1, 0, viewport.height());
            tile *= QTransform::fromTranslate(
                viewport.x() + i * viewport.width(), viewport.y() + j * viewport.height());
            m_P->save();
            m_P->setTransform(tile, true);
            // In viewbox units, since the tile's transform is already set; it keeps content beyond
            // the viewbox out of the neighbouring tiles.
            m_P->setClipRect(viewbox, Qt::IntersectClip);
            content();
            m_P->restore();
        }
    }
    --m_Depth;
    m_P->restore();
}

// Lays the glyphs out along the line first, from Indices and then from the font for the characters
// left over. Both modes use that layout: for text the clusters become character boxes, for drawing
// the positions go into a glyph run or outlines.
void XpsPagePainter::Glyphs(const XmlNode &node, const QString &base)
{
    const QString fontUri = node.Attribute(QStringLiteral("FontUri"));
    const QString fontPart = XpsPackage::Resolve(base, fontUri);
    const XpsDocument::Font source
        = fontPart.isEmpty() ? XpsDocument::Font() : m_Document->FontOf(fontPart);
    QRawFont font = XpsDocument::DrawingFont(source);
    const double em = NumberAttribute(node, QStringLiteral("FontRenderingEmSize"), 0);
    // Without a usable font and size there are no metrics to place glyphs by, so the run is left
    // out of the collected text too.
    if (!font.isValid() || !(em > 0) || em > 1e5)
        return;
    font.setPixelSize(em);
    QString text = node.Attribute(QStringLiteral("UnicodeString"));
    if (text.startsWith(QLatin1String("{}")))
        text = text.mid(2);
    const QVector<GlyphEntry> entries = ParseIndices(node.Attribute(QStringLiteral("Indices")));
    // Odd bidi levels run right to left.
    const bool rtl = int(NumberAttribute(node, QStringLiteral("BidiLevel"), 0)) % 2 == 1;
    const bool sideways = node.Attribute(QStringLiteral("IsSideways")) == QLatin1String("true");
    const QPointF origin(NumberAttribute(node, QStringLiteral("OriginX"), 0),
        NumberAttribute(node, QStringLiteral("OriginY"), 0));

    // Glyphs with their positions, and which characters each cluster of glyphs stands for.
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    struct Cluster
    {
        // Counted in UTF-16 units of `text`, so a surrogate pair taken from the font is a cluster
        // of two.
        int firstChar, chars;
        double left, right;
    };
    QVector<Cluster> clusters;
    double x = origin.x();
    int c = 0;
    // The font's glyph for the character at `charIndex`, a surrogate pair taken as one. Past the
    // end of the text it gives 0, the missing glyph.
    auto glyphFor = [&](int charIndex) -> quint32 {
        if (charIndex >= text.size())
            return 0;
        const int length
            = text.at(charIndex).isHighSurrogate() && charIndex + 1 < text.size() ? 2 : 1;
        const QVector<quint32> found = font.glyphIndexesForString(text.mid(charIndex, length));
        return found.value(0);
    };
    // In em. Glyph numbers past the table take its last advance.
    auto DesignAdvance = [&source](quint32 glyph) -> double {
        if (source.advances.isEmpty())
            return 0;
        return source.advances.value(int(glyph), source.advances.last());
    };
    // Places a glyph at x and moves x on. With em 20, an advance of 60 is 12 units: from x = 100
    // the glyph sits at 100 and x becomes 112; right to left, both become 88.
    auto place = [&](quint32 glyph, double advance, double u, double v) {
        if (std::isnan(advance)) {
            // Sideways glyphs advance by the em (fonts rarely carry vertical metrics).
            advance = sideways ? em : em * DesignAdvance(glyph);
        } else {
            advance = advance * em / 100;
        }
        const double start = rtl ? x - advance : x;
        glyphs.append(glyph);
        // v is subtracted because y grows downwards, and u changes sign with the reading
        // direction.
        positions.append(QPointF(start + (rtl ? -1 : 1) * u * em / 100, origin.y() - v * em / 100));
        x = rtl ? x - advance : x + advance;
        return start;
    };
    // The inner loop moves `e`, by at least one because `count` is at least 1. The limit bounds
    // the memory a page can claim.
    for (int e = 0; e < entries.size() && glyphs.size() < (1 << 20);) {
        const GlyphEntry &entry = entries[e];
        const int chars = entry.cluster ? entry.clusterChars : 1;
        const int count = entry.cluster ? entry.clusterGlyphs : 1;
        const double before = x;
        for (int g = 0; g < count && e < entries.size(); ++g, ++e) {
            const GlyphEntry &item = entries[e];
            place(item.index >= 0 ? quint32(item.index) : glyphFor(c), item.advance, item.uOffset,
                item.vOffset);
        }
        // Glyphs beyond the end of the text are still placed but stand for no character, so they
        // get no cluster.
        if (c < text.size())
            clusters.append({ c, qMin(chars, text.size() - c), qMin(before, x), qMax(before, x) });
        c = qMin(c + chars, text.size()); // cluster counts may be anything
    }
    // Characters that Indices does not reach take the font's glyph and advance: for "abc" with
    // Indices "5", that is b and c.
    for (; c < text.size() && glyphs.size() < (1 << 20); ++c) {
        // The low half was already covered together with its high half.
        if (text.at(c).isLowSurrogate())
            continue;
        const double before = x;
        place(glyphFor(c), std::nan(""), 0, 0);
        const int chars = text.at(c).isHighSurrogate() && c + 1 < text.size() ? 2 : 1;
        clusters.append({ c, chars, qMin(before, x), qMax(before, x) });
    }
    if (glyphs.isEmpty())
        return;

    if (m_Text) {
        // Boxes for the reader: each cluster's advance shared by its characters.
        const QTransform toOutput = m_P->transform() * m_ToOutput;
        // Glyphs() leaves before WithCommon() in this mode, so the element's own transform is
        // applied here; those of the canvases around it are already in the painter.
        const QTransform local = TransformOf(Prop(node, QStringLiteral("RenderTransform"), base));
        G_TextRun run;
        run.text = text;
        // One box per UTF-16 unit, in the order of the text; units no cluster covers keep an empty
        // box.
        run.charBoxes.resize(text.size());
        for (const Cluster &cluster : qAsConst(clusters)) {
            // A cluster 12 wide that stands for two characters, as a ligature does, gives each a
            // box 6 wide.
            const double width = (cluster.right - cluster.left) / qMax(1, cluster.chars);
            for (int k = 0; k < cluster.chars && cluster.firstChar + k < text.size(); ++k) {
                const QRectF box(cluster.left + k * width, origin.y() - font.ascent(), width,
                    font.ascent() + font.descent());
                run.charBoxes[cluster.firstChar + k] = (local * toOutput).mapRect(box);
            }
        }
        run.endsLine = true;
        m_Text->append(run);
        return;
    }

    // Tested only after the text branch, so that text without a fill is still collected.
    const Property fill = Prop(node, QStringLiteral("Fill"), base);
    if (!fill.IsSet())
        return;
    const QString simulations = node.Attribute(QStringLiteral("StyleSimulations"));
    const bool bold = simulations.contains(QLatin1String("Bold"));
    const bool italic = simulations.contains(QLatin1String("Italic"));
    QTransform shape;
    if (italic) {
        // A slant of about 20 degrees about the baseline.
        shape = QTransform::fromTranslate(-origin.x(), -origin.y())
            * QTransform(1, 0, -0.36397, 1, 0, 0)
            * QTransform::fromTranslate(origin.x(), origin.y());
    }
    // The whole run as one path, used for measuring, for brushes a glyph run cannot take and for
    // emboldening.
    auto outlines = [&]() {
        QPainterPath path;
        for (int i = 0; i < glyphs.size(); ++i) {
            QPainterPath glyph = font.pathForGlyph(glyphs[i]);
            if (sideways) {
                // Turned a quarter left, its top on the origin line and centred on the
                // baseline.
                glyph = (QTransform().rotate(-90)
                    * QTransform::fromTranslate(font.ascent(), em * DesignAdvance(glyphs[i]) / 2))
                            .map(glyph);
            }
            path.addPath(glyph.translated(positions[i]));
        }
        // With winding fill, overlapping glyphs do not cut holes into each other.
        path.setFillRule(Qt::WindingFill);
        return path;
    };
    WithCommon(node, base, false, [&]() {
        // Set inside the callback, so that it reaches whichever painter m_P is at that time, be it
        // the device's, a layer's or the measuring one.
        m_P->setTransform(shape, true);
        QBrush brush;
        double opacity = 1;
        const bool simple = SimpleBrush(fill, &brush, &opacity);
        if (simple) {
            m_P->save();
            m_P->setOpacity(m_P->opacity() * opacity);
            // drawGlyphRun() paints with the pen, not the brush.
            m_P->setPen(QPen(brush, 0));
            QGlyphRun run;
            run.setRawFont(font);
            if (m_Measuring) {
                // Where the outlines are, not the font's whole line height.
                m_P->fillPath(outlines(), brush);
            } else if (!sideways) {
                run.setGlyphIndexes(glyphs);
                run.setPositions(positions);
                m_P->drawGlyphRun(QPointF(0, 0), run);
            }
            // Sideways glyphs one by one, each turned as its outline would be, so that
            // they stay text.
            for (int i = 0; sideways && !m_Measuring && i < glyphs.size(); ++i) {
                // The glyph lies at the origin of its run because the transform below does all the
                // placing.
                run.setGlyphIndexes({ glyphs[i] });
                run.setPositions({ QPointF(0, 0) });
                m_P->save();
                // The same turn, centring and shift as in outlines(); the two must agree, or the
                // measured areas would not match what is drawn.
                m_P->setTransform(QTransform().rotate(-90)
                        * QTransform::fromTranslate(
                            font.ascent(), em * DesignAdvance(glyphs[i]) / 2)
                        * QTransform::fromTranslate(positions[i].x(), positions[i].y()),
                    true);
                m_P->drawGlyphRun(QPointF(0, 0), run);
                m_P->restore();
            }
            m_P->restore();
        } else {
            FillWith(fill, outlines(), 1.0);
        }
        // The pen straddles the outline: at em 100 it is 2 wide and adds 1 on each side. This also
        // runs while measuring, so the added width counts towards the covered area.
        if (bold && simple) {
            // Emboldened by widening the outline a little on each side.
            QPen pen(brush, em / 50);
            pen.setJoinStyle(Qt::RoundJoin);
            m_P->save();
            m_P->setOpacity(m_P->opacity() * opacity);
            m_P->strokePath(outlines(), pen);
            m_P->restore();
        }
    });
}

} // namespace viewshell

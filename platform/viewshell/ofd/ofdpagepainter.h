#ifndef VIEWSHELL_OFDPAGEPAINTER_H
#define VIEWSHELL_OFDPAGEPAINTER_H

#include "ofddocument.h"

#include <QtCore/QHash>
#include <QtGui/QBrush>
#include <QtGui/QImage>
#include <QtGui/QRawFont>

class QPainter;

namespace viewshell {

// Draws one page of an OFD document with vector QPainter operations (text stays text on a
// printer). Made for one PaintPage call: it caches the fonts and images that page uses.
// Objects it cannot draw (missing font or image, bad path data, unsupported image format)
// are skipped with a warning; the rest of the page still draws.
class OfdPagePainter
{
public:
    OfdPagePainter(const OfdDocument *document, QPainter *painter);
    bool paint(const OfdDocument::Page &page, const QRectF &target);
    // The page's text with a box per character, in points from the page's top left, in the
    // order the page draws it; the painter's device only carries the transformations.
    bool collectText(const OfdDocument::Page &page, QVector<G_TextRun> *runs);

private:
    struct FontEntry
    {
        QRawFont primary;
        QRawFont fallback;
        bool embedded = false;
    };
    // One glyph of a text object; `transform` maps the glyph's own units into the object.
    struct PlacedGlyph
    {
        const QRawFont *font;
        quint32 glyph;
        QTransform transform;
    };
    // The glyphs of a text object; with `noteText`, also the characters while collecting text.
    bool layoutText(const OfdXmlNode *object, bool noteText, QVector<PlacedGlyph> *placed);
    QPainterPath textPath(const OfdXmlNode *text);
    bool drawContentPart(const QString &member);
    void drawLayers(const OfdXmlNode *content);
    void drawObjects(const OfdXmlNode *container, quint32 drawParam, int depth);
    void drawObject(const OfdXmlNode *object, quint32 drawParam, int depth);
    void drawPath(const OfdXmlNode *object, quint32 drawParam);
    void drawText(const OfdXmlNode *object, quint32 drawParam);
    void drawImage(const OfdXmlNode *object);
    void drawAnnotations(const QString &member);
    void drawStamp(const OfdDocument::Stamp &stamp);
    QImage masked(const QImage &image, quint32 maskId) const;
    void noteCharacter(
        uint character, const QPointF &pen, double advance, double size, bool startsCode);

    // Moves to the object's own coordinates: its Boundary (origin and clip), its clips, CTM
    // and alpha. `outset` widens the Boundary clip (half a stroke).
    void enterObject(const OfdXmlNode *object, double outset);
    QPainterPath clipPath(const OfdXmlNode *clips, int depth);

    // The attribute from the object, else from its drawing parameters (and theirs).
    QString styleAttribute(const OfdXmlNode *object, quint32 drawParam, const QString &name) const;
    const OfdXmlNode *styleChild(
        const OfdXmlNode *object, quint32 drawParam, const QString &name) const;
    QBrush brush(const OfdXmlNode *color) const;
    QColor color(const OfdXmlNode *color) const;
    const FontEntry *font(quint32 id);

    const OfdDocument *m_document;
    QPainter *m_painter;
    QHash<quint32, FontEntry> m_fonts;
    QRawFont m_fallback; // shared by every font entry of the page
    QHash<quint32, QImage> m_images;
    QVector<G_TextRun> *m_text = nullptr; // collecting text instead of painting
};

} // namespace viewshell

#endif // VIEWSHELL_OFDPAGEPAINTER_H

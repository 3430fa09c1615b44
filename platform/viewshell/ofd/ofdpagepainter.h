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
    bool Paint(const OfdDocument::Page &page, const QRectF &target);
    // The page's text with a box per character, in points from the page's top left, in the
    // order the page draws it; the painter's device only carries the transformations.
    bool CollectText(const OfdDocument::Page &page, QVector<G_TextRun> *runs);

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
    bool LayoutText(const XmlNode *object, bool noteText, QVector<PlacedGlyph> *placed);
    QPainterPath TextPath(const XmlNode *text);
    bool DrawContentPart(const QString &member);
    void DrawLayers(const XmlNode *content);
    void DrawObjects(const XmlNode *container, quint32 drawParam, int depth);
    void DrawObject(const XmlNode *object, quint32 drawParam, int depth);
    void DrawPath(const XmlNode *object, quint32 drawParam);
    void DrawText(const XmlNode *object, quint32 drawParam);
    void DrawImage(const XmlNode *object);
    void DrawAnnotations(const QString &member);
    void DrawStamp(const OfdDocument::Stamp &stamp);
    QImage Masked(const QImage &image, quint32 maskId) const;
    void NoteCharacter(
        uint character, const QPointF &pen, double advance, double size, bool startsCode);

    // Moves to the object's own coordinates: its Boundary (origin and clip), its clips, CTM
    // and alpha. `outset` widens the Boundary clip (half a stroke).
    void EnterObject(const XmlNode *object, double outset);
    QPainterPath ClipPath(const XmlNode *clips, int depth);

    // The attribute from the object, else from its drawing parameters (and theirs).
    QString StyleAttribute(const XmlNode *object, quint32 drawParam, const QString &name) const;
    const XmlNode *StyleChild(const XmlNode *object, quint32 drawParam, const QString &name) const;
    QBrush Brush(const XmlNode *color) const;
    QColor Color(const XmlNode *color) const;
    const FontEntry *FontFor(quint32 id);

    const OfdDocument *m_Document;
    QPainter *m_Painter;
    QHash<quint32, FontEntry> m_Fonts;
    QRawFont m_Fallback; // shared by every font entry of the page
    QHash<quint32, QImage> m_Images;
    QVector<G_TextRun> *m_Text = nullptr; // collecting text instead of painting
};

} // namespace viewshell

#endif // VIEWSHELL_OFDPAGEPAINTER_H

#ifndef VIEWSHELL_XPSDOCUMENT_H
#define VIEWSHELL_XPSDOCUMENT_H

#include "g_document.h"
#include "xpspackage.h"
#include "xpsxml.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QVector>
#include <QtGui/QImage>
#include <QtGui/QRawFont>

#include <memory>
#include <mutex>

namespace viewshell {

// An XPS or OpenXPS package: the pages of all fixed documents of its sequence count as one
// sequence. Opening reads only the sequence and the page lists; a page's content is read and
// parsed when it is drawn, and its size when the page list gives none. Fonts and images are
// kept once read, so drawing many pages that share them reads them once.
class XpsDocument : public G_Document
{
public:
    struct Page
    {
        QString part;
        QSizeF size; // 1/96 inch; empty until known
    };

    static constexpr qint64 MaxImagePixels = qint64(64) * 1024 * 1024;
    static constexpr int MaxPages = 1000000;

    static std::unique_ptr<XpsDocument> Open(const QString &path, QString *error);
    ~XpsDocument() override;

    Format DocumentFormat() const override { return Format::Xps; }
    QString FilePath() const override { return m_Path; }
    QByteArray OpenKey() const override { return QByteArray(); }
    QSizeF PageSizePoints(int index) const override;
    bool PaintPage(int index, QPainter *painter, const QRectF &target) override;
    bool PaintNeedsGuiApplication() const override { return true; }
    int PageCount() override { return m_Pages.size(); }
    QImage RenderPage(int index, double dpi) override;
    QVector<G_TextRun> PageText(int index) override;
    QList<QPair<QString, QString>> Properties() override;

    const XpsPackage &Package() const { return m_Package; }
    // Reads and parses a part; null with a warning when it is missing or malformed.
    std::unique_ptr<XmlNode> ReadXml(const QString &part) const;
    struct Font
    {
        QRawFont raw; // the outlines from the part's data; invalid when it is no usable font
        QVector<float> advances; // design advance of each glyph, in em
        // The family of the registered copy, empty when there is none. A QRawFont made from a
        // family belongs to the font cache of the thread that made it, which ends with that
        // thread: each drawing thread makes its own with DrawingFont().
        QString family;
    };
    // The font to draw `font` with in the calling thread.
    static QRawFont DrawingFont(const Font &font);
    // The font of a part (de-obfuscated when it is an obfuscated font).
    Font FontOf(const QString &part) const;
    // Gives the font's character map the characters a page states for its glyphs, so that
    // printed text keeps them; characters the map has already stay as they are. (Qt's PDF
    // writer takes the lowest character that reaches a glyph.)
    void MapCharacters(const QString &part, const QMap<uint, quint32> &charToGlyph) const;
    // The decoded image of a part, or a null image (with a warning).
    QImage Image(const QString &part) const;

private:
    XpsDocument() = default;
    struct FontEntry
    {
        Font font;
        QByteArray data; // the font file, de-obfuscated
        QMap<uint, quint32> map; // the character map given to the registered copy
    };
    FontEntry LoadFont(const QString &part) const;
    // Registers a copy of the font with `entry.map` under a family of its own and names that
    // family in `family`; leaves `family` alone when that fails, and the outlines (whose text
    // Qt's PDF writer loses) are drawn instead.
    QRawFont Register(const FontEntry &entry, const QString &part, int *id, QString *family) const;
    bool Load(QString *error);
    // The parsed page; the last few stay parsed, as the reader draws a page in several regions.
    std::shared_ptr<const XmlNode> ReadPage(int index) const;

    QString m_Path;
    XpsPackage m_Package;
    QVector<Page> m_Pages;
    QString m_Flavour;
    mutable std::mutex m_Mutex; // guards the caches and the sizes read late
    // One page drawn or measured at a time: the fonts' glyph caches are shared by every page and
    // may not be used from two threads at once.
    std::mutex m_FontUseMutex;
    mutable QVector<QSizeF> m_ReadSizes;
    mutable QHash<QString, FontEntry> m_Fonts;
    mutable QHash<QString, QImage> m_Images;
    mutable QVector<int> m_ApplicationFonts;
    mutable QVector<QPair<int, std::shared_ptr<const XmlNode>>> m_ParsedPages; // most recent last
};

// XPS measures in 1/96 inch.
constexpr double XpsUnitsPerPoint = 96.0 / 72.0;

// Reports a problem of the XPS reader through the framework log, prefixed "XPS:".
void XpsWarning(const QString &message);

// Undoes the obfuscation of an embedded font: the first 32 bytes are XORed with the GUID that
// names the part. False when `partName` holds no GUID.
bool XpsDeobfuscateFont(const QString &partName, QByteArray *font);

} // namespace viewshell

#endif // VIEWSHELL_XPSDOCUMENT_H

#ifndef VIEWSHELL_OFDDOCUMENT_H
#define VIEWSHELL_OFDDOCUMENT_H

#include "g_document.h"
#include "ofdpackage.h"
#include "ofdresources.h"

#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <memory>

namespace viewshell {

// An OFD package opened for display and printing: the first document body of the package,
// its resources and its pages. Opening checks every part the pages need (package, OFD.xml,
// document and page files) and fails as a whole when one is missing or malformed; resource and
// annotation files that are named but missing are warned about and left out, and a missing
// font or image only drops that object, with a warning, when the page is painted.
// Painting reads the page parts again, so memory stays bounded by one page at a time.
class OfdDocument : public G_Document
{
public:
    struct Layer
    {
        QString member; // content part of a template page
        bool foreground = false;
    };
    // A seal's picture: an image, or an OFD document whose first page is the seal.
    struct SealPicture
    {
        QImage image;
        std::unique_ptr<OfdDocument> document;
    };
    struct Stamp
    {
        QRectF boundary; // millimetres on the page
        QRectF clip; // within the boundary; empty: the whole boundary
        std::shared_ptr<SealPicture> picture;
    };
    struct Page
    {
        QString member;
        QRectF box; // millimetres
        QVector<Layer> templates;
        QStringList annotations; // annotation parts drawn on top
        QVector<Stamp> stamps; // seals, drawn above everything else
    };

    static std::unique_ptr<OfdDocument> Open(const QString &path, QString *error);
    // A package held in memory, such as a seal's picture; its own seals are not read.
    static std::unique_ptr<OfdDocument> OpenSealDocument(const QByteArray &data, QString *error);

    Format DocumentFormat() const override { return Format::Ofd; }
    QString FilePath() const override { return m_Path; }
    QByteArray OpenKey() const override { return QByteArray(); }
    QSizeF PageSizePoints(int index) const override;
    bool PaintPage(int index, QPainter *painter, const QRectF &target) override;
    bool PaintNeedsGuiApplication() const override { return true; }
    int PageCount() override { return m_Pages.size(); }
    QImage RenderPage(int index, double dpi) override;
    QVector<G_TextRun> PageText(int index) override;
    QVector<G_SignatureInfo> Signatures() override { return m_Signatures; }
    QVector<G_OutlineEntry> Outline() override { return m_Outline; }
    QList<QPair<QString, QString>> Properties() override { return m_Properties; }

    const OfdResources &Resources() const { return *m_Resources; }
    // Reads and parses a part; null with a warning when it is missing or malformed.
    std::unique_ptr<XmlNode> ReadPart(const QString &member) const;

    // Largest side of a rendered image, in pixels.
    static constexpr int MaxRenderSide = 32767;

private:
    OfdDocument() = default;
    bool Load(QString *error);
    std::unique_ptr<XmlNode> ReadRequired(
        const QString &member, const QString &rootName, QString *error) const;
    bool LoadResources(const QString &member, const QString &namedBy, QString *error);
    void LoadProperties(const XmlNode *ofd, const XmlNode *body);
    QVector<G_OutlineEntry> ReadOutline(
        const XmlNode *parent, const QHash<quint32, int> &pageById, int depth, int *budget);
    void LoadSignatures(const QString &member, const QHash<quint32, int> &pageById);
    bool LoadSignature(const QString &member, const QHash<quint32, int> &pageById, QString *why);
    std::shared_ptr<SealPicture> ReadSealPicture(
        const QString &type, const QByteArray &data, QString *why) const;
    bool LoadAnnotations(
        const QString &member, const QHash<quint32, int> &pageById, QString *error);

    QString m_Path;
    OfdPackage m_Package;
    std::unique_ptr<OfdResources> m_Resources;
    QVector<Page> m_Pages;
    QVector<G_SignatureInfo> m_Signatures;
    QVector<G_OutlineEntry> m_Outline;
    QList<QPair<QString, QString>> m_Properties;
    bool m_SealDocument = false;
};

} // namespace viewshell

#endif // VIEWSHELL_OFDDOCUMENT_H

/*
 * Opens an OFD package and answers for its pages in points, pixels and text. Both open functions
 * build a private object, open m_Package and run Load, which walks from OFD.xml to the document
 * part and its pages and fills m_Pages and the lists behind the accessors; a failure discards the
 * whole object. The table from page ID to index, made while pages are read, ties annotations,
 * outline entries and seals to them, so those are read afterwards. Painting and text extraction
 * build a fresh OfdPagePainter per call, which reads the page parts again through ReadPart.
 */
#include "ofddocument.h"

#include "ofdlog.h"
#include "ofdpagepainter.h"
#include "ofdsignature.h"
#include "ofdvalues.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace viewshell {

namespace {

// Page geometry is stored in millimetres, while page sizes, outline positions and seal boundaries
// are handed out in points: 210 mm becomes 595.3.
constexpr double PointsPerMillimetre = 72.0 / 25.4;
// Depth and number of outline entries come from the file, so both are capped; what lies beyond is
// dropped and the document still opens.
constexpr int MaxOutlineDepth = 32;
constexpr int MaxOutlineEntries = 100000;

} // namespace

std::unique_ptr<OfdDocument> OfdDocument::Open(const QString &path, QString *error)
{
    std::unique_ptr<OfdDocument> doc(new OfdDocument);
    doc->m_Path = QFileInfo(path).absoluteFilePath();
    if (!doc->m_Package.Open(path, error))
        return nullptr;
    // The resources are given the address of m_Package, which stays valid because the document
    // lives on the heap and returning the unique_ptr does not move it. m_Resources is declared
    // after the package and is therefore destroyed first.
    doc->m_Resources = std::make_unique<OfdResources>(&doc->m_Package);
    if (!doc->Load(error))
        return nullptr;
    return doc;
}

std::unique_ptr<OfdDocument> OfdDocument::OpenSealDocument(const QByteArray &data, QString *error)
{
    std::unique_ptr<OfdDocument> doc(new OfdDocument);
    // The flag has to be set before Load runs, because Load tests it to skip the signatures. That
    // ends the recursion: a seal that is itself an OFD document with seals opens no further
    // documents. No path is set, so FilePath is empty for such a document.
    doc->m_SealDocument = true;
    if (!doc->m_Package.OpenData(data, error))
        return nullptr;
    doc->m_Resources = std::make_unique<OfdResources>(&doc->m_Package);
    if (!doc->Load(error))
        return nullptr;
    return doc;
}

// Adds two checks to the package's own reading: the member must be named, and the root element
// must be the expected one, so a page location that leads to some other XML file is refused. The
// caller owns the tree, and XmlNode pointers found in it live no longer than it does. The error
// pointer must not be null.
std::unique_ptr<XmlNode> OfdDocument::ReadRequired(
    const QString &member, const QString &rootName, QString *error) const
{
    if (member.isEmpty()) {
        *error = QStringLiteral("a part is named by an empty or outside location");
        return nullptr;
    }
    std::unique_ptr<XmlNode> root = m_Package.ReadXmlFile(member, error);
    if (!root)
        return nullptr;
    if (root->m_Name != rootName) {
        *error = QStringLiteral("%1: root element %2, expected %3")
                     .arg(member, root->m_Name, rootName);
        return nullptr;
    }
    return root;
}

// The lenient counterpart of ReadRequired, used for the signature list and for painting: the
// root's name is not checked, and the reason for a failure goes to the log instead of to the
// caller.
std::unique_ptr<XmlNode> OfdDocument::ReadPart(const QString &member) const
{
    QString why;
    std::unique_ptr<XmlNode> root = m_Package.ReadXmlFile(member, &why);
    if (!root)
        OfdWarning(why);
    return root;
}

// The steps build on each other: resources, templates, the pages that name the templates, then
// whatever refers to pages by ID. After a failure m_Pages and the resources may be partly filled,
// so the object must not be used; both open functions drop it.
bool OfdDocument::Load(QString *error)
{
    // This tree has to live to the end of the function, since body points into it and is needed
    // again for the properties and signatures.
    const std::unique_ptr<XmlNode> ofd
        = ReadRequired(QStringLiteral("OFD.xml"), QStringLiteral("OFD"), error);
    if (!ofd)
        return false;
    // Only the first document body is shown and printed.
    const XmlNode *body = ofd->Child(QStringLiteral("DocBody"));
    // A missing DocBody gives an empty docRoot and leaves at the next check, so body is not null
    // from there on.
    const QString docRoot = body ? body->ChildText(QStringLiteral("DocRoot")) : QString();
    if (docRoot.isEmpty()) {
        *error = QStringLiteral("OFD.xml names no document");
        return false;
    }
    const QString docMember = OfdPackage::Resolve(QString(), docRoot);
    const std::unique_ptr<XmlNode> document
        = ReadRequired(docMember, QStringLiteral("Document"), error);
    if (!document)
        return false;
    // Locations in the document part are relative to its own folder: in Doc_0/Document.xml,
    // Pages/P0.xml means Doc_0/Pages/P0.xml.
    const QString docFolder = OfdPackage::FolderOf(docMember);

    QRectF defaultBox;
    const XmlNode *common = document->Child(QStringLiteral("CommonData"));
    if (common) {
        if (const XmlNode *box = common->Find(QStringLiteral("PageArea/PhysicalBox")))
            OfdValues::Box(box->m_Text, &defaultBox);
        for (const auto &c : common->m_Children) {
            if (c->m_Name != QLatin1String("PublicRes")
                && c->m_Name != QLatin1String("DocumentRes"))
                continue;
            if (!LoadResources(OfdPackage::Resolve(docFolder, c->m_Text), docMember, error))
                return false;
        }
    }

    // Template parts are read at this point to prove that they parse and to note their text
    // objects. What stays is the member name and the layer; painting reads the part again.
    QHash<quint32, Layer> templates;
    if (common) {
        for (const XmlNode *t : common->ChildrenNamed(QStringLiteral("TemplatePage"))) {
            Layer layer;
            layer.member = OfdPackage::Resolve(docFolder, t->Attribute(QStringLiteral("BaseLoc")));
            layer.foreground
                = t->Attribute(QStringLiteral("ZOrder")) == QLatin1String("Foreground");
            const std::unique_ptr<XmlNode> content
                = ReadRequired(layer.member, QStringLiteral("Page"), error);
            if (!content)
                return false;
            m_Resources->NoteTextObjects(content.get());
            templates.insert(OfdId(*t, QStringLiteral("ID")), layer);
        }
    }

    const XmlNode *pages = document->Child(QStringLiteral("Pages"));
    const QVector<const XmlNode *> pageNodes
        = pages ? pages->ChildrenNamed(QStringLiteral("Page")) : QVector<const XmlNode *>();
    if (pageNodes.isEmpty()) {
        *error = QStringLiteral("%1 has no pages").arg(docMember);
        return false;
    }
    QHash<quint32, int> pageById;
    for (const XmlNode *p : pageNodes) {
        Page page;
        page.member = OfdPackage::Resolve(docFolder, p->Attribute(QStringLiteral("BaseLoc")));
        const std::unique_ptr<XmlNode> content
            = ReadRequired(page.member, QStringLiteral("Page"), error);
        if (!content)
            return false;
        m_Resources->NoteTextObjects(content.get());
        page.box = defaultBox;
        if (const XmlNode *box = content->Find(QStringLiteral("Area/PhysicalBox")))
            OfdValues::Box(box->m_Text, &page.box);
        // The painter divides by the width and height of the box, so a page without a positive
        // area must not get into m_Pages.
        if (page.box.width() <= 0 || page.box.height() <= 0) {
            *error = QStringLiteral("%1 has no page area").arg(page.member);
            return false;
        }
        const QString pageFolder = OfdPackage::FolderOf(page.member);
        for (const auto &c : content->m_Children) {
            if (c->m_Name == QLatin1String("PageRes")) {
                if (!LoadResources(OfdPackage::Resolve(pageFolder, c->m_Text), page.member, error))
                    return false;
            } else if (c->m_Name == QLatin1String("Template")) {
                const auto it = templates.constFind(OfdId(*c, QStringLiteral("TemplateID")));
                if (it == templates.constEnd()) {
                    OfdWarning(QStringLiteral("%1 names a missing template").arg(page.member));
                    continue;
                }
                // This is a copy, so a ZOrder on the page's reference moves the template to the
                // front or back for this page alone.
                Layer layer = it.value();
                if (c->HasAttribute(QStringLiteral("ZOrder")))
                    layer.foreground
                        = c->Attribute(QStringLiteral("ZOrder")) == QLatin1String("Foreground");
                page.templates.append(layer);
            }
        }
        // The size before the append is the index the page is about to get, 0 for the first one.
        // With a repeated ID the later page wins, since insert replaces the value.
        pageById.insert(OfdId(*p, QStringLiteral("ID")), m_Pages.size());
        m_Pages.append(page);
    }

    const QString annotations = document->ChildText(QStringLiteral("Annotations"));
    if (!annotations.isEmpty()) {
        const QString member = OfdPackage::Resolve(docFolder, annotations);
        if (!m_Package.Contains(member))
            OfdWarning(QStringLiteral("%1 names annotations %2 that the package lacks, ignored")
                           .arg(docMember, member));
        else if (!LoadAnnotations(member, pageById, error))
            return false;
    }
    LoadProperties(ofd.get(), body);
    if (const XmlNode *outlines = document->Child(QStringLiteral("Outlines"))) {
        int budget = MaxOutlineEntries;
        m_Outline = ReadOutline(outlines, pageById, 0, &budget);
    }
    // A seal's own document may carry seals too; they are not followed.
    const QString signatures = body->ChildText(QStringLiteral("Signatures"));
    if (!m_SealDocument && !signatures.isEmpty())
        LoadSignatures(OfdPackage::Resolve(QString(), signatures), pageById);
    return true;
}

void OfdDocument::LoadProperties(const XmlNode *ofd, const XmlNode *body)
{
    const XmlNode *info = body->Child(QStringLiteral("DocInfo"));
    auto add = [this](const QString &label, const QString &value) {
        if (!value.trimmed().isEmpty())
            m_Properties.append(qMakePair(label, value.trimmed()));
    };
    if (info) {
        // The left name is the element in DocInfo, the right one the label shown; the order of the
        // rows is the order of the resulting list.
        static const char *const fields[][2] = { { "Title", "Title" }, { "Author", "Author" },
            { "Subject", "Subject" }, { "Abstract", "Abstract" }, { "DocUsage", "Usage" },
            { "Creator", "Creator" }, { "CreatorVersion", "Creator version" },
            { "CreationDate", "Created" }, { "ModDate", "Modified" }, { "DocID", "Document ID" } };
        for (const auto &field : fields)
            add(QLatin1String(field[1]), info->ChildText(QLatin1String(field[0])));
        if (const XmlNode *keywords = info->Child(QStringLiteral("Keywords"))) {
            QStringList words;
            for (const XmlNode *k : keywords->ChildrenNamed(QStringLiteral("Keyword")))
                words.append(k->m_Text.trimmed());
            add(QStringLiteral("Keywords"), words.join(QStringLiteral(", ")));
        }
        // Custom names come from the file and serve as labels, so their length is cut.
        if (const XmlNode *custom = info->Child(QStringLiteral("CustomDatas"))) {
            for (const XmlNode *c : custom->ChildrenNamed(QStringLiteral("CustomData")))
                add(c->Attribute(QStringLiteral("Name")).left(200), c->m_Text);
        }
    }
    add(QStringLiteral("OFD version"), ofd->Attribute(QStringLiteral("Version")));
}

// Walks depth first and keeps the file's order. Levels 0 to 31 are read; the call for level 32
// returns an empty list. The budget is shared by the whole tree through the pointer: once it falls
// below zero this level stops, and each level above stops at its next element, with the entries
// read so far kept.
QVector<G_OutlineEntry> OfdDocument::ReadOutline(
    const XmlNode *parent, const QHash<quint32, int> &pageById, int depth, int *budget)
{
    QVector<G_OutlineEntry> entries;
    if (depth >= MaxOutlineDepth)
        return entries;
    for (const XmlNode *element : parent->ChildrenNamed(QStringLiteral("OutlineElem"))) {
        if (--*budget < 0)
            break;
        G_OutlineEntry entry;
        entry.title = element->Attribute(QStringLiteral("Title"));
        // The first Goto of its actions (or of a lone action) is where the entry leads.
        const XmlNode *dest = element->Find(QStringLiteral("Actions/Action/Goto/Dest"));
        if (!dest)
            dest = element->Find(QStringLiteral("Action/Goto/Dest"));
        if (dest) {
            // An unknown page leaves the entry without a target, so its title and children
            // survive. Top is in millimetres: 10 becomes about 28.3 points, and a negative value
            // becomes 0.
            const auto page = pageById.constFind(OfdId(*dest, QStringLiteral("PageID")));
            if (page != pageById.constEnd()) {
                entry.page = page.value();
                entry.top = qMax(0.0, OfdValues::Number(dest->Attribute(QStringLiteral("Top")), 0))
                    * PointsPerMillimetre;
            }
        }
        entry.children = ReadOutline(element, pageById, depth + 1, budget);
        entries.append(entry);
    }
    return entries;
}

void OfdDocument::LoadSignatures(const QString &member, const QHash<quint32, int> &pageById)
{
    // A seal that cannot be read is left out; the document still opens and prints.
    const std::unique_ptr<XmlNode> list = ReadPart(member);
    if (!list)
        return;
    const QString folder = OfdPackage::FolderOf(member);
    for (const XmlNode *entry : list->ChildrenNamed(QStringLiteral("Signature"))) {
        const QString file
            = OfdPackage::Resolve(folder, entry->Attribute(QStringLiteral("BaseLoc")));
        QString why;
        if (!LoadSignature(file, pageById, &why))
            OfdWarning(QStringLiteral("signature %1 skipped: %2").arg(file, why));
    }
}

// False means that the signature itself could not be read. Trouble with the picture or with single
// stamps is collected into result.problem instead, and the signature is still listed.
bool OfdDocument::LoadSignature(
    const QString &member, const QHash<quint32, int> &pageById, QString *why)
{
    OfdSignature signature;
    if (!OfdSignature::Read(m_Package, member, &signature, why))
        return false;
    G_SignatureInfo result = signature.m_Info;
    QStringList problems = signature.m_Problems;
    QString reason;
    // The picture is decoded once and shared by the signature's stamps, which may lie on several
    // pages.
    const std::shared_ptr<SealPicture> picture
        = ReadSealPicture(signature.m_Seal.m_PictureType, signature.m_Seal.m_Picture, &reason);
    if (!picture)
        problems.append(QStringLiteral("seal picture: %1").arg(reason));
    for (const OfdSignature::StampPlace &place : qAsConst(signature.m_Stamps)) {
        const auto page = pageById.constFind(place.pageId);
        if (page == pageById.constEnd()) {
            problems.append(QStringLiteral("a stamp names no page of the document"));
            continue;
        }
        if (picture)
            m_Pages[page.value()].stamps.append(Stamp { place.boundary, place.clip, picture });
        // A page below 0 means that no stamp has been placed yet. The first stamp on a known page
        // sets the page and boundary reported for the signature, and later stamps leave them
        // alone.
        if (result.page < 0) {
            result.page = page.value();
            result.boundary = QRectF(place.boundary.topLeft() * PointsPerMillimetre,
                place.boundary.size() * PointsPerMillimetre);
        }
    }
    result.problem = problems.join(QStringLiteral("; "));
    if (!result.problem.isEmpty())
        OfdWarning(QStringLiteral("signature %1: %2").arg(member, result.problem));
    m_Signatures.append(result);
    return true;
}

// Gives either an opened document or a decoded image; DrawStamp tells them apart by whether
// document is set. Null comes back with the reason in why.
std::shared_ptr<OfdDocument::SealPicture> OfdDocument::ReadSealPicture(
    const QString &type, const QByteArray &data, QString *why) const
{
    auto picture = std::make_shared<SealPicture>();
    if (type == QLatin1String("ofd")) {
        picture->document = OpenSealDocument(data, why);
        if (!picture->document)
            return nullptr;
        return picture;
    }
    static const char *const images[] = { "png", "jpg", "jpeg", "gif", "bmp" };
    if (std::find_if(std::begin(images), std::end(images),
            [&type](const char *t) { return type == QLatin1String(t); })
        == std::end(images)) {
        *why = QStringLiteral("unsupported type \"%1\"").arg(type.left(16));
        return nullptr;
    }
    // QBuffer takes a pointer to a non-const array, hence the copy, which has to outlive the
    // reader.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The size is checked before the pixels are decoded, so an oversized image costs no memory.
    // The product is taken in 64 bits, as 65536 by 65536 would overflow an int. A format that
    // cannot tell its size beforehand is refused.
    if (!size.isValid() || qint64(size.width()) * size.height() > OfdResources::MaxImagePixels) {
        *why = QStringLiteral("no image of a size we draw");
        return nullptr;
    }
    picture->image = reader.read();
    if (picture->image.isNull()) {
        *why = reader.errorString();
        return nullptr;
    }
    return picture;
}

bool OfdDocument::LoadResources(const QString &member, const QString &namedBy, QString *error)
{
    // Producers name resource files they never write; what the pages use from them is then
    // reported as missing when drawn.
    if (!member.isEmpty() && !m_Package.Contains(member)) {
        OfdWarning(QStringLiteral("%1 names resource file %2 that the package lacks, ignored")
                       .arg(namedBy, member));
        return true;
    }
    // An empty member, which is what Resolve gives for a blank or outside location, is not
    // forgiven above but goes on to Load like the files that exist.
    return m_Resources->Load(member, error);
}

bool OfdDocument::LoadAnnotations(
    const QString &member, const QHash<quint32, int> &pageById, QString *error)
{
    const std::unique_ptr<XmlNode> list
        = ReadRequired(member, QStringLiteral("Annotations"), error);
    if (!list)
        return false;
    const QString folder = OfdPackage::FolderOf(member);
    for (const XmlNode *p : list->ChildrenNamed(QStringLiteral("Page"))) {
        const auto it = pageById.constFind(OfdId(*p, QStringLiteral("PageID")));
        const QString file = OfdPackage::Resolve(folder, p->ChildText(QStringLiteral("FileLoc")));
        if (it == pageById.constEnd() || file.isEmpty()) {
            OfdWarning(QStringLiteral("%1 names a missing page or file").arg(member));
            continue;
        }
        // An absent file costs its page those annotations; one that is present but is no readable
        // PageAnnot part fails the whole opening.
        if (!m_Package.Contains(file)) {
            OfdWarning(QStringLiteral("%1 names annotations %2 that the package lacks, ignored")
                           .arg(member, file));
            continue;
        }
        const std::unique_ptr<XmlNode> annots
            = ReadRequired(file, QStringLiteral("PageAnnot"), error);
        if (!annots)
            return false;
        m_Resources->NoteTextObjects(annots.get());
        m_Pages[it.value()].annotations.append(file);
    }
    return true;
}

QSizeF OfdDocument::PageSizePoints(int index) const
{
    if (index < 0 || index >= m_Pages.size())
        return QSizeF();
    return m_Pages[index].box.size() * PointsPerMillimetre;
}

bool OfdDocument::PaintPage(int index, QPainter *painter, const QRectF &target)
{
    if (index < 0 || index >= m_Pages.size() || !painter || !painter->isActive()
        || target.isEmpty())
        return false;
    // Fonts need the GUI application's font database.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        OfdWarning(QStringLiteral("painting needs a QGuiApplication"));
        return false;
    }
    // The page painter lives for one call, so the fonts and images it caches itself are released
    // with the page.
    OfdPagePainter pagePainter(this, painter);
    return pagePainter.Paint(m_Pages[index], target);
}

QVector<G_TextRun> OfdDocument::PageText(int index)
{
    QVector<G_TextRun> runs;
    if (index < 0 || index >= m_Pages.size())
        return runs;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        OfdWarning(QStringLiteral("reading text needs a QGuiApplication"));
        return runs;
    }
    // The painter only carries the transformations here; nothing is drawn.
    QImage device(1, 1, QImage::Format_RGB32);
    // A QPainter needs a device, and one pixel is enough: character boxes are noted without regard
    // to the clip, so nothing is lost at its edge.
    QPainter painter(&device);
    OfdPagePainter pagePainter(this, &painter);
    pagePainter.CollectText(m_Pages[index], &runs);
    return runs;
}

QImage OfdDocument::RenderPage(int index, double dpi)
{
    if (index < 0 || index >= m_Pages.size() || !std::isfinite(dpi) || dpi <= 0)
        return QImage();
    const QRectF box = m_Pages[index].box;
    // Rounding up keeps the whole page: 210 mm at 150 dpi is 1240.2 and gives 1241 pixels. The
    // sizes stay doubles until they have passed the limit, because converting a double beyond the
    // range of int is undefined.
    const double width = std::ceil(box.width() / 25.4 * dpi);
    const double height = std::ceil(box.height() / 25.4 * dpi);
    if (width > MaxRenderSide || height > MaxRenderSide) {
        OfdWarning(QStringLiteral("page %1 at %2 dpi is too large to render").arg(index).arg(dpi));
        return QImage();
    }
    QImage image(qMax(1, int(width)), qMax(1, int(height)), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    // An inch is 0.0254 metres, so 150 dpi is stored as 5906 dots per metre.
    const int dotsPerMetre = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The target is the rounded-up pixel size, not the exact one, so the page reaches the last row
    // and column.
    const bool ok = PaintPage(index, &painter, QRectF(0, 0, width, height));
    painter.end();
    return ok ? image : QImage();
}

} // namespace viewshell

#include "ofddocument.h"

#include "ofdlog.h"
#include "ofdpagepainter.h"
#include "ofdvalues.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <cmath>

namespace viewshell {

namespace {

constexpr double PointsPerMillimetre = 72.0 / 25.4;

} // namespace

std::unique_ptr<OfdDocument> OfdDocument::open(const QString &path, QString *error)
{
    std::unique_ptr<OfdDocument> doc(new OfdDocument);
    doc->m_path = QFileInfo(path).absoluteFilePath();
    if (!doc->m_package.open(path, error))
        return nullptr;
    doc->m_resources = std::make_unique<OfdResources>(&doc->m_package);
    if (!doc->load(error))
        return nullptr;
    return doc;
}

std::unique_ptr<OfdXmlNode> OfdDocument::readRequired(
    const QString &member, const QString &rootName, QString *error) const
{
    QByteArray data;
    QString why;
    if (member.isEmpty()) {
        *error = QStringLiteral("a part is named by an empty or outside location");
        return nullptr;
    }
    if (!m_package.read(member, OfdPackage::MaxXmlSize, &data, &why)) {
        *error = QStringLiteral("%1: %2").arg(member, why);
        return nullptr;
    }
    std::unique_ptr<OfdXmlNode> root = OfdXmlNode::parse(data, &why);
    if (!root) {
        *error = QStringLiteral("%1: malformed XML (%2)").arg(member, why);
        return nullptr;
    }
    if (root->name != rootName) {
        *error
            = QStringLiteral("%1: root element %2, expected %3").arg(member, root->name, rootName);
        return nullptr;
    }
    return root;
}

std::unique_ptr<OfdXmlNode> OfdDocument::readPart(const QString &member) const
{
    QByteArray data;
    QString why;
    if (!m_package.read(member, OfdPackage::MaxXmlSize, &data, &why)) {
        OfdWarning(QStringLiteral("%1: %2").arg(member, why));
        return nullptr;
    }
    std::unique_ptr<OfdXmlNode> root = OfdXmlNode::parse(data, &why);
    if (!root)
        OfdWarning(QStringLiteral("%1: malformed XML (%2)").arg(member, why));
    return root;
}

bool OfdDocument::load(QString *error)
{
    const std::unique_ptr<OfdXmlNode> ofd
        = readRequired(QStringLiteral("OFD.xml"), QStringLiteral("OFD"), error);
    if (!ofd)
        return false;
    // Only the first document body is shown and printed.
    const OfdXmlNode *body = ofd->child(QStringLiteral("DocBody"));
    const QString docRoot = body ? body->childText(QStringLiteral("DocRoot")) : QString();
    if (docRoot.isEmpty()) {
        *error = QStringLiteral("OFD.xml names no document");
        return false;
    }
    const QString docMember = OfdPackage::resolve(QString(), docRoot);
    const std::unique_ptr<OfdXmlNode> document
        = readRequired(docMember, QStringLiteral("Document"), error);
    if (!document)
        return false;
    const QString docFolder = OfdPackage::folderOf(docMember);

    QRectF defaultBox;
    const OfdXmlNode *common = document->child(QStringLiteral("CommonData"));
    if (common) {
        if (const OfdXmlNode *box = common->find(QStringLiteral("PageArea/PhysicalBox")))
            OfdValues::box(box->text, &defaultBox);
        for (const auto &c : common->children) {
            if (c->name != QLatin1String("PublicRes") && c->name != QLatin1String("DocumentRes"))
                continue;
            if (!loadResources(OfdPackage::resolve(docFolder, c->text), docMember, error))
                return false;
        }
    }

    QHash<quint32, Layer> templates;
    if (common) {
        for (const OfdXmlNode *t : common->childrenNamed(QStringLiteral("TemplatePage"))) {
            Layer layer;
            layer.member = OfdPackage::resolve(docFolder, t->attribute(QStringLiteral("BaseLoc")));
            layer.foreground
                = t->attribute(QStringLiteral("ZOrder")) == QLatin1String("Foreground");
            const std::unique_ptr<OfdXmlNode> content
                = readRequired(layer.member, QStringLiteral("Page"), error);
            if (!content)
                return false;
            m_resources->noteTextObjects(content.get());
            templates.insert(t->idAttribute(QStringLiteral("ID")), layer);
        }
    }

    const OfdXmlNode *pages = document->child(QStringLiteral("Pages"));
    const QVector<const OfdXmlNode *> pageNodes
        = pages ? pages->childrenNamed(QStringLiteral("Page")) : QVector<const OfdXmlNode *>();
    if (pageNodes.isEmpty()) {
        *error = QStringLiteral("%1 has no pages").arg(docMember);
        return false;
    }
    QHash<quint32, int> pageById;
    for (const OfdXmlNode *p : pageNodes) {
        Page page;
        page.member = OfdPackage::resolve(docFolder, p->attribute(QStringLiteral("BaseLoc")));
        const std::unique_ptr<OfdXmlNode> content
            = readRequired(page.member, QStringLiteral("Page"), error);
        if (!content)
            return false;
        m_resources->noteTextObjects(content.get());
        page.box = defaultBox;
        if (const OfdXmlNode *box = content->find(QStringLiteral("Area/PhysicalBox")))
            OfdValues::box(box->text, &page.box);
        if (page.box.width() <= 0 || page.box.height() <= 0) {
            *error = QStringLiteral("%1 has no page area").arg(page.member);
            return false;
        }
        const QString pageFolder = OfdPackage::folderOf(page.member);
        for (const auto &c : content->children) {
            if (c->name == QLatin1String("PageRes")) {
                if (!loadResources(OfdPackage::resolve(pageFolder, c->text), page.member, error))
                    return false;
            } else if (c->name == QLatin1String("Template")) {
                const auto it = templates.constFind(c->idAttribute(QStringLiteral("TemplateID")));
                if (it == templates.constEnd()) {
                    OfdWarning(QStringLiteral("%1 names a missing template").arg(page.member));
                    continue;
                }
                Layer layer = it.value();
                if (c->hasAttribute(QStringLiteral("ZOrder")))
                    layer.foreground
                        = c->attribute(QStringLiteral("ZOrder")) == QLatin1String("Foreground");
                page.templates.append(layer);
            }
        }
        pageById.insert(p->idAttribute(QStringLiteral("ID")), m_pages.size());
        m_pages.append(page);
    }

    const QString annotations = document->childText(QStringLiteral("Annotations"));
    if (!annotations.isEmpty()) {
        const QString member = OfdPackage::resolve(docFolder, annotations);
        if (!m_package.contains(member))
            OfdWarning(QStringLiteral("%1 names annotations %2 that the package lacks, ignored")
                           .arg(docMember, member));
        else if (!loadAnnotations(member, pageById, error))
            return false;
    }
    return true;
}

bool OfdDocument::loadResources(const QString &member, const QString &namedBy, QString *error)
{
    // Producers name resource files they never write; what the pages use from them is then
    // reported as missing when drawn.
    if (!member.isEmpty() && !m_package.contains(member)) {
        OfdWarning(QStringLiteral("%1 names resource file %2 that the package lacks, ignored")
                       .arg(namedBy, member));
        return true;
    }
    return m_resources->load(member, error);
}

bool OfdDocument::loadAnnotations(
    const QString &member, const QHash<quint32, int> &pageById, QString *error)
{
    const std::unique_ptr<OfdXmlNode> list
        = readRequired(member, QStringLiteral("Annotations"), error);
    if (!list)
        return false;
    const QString folder = OfdPackage::folderOf(member);
    for (const OfdXmlNode *p : list->childrenNamed(QStringLiteral("Page"))) {
        const auto it = pageById.constFind(p->idAttribute(QStringLiteral("PageID")));
        const QString file = OfdPackage::resolve(folder, p->childText(QStringLiteral("FileLoc")));
        if (it == pageById.constEnd() || file.isEmpty()) {
            OfdWarning(QStringLiteral("%1 names a missing page or file").arg(member));
            continue;
        }
        if (!m_package.contains(file)) {
            OfdWarning(QStringLiteral("%1 names annotations %2 that the package lacks, ignored")
                           .arg(member, file));
            continue;
        }
        const std::unique_ptr<OfdXmlNode> annots
            = readRequired(file, QStringLiteral("PageAnnot"), error);
        if (!annots)
            return false;
        m_resources->noteTextObjects(annots.get());
        m_pages[it.value()].annotations.append(file);
    }
    return true;
}

QSizeF OfdDocument::PageSizePoints(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return QSizeF();
    return m_pages[index].box.size() * PointsPerMillimetre;
}

bool OfdDocument::PaintPage(int index, QPainter *painter, const QRectF &target)
{
    if (index < 0 || index >= m_pages.size() || !painter || !painter->isActive()
        || target.isEmpty())
        return false;
    // Fonts need the GUI application's font database.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        OfdWarning(QStringLiteral("painting needs a QGuiApplication"));
        return false;
    }
    OfdPagePainter pagePainter(this, painter);
    return pagePainter.paint(m_pages[index], target);
}

QVector<G_TextRun> OfdDocument::PageText(int index)
{
    QVector<G_TextRun> runs;
    if (index < 0 || index >= m_pages.size())
        return runs;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        OfdWarning(QStringLiteral("reading text needs a QGuiApplication"));
        return runs;
    }
    // The painter only carries the transformations here; nothing is drawn.
    QImage device(1, 1, QImage::Format_RGB32);
    QPainter painter(&device);
    OfdPagePainter pagePainter(this, &painter);
    pagePainter.collectText(m_pages[index], &runs);
    return runs;
}

QImage OfdDocument::RenderPage(int index, double dpi)
{
    if (index < 0 || index >= m_pages.size() || !std::isfinite(dpi) || dpi <= 0)
        return QImage();
    const QRectF box = m_pages[index].box;
    const double width = std::ceil(box.width() / 25.4 * dpi);
    const double height = std::ceil(box.height() / 25.4 * dpi);
    if (width > MaxRenderSide || height > MaxRenderSide) {
        OfdWarning(QStringLiteral("page %1 at %2 dpi is too large to render").arg(index).arg(dpi));
        return QImage();
    }
    QImage image(qMax(1, int(width)), qMax(1, int(height)), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    const int dotsPerMetre = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool ok = PaintPage(index, &painter, QRectF(0, 0, width, height));
    painter.end();
    return ok ? image : QImage();
}

} // namespace viewshell

/*
 * Collects what is known of a document into label and value rows, then shows them above a table of
 * signatures. The constructor does all of this once, so later changes to the document do not
 * appear. The file rows need only the path; the others come from the document and its reader, and
 * are left out when either is null. The form is built from m_Rows, so Rows returns the same texts,
 * without the colon the form adds to each label.
 */
#include "propertiesdialog.h"

#include <viewshell.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Labels for the property names the formats give; others are shown as they come.
QString Label(const QString &key)
{
    // QT_TRANSLATE_NOOP only marks a text for the translation tools. The translation itself
    // happens at the lookup below, so the static table does not fix the language at its first use.
    // The key "ModDate", for example, gives the label "Modified".
    static const char *const known[][2] = {
        { "Title", QT_TRANSLATE_NOOP("PropertiesDialog", "Title") },
        { "Author", QT_TRANSLATE_NOOP("PropertiesDialog", "Author") },
        { "Subject", QT_TRANSLATE_NOOP("PropertiesDialog", "Subject") },
        { "Keywords", QT_TRANSLATE_NOOP("PropertiesDialog", "Keywords") },
        { "Creator", QT_TRANSLATE_NOOP("PropertiesDialog", "Creator") },
        { "Producer", QT_TRANSLATE_NOOP("PropertiesDialog", "Producer") },
        { "CreationDate", QT_TRANSLATE_NOOP("PropertiesDialog", "Created") },
        { "ModDate", QT_TRANSLATE_NOOP("PropertiesDialog", "Modified") },
        { "PDFVersion", QT_TRANSLATE_NOOP("PropertiesDialog", "PDF version") },
        { "Pages", QT_TRANSLATE_NOOP("PropertiesDialog", "Pages") },
        { "Encrypted", QT_TRANSLATE_NOOP("PropertiesDialog", "Encrypted") },
    };
    for (const auto &entry : known) {
        if (key == QLatin1String(entry[0]))
            return QCoreApplication::translate("PropertiesDialog", entry[1]);
    }
    return key;
}

// match counts only when checked is true, so a digest that was not compared is not shown as a
// mismatch.
QString Check(bool checked, bool match)
{
    if (!checked)
        return QCoreApplication::translate("PropertiesDialog", "not checked");
    return match ? QCoreApplication::translate("PropertiesDialog", "match")
                 : QCoreApplication::translate("PropertiesDialog", "DO NOT MATCH");
}

} // namespace

PropertiesDialog::PropertiesDialog(const QString &path, IG_Document *document, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("propertiesDialog"));
    setWindowTitle(tr("Properties of “%1”").arg(QFileInfo(path).fileName()));
    IG_DocumentReader *reader = document ? GQ_DocumentReader(document) : nullptr;
    const QFileInfo file(path);
    m_Rows.append({ tr("File"), QDir::toNativeSeparators(path) });
    // QFileInfo gives size 0 for a file that does not exist, so this row appears in any case.
    m_Rows.append({ tr("Size"), QLocale().formattedDataSize(file.size()) });
    if (reader)
        m_Rows.append({ tr("Format"), reader->FormatName() });
    if (document)
        m_Rows.append({ tr("Page count"), QString::number(document->PageCount()) });
    // Only the first page is measured, and the count is tested first because an empty document has
    // no page 0. A point is 1/72 inch and an inch 25.4 mm, so 595 × 842 points come to 209.9 ×
    // 297.04 and are shown as 210 × 297 mm.
    if (reader && document && document->PageCount() > 0) {
        const QSizeF size = reader->PageSizePoints(0);
        m_Rows.append({ tr("Page size"),
            tr("%1 × %2 mm")
                .arg(qRound(size.width() * 25.4 / 72))
                .arg(qRound(size.height() * 25.4 / 72)) });
    }
    const QList<QPair<QString, QString>> properties
        = reader ? reader->Properties() : QList<QPair<QString, QString>>();
    for (const auto &property : properties) {
        // The page count already has its own row, taken from the document.
        if (property.first == QLatin1String("Pages"))
            continue;
        QString value = property.second;
        // Only the exact word "yes" counts as yes; any other value is shown as no. The values of
        // other properties are shown unchanged.
        if (property.first == QLatin1String("Encrypted"))
            value = value == QLatin1String("yes") ? tr("yes") : tr("no");
        m_Rows.append({ Label(property.first), value });
    }

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    for (const auto &row : m_Rows) {
        auto *value = new QLabel(row.second, this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        form->addRow(row.first + QLatin1Char(':'), value);
    }
    layout->addLayout(form);

    const QVector<G_SignatureInfo> signatures
        = reader ? reader->Signatures() : QVector<G_SignatureInfo>();
    layout->addWidget(new QLabel(
        signatures.isEmpty() ? tr("The document has no signatures.") : tr("Signatures:"), this));
    // Created even when there are no signatures and only hidden below, so Signatures() does not
    // return null.
    m_Signatures = new QTreeWidget(this);
    m_Signatures->setObjectName(QStringLiteral("signatures"));
    m_Signatures->setRootIsDecorated(false);
    // The order of these headers is repeated by the column numbers in the loop below; change both
    // together.
    m_Signatures->setHeaderLabels({ tr("Signer"), tr("Seal"), tr("Time"), tr("Page"),
        tr("Digest method"), tr("Referenced files"), tr("Signed data"), tr("Problem") });
    for (const G_SignatureInfo &signature : signatures) {
        auto *item = new QTreeWidgetItem(m_Signatures);
        item->setText(0, signature.signer);
        item->setText(1, signature.sealName);
        item->setText(2, signature.time);
        // Pages count from 0, so 0 is shown as 1; a negative page leaves the cell blank.
        item->setText(3, signature.page >= 0 ? QString::number(signature.page + 1) : QString());
        item->setText(4, signature.method);
        item->setText(5, Check(signature.referencesChecked, signature.referencesMatch));
        item->setText(6, Check(signature.dataHashChecked, signature.dataHashMatch));
        item->setText(7, signature.problem);
    }
    m_Signatures->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_Signatures->setVisible(!signatures.isEmpty());
    layout->addWidget(m_Signatures);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Qt gives the Close button the reject role, so a click on it arrives as rejected and not as
    // accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, signatures.isEmpty() ? 360 : 520);
}

PropertiesDialog::~PropertiesDialog() = default;

QList<QPair<QString, QString>> PropertiesDialog::Rows() const
{
    return m_Rows;
}

QTreeWidget *PropertiesDialog::Signatures() const
{
    return m_Signatures;
}

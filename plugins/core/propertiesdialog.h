#ifndef CORE_PROPERTIESDIALOG_H
#define CORE_PROPERTIESDIALOG_H

#include <QtWidgets/QDialog>

class IG_Document;
class QTreeWidget;

// What is known of an open document: its file, format, pages and the properties the format
// gives, and its signatures with signer, time and whether their digests match.
class PropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    PropertiesDialog(const QString &path, IG_Document *document, QWidget *parent = nullptr);
    ~PropertiesDialog() override;

    // The rows shown, label and value, in order.
    QList<QPair<QString, QString>> Rows() const;
    QTreeWidget *Signatures() const;

private:
    QList<QPair<QString, QString>> m_Rows;
    QTreeWidget *m_Signatures = nullptr;
};

#endif // CORE_PROPERTIESDIALOG_H

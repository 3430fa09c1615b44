#ifndef CORE_DOCUMENTTAB_H
#define CORE_DOCUMENTTAB_H

#include <viewshell.h>

#include <QtCore/QVector>
#include <QtWidgets/QWidget>

class DocumentView;
class PageRenderer;
class IG_Document;
class IG_DocumentReader;
class QListView;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class ThumbnailModel;

// One open document in its tab: the view beside a side panel with page thumbnails and, where
// the document has one, its outline. Owns the document and gives it back to the framework
// when destroyed (after the view, whose renderer draws from it, is gone).
class DocumentTab : public QWidget
{
    Q_OBJECT
public:
    // `renderer`, when given, is one already drawing the document (the view takes it over),
    // and `outline` the document's outline read already.
    DocumentTab(IG_Document *document, const QString &path, QWidget *parent = nullptr,
        PageRenderer *renderer = nullptr, const QVector<G_OutlineEntry> *outline = nullptr);
    ~DocumentTab() override;

    QString FilePath() const;
    IG_Document *Document() const;
    IG_DocumentReader *Reader() const;
    DocumentView *View() const;
    QTabWidget *SidePanel() const;
    QListView *Thumbnails() const;
    QTreeWidget *OutlineTree() const;

private:
    void FillOutline(const QVector<G_OutlineEntry> *outline);
    void OnOutlineActivated(QTreeWidgetItem *item);

    IG_Document *m_Document;
    QString m_Path;
    DocumentView *m_View = nullptr;
    QTabWidget *m_Side = nullptr;
    QListView *m_Thumbnails = nullptr;
    ThumbnailModel *m_ThumbnailModel = nullptr;
    QTreeWidget *m_Outline = nullptr;
};

#endif // CORE_DOCUMENTTAB_H

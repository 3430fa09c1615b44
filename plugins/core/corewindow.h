#ifndef CORE_COREWINDOW_H
#define CORE_COREWINDOW_H

#include <QtWidgets/QMainWindow>

#include <vector>

class IG_Document;
class QLabel;
class QListWidget;
class QSpinBox;

// The reader's main window for now: the documents asked for, each with its page count or
// why it could not be opened, and the selected document's current page. A missing or
// unreadable file becomes an entry saying so.
class CoreWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CoreWindow(QWidget *parent = nullptr);
    ~CoreWindow() override;

    // Adds each document (paths relative to the current folder) and selects the first one
    // that is open (the last one asked for when none is); a document already listed is
    // selected again instead of being opened twice.
    void OpenDocuments(const QStringList &paths);
    // Gives every open document back to the framework; the entries stay listed.
    void CloseDocuments();

    // The entry texts, in list order.
    QStringList EntryTexts() const;
    // The page shown now (0-based) and its image; -1 and a null image when none is shown.
    int CurrentPage() const;
    QImage CurrentImage() const;

private:
    struct Entry
    {
        QString path;
        IG_Document *document = nullptr;
        int pageCount = 0;
    };

    void ShowSelected();
    void ShowPage(int index);

    std::vector<Entry> m_Entries;
    QListWidget *m_List = nullptr;
    QSpinBox *m_PageBox = nullptr;
    QLabel *m_PageCount = nullptr;
    QLabel *m_Page = nullptr;
    QImage m_Image;
    int m_CurrentPage = -1;
};

#endif // CORE_COREWINDOW_H

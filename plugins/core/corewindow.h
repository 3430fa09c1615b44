#ifndef CORE_COREWINDOW_H
#define CORE_COREWINDOW_H

#include "documentview.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

class DocumentTab;
class PrintJob;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSettings;
class QTabWidget;
class QToolButton;

// The reader's main window: one tab per open document, the File, Edit, View and Go menus with
// a toolbar, a find bar, and a message bar that says why a document could not be opened or
// how a print job ended. Remembers its size and place, the zoom and the recent files in the
// user settings it is given (none: nothing is remembered).
class CoreWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CoreWindow(QSettings *settings = nullptr, QWidget *parent = nullptr);
    ~CoreWindow() override;

    // Opens each document (paths relative to the current folder) in a tab of its own and
    // shows the first one that opened; a document already open has its tab selected instead.
    // Those that cannot be opened are named in the message bar with the reason.
    void OpenDocuments(const QStringList &paths);

    // A document opened before the window was made: handed to OpenDocuments with its path
    // (absolute), the result of opening it and the time the opening began.
    struct OpenedDocument
    {
        IG_Document *document = nullptr;
        G_OpenError error = G_OpenError::None;
        QElapsedTimer since;
        // What StartFirstPageRender prepared: a renderer already drawing the part of the
        // first page that shows first (the window's view takes it over), and the outline,
        // read before that drawing began so that the tab need not wait for the document.
        PageRenderer *renderer = nullptr;
        QVector<G_OutlineEntry> outline;
        bool outlineRead = false;
    };
    // Starts drawing what the window's first paint of `document` shows, before the window is
    // made, when the window last made for the same settings on this screen recorded its view's
    // size: the zoom, layout and page sizes then give the same scale and rows. Nothing starts
    // without such a record or when the view would get other scroll bars; a view that turns
    // out another size draws again at its own.
    static void StartFirstPageRender(QSettings *settings, OpenedDocument *document);
    // Opens `paths` like OpenDocuments, taking each path found in `opened` from there; the
    // window owns those documents from here on.
    void OpenDocuments(const QStringList &paths, const QHash<QString, OpenedDocument> &opened);
    // Closes every tab.
    void CloseDocuments();

    int DocumentCount() const;
    DocumentTab *CurrentTab() const;
    DocumentTab *Tab(int index) const;
    QTabWidget *Tabs() const;
    // The message bar's text; empty when it is hidden.
    QString MessageText() const;
    QStringList RecentFiles() const;
    // The running print job, null when none runs.
    PrintJob *RunningPrintJob() const;

    // Opens the print dialog for the current document; with `request` not empty the dialog is
    // skipped and that request is printed.
    void Print(const QString &request = QString());
    void ShowProperties();

Q_SIGNALS:
    // A document's first page showed with its pixels, `elapsed` milliseconds after it was
    // asked for.
    void FirstPageShown(const QString &path, qint64 elapsed);
    void PrintFinished(bool printed, const QString &message);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void CreateActions();
    void CreateFindBar();
    void CreateMessageBar();
    DocumentView *CurrentView() const;
    void ShowMessage(const QString &text);
    void OnCurrentTabChanged();
    void UpdatePageField();
    void UpdateZoomBox();
    void UpdateActions();
    void CloseTab(int index);
    void OpenFromDialog();
    void FillRecentMenu();
    void AddRecent(const QString &path);
    void GoToPageDialog();
    void OnPageFieldEntered();
    void OnZoomBoxEntered();
    void StartFind();
    void FindStep();
    void MoveFind(int direction);
    void HideFind();
    void CopySelection();
    void RestoreSettings();
    void SaveSettings();
    // Records the size of `view`, showing the first page, for the next start's early render.
    void RecordFirstView(DocumentView *view);
    void OnPrintProgress(int step, int total);

    QSettings *m_Settings;
    QTabWidget *m_Tabs = nullptr;
    QWidget *m_MessageBar = nullptr;
    QLabel *m_MessageText = nullptr;
    QWidget *m_FindBar = nullptr;
    QLineEdit *m_FindField = nullptr;
    QLabel *m_FindStatus = nullptr;
    QLineEdit *m_PageField = nullptr;
    QLabel *m_PageTotal = nullptr;
    QComboBox *m_ZoomBox = nullptr;
    QMenu *m_RecentMenu = nullptr;
    QAction *m_Close = nullptr;
    QAction *m_PrintAction = nullptr;
    QAction *m_Properties = nullptr;
    QAction *m_Back = nullptr;
    QAction *m_Forward = nullptr;
    QAction *m_FitWidth = nullptr;
    QAction *m_FitPage = nullptr;
    QAction *m_Facing = nullptr;
    QAction *m_Copy = nullptr;
    QList<QAction *> m_DocumentActions;
    QStringList m_Recent;
    int m_SavedZoomMode = 0;
    double m_SavedZoom = 1.0;
    bool m_SavedFacing = false;
    QByteArray m_RestoredGeometry;
    bool m_FirstViewRecorded = false;

    // Find: pages are searched a slice at a time so that the window stays responsive.
    QTimer m_FindTimer;
    QString m_FindText;
    QPointer<DocumentTab> m_FindTab;
    int m_FindNextPage = 0;
    int m_FindPagesLeft = 0;
    QVector<TextMark> m_Hits;
    int m_CurrentHit = -1;

    PrintJob *m_PrintJob = nullptr;
    QPointer<QWidget> m_PrintProgress;
};

#endif // CORE_COREWINDOW_H

/*
 * Builds the reader's main window around a tab widget, one tab per open document, and ties menus,
 * toolbar, find bar and message bar to the current tab's view. Commands go to CurrentView(); the
 * view's signals come back to the Update methods, which read the view again. Stored settings are
 * read when the window is made and seed the tabs opened later. StartFirstPageRender can begin a
 * page before any window exists, from a record RecordFirstView left on an earlier start. Searching
 * runs in short timer slices, and no second print job starts while one is running.
 */
#include "corewindow.h"

#include "documentopener.h"
#include "documenttab.h"
#include "printjob.h"
#include "printmodule.h"
#include "propertiesdialog.h"
#include "styleicon.h"

#include <viewshell.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Applied both when a path is added and when the stored list is read, so a longer list in the
// settings is cut to its first ten entries.
const int kRecentLimit = 10;
// StartFirstPageRender reads this key and the zoom and facing keys before a window exists, so a
// renamed key or changed meaning has to be followed there as well as in RestoreSettings and
// SaveSettings.
const char kGeometryKey[] = "Reader/Geometry";
const char kZoomModeKey[] = "Reader/ZoomMode";
const char kZoomKey[] = "Reader/Zoom";
const char kFacingKey[] = "Reader/Facing";
const char kRecentKey[] = "Reader/RecentFiles";
// Holds a map written by RecordFirstView and read by StartFirstPageRender. Its entry names are
// spelled out in both methods and have to stay the same in both.
const char kFirstViewKey[] = "Reader/FirstView";
// Percent values offered in the zoom box, which also stores each as its item's data; 150 is passed
// to the view as a zoom of 1.5.
const int kZoomPercents[] = { 25, 50, 75, 100, 125, 150, 200, 300, 400, 800 };

QString ApplicationName()
{
    return QStringLiteral("norvaledocs");
}

// Find text of a page: the runs' characters with a space where a line ends, and each
// character's box (an empty box for the added spaces).
QString SearchText(const QVector<G_TextRun> &runs, QVector<QRectF> *boxes)
{
    // Keeps exactly one box for each character of the text, since FindStep uses a match's
    // character positions as indexes into the boxes. Runs "ab" (ending a line) and "cd" give "ab
    // cd" with five boxes, the third empty, so a search for "b c" matches across the line break.
    QString text;
    for (const G_TextRun &run : runs) {
        text += run.text;
        // A run may carry fewer boxes than characters; the rest get empty boxes so that later
        // characters keep their own index.
        for (int i = 0; i < run.text.size(); ++i)
            boxes->append(i < run.charBoxes.size() ? run.charBoxes.at(i) : QRectF());
        if (run.endsLine) {
            text += QLatin1Char(' ');
            boxes->append(QRectF());
        }
    }
    return text;
}

} // namespace

// The order matters: the bars and actions are made first, because OnCurrentTabChanged writes to
// the find status, page field, zoom box and actions. Only then is the tab signal connected. The
// settings may be null, in which case nothing is restored or saved.
CoreWindow::CoreWindow(QSettings *settings, QWidget *parent)
    : QMainWindow(parent)
    , m_Settings(settings)
{
    setObjectName(QStringLiteral("coreWindow"));
    setWindowTitle(ApplicationName());
    setAcceptDrops(true);
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateMessageBar();
    layout->addWidget(m_MessageBar);
    m_Tabs = new QTabWidget(central);
    m_Tabs->setDocumentMode(true);
    m_Tabs->setTabsClosable(true);
    m_Tabs->setMovable(true);
    // The stretch of 1 gives the tabs all the height that the message bar above and the find bar
    // below do not need.
    layout->addWidget(m_Tabs, 1);
    CreateFindBar();
    layout->addWidget(m_FindBar);
    setCentralWidget(central);
    CreateActions();
    connect(m_Tabs, &QTabWidget::currentChanged, this, &CoreWindow::OnCurrentTabChanged);
    connect(m_Tabs, &QTabWidget::tabCloseRequested, this, &CoreWindow::CloseTab);
    // A zero interval fires each time the event loop has handled what was waiting, so FindStep
    // runs slice after slice while input is still answered between them.
    m_FindTimer.setInterval(0);
    connect(&m_FindTimer, &QTimer::timeout, this, &CoreWindow::FindStep);
    // The size for a start without stored geometry; RestoreSettings replaces it when there is one.
    resize(1000, 760);
    RestoreSettings();
    // Called directly because no tab exists yet to cause the signal: it sets the plain title and
    // disables what needs a document.
    OnCurrentTabChanged();
}

CoreWindow::~CoreWindow()
{
    // The job has to go before the tabs: CloseTab keeps a tab whose job is running, while
    // CloseDocuments goes on until no tab is left.
    delete m_PrintJob;
    CloseDocuments();
}

void CoreWindow::CreateMessageBar()
{
    m_MessageBar = new QFrame(this);
    m_MessageBar->setObjectName(QStringLiteral("messageBar"));
    m_MessageBar->setAutoFillBackground(true);
    // Background and text colour are set together, since the light text of a dark theme could not
    // be read on this pale yellow.
    QPalette palette = m_MessageBar->palette();
    palette.setColor(QPalette::Window, QColor(255, 240, 200));
    palette.setColor(QPalette::WindowText, Qt::black);
    m_MessageBar->setPalette(palette);
    auto *layout = new QHBoxLayout(m_MessageBar);
    m_MessageText = new QLabel(m_MessageBar);
    m_MessageText->setWordWrap(true);
    m_MessageText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_MessageText, 1);
    auto *close = new QToolButton(m_MessageBar);
    close->setText(tr("Close"));
    close->setAutoRaise(true);
    layout->addWidget(close);
    connect(close, &QToolButton::clicked, this, [this] {
        m_MessageText->clear();
        m_MessageBar->hide();
    });
    m_MessageBar->hide();
}

void CoreWindow::CreateFindBar()
{
    m_FindBar = new QWidget(this);
    m_FindBar->setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(m_FindBar);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(new QLabel(tr("Find:"), m_FindBar));
    m_FindField = new QLineEdit(m_FindBar);
    m_FindField->setObjectName(QStringLiteral("findField"));
    layout->addWidget(m_FindField, 1);
    auto *previous = new QToolButton(m_FindBar);
    previous->setText(tr("Previous"));
    auto *next = new QToolButton(m_FindBar);
    next->setText(tr("Next"));
    layout->addWidget(previous);
    layout->addWidget(next);
    m_FindStatus = new QLabel(m_FindBar);
    m_FindStatus->setObjectName(QStringLiteral("findStatus"));
    layout->addWidget(m_FindStatus);
    auto *close = new QToolButton(m_FindBar);
    close->setText(tr("Close"));
    close->setAutoRaise(true);
    layout->addWidget(close);
    connect(m_FindField, &QLineEdit::returnPressed, this, [this] {
        // Enter steps through the hits only while they still belong to this text and this tab; a
        // changed text, another tab or an empty result starts a new search. Shift with Enter steps
        // backwards.
        if (m_FindField->text() == m_FindText && m_FindTab == CurrentTab() && !m_Hits.isEmpty())
            MoveFind(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier ? -1 : 1);
        else
            StartFind();
    });
    connect(next, &QToolButton::clicked, this, [this] { MoveFind(1); });
    connect(previous, &QToolButton::clicked, this, [this] { MoveFind(-1); });
    connect(close, &QToolButton::clicked, this, &CoreWindow::HideFind);
    auto *escape = new QAction(m_FindBar);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    // Limits Escape to the time when the find bar or one of its children has the focus, so the key
    // keeps its meaning elsewhere in the window.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QAction::triggered, this, [this] {
        HideFind();
        if (CurrentView())
            CurrentView()->setFocus();
    });
    m_FindBar->addAction(escape);
    m_FindBar->hide();
}

void CoreWindow::CreateActions()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    QAction *open = file->addAction(tr("&Open…"), this, &CoreWindow::OpenFromDialog);
    open->setObjectName(QStringLiteral("actionOpen"));
    open->setShortcut(QKeySequence::Open);
    // Theme icons stay in a cache that outlives the plug-in, which is unloaded before Qt ends:
    // only the style's own icons are used, each read when it is first drawn.
    open->setIcon(StyleIcon(this, QStyle::SP_DialogOpenButton));
    m_RecentMenu = file->addMenu(tr("Open &Recent"));
    m_RecentMenu->setObjectName(QStringLiteral("menuRecent"));
    // The menu is filled each time it is about to show, so changes to the recent list need no
    // update of the menu itself.
    connect(m_RecentMenu, &QMenu::aboutToShow, this, &CoreWindow::FillRecentMenu);
    // Without tabs the current index is -1, for which Tab() gives null and CloseTab does nothing.
    m_Close = file->addAction(tr("&Close"), this, [this] { CloseTab(m_Tabs->currentIndex()); });
    m_Close->setObjectName(QStringLiteral("actionClose"));
    m_Close->setShortcut(QKeySequence::Close);
    file->addSeparator();
    // Print gets an empty request here, which makes it ask for the settings in the print dialog.
    m_PrintAction = file->addAction(tr("&Print…"), this, [this] { Print(); });
    m_PrintAction->setObjectName(QStringLiteral("actionPrint"));
    m_PrintAction->setShortcut(QKeySequence::Print);
    m_Properties = file->addAction(tr("P&roperties"), this, &CoreWindow::ShowProperties);
    m_Properties->setObjectName(QStringLiteral("actionProperties"));
    file->addSeparator();
    QAction *quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("actionQuit"));
    // Windows has no standard quit key; Ctrl+Q is what readers there use too.
    quit->setShortcut(QKeySequence(QKeySequence::Quit).isEmpty()
            ? QKeySequence(Qt::CTRL + Qt::Key_Q)
            : QKeySequence(QKeySequence::Quit));

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    m_Copy = edit->addAction(tr("&Copy"), this, &CoreWindow::CopySelection);
    m_Copy->setObjectName(QStringLiteral("actionCopy"));
    m_Copy->setShortcut(QKeySequence::Copy);
    edit->addSeparator();
    QAction *find = edit->addAction(tr("&Find…"), this, [this] {
        // Made when the bar first shows: its icon files are not read on a start that never finds.
        m_FindField->setClearButtonEnabled(true);
        m_FindBar->show();
        m_FindField->setFocus();
        m_FindField->selectAll();
    });
    find->setObjectName(QStringLiteral("actionFind"));
    find->setShortcut(QKeySequence::Find);
    QAction *findNext = edit->addAction(tr("Find &Next"), this, [this] { MoveFind(1); });
    findNext->setObjectName(QStringLiteral("actionFindNext"));
    findNext->setShortcut(QKeySequence::FindNext);
    QAction *findPrevious = edit->addAction(tr("Find Pre&vious"), this, [this] { MoveFind(-1); });
    findPrevious->setObjectName(QStringLiteral("actionFindPrevious"));
    findPrevious->setShortcut(QKeySequence::FindPrevious);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    // The check mark is not kept by this action alone: UpdateZoomBox sets it again from the view's
    // mode whenever the zoom or the current tab changes.
    m_FitWidth = view->addAction(tr("Fit &Width"), this, [this] {
        if (CurrentView())
            CurrentView()->SetZoomMode(DocumentView::ZoomMode::FitWidth);
    });
    m_FitWidth->setObjectName(QStringLiteral("actionFitWidth"));
    m_FitWidth->setCheckable(true);
    m_FitPage = view->addAction(tr("Fit &Page"), this, [this] {
        if (CurrentView())
            CurrentView()->SetZoomMode(DocumentView::ZoomMode::FitPage);
    });
    m_FitPage->setObjectName(QStringLiteral("actionFitPage"));
    m_FitPage->setCheckable(true);
    QAction *actual = view->addAction(tr("&Actual Size"), this, [this] {
        if (CurrentView())
            CurrentView()->SetZoom(1.0);
    });
    actual->setObjectName(QStringLiteral("actionActualSize"));
    actual->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_0));
    QAction *zoomIn = view->addAction(tr("Zoom &In"), this, [this] {
        if (CurrentView())
            CurrentView()->ZoomIn();
    });
    zoomIn->setObjectName(QStringLiteral("actionZoomIn"));
    zoomIn->setShortcuts(
        { QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL + Qt::Key_Equal) });
    QAction *zoomOut = view->addAction(tr("Zoom &Out"), this, [this] {
        if (CurrentView())
            CurrentView()->ZoomOut();
    });
    zoomOut->setObjectName(QStringLiteral("actionZoomOut"));
    zoomOut->setShortcut(QKeySequence::ZoomOut);
    view->addSeparator();
    // Runs on triggered, which a user's click sends but setChecked does not. UpdateZoomBox can
    // therefore set the check mark for another tab without changing that tab's layout.
    m_Facing = view->addAction(tr("&Facing Pages"), this, [this](bool on) {
        if (CurrentView())
            CurrentView()->SetLayout(
                on ? DocumentView::PageLayout::Facing : DocumentView::PageLayout::Single);
    });
    m_Facing->setObjectName(QStringLiteral("actionFacing"));
    m_Facing->setCheckable(true);
    QAction *side = view->addAction(tr("&Side Panel"), this, [this](bool on) {
        for (int i = 0; i < DocumentCount(); ++i)
            Tab(i)->SidePanel()->setVisible(on);
    });
    side->setObjectName(QStringLiteral("actionSidePanel"));
    side->setCheckable(true);
    side->setChecked(true);
    side->setShortcut(QKeySequence(Qt::Key_F9));

    QMenu *go = menuBar()->addMenu(tr("&Go"));
    QAction *previous = go->addAction(tr("&Previous Page"), this, [this] {
        if (CurrentView())
            CurrentView()->PreviousPage();
    });
    previous->setObjectName(QStringLiteral("actionPreviousPage"));
    previous->setIcon(StyleIcon(this, QStyle::SP_ArrowUp));
    QAction *next = go->addAction(tr("&Next Page"), this, [this] {
        if (CurrentView())
            CurrentView()->NextPage();
    });
    next->setObjectName(QStringLiteral("actionNextPage"));
    next->setIcon(StyleIcon(this, QStyle::SP_ArrowDown));
    QAction *goTo = go->addAction(tr("&Go to Page…"), this, &CoreWindow::GoToPageDialog);
    goTo->setObjectName(QStringLiteral("actionGoToPage"));
    goTo->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_G));
    go->addSeparator();
    m_Back = go->addAction(tr("&Back"), this, [this] {
        if (CurrentView())
            CurrentView()->GoBack();
    });
    m_Back->setObjectName(QStringLiteral("actionBack"));
    m_Back->setShortcut(QKeySequence::Back);
    m_Back->setIcon(StyleIcon(this, QStyle::SP_ArrowBack));
    m_Forward = go->addAction(tr("&Forward"), this, [this] {
        if (CurrentView())
            CurrentView()->GoForward();
    });
    m_Forward->setObjectName(QStringLiteral("actionForward"));
    m_Forward->setShortcut(QKeySequence::Forward);
    m_Forward->setIcon(StyleIcon(this, QStyle::SP_ArrowForward));

    QToolBar *bar = addToolBar(tr("Main"));
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setMovable(false);
    bar->addAction(open);
    m_PrintAction->setIcon(StyleIcon(this, QStyle::SP_FileIcon));
    bar->addAction(m_PrintAction);
    bar->addSeparator();
    bar->addAction(m_Back);
    bar->addAction(m_Forward);
    bar->addAction(previous);
    bar->addAction(next);
    m_PageField = new QLineEdit(bar);
    m_PageField->setObjectName(QStringLiteral("pageField"));
    m_PageField->setMaximumWidth(60);
    m_PageField->setAlignment(Qt::AlignRight);
    m_PageField->setToolTip(tr("Page number"));
    bar->addWidget(m_PageField);
    m_PageTotal = new QLabel(bar);
    m_PageTotal->setObjectName(QStringLiteral("pageTotal"));
    m_PageTotal->setContentsMargins(4, 0, 8, 0);
    bar->addWidget(m_PageTotal);
    connect(m_PageField, &QLineEdit::returnPressed, this, &CoreWindow::OnPageFieldEntered);
    bar->addSeparator();
    bar->addAction(zoomOut);
    m_ZoomBox = new QComboBox(bar);
    m_ZoomBox->setObjectName(QStringLiteral("zoomBox"));
    m_ZoomBox->setEditable(true);
    m_ZoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_ZoomBox->setMinimumContentsLength(9);
    // The fit modes carry -1 and -2 as data, which no percentage uses. They must stay items 0 and
    // 1, because UpdateZoomBox takes their texts by index.
    m_ZoomBox->addItem(tr("Fit Width"), -1);
    m_ZoomBox->addItem(tr("Fit Page"), -2);
    for (int percent : kZoomPercents)
        m_ZoomBox->addItem(tr("%1%").arg(percent), percent);
    bar->addWidget(m_ZoomBox);
    bar->addAction(zoomIn);
    // The activated signal comes from a choice made by the user, not from setEditText, so the text
    // UpdateZoomBox writes does not come back here as a new zoom.
    connect(m_ZoomBox, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        DocumentView *view = CurrentView();
        const int value = m_ZoomBox->itemData(index).toInt();
        if (!view)
            return;
        if (value == -1)
            view->SetZoomMode(DocumentView::ZoomMode::FitWidth);
        else if (value == -2)
            view->SetZoomMode(DocumentView::ZoomMode::FitPage);
        else
            view->SetZoom(value / 100.0);
        // Moves the keyboard from the box to the page, so that the next keys go to the document.
        view->setFocus();
    });
    connect(m_ZoomBox->lineEdit(), &QLineEdit::returnPressed, this, &CoreWindow::OnZoomBoxEntered);

    // The actions that UpdateActions enables only while a document is shown. Back and Forward are
    // left out because they depend on the view's history; Copy is in the list, but its state is
    // then narrowed to whether text is selected.
    m_DocumentActions
        = { m_Close, m_PrintAction, m_Properties, m_Copy, find, findNext, findPrevious, m_FitWidth,
              m_FitPage, actual, zoomIn, zoomOut, m_Facing, previous, next, goTo };
}

void CoreWindow::OpenDocuments(const QStringList &paths)
{
    // With nothing opened beforehand, the other overload opens each path itself.
    OpenDocuments(paths, {});
}

// Takes documents that CorePlugin may have opened before the window existed, keyed by absolute
// path, and opens the others here. The first path that has a tab in the end, old or new, becomes
// the current one: with a failing path, then a new one, then one already open, the new one is
// shown. Failures are gathered into one message and do not stop the rest.
void CoreWindow::OpenDocuments(
    const QStringList &paths, const QHash<QString, OpenedDocument> &opened)
{
    DocumentOpener opener(this);
    int show = -1;
    QStringList failures;
    for (const QString &given : paths) {
        // Has to be formed as CorePlugin::Open forms its keys, or the lookup in `opened` would
        // miss. Relative names become absolute, but symbolic links are not resolved, so two names
        // for one file count as two documents.
        const QString path = QFileInfo(given).absoluteFilePath();
        int found = -1;
        // Tabs added earlier in this same call are searched too, so a path given twice gets one
        // tab.
        for (int i = 0; i < DocumentCount() && found < 0; ++i) {
            if (Tab(i)->FilePath() == path)
                found = i;
        }
        if (found >= 0) {
            if (show < 0)
                show = found;
            continue;
        }
        QElapsedTimer opening;
        opening.start();
        G_OpenError error = G_OpenError::None;
        IG_Document *document = nullptr;
        // An entry found here settles the result even when its document is null: the file is not
        // tried again, and the error from the first attempt is reported.
        const auto early = opened.constFind(path);
        if (early != opened.constEnd()) {
            document = early->document;
            error = early->error;
            // Takes over the clock started before the window was made, so the reported time covers
            // the whole wait for the first page.
            opening = early->since;
        } else {
            document = opener.Open(path, &error);
        }
        if (!document) {
            failures.append(
                tr("Cannot open “%1”: %2")
                    .arg(QDir::toNativeSeparators(path), DocumentOpener::Reason(error)));
            continue;
        }
        PageRenderer *renderer = early != opened.constEnd() ? early->renderer : nullptr;
        // A separate flag, because an outline that was read may be empty; the tab gets a null
        // pointer only when none was read ahead.
        const bool outlineRead = early != opened.constEnd() && early->outlineRead;
        auto *tab = new DocumentTab(
            document, path, m_Tabs, renderer, outlineRead ? &early->outline : nullptr);
        DocumentView *view = tab->View();
        // Layout and zoom are set before ZoomChanged is connected below, so bringing a new view to
        // the saved state does not itself write that state.
        view->SetLayout(
            m_SavedFacing ? DocumentView::PageLayout::Facing : DocumentView::PageLayout::Single);
        if (m_SavedZoomMode == int(DocumentView::ZoomMode::Custom))
            view->SetZoom(m_SavedZoom);
        else
            view->SetZoomMode(DocumentView::ZoomMode(m_SavedZoomMode));
        // The clock is captured by value and goes on counting from its start. The first view is
        // recorded at most once per window, and only from the tab being shown, whose viewport has
        // its real size.
        connect(view, &DocumentView::FirstPageShown, this, [this, path, opening, view] {
            qDebug() << "CoreWindow: first page shown" << path << opening.elapsed() << "ms";
            if (!m_FirstViewRecorded && view == CurrentView())
                RecordFirstView(view);
            Q_EMIT FirstPageShown(path, opening.elapsed());
        });
        connect(view, &DocumentView::CurrentPageChanged, this, [this, view] {
            if (view == CurrentView())
                UpdatePageField();
        });
        // Only the current view changes the saved mode, zoom and layout. They become the defaults
        // for documents opened later, and SaveSettings stores them for the next start.
        connect(view, &DocumentView::ZoomChanged, this, [this, view] {
            if (view == CurrentView()) {
                UpdateZoomBox();
                m_SavedZoomMode = int(view->Mode());
                m_SavedZoom = view->Zoom();
                m_SavedFacing = view->Layout() == DocumentView::PageLayout::Facing;
            }
        });
        connect(view, &DocumentView::HistoryChanged, this, &CoreWindow::UpdateActions);
        connect(view, &DocumentView::SelectionChanged, this, &CoreWindow::UpdateActions);
        const int index = m_Tabs->addTab(tab, QFileInfo(path).fileName());
        m_Tabs->setTabToolTip(index, QDir::toNativeSeparators(path));
        // Each new document goes to the front, so opening A and then B leaves B first. A path that
        // already had a tab was skipped above and keeps its place in the list.
        AddRecent(path);
        if (show < 0)
            show = index;
    }
    if (show >= 0) {
        m_Tabs->setCurrentIndex(show);
        // setCurrentIndex sends no signal when the index is already current, as after the first
        // tab was added, so the update is made directly as well.
        OnCurrentTabChanged();
        if (CurrentView())
            CurrentView()->setFocus();
    }
    if (!failures.isEmpty())
        ShowMessage(failures.join(QLatin1Char('\n')));
    // A renderer no view took over (its document was already open here) ends with this call.
    for (const OpenedDocument &entry : opened) {
        // A parent is the sign that a view has taken the renderer over; deleting it then would
        // leave that view without it.
        if (entry.renderer && !entry.renderer->parent())
            delete entry.renderer;
    }
}

// Starts the first page's tiles before the window exists, by predicting the view the window will
// have. The prediction holds only if window geometry, screen area, resolution and pixel ratio all
// equal those recorded. On any early return the entry keeps its null renderer, and the tab is made
// without one.
void CoreWindow::StartFirstPageRender(QSettings *settings, OpenedDocument *document)
{
    IG_DocumentReader *reader
        = document && document->document ? GQ_DocumentReader(document->document) : nullptr;
    if (!settings || !reader || document->renderer)
        return;
    const QVariantMap record = settings->value(QLatin1String(kFirstViewKey)).toMap();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The window restores the same geometry on the same screen, so its view gets the size
    // recorded for it.
    if (record.isEmpty() || !screen
        || record.value(QStringLiteral("geometry")).toByteArray()
            != settings->value(QLatin1String(kGeometryKey)).toByteArray()
        || record.value(QStringLiteral("screen")).toRect() != screen->availableGeometry()
        || record.value(QStringLiteral("screenDpi")).toDouble() != screen->logicalDotsPerInchX()
        || record.value(QStringLiteral("screenRatio")).toDouble() != screen->devicePixelRatio())
        return;
    // As RestoreSettings and OpenDocuments will set them.
    const int mode = qBound(0, settings->value(QLatin1String(kZoomModeKey), 0).toInt(), 2);
    // Defaults and bounds have to match RestoreSettings; otherwise the tiles would be drawn for
    // another zoom than the view asks for.
    const double zoom = qBound(DocumentView::MinimumZoom,
        settings->value(QLatin1String(kZoomKey), 1.0).toDouble(), DocumentView::MaximumZoom);
    const bool facing = settings->value(QLatin1String(kFacingKey), false).toBool();

    auto *renderer = new PageRenderer(reader, document->document->PageCount());
    // Viewport, scale and scroll bars come from the record because there is no widget yet to ask;
    // the zoom mode, zoom and layout come from the current settings.
    const QVector<PageTile> tiles = DocumentView::FirstPaintTiles(*renderer,
        record.value(QStringLiteral("viewport")).toSize(), DocumentView::ZoomMode(mode), zoom,
        facing ? DocumentView::PageLayout::Facing : DocumentView::PageLayout::Single,
        record.value(QStringLiteral("pixelsPerPoint")).toDouble(),
        record.value(QStringLiteral("ratio")).toDouble(),
        record.value(QStringLiteral("verticalBar")).toBool(),
        record.value(QStringLiteral("horizontalBar")).toBool());
    // Without tiles there is nothing to start, so the renderer is dropped while nothing else
    // refers to it yet.
    if (tiles.isEmpty()) {
        delete renderer;
        return;
    }
    // The outline takes the document's lock, which the drawing holds: read first.
    document->outline = reader->Outline();
    document->outlineRead = true;
    renderer->Want(PageRenderer::ViewLane, tiles);
    // Handed over only once the work is requested; OpenDocuments passes it to the tab or deletes
    // it.
    document->renderer = renderer;
}

// Stores the surroundings and size of the first page shown, for StartFirstPageRender on a later
// start. The flag is set before the checks, so a refused attempt is not repeated for a later
// document of this window.
void CoreWindow::RecordFirstView(DocumentView *view)
{
    m_FirstViewRecorded = true;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A message above the view (a document that failed) is not there on most starts.
    if (!m_Settings || !screen || !view || m_MessageBar->isVisible())
        return;
    QVariantMap record;
    // The geometry the window was restored from, not its present one. The next start compares it
    // with what SaveSettings stored at closing, so the record applies only if the window was left
    // as it had been restored. After a move or resize the comparison fails and a new record is
    // made.
    record.insert(QStringLiteral("geometry"), m_RestoredGeometry);
    record.insert(QStringLiteral("screen"), screen->availableGeometry());
    record.insert(QStringLiteral("screenDpi"), screen->logicalDotsPerInchX());
    record.insert(QStringLiteral("screenRatio"), screen->devicePixelRatio());
    record.insert(QStringLiteral("viewport"), view->viewport()->size());
    // A point is 1/72 inch: at 96 dots per inch this is 96 / 72, or about 1.33 pixels per point.
    record.insert(QStringLiteral("pixelsPerPoint"), view->logicalDpiX() / 72.0);
    record.insert(QStringLiteral("ratio"), view->devicePixelRatioF());
    record.insert(QStringLiteral("verticalBar"), view->verticalScrollBar()->isVisible());
    record.insert(QStringLiteral("horizontalBar"), view->horizontalScrollBar()->isVisible());
    // Compared first, so a start under unchanged conditions writes nothing.
    if (m_Settings->value(QLatin1String(kFirstViewKey)).toMap() != record)
        m_Settings->setValue(QLatin1String(kFirstViewKey), record);
}

void CoreWindow::CloseDocuments()
{
    // Ends the search once for all tabs, before the views it marks are deleted.
    HideFind();
    while (m_Tabs && m_Tabs->count() > 0)
        CloseTab(m_Tabs->count() - 1);
}

// Closes one tab unless its document is being printed; other tabs can close during a job, since
// the job's parent tells which tab it needs. An index without a tab is ignored.
void CoreWindow::CloseTab(int index)
{
    DocumentTab *tab = Tab(index);
    if (!tab)
        return;
    if (m_PrintJob && m_PrintJob->IsRunning() && m_PrintJob->parent() == tab) {
        ShowMessage(tr("“%1” is being printed; it closes when the job has ended.")
                        .arg(QFileInfo(tab->FilePath()).fileName()));
        return;
    }
    // Before the delete, because HideFind still clears the marks in this tab's view.
    if (m_FindTab == tab)
        HideFind();
    // removeTab only takes the page out of the tab widget and does not delete it, so the tab is
    // deleted separately. The update afterwards covers the case where the last tab has gone.
    m_Tabs->removeTab(index);
    delete tab;
    OnCurrentTabChanged();
}

int CoreWindow::DocumentCount() const
{
    return m_Tabs->count();
}

DocumentTab *CoreWindow::CurrentTab() const
{
    // Null when there are no tabs; callers rely on this to do nothing without a document.
    return qobject_cast<DocumentTab *>(m_Tabs->currentWidget());
}

DocumentTab *CoreWindow::Tab(int index) const
{
    return qobject_cast<DocumentTab *>(m_Tabs->widget(index));
}

QTabWidget *CoreWindow::Tabs() const
{
    return m_Tabs;
}

DocumentView *CoreWindow::CurrentView() const
{
    DocumentTab *tab = CurrentTab();
    return tab ? tab->View() : nullptr;
}

QString CoreWindow::MessageText() const
{
    // Uses isHidden, which tells whether the bar itself was hidden. A message set before the
    // window is first shown therefore counts already, where isVisible would still be false.
    return m_MessageBar->isHidden() ? QString() : m_MessageText->text();
}

QStringList CoreWindow::RecentFiles() const
{
    return m_Recent;
}

PrintJob *CoreWindow::RunningPrintJob() const
{
    // The job object can outlive its run until the next print or the closing of its tab; a
    // finished one is reported as null.
    return m_PrintJob && m_PrintJob->IsRunning() ? m_PrintJob : nullptr;
}

void CoreWindow::ShowMessage(const QString &text)
{
    m_MessageText->setText(text);
    m_MessageBar->show();
}

// Brings the title, toolbar and actions in line with the current tab. It runs on the tab signal
// and is also called directly where the signal may not come, so it must stay harmless when
// repeated.
void CoreWindow::OnCurrentTabChanged()
{
    DocumentTab *tab = CurrentTab();
    setWindowTitle(tab ? QStringLiteral("%1 — %2").arg(
                       QFileInfo(tab->FilePath()).fileName(), ApplicationName())
                       : ApplicationName());
    setWindowFilePath(tab ? tab->FilePath() : QString());
    // Leaving the searched tab stops the search and removes its marks. With the hits gone, the
    // next Find Next starts a new search in the tab then shown.
    if (m_FindTab && m_FindTab != tab) {
        m_FindTimer.stop();
        if (m_FindTab->View())
            m_FindTab->View()->SetMarks({}, -1);
        m_Hits.clear();
        m_FindText.clear();
        m_FindStatus->clear();
    }
    UpdatePageField();
    UpdateZoomBox();
    UpdateActions();
}

void CoreWindow::UpdatePageField()
{
    DocumentView *view = CurrentView();
    const int pages = view ? view->PageCount() : 0;
    m_PageField->setEnabled(pages > 0);
    // A number being typed is not overwritten when the page changes under it. Pages count from 0
    // in the view and from 1 in the field.
    if (!m_PageField->hasFocus())
        m_PageField->setText(pages > 0 ? QString::number(view->CurrentPage() + 1) : QString());
    m_PageTotal->setText(pages > 0 ? tr("of %1").arg(pages) : QString());
}

void CoreWindow::UpdateZoomBox()
{
    DocumentView *view = CurrentView();
    // Without a view the box is disabled and emptied, and the three check marks are cleared.
    m_ZoomBox->setEnabled(view);
    m_FitWidth->setChecked(view && view->Mode() == DocumentView::ZoomMode::FitWidth);
    m_FitPage->setChecked(view && view->Mode() == DocumentView::ZoomMode::FitPage);
    m_Facing->setChecked(view && view->Layout() == DocumentView::PageLayout::Facing);
    if (!view) {
        m_ZoomBox->setEditText(QString());
        return;
    }
    if (view->Mode() == DocumentView::ZoomMode::FitWidth)
        m_ZoomBox->setEditText(m_ZoomBox->itemText(0));
    else if (view->Mode() == DocumentView::ZoomMode::FitPage)
        m_ZoomBox->setEditText(m_ZoomBox->itemText(1));
    else
        m_ZoomBox->setEditText(tr("%1%").arg(qRound(view->Zoom() * 100)));
}

void CoreWindow::UpdateActions()
{
    DocumentView *view = CurrentView();
    for (QAction *action : m_DocumentActions)
        action->setEnabled(view);
    m_Back->setEnabled(view && view->CanGoBack());
    m_Forward->setEnabled(view && view->CanGoForward());
    // Has to follow the loop, which has just enabled Copy for every open document.
    m_Copy->setEnabled(view && !view->SelectedText().isEmpty());
}

// Accepts 1 up to the page count, so "3" goes to page index 2. Anything else, such as "0" or
// letters, moves nothing, and the field returns to the current page number.
void CoreWindow::OnPageFieldEntered()
{
    DocumentView *view = CurrentView();
    bool ok = false;
    const int page = m_PageField->text().trimmed().toInt(&ok);
    if (view && ok && page >= 1 && page <= view->PageCount()) {
        view->GoToPage(page - 1);
        view->setFocus();
    }
    // The focus has to leave the field first, because UpdatePageField does not write to it while
    // it has the focus.
    m_PageField->clearFocus();
    UpdatePageField();
}

// Reads a typed percentage with or without the sign: "150%" becomes 1.5. Text that is no number,
// or not above zero, changes nothing; the box is then rewritten from the view's real state.
void CoreWindow::OnZoomBoxEntered()
{
    DocumentView *view = CurrentView();
    QString text = m_ZoomBox->currentText().trimmed();
    text.remove(QLatin1Char('%'));
    bool ok = false;
    const double percent = text.toDouble(&ok);
    if (view && ok && percent > 0)
        view->SetZoom(percent / 100.0);
    UpdateZoomBox();
}

void CoreWindow::GoToPageDialog()
{
    DocumentView *view = CurrentView();
    if (!view || view->PageCount() == 0)
        return;
    bool ok = false;
    const int page
        = QInputDialog::getInt(this, tr("Go to Page"), tr("Page (1 to %1):").arg(view->PageCount()),
            view->CurrentPage() + 1, 1, view->PageCount(), 1, &ok);
    if (ok)
        view->GoToPage(page - 1);
}

void CoreWindow::OpenFromDialog()
{
    // Starts in the folder of the newest recent file, or in the home folder when the list is
    // empty.
    const QString folder
        = m_Recent.isEmpty() ? QDir::homePath() : QFileInfo(m_Recent.first()).absolutePath();
    const QStringList filters = { tr("Documents (*.pdf *.xps *.oxps *.ofd)"),
        tr("PDF documents (*.pdf)"), tr("XPS documents (*.xps *.oxps)"),
        tr("OFD documents (*.ofd)"), tr("All files (*)") };
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Open Document"), folder, filters.join(QStringLiteral(";;")));
    if (!files.isEmpty())
        OpenDocuments(files);
}

void CoreWindow::FillRecentMenu()
{
    m_RecentMenu->clear();
    for (const QString &path : m_Recent) {
        // The path is captured by value because opening it reorders m_Recent through AddRecent.
        QAction *action = m_RecentMenu->addAction(
            QFileInfo(path).fileName(), this, [this, path] { OpenDocuments({ path }); });
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setData(path);
    }
    if (m_Recent.isEmpty()) {
        m_RecentMenu->addAction(tr("No recent files"))->setEnabled(false);
        return;
    }
    m_RecentMenu->addSeparator();
    m_RecentMenu->addAction(tr("Clear List"), this, [this] {
        m_Recent.clear();
        // Writes the emptied list at once, so that it does not come back if the window never
        // closes normally.
        SaveSettings();
    });
}

// Moves a known path to the front instead of listing it twice. With ten entries, a new path pushes
// out the oldest, while reopening one of the ten loses none.
void CoreWindow::AddRecent(const QString &path)
{
    m_Recent.removeAll(path);
    m_Recent.prepend(path);
    while (m_Recent.size() > kRecentLimit)
        m_Recent.removeLast();
    if (m_Settings)
        m_Settings->setValue(QLatin1String(kRecentKey), m_Recent);
}

void CoreWindow::RestoreSettings()
{
    if (!m_Settings)
        return;
    // Kept as read, because RecordFirstView needs the bytes the window started from even after it
    // has been moved.
    m_RestoredGeometry = m_Settings->value(QLatin1String(kGeometryKey)).toByteArray();
    restoreGeometry(m_RestoredGeometry);
    // A stored mode outside 0 to 2 is pulled into that range, 7 becoming 2, before it is cast to a
    // ZoomMode.
    m_SavedZoomMode = qBound(0, m_Settings->value(QLatin1String(kZoomModeKey), 0).toInt(), 2);
    m_SavedZoom = qBound(DocumentView::MinimumZoom,
        m_Settings->value(QLatin1String(kZoomKey), 1.0).toDouble(), DocumentView::MaximumZoom);
    m_SavedFacing = m_Settings->value(QLatin1String(kFacingKey), false).toBool();
    m_Recent = m_Settings->value(QLatin1String(kRecentKey)).toStringList().mid(0, kRecentLimit);
}

void CoreWindow::SaveSettings()
{
    if (!m_Settings)
        return;
    m_Settings->setValue(QLatin1String(kGeometryKey), saveGeometry());
    m_Settings->setValue(QLatin1String(kZoomModeKey), m_SavedZoomMode);
    m_Settings->setValue(QLatin1String(kZoomKey), m_SavedZoom);
    m_Settings->setValue(QLatin1String(kFacingKey), m_SavedFacing);
    m_Settings->setValue(QLatin1String(kRecentKey), m_Recent);
    m_Settings->sync();
}

void CoreWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window returns;
    // the work below is meant for the program's own show.
    if (event->spontaneous())
        return;
    // The layouts inside the window settle when their posted requests are handled; handled
    // now, the current view has its real size and its first page renders while the window
    // paints the rest.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (DocumentView *view = CurrentView())
        view->RenderShownPages();
}

void CoreWindow::closeEvent(QCloseEvent *event)
{
    // While a job runs, the close request only cancels it and is refused; the user closes again
    // afterwards. Settings are therefore saved only when the window really closes.
    if (m_PrintJob && m_PrintJob->IsRunning()) {
        // The engine draws from the document: the job ends before the window can.
        m_PrintJob->Cancel();
        ShowMessage(tr("Printing is being cancelled; close the window again when it has ended."));
        event->ignore();
        return;
    }
    SaveSettings();
    QMainWindow::closeEvent(event);
}

void CoreWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // One local file among the dragged items is enough to accept the drag; dropEvent then picks
    // out the local ones and leaves the others.
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void CoreWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    OpenDocuments(paths);
}

void CoreWindow::CopySelection()
{
    DocumentView *view = CurrentView();
    const QString text = view ? view->SelectedText() : QString();
    // Without a selection the clipboard keeps what it holds.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Resets the previous search, in whichever tab it ran, and sets up a new one that FindStep carries
// out. Blank text ends here with everything cleared, but spaces around other text are kept and
// have to match.
void CoreWindow::StartFind()
{
    m_FindTimer.stop();
    if (m_FindTab && m_FindTab->View())
        m_FindTab->View()->SetMarks({}, -1);
    m_Hits.clear();
    m_CurrentHit = -1;
    m_FindText = m_FindField->text();
    m_FindTab = CurrentTab();
    m_FindStatus->clear();
    if (!m_FindTab || m_FindText.trimmed().isEmpty())
        return;
    DocumentView *view = m_FindTab->View();
    // The search begins at the page being read and wraps around: with ten pages and page index 7
    // it visits 7, 8, 9, then 0 to 6. Hits are numbered in that order, so the first is the nearest
    // one onwards.
    m_FindNextPage = qMax(0, view->CurrentPage());
    m_FindPagesLeft = view->PageCount();
    m_FindStatus->setText(tr("Searching…"));
    m_FindTimer.start();
}

// Searches whole pages until the time slice is used up and leaves the rest to the next timer
// event. The state between slices is the next page, the number of pages left and the hits so far.
void CoreWindow::FindStep()
{
    if (!m_FindTab || m_FindPagesLeft <= 0) {
        m_FindTimer.stop();
        return;
    }
    DocumentView *view = m_FindTab->View();
    QElapsedTimer slice;
    slice.start();
    const int before = m_Hits.size();
    // A slice ends after 15 ms, so the window keeps answering while long documents are searched.
    while (m_FindPagesLeft > 0 && slice.elapsed() < 15) {
        const int page = m_FindNextPage;
        // The remainder is never taken by zero here, because the pages left were counted from this
        // view's page count and are above zero.
        m_FindNextPage = (m_FindNextPage + 1) % view->PageCount();
        --m_FindPagesLeft;
        QVector<QRectF> boxes;
        const QString text = SearchText(view->PageText(page), &boxes);
        int at = 0;
        while ((at = text.indexOf(m_FindText, at, Qt::CaseInsensitive)) >= 0) {
            TextMark mark;
            mark.page = page;
            for (int i = at; i < at + m_FindText.size(); ++i) {
                // Spaces added at line ends and characters without a box have nothing to draw; a
                // hit that crosses a line end is marked by its visible characters alone.
                if (!boxes.at(i).isEmpty())
                    mark.boxes.append(boxes.at(i));
            }
            m_Hits.append(mark);
            // Goes on after the match, so hits do not overlap: "aa" in "aaaa" is found at 0 and 2,
            // not at 1.
            at += qMax(1, m_FindText.size());
        }
    }
    // The first hit becomes current as soon as it is found, without waiting for the remaining
    // pages.
    if (m_CurrentHit < 0 && !m_Hits.isEmpty())
        m_CurrentHit = 0;
    // The view gets new marks only when this slice added hits, which saves work on pages without
    // any.
    if (m_Hits.size() != before)
        view->SetMarks(m_Hits, m_CurrentHit);
    if (m_FindPagesLeft <= 0) {
        m_FindTimer.stop();
        m_FindStatus->setText(m_Hits.isEmpty()
                ? tr("Not found")
                : tr("%1 of %2").arg(m_CurrentHit + 1).arg(m_Hits.size()));
    }
}

void CoreWindow::MoveFind(int direction)
{
    // Without hits this starts a search for the field's text, so Find Next also works after the
    // bar was closed, since HideFind leaves that text in place.
    if (m_Hits.isEmpty() || !m_FindTab) {
        if (!m_FindField->text().isEmpty())
            StartFind();
        return;
    }
    // Adding the size keeps the sum from going negative: with five hits, stepping back from 0
    // gives (0 - 1 + 5) % 5 = 4, and forward from 4 gives 0.
    m_CurrentHit = (m_CurrentHit + direction + m_Hits.size()) % m_Hits.size();
    m_FindTab->View()->SetMarks(m_Hits, m_CurrentHit);
    // While pages are still being searched the total is not final, so the status keeps saying that
    // the search is running.
    if (!m_FindTimer.isActive())
        m_FindStatus->setText(tr("%1 of %2").arg(m_CurrentHit + 1).arg(m_Hits.size()));
}

void CoreWindow::HideFind()
{
    m_FindTimer.stop();
    if (m_FindTab && m_FindTab->View())
        m_FindTab->View()->SetMarks({}, -1);
    m_Hits.clear();
    m_FindTab.clear();
    m_FindText.clear();
    if (m_FindBar)
        m_FindBar->hide();
}

void CoreWindow::ShowProperties()
{
    DocumentTab *tab = CurrentTab();
    if (!tab)
        return;
    PropertiesDialog dialog(tab->FilePath(), tab->Document(), this);
    dialog.exec();
}

// Prints the current tab's document. A given request is used as it stands and skips the dialog; an
// empty one loads the print module and asks the user. Nothing happens without a document, while
// another job runs or when the dialog is not accepted.
void CoreWindow::Print(const QString &request)
{
    DocumentTab *tab = CurrentTab();
    if (!tab || (m_PrintJob && m_PrintJob->IsRunning()))
        return;
    QString json = request;
    if (json.isEmpty()) {
        QString error;
        if (!PrintModule::Load(&error)) {
            ShowMessage(tr("Printing is not available: %1").arg(error));
            return;
        }
        if (!PrintModule::ExecDialog(tab->FilePath(), tab->View()->PageCount(),
                qMax(0, tab->View()->CurrentPage()), this, &json))
            return;
    }
    // Removes the finished job of an earlier print, which may belong to another tab.
    delete m_PrintJob;
    // The job belongs to the tab's document: the tab cannot close while it runs.
    m_PrintJob = new PrintJob(tab->Document(), json, tab);
    // The job is a child of the tab and is deleted with it, so the member is cleared here rather
    // than left pointing to a deleted object. The comparison leaves a different job alone.
    connect(m_PrintJob, &QObject::destroyed, this, [this](QObject *job) {
        if (job == m_PrintJob)
            m_PrintJob = nullptr;
    });
    // The range 0 to 0 shows a busy bar until the first progress report brings a total.
    auto *progress = new QProgressDialog(
        tr("Printing “%1”…").arg(QFileInfo(tab->FilePath()).fileName()), tr("Cancel"), 0, 0, this);
    progress->setObjectName(QStringLiteral("printProgress"));
    progress->setWindowTitle(tr("Printing"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // Without these two settings the dialog would reset and hide itself on reaching its maximum;
    // it is to stay until the job reports that it has finished.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    m_PrintProgress = progress;
    PrintJob *job = m_PrintJob;
    connect(progress, &QProgressDialog::canceled, job, &PrintJob::Cancel);
    // Queued, so the slot runs later from the window's event loop and not inside the code that
    // reports the progress.
    connect(job->Monitor(), &PrintMonitor::Progress, this, &CoreWindow::OnPrintProgress,
        Qt::QueuedConnection);
    const QString name = QFileInfo(tab->FilePath()).fileName();
    connect(
        job, &PrintJob::Finished, this, [this, name, progress](bool printed, const QString &error) {
            progress->deleteLater();
            QString message;
            // Three outcomes come through two values: printed, not printed with an empty error for
            // a cancelled job, and not printed with an error text for a failed one.
            if (printed)
                message = tr("“%1” was printed.").arg(name);
            else if (error.isEmpty())
                message = tr("Printing “%1” was cancelled.").arg(name);
            else
                message = tr("Printing “%1” failed: %2").arg(name, error);
            ShowMessage(message);
            Q_EMIT PrintFinished(printed, message);
        });
    progress->show();
    // Started last, when every signal is connected, so that even a job that ends at once is
    // reported.
    job->Start();
}

void CoreWindow::OnPrintProgress(int step, int total)
{
    // Reports are queued and can arrive when the dialog has already been deleted; they are then
    // dropped.
    auto *progress = qobject_cast<QProgressDialog *>(m_PrintProgress.data());
    if (!progress)
        return;
    // The maximum is at least 1, since 0 would bring back the busy bar, and it is set before the
    // value that it limits. A report of step 12 of 10 shows as 10 of 10.
    progress->setMaximum(qMax(1, total));
    progress->setValue(qBound(0, step, qMax(1, total)));
}

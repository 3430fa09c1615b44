/*
 * Drives a CoreWindow through its actions, keys, fields and signals and compares what it shows
 * with exact texts. initTestCase writes the documents once; init builds a new window for each test
 * function and cleanup destroys it. The settings file stays the same throughout, so recent files
 * and zoom carry over to later functions unless one clears them. A modal dialog blocks the call
 * that opens it, so its answer is set up beforehand with OnNextDialog. Printing runs beside the
 * test, which waits for PrintFinished to learn the outcome.
 */
#include "corewindow.h"
#include "documentopener.h"
#include "documenttab.h"
#include "documentview.h"
#include "ofdwriter.h"
#include "outlinepdf.h"
#include "printdialog.h"
#include "printjob.h"
#include "printmodule.h"
#include "propertiesdialog.h"
#include "sealfixture.h"

#include <g_document.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeData>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Runs `answer` on the next modal dialog once it shows (the caller then blocks in exec()).
void OnNextDialog(std::function<void(QWidget *)> answer)
{
    // Without a parent, the timer has to free itself once it has answered a dialog.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget *dialog = QApplication::activeModalWidget();
        // No dialog yet: the next tick, 10 ms later, looks again.
        if (!dialog)
            return;
        // Stopped before the answer runs, so an event loop inside `answer` cannot fire it a second
        // time. deleteLater() is needed because the timer is still sending the signal that runs
        // this lambda.
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

// Fills in the first line edit found in the dialog, so it suits a prompt with a single field.
void TypePassword(QWidget *dialog, const QString &password)
{
    dialog->findChild<QLineEdit *>()->setText(password);
    // Queued, so the dialog closes from its own event loop after the answering callback has
    // returned.
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

} // namespace

// The reader window driven directly: tabs, messages, passwords, printing, find and settings.
class tst_ReaderWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void tabsOnePerDocument();
    void openErrorsSayWhy_data();
    void openErrorsSayWhy();
    void passwordPromptRetries();
    void passwordPromptCancelled();
    void pageFieldAndZoomBox();
    void findHighlightsEveryHit();
    void sidePanelsJump();
    void goToPageDialog();
    void xpsAndOfdThroughTheSameWindow();
    void copiesTheSelection();
    void dropOpensFiles();
    void settingsRemembered();
    void firstPageDrawnBeforeTheWindow();
    void printDialogRequest();
    void printRunsOnAWorkerAndCancels();
    void printFromTheMenu();
    void closedWhilePrinting();
    void propertiesOfAPdf();
    void chineseTexts();

private:
    QString Path(const char *name) const;

    QTemporaryDir m_Dir;
    // Declared before the window, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the window goes first.
    std::unique_ptr<QSettings> m_Settings;
    std::unique_ptr<CoreWindow> m_Window;
};

QString tst_ReaderWindow::Path(const char *name) const
{
    return m_Dir.filePath(QLatin1String(name));
}

void tst_ReaderWindow::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    PrintModule::SetFolder(QStringLiteral(PRINT_MODULE_DIR));
    QVERIFY(G_Application::Create(nullptr));
    QString error;
    QVERIFY2(
        testdocs::writePdf(Path("five.pdf"), 5, testdocs::a4Points(), &error), qPrintable(error));
    QVERIFY2(
        testdocs::writePdf(Path("sixty.pdf"), 60, testdocs::a4Points(), &error), qPrintable(error));
    QVERIFY2(testdocs::writeXps(Path("two.xps"), 2, testdocs::XpsFlavour::MicrosoftXps,
                 testdocs::a4Points(), &error),
        qPrintable(error));
    // passwordPromptRetries types "sesame" and also searches the settings file for it, so the word
    // must change in both places together.
    QVERIFY2(testdocs::writeProtectedPdf(Path("locked.pdf"), 2, QStringLiteral("sesame"),
                 QStringLiteral("owner-secret"), &error),
        qPrintable(error));
    QVERIFY(testdocs::writeBytes(Path("outline.pdf"), OutlinePdf()));
    QVERIFY(testdocs::writeBytes(Path("notes.txt"), "plain words, not a document\n"));
    // Cut from five.pdf, which must therefore be written before it.
    QVERIFY(testdocs::writeTruncated(Path("five.pdf"), Path("cut.pdf"), 0.3, &error));
    QVERIFY(testdocs::writeBytes(Path("closed.pdf"), "%PDF-1.4\n"));
    // The permissions go last, as the file could not be written without them.
    QFile::setPermissions(Path("closed.pdf"), QFileDevice::Permissions());
}

void tst_ReaderWindow::init()
{
    // The same file for every test function: a new QSettings here still reads what earlier
    // functions stored.
    m_Settings.reset(new QSettings(Path("settings.ini"), QSettings::IniFormat));
    m_Window.reset(new CoreWindow(m_Settings.get()));
    m_Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_Window.get()));
}

// The window goes before the settings it points to. Functions that have already reset the window
// may end here too, since resetting an empty pointer does nothing.
void tst_ReaderWindow::cleanup()
{
    m_Window.reset();
    m_Settings.reset();
}

void tst_ReaderWindow::tabsOnePerDocument()
{
    CoreWindow &window = *m_Window;
    window.OpenDocuments({ Path("five.pdf"), Path("two.xps") });
    QCOMPARE(window.DocumentCount(), 2);
    // The first document of the request shows, and names the window.
    QCOMPARE(window.Tabs()->currentIndex(), 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("five.pdf — norvaledocs"));
    window.Tabs()->setCurrentIndex(1);
    QCOMPARE(window.windowTitle(), QStringLiteral("two.xps — norvaledocs"));
    // Asked again, an open document has its tab selected.
    window.OpenDocuments({ Path("five.pdf") });
    QCOMPARE(window.DocumentCount(), 2);
    QCOMPARE(window.Tabs()->currentIndex(), 0);
    // Ctrl+W closes the current tab.
    QTest::keySequence(&window, QKeySequence::Close);
    // five.pdf was the current tab, so two.xps is the one that remains.
    QCOMPARE(window.DocumentCount(), 1);
    QCOMPARE(window.windowTitle(), QStringLiteral("two.xps — norvaledocs"));
    window.findChild<QAction *>(QStringLiteral("actionClose"))->trigger();
    QCOMPARE(window.DocumentCount(), 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("norvaledocs"));
    // With the last document closed there is nothing to print, and the action follows.
    QVERIFY(!window.findChild<QAction *>(QStringLiteral("actionPrint"))->isEnabled());
}

// Each reason is compared word for word with the part of the window's message after the file name,
// so a changed text in the reader needs a change here.
void tst_ReaderWindow::openErrorsSayWhy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    // initTestCase writes no file of this name, and none of the tests may create one.
    QTest::newRow("missing") << QStringLiteral("nowhere.pdf")
                             << QStringLiteral("The file does not exist.");
    QTest::newRow("not a document")
        << QStringLiteral("notes.txt") << QStringLiteral("It is not a PDF, XPS or OFD document.");
    QTest::newRow("damaged") << QStringLiteral("cut.pdf")
                             << QStringLiteral("The document is damaged and cannot be read.");
    QTest::newRow("unreadable") << QStringLiteral("closed.pdf")
                                << QStringLiteral("The file cannot be read.");
}

void tst_ReaderWindow::openErrorsSayWhy()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    if (file == QLatin1String("closed.pdf") && ::geteuid() == 0)
        QSKIP("root reads files without read permission");
    m_Window->OpenDocuments({ m_Dir.filePath(file) });
    QCOMPARE(m_Window->DocumentCount(), 0);
    // Both values go into one arg() call, which fills the places in a single pass; a "%2" inside
    // the path would otherwise be taken for the second place.
    QCOMPARE(m_Window->MessageText(),
        QStringLiteral("Cannot open “%1”: %2")
            .arg(QDir::toNativeSeparators(m_Dir.filePath(file)), reason));
}

void tst_ReaderWindow::passwordPromptRetries()
{
    // The callbacks take this by reference. Both run inside OpenDocuments() below, while it is
    // still in scope.
    QStringList seen;
    // First a wrong password, then the right one: the second prompt says the first was wrong.
    OnNextDialog([&](QWidget *first) {
        seen.append(first->findChild<QLabel *>(QStringLiteral("wrongPassword"))
                ? QStringLiteral("retry")
                : QStringLiteral("first"));
        // Set up from within the first answer. Two watchers started side by side would both find
        // the first dialog.
        OnNextDialog([&](QWidget *second) {
            seen.append(second->findChild<QLabel *>(QStringLiteral("wrongPassword"))
                    ? QStringLiteral("retry")
                    : QStringLiteral("first"));
            TypePassword(second, QStringLiteral("sesame"));
        });
        TypePassword(first, QStringLiteral("guess"));
    });
    m_Window->OpenDocuments({ Path("locked.pdf") });
    // The prompt carries the "wrongPassword" label only after a failed try, so the order of the
    // two entries shows which prompt had it.
    QCOMPARE(seen, QStringList({ QStringLiteral("first"), QStringLiteral("retry") }));
    QCOMPARE(m_Window->DocumentCount(), 1);
    QCOMPARE(m_Window->CurrentTab()->View()->PageCount(), 2);
    QVERIFY(m_Window->MessageText().isEmpty());
    // The password is kept nowhere: not in the settings, not in the recent files.
    m_Window->close();
    // Closing lets the window store its state, and sync() puts it on disk. The raw file is then
    // searched, so the password would be found under whatever key it was stored.
    m_Settings->sync();
    QFile settings(Path("settings.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(!settings.readAll().contains("sesame"));
}

void tst_ReaderWindow::passwordPromptCancelled()
{
    // Rejecting ends the prompt without a second try: no tab opens, and the message gives the
    // reason.
    OnNextDialog(
        [](QWidget *dialog) { QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection); });
    m_Window->OpenDocuments({ Path("locked.pdf") });
    QCOMPARE(m_Window->DocumentCount(), 0);
    QVERIFY2(m_Window->MessageText().contains(
                 QStringLiteral("The document is protected by a password.")),
        qPrintable(m_Window->MessageText()));
}

void tst_ReaderWindow::pageFieldAndZoomBox()
{
    CoreWindow &window = *m_Window;
    window.OpenDocuments({ Path("five.pdf") });
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("pageField"));
    auto *total = window.findChild<QLabel *>(QStringLiteral("pageTotal"));
    QVERIFY(field && total);
    QCOMPARE(field->text(), QStringLiteral("1"));
    QCOMPARE(total->text(), QStringLiteral("of 5"));
    field->setFocus();
    // The field counts pages from one and CurrentPage() from zero, so "4" leads to 3.
    field->setText(QStringLiteral("4"));
    QTest::keyClick(field, Qt::Key_Return);
    DocumentView *view = window.CurrentTab()->View();
    QCOMPARE(view->CurrentPage(), 3);
    QCOMPARE(field->text(), QStringLiteral("4"));
    // Scrolling updates the field; Back returns to where the jump started.
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(field->text(), QStringLiteral("1"));
    // Going Home started from page index 3, so that is where Back returns to.
    QTest::keySequence(&window, QKeySequence::Back);
    QCOMPARE(view->CurrentPage(), 3);
    // Out of range: nothing moves.
    field->setText(QStringLiteral("9"));
    // The document has five pages, so 9 is refused and the view stays on page index 3.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(view->CurrentPage(), 3);

    auto *zoom = window.findChild<QComboBox *>(QStringLiteral("zoomBox"));
    QVERIFY(zoom);
    QCOMPARE(zoom->currentText(), QStringLiteral("Fit Width"));
    zoom->lineEdit()->setText(QStringLiteral("150%"));
    QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
    // The box takes a percentage and the view holds a factor: "150%" becomes 1.5.
    QCOMPARE(view->Zoom(), 1.5);
    QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
    // Zooming in goes to the next fixed step, here from 1.5 to 2.0, and the box follows the view.
    QCOMPARE(view->Zoom(), 2.0);
    QCOMPARE(zoom->currentText(), QStringLiteral("200%"));
    window.findChild<QAction *>(QStringLiteral("actionFitPage"))->trigger();
    QCOMPARE(zoom->currentText(), QStringLiteral("Fit Page"));
    // A changed zoom must not lose the reader's place: the page is still the one reached before
    // zooming.
    QCOMPARE(view->CurrentPage(), 3);
}

void tst_ReaderWindow::findHighlightsEveryHit()
{
    CoreWindow &window = *m_Window;
    window.OpenDocuments({ Path("sixty.pdf") });
    QTest::keySequence(&window, QKeySequence::Find);
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("findField"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("findStatus"));
    QVERIFY(field && field->isVisible());
    // "Page 1" is on page 1 and in "Page 10" to "Page 19": eleven hits.
    field->setText(QStringLiteral("page 1"));
    QTest::keyClick(field, Qt::Key_Return);
    // The search goes on while events are handled, so the text is polled until the full count is
    // there.
    QTRY_COMPARE(status->text(), QStringLiteral("1 of 11"));
    DocumentView *view = window.CurrentTab()->View();
    QCOMPARE(view->CurrentPage(), 0);
    QTest::keySequence(&window, QKeySequence::FindNext);
    QCOMPARE(status->text(), QStringLiteral("2 of 11"));
    // The hits come in page order: page 1, then pages 10 to 19. The second is on page 10, which is
    // index 9.
    QCOMPARE(view->CurrentPage(), 9);
    QTest::keySequence(&window, QKeySequence::FindPrevious);
    QTest::keySequence(&window, QKeySequence::FindPrevious);
    // Two steps back from hit 2 go to hit 1 and then wrap round to hit 11, on page 19, which is
    // index 18.
    QCOMPARE(status->text(), QStringLiteral("11 of 11"));
    QCOMPARE(view->CurrentPage(), 18);
    field->setText(QStringLiteral("no such words"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(status->text(), QStringLiteral("Not found"));
    // Escape closes the find bar.
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
}

void tst_ReaderWindow::sidePanelsJump()
{
    CoreWindow &window = *m_Window;
    window.OpenDocuments({ Path("outline.pdf"), Path("five.pdf") });
    DocumentTab *tab = window.Tab(0);
    window.Tabs()->setCurrentIndex(0);
    // The outline shows when the document has one, with its tree.
    QTreeWidget *outline = tab->OutlineTree();
    // The outline and the thumbnails. A document without an outline has the thumbnails alone, as
    // the second tab shows below.
    QCOMPARE(tab->SidePanel()->count(), 2);
    QCOMPARE(tab->SidePanel()->currentWidget(), outline);
    QCOMPARE(outline->topLevelItemCount(), 3);
    QCOMPARE(outline->topLevelItem(1)->text(0), QStringLiteral("Body"));
    QCOMPARE(outline->topLevelItem(1)->child(0)->text(0), QStringLiteral("Detail"));
    // A fixed zoom of 1.0 leaves the screen's resolution as the only scale in the position check
    // below.
    tab->View()->SetZoom(1.0);
    // The signal is sent directly, so the entry needs no place on screen and its parent need not
    // be expanded.
    Q_EMIT outline->itemClicked(outline->topLevelItem(1)->child(0), 0);
    QCOMPARE(tab->View()->CurrentPage(), 2);
    // "Body" goes 200 points down page 2.
    Q_EMIT outline->itemClicked(outline->topLevelItem(1), 0);
    QCOMPARE(tab->View()->CurrentPage(), 1);
    // Pixels per point at zoom 1.0. At 96 dpi this is 1.333, so 200 points are about 267 pixels.
    const double ppp = tab->View()->logicalDpiX() / 72.0;
    // The target ends up Gap pixels below the top of the viewport, so the page's top lies 200
    // points above that: at 96 dpi, top = Gap - 267. Two pixels are allowed for rounding.
    QVERIFY(qAbs(tab->View()->PageRectInViewport(1).top() + 200 * ppp - DocumentView::Gap) <= 2);
    // An entry without a target moves nothing.
    Q_EMIT outline->itemClicked(outline->topLevelItem(2), 0);
    QCOMPARE(tab->View()->CurrentPage(), 1);

    // No outline: thumbnails alone; a click on one shows its page, and the current page is
    // the current thumbnail.
    DocumentTab *other = window.Tab(1);
    QCOMPARE(other->SidePanel()->count(), 1);
    QListView *thumbnails = other->Thumbnails();
    QCOMPARE(thumbnails->model()->rowCount(), 5);
    // Row and page index are the same number: row 3 shows the fourth page.
    Q_EMIT thumbnails->clicked(thumbnails->model()->index(3, 0));
    QCOMPARE(other->View()->CurrentPage(), 3);
    QCOMPARE(thumbnails->currentIndex().row(), 3);
    // Thumbnails are drawn by the renderer on demand: the page's black box shows once it came
    // (a page not drawn yet is white in a grey frame).
    window.Tabs()->setCurrentIndex(1);
    // Asks the model again on each call, because the picture changes once the renderer has drawn
    // the page. A grey value below 50 counts as the black box; the white page and its grey frame
    // are lighter.
    const auto drawn = [thumbnails] {
        const QImage image = thumbnails->model()
                                 ->data(thumbnails->model()->index(0, 0), Qt::DecorationRole)
                                 .value<QPixmap>()
                                 .toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 50)
                    return true;
        return false;
    };
    // Handles events between tries, which the drawn thumbnail needs in order to arrive.
    QTRY_VERIFY(drawn());
}

void tst_ReaderWindow::goToPageDialog()
{
    CoreWindow &window = *m_Window;
    window.OpenDocuments({ Path("sixty.pdf") });
    // Set up before the key press, which returns only after the dialog has closed.
    OnNextDialog([](QWidget *dialog) {
        auto *spin = dialog->findChild<QSpinBox *>();
        spin->setValue(42);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    QTest::keyClick(&window, Qt::Key_G, Qt::ControlModifier);
    // The dialog counts from one like the page field, so 42 is page index 41.
    QCOMPARE(window.CurrentTab()->View()->CurrentPage(), 41);
    QCOMPARE(
        window.findChild<QLineEdit *>(QStringLiteral("pageField"))->text(), QStringLiteral("42"));
}

// What the XPS and OFD formats give through the reader calls shows in the same panels, find
// and properties as for PDF.
void tst_ReaderWindow::xpsAndOfdThroughTheSameWindow()
{
    CoreWindow &window = *m_Window;
    QString error;
    OfdWriter outlined = OfdWriter::twoPages(QStringLiteral("Content_paths.xml"));
    // Puts the outline in front of the page list: the opening tag of the list is replaced by the
    // outline followed by the same tag. The marker includes its two leading spaces, so it must
    // match the indentation of the document template.
    QVERIFY(outlined.edit(QStringLiteral("Doc_0/Document.xml"), QStringLiteral("  <ofd:Pages>"),
        QString::fromUtf8(OfdWriter::literal(QStringLiteral("Outlines.xml")))
            + QStringLiteral("  <ofd:Pages>")));
    QVERIFY(outlined.write(Path("outline.ofd"), &error));
    QVERIFY(OfdWriter::standard(QStringLiteral("Content_searchable.xml"))
                .write(Path("text.ofd"), &error));

    // OFD outline in its panel.
    window.OpenDocuments({ Path("outline.ofd") });
    DocumentTab *tab = window.CurrentTab();
    QCOMPARE(tab->SidePanel()->count(), 2);
    QCOMPARE(tab->OutlineTree()->topLevelItem(0)->text(0), QStringLiteral("Invoice"));
    // The first entry below "Invoice" points to the second page, index 1. That is why the package
    // needs two pages.
    Q_EMIT tab->OutlineTree()->itemClicked(tab->OutlineTree()->topLevelItem(0)->child(0), 0);
    QCOMPARE(tab->View()->CurrentPage(), 1);

    // OFD text found and marked.
    window.OpenDocuments({ Path("text.ofd") });
    // Opened once: the same find bar and field serve the XPS document below, in another tab.
    QTest::keySequence(&window, QKeySequence::Find);
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("findField"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("findStatus"));
    field->setText(QStringLiteral("128.50"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(status->text(), QStringLiteral("1 of 1"));

    // XPS text, when the machine has a font for the test pages' Glyphs.
    if (!testdocs::xpsFontPath().isEmpty()) {
        window.OpenDocuments({ Path("two.xps") });
        // pageText() counts from zero here, so this is the text of the second page; the single hit
        // must lead to page index 1.
        field->setText(testdocs::pageText(1));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(status->text(), QStringLiteral("1 of 1"));
        QCOMPARE(window.CurrentTab()->View()->CurrentPage(), 1);
    }

    // A signed OFD lists its signature with signer, time and the digest checks.
    SealFixture seals;
    // Skipping ends the function here, after the outline and text checks have already run.
    if (!seals.IsValid())
        QSKIP(qPrintable(QStringLiteral("cannot make seals: ") + seals.Error()));
    OfdWriter signedPackage = OfdWriter::standard(QStringLiteral("Content_paths.xml"));
    SealFixture::SealOrder order;
    QImage stamp(40, 40, QImage::Format_RGB32);
    stamp.fill(QColor(200, 0, 120));
    order.picture = OfdWriter::encode(stamp, "PNG");
    QVERIFY2(seals.Sign(&signedPackage, order), qPrintable(seals.Error()));
    QVERIFY(signedPackage.write(Path("signed.ofd"), &error));
    window.OpenDocuments({ Path("signed.ofd") });
    // The dialog works on the document the tab has open instead of opening the file again.
    PropertiesDialog dialog(Path("signed.ofd"), window.CurrentTab()->Document());
    QTreeWidget *signatures = dialog.Signatures();
    QCOMPARE(signatures->topLevelItemCount(), 1);
    QTreeWidgetItem *row = signatures->topLevelItem(0);
    QCOMPARE(row->text(0), seals.SignerName());
    QCOMPARE(row->text(1), QStringLiteral("Norvale Test Seal"));
    // The time differs from run to run, so this column is only required to hold something.
    QVERIFY(!row->text(2).isEmpty());
    QCOMPARE(row->text(5), QStringLiteral("match"));
}

void tst_ReaderWindow::copiesTheSelection()
{
    CoreWindow &window = *m_Window;
    window.OpenDocuments({ Path("five.pdf") });
    DocumentView *view = window.CurrentTab()->View();
    QAction *copy = window.findChild<QAction *>(QStringLiteral("actionCopy"));
    // Without a selection there is nothing to copy. The action must become enabled through the
    // selection alone, without any other event in between.
    QVERIFY(!copy->isEnabled());
    const QSizeF size = view->Renderer()->PageSizePoints(1);
    // From one corner of the page to the opposite one, which takes in all of its text.
    view->SelectText(1, QPointF(0, 0), QPointF(size.width(), size.height()));
    QVERIFY(copy->isEnabled());
    // Emptied first, so that text left from before cannot pass for the copied one.
    QApplication::clipboard()->clear();
    QTest::keySequence(&window, QKeySequence::Copy);
    QVERIFY2(QApplication::clipboard()->text().contains(testdocs::pageText(1)),
        qPrintable(QApplication::clipboard()->text()));
}

void tst_ReaderWindow::dropOpensFiles()
{
    CoreWindow &window = *m_Window;
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(Path("five.pdf")), QUrl::fromLocalFile(Path("two.xps")) });
    // The events are built by hand and sent straight to the window, so no real drag from the
    // window system is needed. Entering comes before dropping, as in a real drag.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QCOMPARE(window.DocumentCount(), 2);
    // Text without files is refused.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Starts as not accepted, so the check tells whether the window accepts it.
    refused.setAccepted(false);
    QApplication::sendEvent(&window, &refused);
    QVERIFY(!refused.isAccepted());
}

void tst_ReaderWindow::settingsRemembered()
{
    m_Window->OpenDocuments({ Path("two.xps"), Path("five.pdf") });
    // Set on the current tab, which is two.xps, the first document of the request.
    m_Window->CurrentTab()->View()->SetZoom(2.0);
    m_Window->resize(700, 520);
    m_Window->move(40, 30);
    m_Window->close();
    m_Window.reset();
    // The window is closed and destroyed before this, so what it stores on the way out is written
    // too.
    m_Settings->sync();

    m_Window.reset(new CoreWindow(m_Settings.get()));
    // The new window has not been shown yet: it takes the saved size while it is being built.
    QCOMPARE(m_Window->size(), QSize(700, 520));
    // Only the first two are compared, because earlier test functions share the settings file and
    // may have left more entries. five.pdf was opened last and so comes first.
    QCOMPARE(m_Window->RecentFiles().mid(0, 2), QStringList({ Path("five.pdf"), Path("two.xps") }));
    m_Window->OpenDocuments({ Path("sixty.pdf") });
    QCOMPARE(m_Window->CurrentTab()->View()->Mode(), DocumentView::ZoomMode::Custom);
    // The zoom was set on two.xps, yet sixty.pdf opens with it: it is remembered for the window,
    // not for one document.
    QCOMPARE(m_Window->CurrentTab()->View()->Zoom(), 2.0);
    QCOMPARE(m_Window->RecentFiles().first(), Path("sixty.pdf"));
    // The Open Recent menu offers them, newest first, and opens one.
    QMenu *recent = m_Window->findChild<QMenu *>(QStringLiteral("menuRecent"));
    QVERIFY(recent);
    // Stands in for the user opening the menu, so its entries are up to date before they are read.
    Q_EMIT recent->aboutToShow();
    QVERIFY(recent->actions().size() >= 3);
    // sixty.pdf was opened a moment ago and holds place 0, which moves five.pdf to place 1.
    QCOMPARE(recent->actions().at(1)->data().toString(), Path("five.pdf"));
    recent->actions().at(1)->trigger();
    QCOMPARE(m_Window->DocumentCount(), 2);
    // Later functions expect a new window's defaults, such as "Fit Width", and share this file.
    m_Settings->clear();
}

// As a start opens its document before the window: the first page starts drawing from what
// the last window recorded, and the new window shows that drawing, the same picture, without
// drawing it again.
void tst_ReaderWindow::firstPageDrawnBeforeTheWindow()
{
    // The window from init() goes first, so that nothing it stores on closing is left after the
    // clearing.
    m_Window.reset();
    m_Settings->clear();
    const QString path = Path("outline.pdf");
    // Shows the window, waits for its first page and takes a picture of the view. Both runs below
    // go through it, so their pictures are taken at the same stage and can be compared. A failed
    // check inside returns from the lambda alone, which is why each caller asks
    // currentTestFailed() afterwards.
    const auto firstShown = [](CoreWindow &window, QImage *picture) {
        bool shown = false;
        DocumentView *view = window.CurrentTab()->View();
        // Connected before show(), as the signal may come while the window is being exposed.
        const QMetaObject::Connection connection
            = QObject::connect(view, &DocumentView::FirstPageShown, view, [&] { shown = true; });
        window.show();
        const bool exposed = QTest::qWaitForWindowExposed(&window);
        QTRY_VERIFY_WITH_TIMEOUT(shown, 20000);
        // The connection refers to the local `shown`, while the view lives on after this call.
        QObject::disconnect(connection);
        QVERIFY(exposed);
        // The picture once everything asked for is drawn: the rows below the first page may
        // come later than it.
        QTRY_COMPARE_WITH_TIMEOUT(view->Renderer()->Pending(), 0, 20000);
        // Gives the view time to repaint with the last drawing that arrived.
        QTest::qWait(20);
        *picture = view->viewport()->grab().toImage();
    };

    // Nothing recorded yet: nothing starts early.
    CoreWindow::OpenedDocument none;
    DocumentOpener opener(nullptr);
    // The clock starts before the file is opened, so it covers the opening as well.
    none.since.start();
    none.document = opener.Open(path, &none.error);
    QVERIFY(none.document);
    CoreWindow::StartFirstPageRender(m_Settings.get(), &none);
    // Without a record of an earlier window the size and scale of the view are unknown, so no
    // renderer is made.
    QVERIFY(!none.renderer);
    m_Window.reset(new CoreWindow(m_Settings.get()));
    // The second argument hands over the opened document under its path. The path must be the same
    // string as in the request for the two to be matched.
    m_Window->OpenDocuments({ path }, { { path, none } });
    QImage ordinary;
    firstShown(*m_Window, &ordinary);
    if (QTest::currentTestFailed())
        return;
    // Kept for the second run, which must show the same outline although it was read before the
    // window existed.
    const int outlineEntries = m_Window->CurrentTab()->OutlineTree()->topLevelItemCount();
    QVERIFY(outlineEntries > 0);
    // Closing this window leaves the record from which the early start below works.
    m_Window.reset();

    CoreWindow::OpenedDocument early;
    early.since.start();
    early.document = opener.Open(path, &early.error);
    QVERIFY(early.document);
    CoreWindow::StartFirstPageRender(m_Settings.get(), &early);
    QVERIFY(early.renderer);
    QVERIFY(early.outlineRead);
    // The early drawing is allowed to finish, so that the cache size taken next covers all of it.
    QTRY_COMPARE_WITH_TIMEOUT(early.renderer->Pending(), 0, 20000);
    const qint64 drawn = early.renderer->CacheBytes();
    QVERIFY(drawn > 0);
    m_Window.reset(new CoreWindow(m_Settings.get()));
    m_Window->OpenDocuments({ path }, { { path, early } });
    DocumentView *view = m_Window->CurrentTab()->View();
    // The view takes over this very renderer with its cache; a new one would have to draw the page
    // again.
    QCOMPARE(view->Renderer(), early.renderer);
    QCOMPARE(m_Window->CurrentTab()->OutlineTree()->topLevelItemCount(), outlineEntries);
    // No cache size is negative, so a signal that never comes fails the comparison below.
    qint64 cachedAtFirstShow = -1;
    // Connected before firstShown() shows the window, so the size is taken at the first showing
    // and not after later rows have arrived.
    connect(view, &DocumentView::FirstPageShown, this,
        [&] { cachedAtFirstShow = view->Renderer()->CacheBytes(); });
    QImage foreseen;
    firstShown(*m_Window, &foreseen);
    if (QTest::currentTestFailed())
        return;
    // Only what was drawn early was there when the page showed: no drawing at another scale.
    QCOMPARE(cachedAtFirstShow, drawn);
    // Compared first because images of different sizes are unequal anyway, and the sizes tell more
    // when it fails.
    QCOMPARE(foreseen.size(), ordinary.size());
    QVERIFY(foreseen == ordinary);
    // Destroyed before the saved geometry is changed below, so the window cannot write its own
    // value over it.
    m_Window.reset();

    // Another saved size: the record no longer tells the view's size.
    m_Settings->setValue(QStringLiteral("Reader/Geometry"), QByteArray("other"));
    CoreWindow::OpenedDocument moved;
    moved.document = opener.Open(path, &moved.error);
    CoreWindow::StartFirstPageRender(m_Settings.get(), &moved);
    QVERIFY(!moved.renderer);
    // This document was never handed to a window, so the test has to close it itself.
    G_Application::Instance()->CloseDocument(moved.document);
    m_Settings->clear();
}

void tst_ReaderWindow::printDialogRequest()
{
    // Five pages, with page index 2 as the current one. The last check of this function sees it as
    // page "3".
    PrintDialog dialog(Path("five.pdf"), 5, 2);
    QJsonObject request = QJsonDocument::fromJson(dialog.RequestJson().toUtf8()).object();
    // The printers as the print library lists them; without a default one, a PDF file.
    const QStringList printers = dialog.PrinterNames();
    auto *printer = dialog.findChild<QComboBox *>(QStringLiteral("printer"));
    // The PDF file is the last entry however many printers the machine has, so this choice works
    // anywhere.
    printer->setCurrentIndex(printer->count() - 1);
    dialog.findChild<QLineEdit *>(QStringLiteral("outputFile"))->setText(Path("out.pdf"));
    dialog.findChild<QLineEdit *>(QStringLiteral("pageRange"))->setText(QStringLiteral("2-4"));
    // A typed key sends textEdited, which setText() does not. The space itself does not reach the
    // request, which still says "2-4".
    QTest::keyClick(dialog.findChild<QLineEdit *>(QStringLiteral("pageRange")), Qt::Key_Space);
    // The entries are chosen by position here and below: 2 is Even, then 1 is LongEdge, 1
    // Grayscale, 1 A4, 2 None and 2 Landscape. Reordering a box in the dialog changes the expected
    // request.
    dialog.findChild<QComboBox *>(QStringLiteral("pageSet"))->setCurrentIndex(2);
    dialog.findChild<QSpinBox *>(QStringLiteral("copies"))->setValue(3);
    dialog.findChild<QCheckBox *>(QStringLiteral("collate"))->setChecked(false);
    dialog.findChild<QComboBox *>(QStringLiteral("duplex"))->setCurrentIndex(1);
    dialog.findChild<QComboBox *>(QStringLiteral("colorMode"))->setCurrentIndex(1);
    dialog.findChild<QComboBox *>(QStringLiteral("paperSize"))->setCurrentIndex(1);
    dialog.findChild<QComboBox *>(QStringLiteral("scaling"))->setCurrentIndex(2);
    dialog.findChild<QComboBox *>(QStringLiteral("orientation"))->setCurrentIndex(2);
    // Compared as a whole string. QJsonObject keeps its keys sorted, so the order is alphabetical,
    // and a new option in the dialog must be added at its place here.
    const QString expected = QStringLiteral(
        "{\"Collate\":false,\"ColorMode\":\"Grayscale\",\"Copies\":3,\"Duplex\":\"LongEdge\","
        "\"InputFileName\":\"%1\",\"Orientation\":\"Landscape\",\"OutputFileName\":\"%2\","
        "\"PageRange\":\"2-4\",\"PageSet\":\"Even\",\"PaperSize\":\"A4\",\"Scaling\":\"None\","
        "\"VirtualPrinter\":true}")
                                 .arg(Path("five.pdf"), Path("out.pdf"));
    QCOMPARE(dialog.RequestJson(), expected);
    // The print setting takes every option of it.
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(dialog.RequestJson()), int(GR_PrintSetting::RejectedNone));
    // "2-4" gives pages 2, 3 and 4, and the even ones are 2 and 4. Counted from zero, these are 1
    // and 3.
    QCOMPARE(setting.SelectedPages(5), QVector<int>({ 1, 3 }));
    QCOMPARE(setting.copies, 3);
    QCOMPARE(setting.duplex, GR_PrintSetting::Duplex::LongEdge);
    // A real printer goes by name and is not virtual.
    if (!printers.isEmpty()) {
        // Printers come before the file entry in the box, so index 0 is the first name listed.
        printer->setCurrentIndex(0);
        request = QJsonDocument::fromJson(dialog.RequestJson().toUtf8()).object();
        QCOMPARE(request.value(QStringLiteral("PrinterName")).toString(), printers.first());
        QCOMPARE(request.value(QStringLiteral("VirtualPrinter")).toBool(), false);
        // The file name was filled in above, yet a real printer must not receive it.
        QVERIFY(!request.contains(QStringLiteral("OutputFileName")));
    }
    // The current page alone.
    auto buttons = dialog.findChildren<QRadioButton *>();
    // The buttons are told apart by position, and the second one stands for the current page. The
    // count guards against a button added in between.
    QCOMPARE(buttons.size(), 3);
    buttons.at(1)->setChecked(true);
    request = QJsonDocument::fromJson(dialog.RequestJson().toUtf8()).object();
    QCOMPARE(request.value(QStringLiteral("PageRange")).toString(), QStringLiteral("3"));
}

void tst_ReaderWindow::printRunsOnAWorkerAndCancels()
{
    CoreWindow &window = *m_Window;
    window.OpenDocuments({ Path("sixty.pdf") });
    QSignalSpy finished(&window, &CoreWindow::PrintFinished);
    // A whole job into a file: printed, and said so in the window.
    const QString out = Path("printed.pdf");
    QJsonObject request { { QStringLiteral("InputFileName"), Path("sixty.pdf") },
        { QStringLiteral("VirtualPrinter"), true }, { QStringLiteral("OutputFileName"), out },
        { QStringLiteral("PageRange"), QStringLiteral("1-3") } };
    window.Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    // Print() returns while the job is still running, so the job and its progress dialog can be
    // looked at before the result comes.
    QVERIFY(window.RunningPrintJob());
    QVERIFY(window.findChild<QProgressDialog *>(QStringLiteral("printProgress")));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(window.MessageText(), QStringLiteral("“sixty.pdf” was printed."));
    // The message alone would not show that something was written to the file.
    QVERIFY(QFileInfo(out).size() > 0);

    // Cancel on the progress dialog stops the engine at its next page.
    finished.clear();
    request.insert(QStringLiteral("OutputFileName"), Path("cancelled.pdf"));
    request.remove(QStringLiteral("PageRange"));
    // Without a page range all 60 pages are printed, 20 times over: 1200 pages, enough for the job
    // to be still running when the cancel comes.
    request.insert(QStringLiteral("Copies"), 20);
    bool cancelled = false;
    window.Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    PrintJob *job = window.RunningPrintJob();
    QVERIFY(job);
    // Progress is reported again and again, and `cancelled` limits the click to the first report
    // that finds the dialog. Waiting for a report means that the job is cancelled while at work,
    // not before it has begun.
    connect(job->Monitor(), &PrintMonitor::Progress, this, [&] {
        auto *progress = window.findChild<QProgressDialog *>(QStringLiteral("printProgress"));
        if (progress && !cancelled) {
            cancelled = true;
            progress->findChild<QPushButton *>()->click();
        }
    });
    QVERIFY(finished.wait(60000));
    // Makes sure that the job ended by the click and not for some other reason before it.
    QVERIFY(cancelled);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(window.MessageText(), QStringLiteral("Printing “sixty.pdf” was cancelled."));
    // A print job to a folder that cannot take the file fails, and says why.
    finished.clear();
    // The folders on this path do not exist. The page range is still absent from the request, and
    // one copy is enough, since the file cannot be created.
    request.insert(QStringLiteral("OutputFileName"), Path("no/such/folder/out.pdf"));
    request.insert(QStringLiteral("Copies"), 1);
    window.Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    // Only the beginning is fixed; the reason after it is left open.
    QVERIFY2(window.MessageText().startsWith(QStringLiteral("Printing “sixty.pdf” failed: ")),
        qPrintable(window.MessageText()));
}

void tst_ReaderWindow::printFromTheMenu()
{
    CoreWindow &window = *m_Window;
    window.OpenDocuments({ Path("five.pdf") });
    QSignalSpy finished(&window, &CoreWindow::PrintFinished);
    const QString out = Path("from-menu.pdf");
    // `out` is captured by value because the callback is stored and runs later, from the dialog's
    // event loop.
    OnNextDialog([out](QWidget *dialog) {
        auto *printer = dialog->findChild<QComboBox *>(QStringLiteral("printer"));
        printer->setCurrentIndex(printer->count() - 1);
        dialog->findChild<QLineEdit *>(QStringLiteral("outputFile"))->setText(out);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    QTest::keySequence(&window, QKeySequence::Print);
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    // All five pages went into the file.
    std::unique_ptr<viewshell::G_Document> printed = viewshell::OpenPdfDocument(out, nullptr);
    QVERIFY(printed);
    // The dialog was left at its default range, which is the whole document.
    QCOMPARE(printed->PageCount(), 5);
}

// Regression: the engine must not draw from a document the window has closed.
void tst_ReaderWindow::closedWhilePrinting()
{
    m_Window->OpenDocuments({ Path("sixty.pdf") });
    // 60 pages in 50 copies make 3000 pages, so the job is still running during all the checks
    // below.
    const QJsonObject request { { QStringLiteral("InputFileName"), Path("sixty.pdf") },
        { QStringLiteral("VirtualPrinter"), true },
        { QStringLiteral("OutputFileName"), Path("long.pdf") }, { QStringLiteral("Copies"), 50 } };
    m_Window->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    QVERIFY(m_Window->RunningPrintJob());
    // The tab stays while its document prints (the progress dialog is modal to the window, so
    // the action is triggered directly); the window closes only after the job.
    m_Window->findChild<QAction *>(QStringLiteral("actionClose"))->trigger();
    QCOMPARE(m_Window->DocumentCount(), 1);
    QVERIFY(m_Window->MessageText().contains(QStringLiteral("is being printed")));
    // close() gives false when the window refuses the close event, as it must while a job is
    // running.
    QVERIFY(!m_Window->close());
    // Destroys the window right after the refused close, with the job not waited for. No check
    // follows: a crash here would be the failure.
    m_Window.reset();
}

void tst_ReaderWindow::propertiesOfAPdf()
{
    m_Window->OpenDocuments({ Path("five.pdf") });
    PropertiesDialog dialog(Path("five.pdf"), m_Window->CurrentTab()->Document());
    QStringList labels;
    for (const auto &row : dialog.Rows())
        labels.append(row.first);
    QVERIFY2(labels.contains(QStringLiteral("Format"))
            && labels.contains(QStringLiteral("PDF version"))
            && labels.contains(QStringLiteral("Producer")),
        qPrintable(labels.join(QLatin1Char(','))));
    // The value is found through the position of its label, so the order of the rows may change.
    QCOMPARE(
        dialog.Rows().at(labels.indexOf(QStringLiteral("Format"))).second, QStringLiteral("PDF"));
    QCOMPARE(
        dialog.Rows().at(labels.indexOf(QStringLiteral("Page count"))).second, QStringLiteral("5"));
    QCOMPARE(dialog.Signatures()->topLevelItemCount(), 0);
}

namespace {

// One character from U+4E00 to U+9FFF, the block of common Chinese ideographs, is enough, so a
// text that mixes in Latin words still counts as translated. Chinese punctuation alone does not
// count, and an empty text gives false, which is why the callers leave empty texts out first.
bool HasChinese(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

} // namespace

void tst_ReaderWindow::chineseTexts()
{
    QTranslator window;
    QTranslator qt;
    QVERIFY(window.load(QStringLiteral(CORE_ZH_CN_QM)));
    QVERIFY(qt.load(QStringLiteral(QTBASE_ZH_CN_QM)));
    // The translator installed last is asked first, so the window's own texts take precedence over
    // Qt's.
    QCoreApplication::installTranslator(&qt);
    QCoreApplication::installTranslator(&window);
    // init() built its window before the translators were installed, so a new one is needed to get
    // Chinese texts from the start.
    m_Window.reset(new CoreWindow(m_Settings.get()));
    // The missing file is there to bring up an error message, so that its translation is checked
    // too.
    m_Window->OpenDocuments({ Path("five.pdf"), Path("nowhere.pdf") });
    // Collects every untranslated text, so that one failure names them all.
    QStringList english;
    for (QAction *action : m_Window->findChildren<QAction *>()) {
        if (!action->isSeparator() && !action->text().isEmpty() && !HasChinese(action->text()))
            english.append(action->text());
    }
    for (QLabel *label : m_Window->findChildren<QLabel *>()) {
        // This window is never shown, so isVisible() would be false for every label. isVisibleTo()
        // tells whether a label would show along with the window, which leaves out the hidden
        // ones.
        if (label->isVisibleTo(m_Window.get()) && !label->text().isEmpty()
            && !HasChinese(label->text()) && label->objectName() != QLatin1String("findStatus"))
            english.append(label->text());
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
    QVERIFY2(m_Window->MessageText().startsWith(QStringLiteral("无法打开")),
        qPrintable(m_Window->MessageText()));
    PrintDialog dialog(Path("five.pdf"), 5, 0);
    // `english` is known to be empty at this point and is used again. Widgets other than labels
    // and buttons leave `text` empty and are passed over.
    for (QWidget *widget : dialog.findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        if (!text.isEmpty() && !HasChinese(text))
            english.append(text);
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
    // Qt's own texts come from Qt's translation.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // The window goes before the translators, whose removal sends a language change to the widgets
    // that still exist.
    m_Window.reset();
    QCoreApplication::removeTranslator(&window);
    QCoreApplication::removeTranslator(&qt);
}

QTEST_MAIN(tst_ReaderWindow)
#include "tst_readerwindow.moc"

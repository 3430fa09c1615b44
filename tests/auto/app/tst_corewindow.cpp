/*
 * Loads the real core plug-in and checks its window through the tabs, title and message bar.
 * initTestCase writes the documents, creates the context and loads the plug-in with arguments, but
 * leaves handing over the context to the first test. The tests share this one window and build on
 * each other: the tabs opened by one are still there in the next, so their order matters.
 */
#include "appmaincontext.h"

#include <ofdwriter.h>
#include <pluginhost.h>
#include <testdocs.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QTabWidget>

using PluginHost::IPlugin;
using PluginHost::PluginManager;

namespace {
// Separates the program path and the files inside a request passed to FileOpenRequest.
const QChar kSeparator(0x7F);
}

// The real core plug-in, loaded from the build tree's addons folder, on real documents.
class tst_CoreWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void argumentsWaitForTheContext();
    void requestsOpenTabs();
    void bareFileOpenPath();

private:
    QTabWidget *Tabs() const;
    QStringList TabTexts() const;
    QString MessageText() const;

    QTemporaryDir m_Dir;
    AppMainContext *m_Context = nullptr;
    // Belongs to the plug-in manager and must not be used once that is deleted.
    IPlugin *m_Core = nullptr;
    QString m_Pdf;
    QString m_Xps;
    QString m_Ofd;
};

void tst_CoreWindow::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    // Set before the context is created, so that its data goes below the temporary folder and not
    // into the user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_Dir.filePath(QStringLiteral("share"))));
    qputenv("TMPDIR", QFile::encodeName(m_Dir.path()));
    m_Pdf = m_Dir.filePath(QStringLiteral("three pages.pdf"));
    m_Xps = m_Dir.filePath(QStringLiteral("two.xps"));
    m_Ofd = m_Dir.filePath(QStringLiteral("paths.ofd"));
    QString error;
    QVERIFY2(testdocs::writePdf(m_Pdf, 3, testdocs::a4Points(), &error), qPrintable(error));
    QVERIFY2(testdocs::writeXps(
                 m_Xps, 2, testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(OfdWriter::standard(QStringLiteral("Content_paths.xml")).write(m_Ofd, &error),
        qPrintable(error));
    // Has a PDF name but no PDF content, so it exists and still cannot be opened.
    QVERIFY(testdocs::writeGarbage(m_Dir.filePath(QStringLiteral("noise.pdf")), 4000));

    QString dir;
    m_Context = CreateAppMainContext(dir);
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ QStringLiteral(CORE_ADDONS_DIR) });
    QVERIFY(!manager->Plugins().isEmpty());
    // The arguments are set before LoadPlugins so that they are in place when the core
    // initialises. The first stands for the program path; one of the two documents does not exist.
    manager->Plugins().first()->SetArguments(
        { QStringLiteral("/usr/bin/app"), m_Pdf, m_Dir.filePath(QStringLiteral("gone.ofd")) });
    manager->LoadPlugins(0);
    QVERIFY2(!manager->HasError(),
        qPrintable(QStringList(manager->ErrorInfo().values()).join(QLatin1Char('\n'))));
    m_Core = manager->Plugins().first()->Plugin();
    QVERIFY(m_Core);
}

// The manager goes first, because its core was given the context and must not outlive it.
void tst_CoreWindow::cleanupTestCase()
{
    delete PluginManager::Instance();
    delete m_Context;
}

QTabWidget *tst_CoreWindow::Tabs() const
{
    // Searched anew on each call and null while there is no window or no tab widget, a case that
    // TabTexts turns into an empty list.
    return m_Core->MainWindow() ? m_Core->MainWindow()->findChild<QTabWidget *>() : nullptr;
}

QStringList tst_CoreWindow::TabTexts() const
{
    QStringList texts;
    QTabWidget *tabs = Tabs();
    for (int i = 0; tabs && i < tabs->count(); ++i)
        texts.append(tabs->tabText(i));
    return texts;
}

QString tst_CoreWindow::MessageText() const
{
    QWidget *bar = m_Core->MainWindow()->findChild<QWidget *>(QStringLiteral("messageBar"));
    QLabel *label = bar ? bar->findChild<QLabel *>() : nullptr;
    // The test does not show the window, so isVisible() would be false for everything in it.
    // isHidden() asks only whether the bar itself is hidden.
    return bar && !bar->isHidden() && label ? label->text() : QString();
}

void tst_CoreWindow::argumentsWaitForTheContext()
{
    // Before the context the framework cannot open anything: the arguments wait.
    QVERIFY(m_Core->MainWindow());
    QVERIFY(TabTexts().isEmpty());
    QCOMPARE(m_Core->MainWindow()->windowTitle(), QStringLiteral("norvaledocs"));
    QVERIFY(m_Core->SetMainContext(m_Context, nullptr));
    // Handing over the context opens the waiting arguments within the call, so the result can be
    // checked without an event loop.
    QCOMPARE(TabTexts(), QStringList({ QStringLiteral("three pages.pdf") }));
    // The missing one is named in the window, with the reason.
    QVERIFY2(MessageText().contains(QStringLiteral("gone.ofd")), qPrintable(MessageText()));
    QVERIFY(MessageText().contains(QStringLiteral("does not exist")));
    QCOMPARE(m_Core->MainWindow()->windowTitle(), QStringLiteral("three pages.pdf — norvaledocs"));
}

void tst_CoreWindow::requestsOpenTabs()
{
    // The program path of the request is skipped, and a document already open is not opened
    // again: its tab is selected when nothing new opens before it.
    m_Core->FileOpenRequest(QStringLiteral("/usr/bin/app") + kSeparator
        + m_Dir.filePath(QStringLiteral("noise.pdf")) + kSeparator + m_Xps + kSeparator + m_Pdf
        + kSeparator + m_Dir.filePath(QStringLiteral("missing.xps")));
    // Of the four files, the noise and the missing one fail and the PDF is already open, so only
    // the XPS adds a tab. That new tab at index 1 stays current although the PDF follows it in the
    // request.
    QCOMPARE(
        TabTexts(), QStringList({ QStringLiteral("three pages.pdf"), QStringLiteral("two.xps") }));
    QCOMPARE(Tabs()->currentIndex(), 1);
    QCOMPARE(m_Core->MainWindow()->windowTitle(), QStringLiteral("two.xps — norvaledocs"));
    QVERIFY2(MessageText().contains(QStringLiteral("noise.pdf")), qPrintable(MessageText()));
    QVERIFY(MessageText().contains(QStringLiteral("missing.xps")));

    m_Core->FileOpenRequest(QStringLiteral("/usr/bin/app") + kSeparator + m_Pdf);
    QCOMPARE(Tabs()->count(), 2);
    // Nothing new opens this time, so the existing tab of the PDF at index 0 is selected.
    QCOMPARE(Tabs()->currentIndex(), 0);

    // A file that was missing opens when it is asked for again after it appeared.
    QVERIFY(QFile::copy(m_Xps, m_Dir.filePath(QStringLiteral("missing.xps"))));
    m_Core->FileOpenRequest(QStringLiteral("/usr/bin/app") + kSeparator
        + m_Dir.filePath(QStringLiteral("missing.xps")));
    // The earlier failure is not remembered. The copy has its own path, so it opens as a third tab
    // although its content equals that of two.xps.
    QCOMPARE(TabTexts().last(), QStringLiteral("missing.xps"));
    QCOMPARE(Tabs()->currentIndex(), 2);
}

void tst_CoreWindow::bareFileOpenPath()
{
    // A desktop file-open event carries one path and no program path.
    m_Core->FileOpenRequest(m_Ofd);
    // A single path without a separator is treated as a document here, not skipped as the program
    // path.
    QCOMPARE(TabTexts().last(), QStringLiteral("paths.ofd"));
    QCOMPARE(Tabs()->currentIndex(), Tabs()->count() - 1);
    // A second start without documents sends the program alone: nothing opens.
    const int count = Tabs()->count();
    // The same form as the bare path above, but it names the running program, an existing file
    // that must not be opened as a document.
    m_Core->FileOpenRequest(QCoreApplication::applicationFilePath());
    QCOMPARE(Tabs()->count(), count);
}

QTEST_MAIN(tst_CoreWindow)
#include "tst_corewindow.moc"

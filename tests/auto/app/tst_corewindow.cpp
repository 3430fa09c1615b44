#include "appmaincontext.h"

#include <pluginhost.h>
#include <testdocs.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpinBox>

using PluginHost::IPlugin;
using PluginHost::PluginManager;

namespace {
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
    void listsRequestedDocumentsWithPageCounts();
    void showsPagesThroughTheFramework();

private:
    QListWidget *List() const;
    QStringList Entries() const;
    QLabel *PageLabel() const;

    QTemporaryDir m_Dir;
    AppMainContext *m_Context = nullptr;
    IPlugin *m_Core = nullptr;
    QString m_Pdf;
    QString m_Xps;
};

void tst_CoreWindow::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_Dir.filePath(QStringLiteral("share"))));
    qputenv("TMPDIR", QFile::encodeName(m_Dir.path()));
    m_Pdf = m_Dir.filePath(QStringLiteral("three pages.pdf"));
    m_Xps = m_Dir.filePath(QStringLiteral("two.xps"));
    QString error;
    QVERIFY2(testdocs::writePdf(m_Pdf, 3, testdocs::a4Points(), &error), qPrintable(error));
    QVERIFY2(testdocs::writeXps(
                 m_Xps, 2, testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY(testdocs::writeGarbage(m_Dir.filePath(QStringLiteral("noise.pdf")), 4000));

    QString dir;
    m_Context = CreateAppMainContext(dir);
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ QStringLiteral(CORE_ADDONS_DIR) });
    QVERIFY(!manager->Plugins().isEmpty());
    manager->Plugins().first()->SetArguments(
        { QStringLiteral("/usr/bin/app"), m_Pdf, m_Dir.filePath(QStringLiteral("gone.ofd")) });
    manager->LoadPlugins(0);
    QVERIFY2(!manager->HasError(),
        qPrintable(QStringList(manager->ErrorInfo().values()).join(QLatin1Char('\n'))));
    m_Core = manager->Plugins().first()->Plugin();
    QVERIFY(m_Core);
}

void tst_CoreWindow::cleanupTestCase()
{
    delete PluginManager::Instance();
    delete m_Context;
}

QListWidget *tst_CoreWindow::List() const
{
    return m_Core->MainWindow() ? m_Core->MainWindow()->findChild<QListWidget *>() : nullptr;
}

QStringList tst_CoreWindow::Entries() const
{
    QStringList texts;
    QListWidget *list = List();
    for (int row = 0; list && row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

// The label that shows a page, null when none shows one.
QLabel *tst_CoreWindow::PageLabel() const
{
    for (QLabel *label : m_Core->MainWindow()->findChildren<QLabel *>()) {
        if (label->pixmap() && !label->pixmap()->isNull())
            return label;
    }
    return nullptr;
}

void tst_CoreWindow::argumentsWaitForTheContext()
{
    // Before the context the framework cannot open anything: the arguments wait.
    QVERIFY(m_Core->MainWindow());
    QVERIFY(Entries().isEmpty());
    QVERIFY(m_Core->SetMainContext(m_Context, nullptr));
    QCOMPARE(Entries(),
        QStringList({ QStringLiteral("three pages.pdf (3 pages)"),
            QStringLiteral("gone.ofd (not found)") }));
    // The view opens on the document that could be opened, not on the missing one.
    QCOMPARE(List()->currentRow(), 0);
    QVERIFY(PageLabel());
}

void tst_CoreWindow::listsRequestedDocumentsWithPageCounts()
{
    // The program path of the request is skipped, and a document already listed is not
    // opened again.
    m_Core->FileOpenRequest(QStringLiteral("/usr/bin/app") + kSeparator
        + m_Dir.filePath(QStringLiteral("noise.pdf")) + kSeparator + m_Xps + kSeparator + m_Pdf
        + kSeparator + m_Dir.filePath(QStringLiteral("missing.xps")));
    QCOMPARE(Entries(),
        QStringList({ QStringLiteral("three pages.pdf (3 pages)"),
            QStringLiteral("gone.ofd (not found)"), QStringLiteral("noise.pdf (cannot be opened)"),
            QStringLiteral("two.xps (2 pages)"), QStringLiteral("missing.xps (not found)") }));
    // The first document of the request that opened is shown.
    QCOMPARE(List()->currentRow(), 3);
    QVERIFY(PageLabel());

    // A file that was missing is opened when it is asked for again after it appeared.
    QVERIFY(QFile::copy(m_Xps, m_Dir.filePath(QStringLiteral("missing.xps"))));
    m_Core->FileOpenRequest(QStringLiteral("/usr/bin/app") + kSeparator
        + m_Dir.filePath(QStringLiteral("missing.xps")));
    QCOMPARE(Entries().last(), QStringLiteral("missing.xps (2 pages)"));
    QCOMPARE(Entries().size(), 5);
    QCOMPARE(List()->currentRow(), 4);
    QVERIFY(PageLabel());
}

void tst_CoreWindow::showsPagesThroughTheFramework()
{
    QListWidget *list = List();
    list->setCurrentRow(0);
    QSpinBox *pageBox = m_Core->MainWindow()->findChild<QSpinBox *>();
    QVERIFY(pageBox);
    QCOMPARE(pageBox->maximum(), 3);
    QCOMPARE(pageBox->value(), 1);
    QLabel *page = PageLabel();
    QVERIFY(page);
    // A4 at 96 dpi.
    QVERIFY(qAbs(page->pixmap()->width() - 794) <= 2);
    QVERIFY(qAbs(page->pixmap()->height() - 1123) <= 2);
    const QImage first = page->pixmap()->toImage();
    pageBox->setValue(3);
    QVERIFY(page->pixmap() && !page->pixmap()->isNull());
    QVERIFY(page->pixmap()->toImage() != first);

    // The document that cannot be opened shows no page.
    list->setCurrentRow(2);
    QVERIFY(!pageBox->isEnabled());
    QVERIFY(!page->pixmap() || page->pixmap()->isNull());
}

QTEST_MAIN(tst_CoreWindow)
#include "tst_corewindow.moc"

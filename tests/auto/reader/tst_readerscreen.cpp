/*
 * Runs the installed reader as a separate process on a virtual X server and judges it by what
 * appears on the screen. initTestCase installs the build into a temporary prefix, starts the
 * server, writes settings and a three-page PDF, starts the reader and remembers its window id. The
 * tests send keys through xdotool, take screenshots with import and look for the white page in
 * them. Since pages are drawn with a delay, a screenshot is compared once several in a row are
 * equal. The tests share one running reader, so the state one leaves is where the next begins.
 */
#include <g_document.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <memory>

// The installed reader on a virtual X server, driven with keys like a user would: the
// screenshots change where the action changes the window, and the page shown matches the page
// the framework renders. The first screenshot is kept beside the build for the README.
class tst_ReaderScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstPageMatchesTheFramework();
    void keysTurnAndZoom();
    void secondStartOpensATab();

private:
    QProcessEnvironment Environment() const;
    bool Run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);
    QImage Screenshot();
    bool Key(const QString &key);
    // The screenshot after the window stopped changing (renders arrive on worker threads).
    QImage SettledScreenshot();

    // Declared before the processes, so it is destroyed after them and the directory outlasts the
    // programs working in it.
    QTemporaryDir m_Dir;
    QString m_Display;
    QProcess m_Server;
    QProcess m_Reader;
    // The window id as xdotool prints it, found once in initTestCase. Key() needs it to set the
    // focus, and secondStartOpensATab compares against it.
    QString m_Window;
    QString m_Pdf;
};

// The environment for the reader and the X tools. It takes the display from m_Display, so it is of
// use only after initTestCase has chosen one.
QProcessEnvironment tst_ReaderScreen::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_Display);
    // With either of these inherited, Qt could choose another platform, such as offscreen or
    // Wayland, and the window would never appear on the virtual server.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Data and settings go below the temporary directory, so the user's own are neither read nor
    // changed. initTestCase puts the reader's settings file below the same share directory.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_Dir.filePath(QStringLiteral("share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_Dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("TMPDIR"), m_Dir.path());
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    return environment;
}

// Runs a program to its end and returns true only for a normal exit with code 0. A program that
// cannot start or takes longer than 30 seconds gives false; one still running is killed when the
// QProcess is destroyed. Output is handed over even when the exit code is not 0, so callers check
// the result as well.
bool tst_ReaderScreen::Run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Captures the whole virtual screen through a file, and gives a null image when that fails.
QImage tst_ReaderScreen::Screenshot()
{
    const QString file = m_Dir.filePath(QStringLiteral("shot.png"));
    // Without this, an import that wrote nothing could leave the previous shot to be taken for a
    // new one.
    QFile::remove(file);
    if (!Run(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), file }))
        return QImage();
    // One fixed pixel format, so that two shots compare by their pixels and not by how the PNG
    // happened to be stored.
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

QImage tst_ReaderScreen::SettledScreenshot()
{
    // Unchanged over three shots half a second apart: on a busy machine a page may take a
    // while to arrive.
    QImage last = Screenshot();
    int same = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QTest::qWait(500);
        const QImage next = Screenshot();
        // Counts equal neighbours: shots A, B, B, B give 0, 1, 2, and at 2 the last three are the
        // same. Two failed captures are equal null images, so null is kept from counting as
        // settled.
        same = next == last && !next.isNull() ? same + 1 : 0;
        last = next;
        if (same == 2)
            break;
    }
    // After 30 seconds without rest the latest shot is returned all the same, so a caller cannot
    // tell from the result that the screen was still changing.
    return last;
}

// Sends one key to the reader. No window manager is started here to give the window the focus, so
// it is set first; --sync waits until it has arrived, and the key is not sent if that failed.
bool tst_ReaderScreen::Key(const QString &key)
{
    return Run(QStringLiteral("xdotool"),
               { QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_Window })
        && Run(QStringLiteral("xdotool"), { QStringLiteral("key"), key });
}

void tst_ReaderScreen::initTestCase()
{
    // A skip in initTestCase skips the tests as a whole, so a machine without these tools reports
    // no failure.
    for (const char *tool : { "Xvfb", "xdotool", "import" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/packages/launcher.txt)")
                                 .arg(QLatin1String(tool))));
    }
    QVERIFY(m_Dir.isValid());
    QProcess install;
    // Merges the error output into the standard output, so that readAll() below shows both when
    // the install fails.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"),
            m_Dir.filePath(QStringLiteral("prefix")) });
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    // A display number of its own, so that parallel runs do not meet.
    m_Display = QStringLiteral(":%1").arg(100 + QCoreApplication::applicationPid() % 400);
    m_Server.start(QStringLiteral("Xvfb"),
        { m_Display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
            QStringLiteral("-dpi"), QStringLiteral("96"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") });
    QVERIFY(m_Server.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    // A started process does not yet accept connections, so a harmless query is repeated until it
    // succeeds or 10 seconds have passed.
    while (!Run(QStringLiteral("xdotool"), { QStringLiteral("getdisplaygeometry") })
        && timer.elapsed() < 10000)
        QTest::qWait(100);
    QVERIFY2(timer.elapsed() < 10000, "the X server did not come up");

    // Page 1 at its actual size, one page per row.
    const QString data = m_Dir.filePath(QStringLiteral("share/norvale/norvaledocs"));
    QVERIFY(QDir().mkpath(data));
    QFile settings(data + QStringLiteral("/folioapp.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Reader]\nZoomMode=2\nZoom=1\nFacing=false\n");
    settings.close();
    m_Pdf = m_Dir.filePath(QStringLiteral("three.pdf"));
    QString error;
    QVERIFY2(testdocs::writePdf(m_Pdf, 3, testdocs::a4Points(), &error), qPrintable(error));

    m_Reader.setProcessEnvironment(Environment());
    m_Reader.setProcessChannelMode(QProcess::ForwardedChannels);
    m_Reader.start(m_Dir.filePath(QStringLiteral("prefix/" BIN_DIR "/norvaledocs")), { m_Pdf });
    QVERIFY(m_Reader.waitForStarted());
    QByteArray found;
    timer.restart();
    while (timer.elapsed() < 20000) {
        // The window is recognised by the document's name in its title. An empty answer counts as
        // not found yet, whatever the exit code.
        if (Run(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), QStringLiteral("three.pdf") },
                &found)
            && !found.trimmed().isEmpty())
            break;
        QTest::qWait(200);
    }
    // xdotool prints one id per line and the first is taken. Splitting an empty array still gives
    // one empty element, so first() is valid and the check below reports the missing window.
    m_Window = QString::fromLatin1(found.trimmed().split('\n').first());
    QVERIFY2(!m_Window.isEmpty(), "the reader's window did not show");
    QVERIFY(Run(QStringLiteral("xdotool"),
        { QStringLiteral("windowmove"), m_Window, QStringLiteral("0"), QStringLiteral("0") }));
    // The window fills the 1280 by 1024 screen, so as much of the page as possible is in the
    // screenshots.
    QVERIFY(Run(QStringLiteral("xdotool"),
        { QStringLiteral("windowsize"), m_Window, QStringLiteral("1280"),
            QStringLiteral("1024") }));
}

// Also runs when initTestCase gave up early, hence the state checks. The reader ends before the
// server, since it is a client of it; one that ignores terminate() for 5 seconds is killed.
void tst_ReaderScreen::cleanupTestCase()
{
    if (m_Reader.state() != QProcess::NotRunning) {
        m_Reader.terminate();
        if (!m_Reader.waitForFinished(5000)) {
            m_Reader.kill();
            m_Reader.waitForFinished();
        }
    }
    if (m_Server.state() != QProcess::NotRunning) {
        m_Server.terminate();
        m_Server.waitForFinished(5000);
    }
}

namespace {

// The page: the first wide run of pure white whose left edge stays white far down (the menu
// bar and fields are white too, but short or narrow).
QRect FindPage(const QImage &screen, int minimumWidth)
{
    const QRgb white = qRgb(255, 255, 255);
    // Rows are searched from the top, so the row of the first match is the page's top edge.
    for (int y = 0; y < screen.height(); ++y) {
        int run = 0;
        for (int x = 0; x < screen.width(); ++x) {
            run = screen.pixel(x, y) == white ? run + 1 : 0;
            if (run < minimumWidth)
                continue;
            // run counts the white pixels up to and including x: with a minimum of 600 reached at
            // x = 699, the left edge is 699 - 600 + 1 = 100.
            const int left = x - run + 1;
            int right = x;
            while (right + 1 < screen.width() && screen.pixel(right + 1, y) == white)
                ++right;
            // Followed down the leftmost column alone, where the page's margin is, so text further
            // right does not end the search.
            int bottom = y;
            while (bottom + 1 < screen.height() && screen.pixel(left, bottom + 1) == white)
                ++bottom;
            // A page cut off by the screen's lower edge still qualifies as long as more than 400
            // of its rows are visible.
            if (bottom - y >= 400)
                return QRect(QPoint(left, y), QPoint(right, bottom));
            // Continues after the run just rejected; otherwise the same run would be measured
            // again from each of its remaining pixels.
            x = right;
            run = 0;
        }
    }
    return QRect();
}

} // namespace

void tst_ReaderScreen::firstPageMatchesTheFramework()
{
    const QImage screen = SettledScreenshot();
    QVERIFY(!screen.isNull());
    // Saved before the checks, so the picture is there to look at when one of them fails.
    screen.save(QStringLiteral(SCREENSHOT_PATH));
    // At actual size on a 96 dpi screen an A4 page is 794 pixels wide.
    const QRect page = FindPage(screen, 600);
    QVERIFY2(!page.isNull(), "no page on the screen");
    // A4 is 210 mm wide, and 210 / 25.4 * 96 = 793.7 pixels. Two pixels of rounding are allowed.
    QVERIFY2(qAbs(page.width() - 794) <= 2, qPrintable(QString::number(page.width())));
    G_Application::Create(nullptr);
    std::unique_ptr<viewshell::G_Document> document = viewshell::OpenPdfDocument(m_Pdf, nullptr);
    QVERIFY(document);
    const QImage expected = document->RenderPage(0, 96.0);
    // At 96 dpi an A4 page is about 1123 pixels high, more than the screen's 1024, so just the
    // rows on the screen are compared.
    const int height = qMin(expected.height(), screen.height() - page.top());
    int different = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < qMin(expected.width(), page.width()); ++x) {
            if (qAbs(qGray(screen.pixel(page.left() + x, page.top() + y))
                    - qGray(expected.pixel(x, y)))
                > 48)
                ++different;
        }
    }
    // Up to one pixel in a hundred may differ by more than 48 grey levels: 794 by 900 pixels allow
    // 7146.
    QVERIFY2(different <= expected.width() * height / 100, qPrintable(QString::number(different)));
}

void tst_ReaderScreen::keysTurnAndZoom()
{
    const QImage first = SettledScreenshot();
    QVERIFY(Key(QStringLiteral("End")));
    const QImage last = SettledScreenshot();
    QVERIFY2(last != first, "End did not change the window");
    QVERIFY(Key(QStringLiteral("Home")));
    const QImage home = SettledScreenshot();
    // Back at the first page: as it was (the page field and history buttons may differ).
    const QRect page = FindPage(home, 600);
    QVERIFY(!page.isNull());
    // The rectangle found in the later shot is cut from both, so the page has to be back at the
    // same place with the same pixels.
    QCOMPARE(home.copy(page), first.copy(page));
    QVERIFY(Key(QStringLiteral("ctrl+plus")));
    const QImage zoomed = SettledScreenshot();
    const QRect larger = FindPage(zoomed, 600);
    QVERIFY(!larger.isNull());
    // The white run cannot be wider than the screen, so the check asks for clear growth and not
    // for an exact factor.
    QVERIFY2(larger.width() > page.width() + 100, qPrintable(QString::number(larger.width())));
}

// The second process has to end by itself with code 0 while the first goes on running. Qt Test
// runs the slots in the order of their declaration, and this one changes the tab shown, so the
// tests that look at the first document come before it.
void tst_ReaderScreen::secondStartOpensATab()
{
    const QString second = m_Dir.filePath(QStringLiteral("second.pdf"));
    QString error;
    QVERIFY2(testdocs::writePdf(second, 2, testdocs::letterPoints(), &error), qPrintable(error));
    QProcess start;
    // The same display and directories as for the first start.
    start.setProcessEnvironment(Environment());
    start.start(m_Dir.filePath(QStringLiteral("prefix/" BIN_DIR "/norvaledocs")), { second });
    QVERIFY(start.waitForFinished(20000));
    QCOMPARE(start.exitCode(), 0);
    // The running reader shows it in a new tab, which names the window.
    QByteArray found;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        if (Run(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--name"),
                    QStringLiteral("second.pdf") },
                &found)
            && !found.trimmed().isEmpty())
            break;
        QTest::qWait(200);
    }
    // The whole output is compared, not its first line, so a second window with this name would
    // fail the test too.
    QCOMPARE(QString::fromLatin1(found.trimmed()), m_Window);
    QCOMPARE(m_Reader.state(), QProcess::Running);
    // The translations the launcher loads for a Chinese system are installed beside it.
    for (const char *file : { "coreplugin_zh_CN.qm", "qtbase_zh_CN.qm" })
        QVERIFY2(
            QFileInfo::exists(m_Dir.filePath(QStringLiteral("prefix/") + QStringLiteral(READER_DIR)
                + QStringLiteral("/languages/") + QLatin1String(file))),
            file);
}

QTEST_MAIN(tst_ReaderScreen)
#include "tst_readerscreen.moc"

/*
 * Records what the framework's logger sends to the logger library and checks which handle it is
 * sent with. A replacement ZOZovazi_LogV stores each call in g_Logged, and take() hands the list
 * to a test and empties it. The application object is shared by the whole process, so the slots
 * depend on their order: the first has to run before a context is given to Create.
 */
#include <viewshell.h>
#include <zozovazi.h>

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtTest/QtTest>

#include <cstdio>

namespace {

struct LoggedLine
{
    void *handle;
    int level;
    QByteArray text;
};

QMutex g_LogMutex;
QVector<LoggedLine> g_Logged;

// Only the addresses are used, as two handles that can be told apart; the ints are not read.
int g_HandleA = 0;
int g_HandleB = 0;

// Only the logger handle matters here; every folder is the test's own.
class Context : public apps::MainContext
{
public:
    explicit Context(void *handle)
        : m_Handle(handle)
    { }
    void *GetLogger() override { return m_Handle; }
    QString GetAppDir() override { return QString(); }
    QString GetDataDir() override { return QString(); }
    QString GetTempDir(QString) override { return QString(); }
    QString GetConfigDir() override { return QString(); }
    QString GetTempFilePath(QString &, QString) override { return QString(); }

private:
    void *m_Handle;
};

} // namespace

// The logger library's entry, defined by this program and exported from it, so that it takes
// the place of the library's: every call the framework makes lands here with its arguments.
extern "C" Q_DECL_EXPORT void ZOZovazi_LogV(
    void *logger, int32_t level, const char *format, va_list args)
{
    // Text beyond 511 bytes is cut off; vsnprintf still ends it with a zero, which QByteArray
    // needs to find the end.
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    QMutexLocker lock(&g_LogMutex);
    g_Logged.append({ logger, level, QByteArray(buffer) });
}

// G_Application::Logger writes through the logger handle of the context given to Create.
class tst_ContextLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logsNothingWithoutContext();
    void writesThroughTheContextHandle();
    void laterCreateSwitchesHandle();
    void nullContextKeepsTheCurrentOne();
    void contextWithoutHandleLogsNothing();

private:
    QVector<LoggedLine> take()
    {
        QMutexLocker lock(&g_LogMutex);
        // Swapping in an empty list under the lock keeps the lines of one test out of the next.
        return std::exchange(g_Logged, {});
    }

    // Members, so that the contexts outlive each slot and a later Create(nullptr) can go on using
    // the one before.
    Context m_A { &g_HandleA };
    Context m_B { &g_HandleB };
    Context m_None { nullptr };
};

void tst_ContextLogger::logsNothingWithoutContext()
{
    G_Application::Create(nullptr)->Logger()->Log("%s", "lost");
    QVERIFY(take().isEmpty());
}

void tst_ContextLogger::writesThroughTheContextHandle()
{
    G_Application *app = G_Application::Create(&m_A);
    app->Logger()->Log("%s saveFileName %s", "PrintOperation::Print", "");
    app->Logger()->Log("pages %d of %d: %s", 3, 8, "\xc3\xa9t\xc3\xa9");
    const QVector<LoggedLine> lines = take();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).handle, static_cast<void *>(&g_HandleA));
    QCOMPARE(lines.at(0).text, QByteArray("PrintOperation::Print saveFileName "));
    QCOMPARE(lines.at(0).level, 3); // info
    QCOMPARE(lines.at(1).text, QByteArray("pages 3 of 8: \xc3\xa9t\xc3\xa9"));
}

void tst_ContextLogger::laterCreateSwitchesHandle()
{
    G_Application *app = G_Application::Create(&m_B);
    QCOMPARE(G_Application::Create(&m_B), app); // a Create at every request is harmless
    app->Logger()->Log("second");
    const QVector<LoggedLine> lines = take();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).handle, static_cast<void *>(&g_HandleB));
}

void tst_ContextLogger::nullContextKeepsTheCurrentOne()
{
    // Given again here, because the slot before left the handle of m_B in use.
    G_Application::Create(&m_A);
    G_Application::Create(nullptr)->Logger()->Log("kept");
    const QVector<LoggedLine> lines = take();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).handle, static_cast<void *>(&g_HandleA));
}

void tst_ContextLogger::contextWithoutHandleLogsNothing()
{
    // m_A is in use on entry, so an empty list shows that a context with a null handle replaces
    // it, unlike a null context.
    G_Application::Create(&m_None)->Logger()->Log("nowhere");
    QVERIFY(take().isEmpty());
}

QTEST_GUILESS_MAIN(tst_ContextLogger)
#include "tst_contextlogger.moc"

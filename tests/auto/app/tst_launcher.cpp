#include "launcher.h"
#include "messageboxwatcher.h"

#include <pluginhost.h>
#include <qtsingleapplication.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// Lets the test see whether the start-up sequence connected anything.
class ProbeApplication : public SharedTools::QtSingleApplication
{
public:
    using QObject::receivers;
    using SharedTools::QtSingleApplication::QtSingleApplication;
};

QTemporaryDir *g_Home = nullptr;
ProbeApplication *g_App = nullptr;

} // namespace

class tst_Launcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noPluginAtAllEndsWithOneAfterTheMessage();
};

void tst_Launcher::noPluginAtAllEndsWithOneAfterTheMessage()
{
    // The test's own folder has no "addons", and the per-user folder is in a fresh home.
    const QString appDir = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    QVERIFY(!QFileInfo::exists(appDir + QStringLiteral("/addons")));

    MessageBoxWatcher watcher;
    QCOMPARE(RunLauncher(*g_App), 1);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.first().title, QStringLiteral("norvaledocs"));
    QCOMPARE(watcher.boxes.first().text,
        QStringLiteral("Failed to load core: Could not find 'Core.pluginspec' in ") + appDir
            + QStringLiteral("/addons,") + g_Home->path()
            + QStringLiteral("/share/data///norvaledocs/norvaledocs/plugins/5.5.0"));

    // The context was made (its data folder exists), the manager is gone, and nothing was
    // loaded or connected.
    QVERIFY(QFileInfo(g_Home->filePath(QStringLiteral("share/norvale/norvaledocs"))).isDir());
    QVERIFY(PluginHost::PluginManager::Instance()->PluginPaths().isEmpty());
    QCOMPARE(g_App->receivers(SIGNAL(lastWindowClosed())), 0);
    QCOMPARE(g_App->receivers(SIGNAL(aboutToQuit())), 0);
    QCOMPARE(g_App->receivers(SIGNAL(fileOpenRequest(QString))), 0);
    QVERIFY(!g_App->activationWindow());
    QVERIFY(!g_App->property("qtc_locale").toString().isEmpty());
    delete PluginHost::PluginManager::Instance();
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    g_Home = &home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
    QDir().mkpath(home.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(home.filePath(QStringLiteral("tmp"))));
    ProbeApplication app(
        QStringLiteral("tst_launcher-%1").arg(QCoreApplication::applicationPid()), argc, argv);
    g_App = &app;
    tst_Launcher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launcher.moc"

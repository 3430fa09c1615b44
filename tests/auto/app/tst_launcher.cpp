/*
 * Runs the launcher's start-up sequence inside the test process and checks that it returns 1 after
 * a single message box when the core plug-in is not described, its library is missing or its
 * initialisation fails. main prepares a fresh home, points the environment into it and only then
 * creates the application; the tests reach both through g_Home and g_App. A test puts the plug-in
 * description in place if it needs one, calls RunLauncher, then inspects the collected boxes and
 * the state left on the application.
 */
#include "firststart.h"
#include "messageboxwatcher.h"

#include <pluginhost.h>
#include <qtsingleapplication.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

namespace {

// Lets the test see whether the start-up sequence connected anything.
class ProbeApplication : public SharedTools::QtSingleApplication
{
public:
    using QObject::receivers;
    using SharedTools::QtSingleApplication::QtSingleApplication;
};

// Both pointers refer to locals of main, which outlive the test run; nothing here deletes them.
QTemporaryDir *g_Home = nullptr;
ProbeApplication *g_App = nullptr;

// The per-user plug-in folder of the fresh home.
QString UserPluginDir()
{
    // The slashes are not tidied, because the "could not find" message is compared as plain text
    // and holds the path in this form.
    return g_Home->path() + QStringLiteral("/share/data///norvaledocs/norvaledocs/plugins/5.5.0");
}

} // namespace

class tst_Launcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noPluginAtAllEndsWithOneAfterTheMessage();
    void coreWithoutObjectEndsWithOneAfterTheErrors_data();
    void coreWithoutObjectEndsWithOneAfterTheErrors();
    void cleanup();
};

// Runs after each data row as well, also after a failed one, so no description is left behind for
// the next start.
void tst_Launcher::cleanup()
{
    QFile::remove(UserPluginDir() + QStringLiteral("/Core.pluginspec"));
}

void tst_Launcher::noPluginAtAllEndsWithOneAfterTheMessage()
{
    // The test's own folder has no "addons", and the per-user folder is in a fresh home.
    const QString appDir = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    QVERIFY(!QFileInfo::exists(appDir + QStringLiteral("/addons")));

    // Must exist before RunLauncher, which shows its boxes before it returns.
    MessageBoxWatcher watcher;
    QCOMPARE(RunLauncher(*g_App, RunFirstStart), 1);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.first().title, QStringLiteral("norvaledocs"));
    // The two folders are joined by a comma without a space, "addons" first.
    QCOMPARE(watcher.boxes.first().text,
        QStringLiteral("Failed to load core: Could not find 'Core.pluginspec' in ") + appDir
            + QStringLiteral("/addons,") + UserPluginDir());

    // The context was made (its data folder exists), the manager is gone, and nothing was
    // loaded or connected.
    QVERIFY(QFileInfo(g_Home->filePath(QStringLiteral("share/norvale/norvaledocs"))).isDir());
    // The launcher searched two folders, so an empty list means that this is not the manager it
    // used. The one obtained here is deleted at the end of the test.
    QVERIFY(PluginHost::PluginManager::Instance()->PluginPaths().isEmpty());
    QCOMPARE(g_App->receivers(SIGNAL(lastWindowClosed())), 0);
    QCOMPARE(g_App->receivers(SIGNAL(aboutToQuit())), 0);
    QCOMPARE(g_App->receivers(SIGNAL(fileOpenRequest(QString))), 0);
    QVERIFY(!g_App->activationWindow());
    QVERIFY(!g_App->property("qtc_locale").toString().isEmpty());
    delete PluginHost::PluginManager::Instance();
}

void tst_Launcher::coreWithoutObjectEndsWithOneAfterTheErrors_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QString>("error");
    // Unlike the message about the missing description, this one shows the folder in cleaned form,
    // hence cleanPath.
    QTest::newRow("library missing")
        << QByteArray("missing-core.so")
        << QStringLiteral("The library ") + QDir::cleanPath(UserPluginDir())
            + QStringLiteral("/missing-core.so of plug-in Core was not found");
    QTest::newRow("initialisation fails")
        << QByteArray(FIXTURE_FAILINIT)
        << QStringLiteral("Plug-in Core failed to initialise: fixture refuses to start");
}

void tst_Launcher::coreWithoutObjectEndsWithOneAfterTheErrors()
{
    QFETCH(QByteArray, library);
    QFETCH(QString, error);
    QVERIFY(QDir().mkpath(UserPluginDir()));
    QFile pluginFile(UserPluginDir() + QStringLiteral("/Core.pluginspec"));
    QVERIFY(pluginFile.open(QIODevice::WriteOnly));
    // The name given here is also the heading of the error text expected below, "Core" and a line
    // break.
    pluginFile.write("Name = Core\nVersion = 5.5.0\nLibrary = " + library + "\n");
    pluginFile.close();

    // Had the event loop run, nothing but this would end it, and with 0.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, g_App, &QCoreApplication::quit);
    guard.start(20000);
    MessageBoxWatcher watcher;
    QCOMPARE(RunLauncher(*g_App, RunFirstStart), 1);
    // A single-shot timer turns inactive once it fires, so this proves that RunLauncher came back
    // by itself within the 20 seconds.
    QVERIFY(guard.isActive());

    // Only the load errors were shown; nothing was connected, and the manager is gone.
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes.first().title, QStringLiteral("norvaledocs"));
    QCOMPARE(watcher.boxes.first().text, QStringLiteral("Core\n") + error + QStringLiteral("\n\n"));
    QCOMPARE(watcher.boxes.first().icon, QMessageBox::Critical);
    QVERIFY(PluginHost::PluginManager::Instance()->PluginPaths().isEmpty());
    QCOMPARE(g_App->receivers(SIGNAL(lastWindowClosed())), 0);
    QCOMPARE(g_App->receivers(SIGNAL(aboutToQuit())), 0);
    QCOMPARE(g_App->receivers(SIGNAL(fileOpenRequest(QString))), 0);
    QVERIFY(!g_App->activationWindow());
    delete PluginHost::PluginManager::Instance();
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    g_Home = &home;
    // Set before the application and the launcher's context exist, as the data folders are derived
    // from it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
    QDir().mkpath(home.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(home.filePath(QStringLiteral("tmp"))));
    // The process id in the identifier keeps two test runs at the same time from taking each other
    // for the same single instance. Being declared after home, the application is destroyed before
    // the folder is deleted.
    ProbeApplication app(
        QStringLiteral("tst_launcher-%1").arg(QCoreApplication::applicationPid()), argc, argv);
    g_App = &app;
    tst_Launcher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launcher.moc"

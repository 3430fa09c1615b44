/*
 * Drives PluginManager through its public calls, using plug-in files written to a temporary folder
 * and separately built fixture libraries, and checks load order, teardown, settings and error
 * texts. A test typically writes its files, points the singleton at the folder, may hand it
 * settings, and then calls LoadPlugins. Results come back two ways: through the manager's
 * PluginSpec objects and error table, and through a list of events stored as a property of qApp,
 * which records the order in which plug-in objects came and went. Both the manager and that list
 * would outlive a test function, so init empties the list and cleanup deletes the manager.
 */
#include <pluginhost.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using PluginHost::PluginManager;
using PluginHost::PluginSpec;

// Whether the library at this canonical path is loaded into the process (librarymapped_*.cpp).
bool IsLibraryMapped(const QString &canonicalPath);

// Qt Test runs the private slots in declaration order and wraps init and cleanup around each test
// function, and around each data row of failuresBecomeErrorEntries.
class tst_PluginManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pluginsPutCoreFirstThenByName();
    void loadsDependenciesFirstAndShutsDownInReverse();
    void shutdownRunsOnce();
    void deletingShutsDownAndUnloads();
    void settingsTurnPluginOff();
    void failuresBecomeErrorEntries_data();
    void failuresBecomeErrorEntries();
    void unknownLoadTypeLoadsNothing();

private:
    void WriteSpec(const QString &folder, const QString &file, const QString &text);
    static QString PluginFileText(
        const char *name, const char *library, const char *depends = nullptr);
    static QStringList Events();
    static QList<QString> Names(const QList<PluginSpec *> &plugins);
    static bool LibraryMapped(const char *path);
    static QString NativePaths(const QString &text);

    // Replaced in init rather than emptied in cleanup, so the folder still exists while cleanup
    // deletes the manager that read from it.
    QScopedPointer<QTemporaryDir> m_Dir;
};

void tst_PluginManager::init()
{
    // Resetting the pointer also removes the folder of the previous test, so plug-in files cannot
    // leak from one test into the next.
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(m_Dir->isValid());
    qApp->setProperty("pluginhostFixtureEvents", QStringList());
}

void tst_PluginManager::cleanup()
{
    // Instance() makes a new manager when there is none, so this also works after a test that
    // deleted the manager itself. Without it the next test would inherit paths, loaded plug-ins
    // and errors.
    delete PluginManager::Instance();
}

void tst_PluginManager::WriteSpec(const QString &folder, const QString &file, const QString &text)
{
    // mkpath also creates missing parents and succeeds if the folder exists, so a test can write
    // several files to one folder or go straight to a subfolder. The file is closed when
    // pluginFile goes out of scope, so its text is on disk before the manager looks for it.
    QDir().mkpath(folder);
    QFile pluginFile(folder + QLatin1Char('/') + file);
    QVERIFY(pluginFile.open(QIODevice::WriteOnly));
    pluginFile.write(text.toUtf8());
}

QString tst_PluginManager::PluginFileText(
    const char *name, const char *library, const char *depends)
{
    // The comment line and the blank line are there on purpose: each test that uses this text also
    // checks that the parser skips them. With "Core" and "Beta" as name and depends, the text
    // holds Name = Core, Version = 1.0, the Library line and finally Depends = Beta.
    QString text = QStringLiteral("# fixture\nName = %1\nVersion = 1.0\n\nLibrary = %2\n")
                       .arg(QLatin1String(name), QLatin1String(library));
    // A null depends leaves the line out altogether, which differs from an empty dependency.
    if (depends)
        text += QStringLiteral("Depends = %1\n").arg(QLatin1String(depends));
    return text;
}

QStringList tst_PluginManager::Events()
{
    // Returns a snapshot, so a list fetched earlier does not grow with later events.
    return qApp->property("pluginhostFixtureEvents").toStringList();
}

QList<QString> tst_PluginManager::Names(const QList<PluginSpec *> &plugins)
{
    QList<QString> names;
    for (PluginSpec *plugin : plugins)
        names.append(plugin->Name());
    return names;
}

bool tst_PluginManager::LibraryMapped(const char *path)
{
    // The memory map shows resolved paths, so symbolic links and ".." have to go before the text
    // is compared. canonicalFilePath needs an existing file to do that.
    return IsLibraryMapped(QFileInfo(QLatin1String(path)).canonicalFilePath());
}

// The manager names files in native separators (backslashes on Windows): every path in the
// expected text, a word that starts with "/" or a drive, is turned the same way.
QString tst_PluginManager::NativePaths(const QString &text)
{
    // Group 2 is the path without the whitespace in front of it, and it ends at the next
    // whitespace. A slash inside a word does not count: "org.example.SomethingElse/1.0" stays as
    // it is, while "C:/t/a.pluginspec" becomes "C:\t\a.pluginspec" on Windows.
    static const QRegularExpression path(QStringLiteral("(^|\\s)((?:[A-Za-z]:)?/\\S+)"));
    QString result = text;
    QRegularExpressionMatchIterator matches = path.globalMatch(text);
    QVector<QRegularExpressionMatch> found;
    while (matches.hasNext())
        found.append(matches.next());
    // Going from the last match to the first keeps the recorded offsets of the earlier matches
    // valid while the text changes.
    for (int i = found.size() - 1; i >= 0; --i)
        result.replace(found.at(i).capturedStart(2), found.at(i).capturedLength(2),
            QDir::toNativeSeparators(found.at(i).captured(2)));
    return result;
}

void tst_PluginManager::pluginsPutCoreFirstThenByName()
{
    const QString first = m_Dir->filePath(QStringLiteral("addons"));
    const QString second = m_Dir->filePath(QStringLiteral("user"));
    WriteSpec(first, QStringLiteral("Beta.pluginspec"), PluginFileText("Beta", FIXTURE_BETA));
    // Alpha lies one level down, so it is found only if the search enters subfolders.
    WriteSpec(first + QStringLiteral("/sub"), QStringLiteral("Alpha.pluginspec"),
        PluginFileText("Alpha", FIXTURE_ALPHA));
    WriteSpec(second, QStringLiteral("Core.pluginspec"), PluginFileText("Core", FIXTURE_CORE));

    PluginManager *manager = PluginManager::Instance();
    QCOMPARE(PluginManager::Instance(), manager);
    manager->SetPluginPaths({ first, second });
    QCOMPARE(manager->PluginPaths(), QStringList({ first, second }));
    // The folders would give Beta and Alpha before Core; the expected order therefore cannot come
    // from the search order.
    QCOMPARE(Names(manager->Plugins()),
        QList<QString>(
            { QStringLiteral("Core"), QStringLiteral("Alpha"), QStringLiteral("Beta") }));
    QVERIFY(!manager->HasError());
    QVERIFY(manager->Plugins().first()->IsEnabled());
    // Finding plug-ins must not load them: there is no object and no event before LoadPlugins.
    QVERIFY(!manager->Plugins().first()->Plugin());
    QVERIFY(Events().isEmpty());
}

void tst_PluginManager::loadsDependenciesFirstAndShutsDownInReverse()
{
    const QString folder = m_Dir->filePath(QStringLiteral("addons"));
    // The chain is Alpha needs Core needs Beta, so the load order Beta, Core, Alpha differs from
    // the list order Core, Alpha, Beta.
    WriteSpec(
        folder, QStringLiteral("Core.pluginspec"), PluginFileText("Core", FIXTURE_CORE, "Beta"));
    WriteSpec(
        folder, QStringLiteral("Alpha.pluginspec"), PluginFileText("Alpha", FIXTURE_ALPHA, "Core"));
    WriteSpec(folder, QStringLiteral("Beta.pluginspec"), PluginFileText("Beta", FIXTURE_BETA));

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ folder });
    PluginSpec *core = manager->Plugins().first();
    const QStringList arguments({ QStringLiteral("/x/app"), QStringLiteral("a b.pdf") });
    // Arguments have to be set before LoadPlugins, because initialisation receives them.
    core->SetArguments(arguments);
    manager->LoadPlugins(0);
    QVERIFY2(!manager->HasError(),
        qPrintable(QStringList(manager->ErrorInfo().values()).join(QLatin1Char('\n'))));
    for (PluginSpec *plugin : manager->Plugins())
        QVERIFY2(plugin->Plugin(), qPrintable(plugin->Name()));
    QCOMPARE(core->Arguments(), arguments);
    // The arguments appear joined by \x7f, which shows that "a b.pdf" arrived as one argument. The
    // literal is split after \x7f because a hex escape takes in as many hex digits as follow and
    // would swallow the "a". Beta and Alpha were given no arguments, hence the trailing space.
    QCOMPARE(Events(),
        QStringList({ QStringLiteral("Beta created"), QStringLiteral("Beta initialize "),
            QStringLiteral("Core created"),
            QStringLiteral("Core initialize /x/app\x7f"
                           "a b.pdf"),
            QStringLiteral("Alpha created"), QStringLiteral("Alpha initialize ") }));

    // Drops the load events so that the next comparison sees the shutdown alone.
    qApp->setProperty("pluginhostFixtureEvents", QStringList());
    manager->Shutdown();
    // Teardown takes two passes in reverse load order: the shutdown calls come first, and objects
    // are destroyed only afterwards, so a plug-in can still reach the others while it shuts down.
    QCOMPARE(Events(),
        QStringList({ QStringLiteral("Alpha shutdown"), QStringLiteral("Core shutdown"),
            QStringLiteral("Beta shutdown"), QStringLiteral("Alpha destroyed"),
            QStringLiteral("Core destroyed"), QStringLiteral("Beta destroyed") }));
    // The PluginSpec outlives its plug-in object and reports null after the shutdown.
    QVERIFY(!core->Plugin());
}

void tst_PluginManager::shutdownRunsOnce()
{
    const QString folder = m_Dir->filePath(QStringLiteral("addons"));
    WriteSpec(folder, QStringLiteral("Core.pluginspec"), PluginFileText("Core", FIXTURE_CORE));
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ folder });
    manager->LoadPlugins(0);
    // A second load is ignored rather than creating a second object.
    manager->LoadPlugins(0);
    QCOMPARE(Events().count(QStringLiteral("Core created")), 1);
    manager->Shutdown();
    manager->Shutdown();
    // Deleting the manager shuts down too, so this is the third chance for a repeated event.
    delete manager;
    QCOMPARE(Events().count(QStringLiteral("Core shutdown")), 1);
    QCOMPARE(Events().count(QStringLiteral("Core destroyed")), 1);
}

void tst_PluginManager::deletingShutsDownAndUnloads()
{
    // Where this file is absent, the version of IsLibraryMapped that reads it returns false, and
    // the checks that the libraries are loaded would fail.
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("needs /proc/self/maps to see the mapped libraries");
    const QString folder = m_Dir->filePath(QStringLiteral("addons"));
    WriteSpec(folder, QStringLiteral("Core.pluginspec"), PluginFileText("Core", FIXTURE_CORE));
    WriteSpec(folder, QStringLiteral("Alpha.pluginspec"), PluginFileText("Alpha", FIXTURE_ALPHA));
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ folder });
    manager->LoadPlugins(0);
    // Proves that the lookup finds the libraries while they are loaded; otherwise the negative
    // checks after the delete would mean nothing.
    QVERIFY(LibraryMapped(FIXTURE_CORE));
    QVERIFY(LibraryMapped(FIXTURE_ALPHA));
    delete manager;
    // Loading two plug-ins leaves four events, created and initialize for each, so the last four
    // belong to the delete. Without dependencies, Core loads first and therefore goes last in each
    // pass.
    QCOMPARE(Events().mid(Events().size() - 4),
        QStringList({ QStringLiteral("Alpha shutdown"), QStringLiteral("Core shutdown"),
            QStringLiteral("Alpha destroyed"), QStringLiteral("Core destroyed") }));
    QVERIFY(!LibraryMapped(FIXTURE_CORE));
    QVERIFY(!LibraryMapped(FIXTURE_ALPHA));
    // After a delete, Instance() starts afresh, with no plug-ins carried over.
    QVERIFY(PluginManager::Instance() != nullptr);
    QVERIFY(PluginManager::Instance()->Plugins().isEmpty());
}

void tst_PluginManager::settingsTurnPluginOff()
{
    const QString folder = m_Dir->filePath(QStringLiteral("addons"));
    WriteSpec(folder, QStringLiteral("Core.pluginspec"), PluginFileText("Core", FIXTURE_CORE));
    WriteSpec(folder, QStringLiteral("Alpha.pluginspec"), PluginFileText("Alpha", FIXTURE_ALPHA));
    QSettings settings(m_Dir->filePath(QStringLiteral("user.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Plugins/Disabled"), QStringList({ QStringLiteral("Core") }));

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ folder });
    QVERIFY(manager->Plugins().first()->IsEnabled());
    // The settings arrive after the plug-ins were found and must still change their enabled state.
    manager->SetSettings(&settings);
    QCOMPARE(manager->Settings(), &settings);
    QVERIFY(!manager->Plugins().first()->IsEnabled());
    QVERIFY(manager->Plugins().last()->IsEnabled());
    manager->LoadPlugins(0);
    // Being disabled is a choice and not a failure: Core is skipped without an error entry.
    QVERIFY(!manager->HasError());
    QVERIFY(!manager->Plugins().first()->Plugin());
    QVERIFY(manager->Plugins().last()->Plugin());
    QVERIFY(!Events().contains(QStringLiteral("Core created")));
}

void tst_PluginManager::failuresBecomeErrorEntries_data()
{
    QTest::addColumn<QStringList>("pluginFiles"); // file name, text, file name, text...
    QTest::addColumn<QStringList>("disabled");
    // Plug-in name, or the path of the plug-in file when the file is unusable or its name is
    // already taken. "<dir>" stands for the folder, which is known only when the test runs.
    QTest::addColumn<QString>("key");
    // Compared as a prefix, since the text for a library that is no plug-in continues after the
    // colon.
    QTest::addColumn<QString>("error");
    // Names in the order of Plugins(). They show how far a failure spreads: when Broken fails to
    // initialise, Core, which depends on it, stays unloaded, but Alpha still loads.
    QTest::addColumn<QStringList>("loaded");

    const QString core = PluginFileText("Core", FIXTURE_CORE);
    QTest::newRow("line without key and value")
        << QStringList(
               { QStringLiteral("Core.pluginspec"), core, QStringLiteral("Alpha.pluginspec"),
                   QStringLiteral("Name = Alpha\nthis is not a key and value\n") })
        << QStringList() << QStringLiteral("<dir>/Alpha.pluginspec")
        << QStringLiteral("Line 2 of the plug-in file <dir>/Alpha.pluginspec is not "
                          "\"Key = Value\"")
        << QStringList({ QStringLiteral("Core") });
    QTest::newRow("file without library")
        << QStringList(
               { QStringLiteral("Core.pluginspec"), QStringLiteral("Name = Core\nVersion = 1\n") })
        << QStringList() << QStringLiteral("<dir>/Core.pluginspec")
        << QStringLiteral("The plug-in file <dir>/Core.pluginspec has no \"Library\"")
        << QStringList();
    // A relative library path is resolved against the folder of the plug-in file, as the expected
    // message shows.
    QTest::newRow("missing library")
        << QStringList(
               { QStringLiteral("Core.pluginspec"), core, QStringLiteral("Alpha.pluginspec"),
                   PluginFileText("Alpha", "missing/libnothing.so") })
        << QStringList() << QStringLiteral("Alpha")
        << QStringLiteral("The library <dir>/missing/libnothing.so of plug-in Alpha was not found")
        << QStringList({ QStringLiteral("Core") });
    // Names a file that exists but is plain text, so the failure comes from loading it and not
    // from looking for it.
    QTest::newRow("library that is no plug-in")
        << QStringList({ QStringLiteral("Core.pluginspec"), core,
               QStringLiteral("Alpha.pluginspec"), PluginFileText("Alpha", "Core.pluginspec") })
        << QStringList() << QStringLiteral("Alpha")
        << QStringLiteral("<dir>/Core.pluginspec is not a plug-in library: ")
        << QStringList({ QStringLiteral("Core") });
    QTest::newRow("wrong interface")
        << QStringList({ QStringLiteral("Core.pluginspec"), core,
               QStringLiteral("Alpha.pluginspec"), PluginFileText("Alpha", FIXTURE_OTHERIFACE) })
        << QStringList() << QStringLiteral("Alpha")
        << QStringLiteral(
               "The library " FIXTURE_OTHERIFACE " of plug-in Alpha provides the "
               "interface org.example.SomethingElse/1.0 instead of " PLUGINHOST_IPLUGIN_IID)
        << QStringList({ QStringLiteral("Core") });
    QTest::newRow("missing dependency")
        << QStringList({ QStringLiteral("Core.pluginspec"),
               PluginFileText("Core", FIXTURE_CORE, "Nowhere") })
        << QStringList() << QStringLiteral("Core")
        << QStringLiteral("Plug-in Core needs Nowhere, which was not found") << QStringList();
    // Beta is present but switched off; the error belongs to Alpha, which needs it.
    QTest::newRow("disabled dependency")
        << QStringList({ QStringLiteral("Core.pluginspec"), core,
               QStringLiteral("Alpha.pluginspec"), PluginFileText("Alpha", FIXTURE_ALPHA, "Beta"),
               QStringLiteral("Beta.pluginspec"), PluginFileText("Beta", FIXTURE_BETA) })
        << QStringList({ QStringLiteral("Beta") }) << QStringLiteral("Alpha")
        << QStringLiteral("Plug-in Alpha needs Beta, which is disabled")
        << QStringList({ QStringLiteral("Core") });
    // The reason text comes from the unloaded library: it must survive the unload.
    QTest::newRow("dependency that fails to initialise")
        << QStringList(
               { QStringLiteral("Core.pluginspec"), PluginFileText("Core", FIXTURE_CORE, "Broken"),
                   QStringLiteral("Broken.pluginspec"), PluginFileText("Broken", FIXTURE_FAILINIT),
                   QStringLiteral("Alpha.pluginspec"), PluginFileText("Alpha", FIXTURE_ALPHA) })
        << QStringList() << QStringLiteral("Broken")
        << QStringLiteral("Plug-in Broken failed to initialise: fixture refuses to start")
        << QStringList({ QStringLiteral("Alpha") });
    // Neither member of the cycle loads, while Core, outside it, does.
    QTest::newRow("dependency cycle")
        << QStringList({ QStringLiteral("Core.pluginspec"), core,
               QStringLiteral("Alpha.pluginspec"), PluginFileText("Alpha", FIXTURE_ALPHA, "Beta"),
               QStringLiteral("Beta.pluginspec"), PluginFileText("Beta", FIXTURE_BETA, "Alpha") })
        << QStringList() << QStringLiteral("Alpha")
        << QStringLiteral("Plug-in Alpha depends on itself through its dependencies")
        << QStringList({ QStringLiteral("Core") });
    // The name Core already belongs to the first file, so the error is filed under the path of the
    // second.
    QTest::newRow("duplicate name")
        << QStringList({ QStringLiteral("Core.pluginspec"), core,
               QStringLiteral("Second.pluginspec"), PluginFileText("Core", FIXTURE_ALPHA) })
        << QStringList() << QStringLiteral("<dir>/Second.pluginspec")
        << QStringLiteral("Another plug-in named Core was found first in <dir>/Core.pluginspec")
        << QStringList({ QStringLiteral("Core") });
}

void tst_PluginManager::failuresBecomeErrorEntries()
{
    QFETCH(QStringList, pluginFiles);
    QFETCH(QStringList, disabled);
    QFETCH(QString, key);
    QFETCH(QString, error);
    QFETCH(QStringList, loaded);

    const QString folder = QFileInfo(m_Dir->filePath(QStringLiteral("addons"))).absoluteFilePath();
    // Takes the list in pairs: index 0 is a file name and 1 its text, 2 the next name, and so on.
    for (int i = 0; i + 1 < pluginFiles.size(); i += 2)
        WriteSpec(folder, pluginFiles.at(i), pluginFiles.at(i + 1));
    // "<dir>" must be filled in first, because NativePaths recognises a path by its leading slash
    // or drive.
    key = NativePaths(key.replace(QStringLiteral("<dir>"), folder));
    error = NativePaths(error.replace(QStringLiteral("<dir>"), folder));
    QSettings settings(m_Dir->filePath(QStringLiteral("user.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Plugins/Disabled"), disabled);

    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ folder });
    manager->SetSettings(&settings);
    manager->LoadPlugins(0);

    QVERIFY(manager->HasError());
    const QHash<QString, QString> errors = manager->ErrorInfo();
    // Checked before the text, so that a wrong key fails with the list of keys that do exist.
    QVERIFY2(errors.contains(key), qPrintable(QStringList(errors.keys()).join(QLatin1Char(','))));
    QVERIFY2(errors.value(key).startsWith(error), qPrintable(errors.value(key)));
    QStringList loadedNames;
    for (PluginSpec *plugin : manager->Plugins()) {
        // For errors filed under a plug-in name, the PluginSpec must carry the same text as the
        // manager's table. Rows keyed by a path match no name and skip this.
        if (plugin->Plugin())
            loadedNames.append(plugin->Name());
        else if (plugin->Name() == key)
            QCOMPARE(plugin->ErrorString(), errors.value(key));
    }
    QCOMPARE(loadedNames, loaded);
}

void tst_PluginManager::unknownLoadTypeLoadsNothing()
{
    const QString folder = m_Dir->filePath(QStringLiteral("addons"));
    WriteSpec(folder, QStringLiteral("Core.pluginspec"), PluginFileText("Core", FIXTURE_CORE));
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ folder });
    // The rejected call records an error but does not count as the one permitted load: the later
    // LoadPlugins(0) still creates Core.
    manager->LoadPlugins(3);
    QVERIFY(manager->HasError());
    QVERIFY(!manager->Plugins().first()->Plugin());
    manager->LoadPlugins(0);
    QVERIFY(manager->Plugins().first()->Plugin());
}

// Creates a QCoreApplication, which the event list on qApp needs, without requiring a display. The
// moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_PluginManager)
#include "tst_pluginmanager.moc"

/*
 * Checks the lookup of the core plug-in and the reporting of plug-in errors, including the exact
 * message box a user sees. Each test writes plug-in descriptions into a fresh folder, points the
 * shared PluginManager at it and then calls FindCorePlugin or ReportPluginErrors. Those calls
 * block while a box is open, so a MessageBoxWatcher has to exist beforehand to close it and record
 * its content. cleanup deletes the manager, so no paths or errors pass from one test to the next.
 */
#include "coreplugin.h"
#include "messageboxwatcher.h"

#include <pluginhost.h>

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>
#include <QtTest/QtTest>

using PluginHost::PluginManager;
using PluginHost::PluginSpec;

class tst_CorePlugin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void findCorePlugin_data();
    void findCorePlugin();
    void reportsTwoErrorsInOneMessage();
    void reportsNothingWithoutErrors();

private:
    void WriteSpec(const QString &name, const QString &text);

    QScopedPointer<QTemporaryDir> m_Dir;
    QString m_Addons;
    QString m_User;
    QTranslator m_Translator;
};

void tst_CorePlugin::init()
{
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(m_Dir->isValid());
    m_Addons = m_Dir->filePath(QStringLiteral("app/addons"));
    // The folder is not created, so the lookup also has to cope with a search path that does not
    // exist.
    m_User = m_Dir->filePath(QStringLiteral("user/plugins/5.5.0"));
}

// The translator is a member and outlives a test, so it is removed here; otherwise the English
// rows after a translated one would receive Chinese text.
void tst_CorePlugin::cleanup()
{
    QCoreApplication::removeTranslator(&m_Translator);
    delete PluginManager::Instance();
}

void tst_CorePlugin::WriteSpec(const QString &name, const QString &text)
{
    // Creates the folder on first use, so a test that writes no description runs without an addons
    // folder as well.
    QDir().mkpath(m_Addons);
    QFile file(m_Addons + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

void tst_CorePlugin::findCorePlugin_data()
{
    QTest::addColumn<QStringList>("pluginFiles"); // file name, text, ...
    QTest::addColumn<bool>("disableCore");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("message"); // empty: no message, the core is returned

    const QString core = QStringLiteral("Name = Core\nVersion = 1\nLibrary = " FIXTURE_CORE "\n");
    // Has no Library line, which is the error that brokenReason describes.
    const QString broken = QStringLiteral("Name = Core\nVersion = 1\n");
    // Qt Test runs the data function before init, so the temporary paths are not known yet. The
    // rows use <addons> and <user>, and the test fills them in.
    const QString brokenReason
        = QStringLiteral("The plug-in file <addons>/Core.pluginspec has no \"Library\"");
    QTest::newRow("no plug-in file in either folder")
        << QStringList() << false << false
        << QStringLiteral("Failed to load core: Could not find 'Core.pluginspec' in "
                          "<addons>,<user>");
    QTest::newRow("no plug-in file, translated")
        << QStringList() << false << true
        << QString::fromUtf8("无法加载核心插件：在 <addons>,<user> 中找不到“Core.pluginspec”");
    QTest::newRow("core with an error")
        << QStringList({ QStringLiteral("Core.pluginspec"), broken }) << false << false
        << QStringLiteral("Failed to load core: ") + brokenReason;
    // Only the frame around the reason comes from the launcher's translation; the reason itself
    // stays in English.
    QTest::newRow("core with an error, translated frame")
        << QStringList({ QStringLiteral("Core.pluginspec"), broken }) << false << true
        << QString::fromUtf8("无法加载核心插件：") + brokenReason;
    QTest::newRow("core turned off")
        << QStringList({ QStringLiteral("Core.pluginspec"), core }) << true << false
        << QStringLiteral("Failed to load core: CorePlugin is disabled");
    QTest::newRow("core turned off, translated")
        << QStringList({ QStringLiteral("Core.pluginspec"), core }) << true << true
        << QString::fromUtf8("无法加载核心插件：核心插件已被禁用");
    // Both conditions hold in this row, and the error takes precedence over the disabled state.
    QTest::newRow("core with an error and turned off: only the error")
        << QStringList({ QStringLiteral("Core.pluginspec"), broken }) << true << false
        << QStringLiteral("Failed to load core: ") + brokenReason;
    // Alpha is written first and is valid too, so the lookup must choose by name and not take
    // whatever it meets first.
    QTest::newRow("sound core among others") << QStringList({ QStringLiteral("Alpha.pluginspec"),
        QStringLiteral("Name = Alpha\nVersion = 1\nLibrary = " FIXTURE_ALPHA "\n"),
        QStringLiteral("Core.pluginspec"), core })
                                             << false << false << QString();
}

void tst_CorePlugin::findCorePlugin()
{
    QFETCH(QStringList, pluginFiles);
    QFETCH(bool, disableCore);
    QFETCH(bool, chinese);
    QFETCH(QString, message);

    // Takes the list in pairs of file name and text: four entries give the files at 0 and 2. An
    // empty list writes nothing.
    for (int i = 0; i + 1 < pluginFiles.size(); i += 2)
        WriteSpec(pluginFiles.at(i), pluginFiles.at(i + 1));
    if (chinese) {
        QVERIFY(m_Translator.load(QStringLiteral(LAUNCHER_ZH_CN_QM)));
        QVERIFY(QCoreApplication::installTranslator(&m_Translator));
    }
    QSettings settings(m_Dir->filePath(QStringLiteral("folioapp.ini")), QSettings::IniFormat);
    if (disableCore)
        settings.setValue(QStringLiteral("Plugins/Disabled"), QStringList(QStringLiteral("Core")));
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ m_Addons, m_User });
    manager->SetSettings(&settings);

    // Its timer fires inside the event loop of the modal box. Without it FindCorePlugin would not
    // return in the rows that expect a message.
    MessageBoxWatcher watcher;
    PluginSpec *core = FindCorePlugin();
    if (message.isEmpty()) {
        QVERIFY(watcher.boxes.isEmpty());
        QVERIFY(core);
        QCOMPARE(core->Name(), QStringLiteral("Core"));
        return;
    }
    QVERIFY(!core);
    QCOMPARE(watcher.boxes.size(), 1);
    const MessageBoxWatcher::Box box = watcher.boxes.first();
    // The message shows paths in the platform's own notation, so the placeholders are replaced by
    // paths converted the same way.
    message.replace(QStringLiteral("<addons>"), QDir::toNativeSeparators(m_Addons));
    message.replace(QStringLiteral("<user>"), QDir::toNativeSeparators(m_User));
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, QStringLiteral("norvaledocs"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!box.hasParent);
    QVERIFY(box.modal);
}

void tst_CorePlugin::reportsTwoErrorsInOneMessage()
{
    WriteSpec(QStringLiteral("Core.pluginspec"),
        QStringLiteral("Name = Core\nVersion = 1\nLibrary = " FIXTURE_CORE "\n"));
    // Alpha fails because its dependency does not exist and Beta because its library refuses to
    // initialise, so the errors come from two different stages of loading.
    WriteSpec(QStringLiteral("Alpha.pluginspec"),
        QStringLiteral("Name = Alpha\nVersion = 1\nLibrary = " FIXTURE_ALPHA "\nDepends = Gone\n"));
    WriteSpec(QStringLiteral("Beta.pluginspec"),
        QStringLiteral("Name = Beta\nVersion = 1\nLibrary = " FIXTURE_FAILINIT "\n"));
    PluginManager *manager = PluginManager::Instance();
    manager->SetPluginPaths({ m_Addons });
    manager->LoadPlugins(0);
    // Three plug-ins are present but two have errors; the core loads.
    QCOMPARE(manager->ErrorInfo().size(), 2);

    MessageBoxWatcher watcher;
    ReportPluginErrors();
    QCOMPARE(watcher.boxes.size(), 1);
    const QString alpha
        = QStringLiteral("Alpha\nPlug-in Alpha needs Gone, which was not found\n\n");
    const QString beta
        = QStringLiteral("Beta\nPlug-in Beta failed to initialise: fixture refuses to start\n\n");
    const QString text = watcher.boxes.first().text;
    // The order of the two entries is not part of what is checked, so either one may come first.
    QVERIFY2(text == alpha + beta || text == beta + alpha, qPrintable(text));
    QCOMPARE(watcher.boxes.first().title, QStringLiteral("norvaledocs"));
    QCOMPARE(watcher.boxes.first().icon, QMessageBox::Critical);
    // Start-up goes on with the plug-ins that did load.
    QVERIFY(manager->Plugins().first()->Plugin());
}

void tst_CorePlugin::reportsNothingWithoutErrors()
{
    WriteSpec(QStringLiteral("Core.pluginspec"),
        QStringLiteral("Name = Core\nVersion = 1\nLibrary = " FIXTURE_CORE "\n"));
    PluginManager::Instance()->SetPluginPaths({ m_Addons });
    PluginManager::Instance()->LoadPlugins(0);
    // Created before the call, so an unexpected box would be closed and recorded instead of
    // blocking the test.
    MessageBoxWatcher watcher;
    ReportPluginErrors();
    QVERIFY(watcher.boxes.isEmpty());
}

// Message boxes are widgets and need a full QApplication.
QTEST_MAIN(tst_CorePlugin)
#include "tst_coreplugin.moc"

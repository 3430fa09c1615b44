#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {
const QChar kSeparator(0x7F);
}

// Runs copies of the built launcher beside a fixture core plug-in that logs every call.
class tst_AppProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void secondStartsForwardAndLastWindowEndsTheFirst();

private:
    QProcessEnvironment Environment(const QString &home) const;
    QStringList Events() const;
    int Run(const QStringList &arguments, const QString &home);

    QTemporaryDir m_Root;
    QString m_App;
    QString m_EventLog;
    QString m_UpdaterLog;
    QScopedPointer<QProcess> m_First;
};

void tst_AppProcess::initTestCase()
{
    QVERIFY(m_Root.isValid());
    const QString reader = m_Root.filePath(QStringLiteral("reader"));
    QVERIFY(QDir().mkpath(reader + QStringLiteral("/addons")));
    m_App = reader + QStringLiteral("/app");
    QVERIFY(QFile::copy(QStringLiteral(LAUNCHER_APP), m_App));
    QFile spec(reader + QStringLiteral("/addons/Core.pluginspec"));
    QVERIFY(spec.open(QIODevice::WriteOnly));
    spec.write("Name = Core\nVersion = 5.5.0\nLibrary = " FIXTURE_CORE "\n");
    spec.close();

    m_UpdaterLog = m_Root.filePath(QStringLiteral("updater.log"));
    QFile updater(reader + QStringLiteral("/AppUpdate"));
    QVERIFY(updater.open(QIODevice::WriteOnly));
    updater.write("#!/bin/sh\necho \"$#\" >> '" + QFile::encodeName(m_UpdaterLog) + "'\n");
    updater.close();
    QVERIFY(updater.setPermissions(updater.permissions() | QFileDevice::ExeOwner));

    m_EventLog = m_Root.filePath(QStringLiteral("events.log"));
    for (const char *folder : { "tmp", "runtime", "home", "other" })
        QVERIFY(QDir().mkpath(m_Root.filePath(QLatin1String(folder))));
    QFile::setPermissions(m_Root.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void tst_AppProcess::cleanup()
{
    if (m_First && m_First->state() != QProcess::NotRunning) {
        m_First->kill();
        m_First->waitForFinished();
    }
}

QProcessEnvironment tst_AppProcess::Environment(const QString &home) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // Lock files, sockets and the instance list live in the temporary folder: one per test.
    environment.insert(QStringLiteral("TMPDIR"), m_Root.filePath(QStringLiteral("tmp")));
    environment.insert(
        QStringLiteral("XDG_RUNTIME_DIR"), m_Root.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("NORVALE_FIXTURE_LOG"), m_EventLog);
    return environment;
}

QStringList tst_AppProcess::Events() const
{
    QFile log(m_EventLog);
    if (!log.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

int tst_AppProcess::Run(const QStringList &arguments, const QString &home)
{
    QProcess process;
    process.setProcessEnvironment(Environment(home));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(m_App, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -100;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -101;
}

void tst_AppProcess::secondStartsForwardAndLastWindowEndsTheFirst()
{
    const QString home = m_Root.filePath(QStringLiteral("home"));
    m_First.reset(new QProcess);
    m_First->setProcessEnvironment(Environment(home));
    m_First->setProcessChannelMode(QProcess::ForwardedChannels);
    m_First->start(m_App, { QStringLiteral("first.pdf") });
    QVERIFY(m_First->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Events().contains(QStringLiteral("Core mainwindow")), 60000);
    const QString dataDir = home + QStringLiteral("/.local/share/norvale/norvaledocs");
    QCOMPARE(Events(),
        QStringList({ QStringLiteral("Core created"),
            QStringLiteral("Core initialize ") + m_App + kSeparator + QStringLiteral("first.pdf"),
            QStringLiteral("Core context ") + dataDir, QStringLiteral("Core mainwindow") }));
    // The updater ran once, with no arguments.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_UpdaterLog).size() > 0, 30000);

    // Later starts use another home: had they made a context, its data folder would appear.
    const QString other = m_Root.filePath(QStringLiteral("other"));
    QCOMPARE(Run({ QStringLiteral("a.pdf"), QStringLiteral("b c.ofd") }, other), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Events().size() > 4, 30000);
    QCOMPARE(Events().at(4),
        QStringLiteral("Core fileopen ") + m_App + kSeparator + QStringLiteral("a.pdf") + kSeparator
            + QStringLiteral("b c.ofd"));
    QCOMPARE(Run(QStringList(), other), 0);
    QTRY_VERIFY_WITH_TIMEOUT(Events().size() > 5, 30000);
    QCOMPARE(Events().at(5), QStringLiteral("Core fileopen ") + m_App);
    QVERIFY(!QFileInfo::exists(other + QStringLiteral("/.local/share/norvale")));
    QCOMPARE(m_First->state(), QProcess::Running);

    // The fixture closes its only window on this request: the first instance then ends.
    QCOMPARE(Run({ QStringLiteral("fixture:close") }, other), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_First->exitCode(), 0);
    const QStringList events = Events();
    QCOMPARE(events.mid(6),
        QStringList({ QStringLiteral("Core fileopen ") + m_App + kSeparator
                + QStringLiteral("fixture:close"),
            QStringLiteral("Core shutdown"), QStringLiteral("Core destroyed") }));

    QFile updates(m_UpdaterLog);
    QVERIFY(updates.open(QIODevice::ReadOnly));
    QCOMPARE(updates.readAll(), QByteArray("0\n"));

    // With the first instance gone, a new start is the running instance again.
    m_First.reset(new QProcess);
    m_First->setProcessEnvironment(Environment(home));
    m_First->start(m_App, QStringList());
    QVERIFY(m_First->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Events().count(QStringLiteral("Core mainwindow")) == 2, 60000);
    QCOMPARE(Run({ QStringLiteral("fixture:close") }, other), 0);
    QVERIFY(m_First->waitForFinished(60000));
    QCOMPARE(m_First->exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_AppProcess)
#include "tst_appprocess.moc"

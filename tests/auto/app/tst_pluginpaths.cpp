#include "pluginpaths.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

class tst_PluginPaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addonsThenPerUserFolder();
};

void tst_PluginPaths::addonsThenPerUserFolder()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // No organisation or application name is set, as in the launcher: Qt 4's data location
    // then ends in "/data//", and the identifier follows twice.
    QCOMPARE(MakePluginPaths(QStringLiteral("/opt/reader")),
        QStringList({ QStringLiteral("/opt/reader/addons"),
            data.path() + QStringLiteral("/data///norvaledocs/norvaledocs/plugins/5.5.0") }));
}

QTEST_GUILESS_MAIN(tst_PluginPaths)
#include "tst_pluginpaths.moc"

/*
 * Follows one log line through the real logger to disk. main() moves the home folder to a
 * temporary one before the test looks up a location; the test writes a configuration there that
 * points to a second temporary folder, lets AppMainContext supply the logger, and matches the file
 * that results. The configuration has to be on disk before the logger is asked for.
 */
#include <appmaincontext.h>
#include <viewshell.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {
QTemporaryDir *g_Home = nullptr;
}

// The framework's logger over the print library's real context and the real log4cpp logger:
// the line lands in the log file that the user's logger configuration names.
class tst_ContextLoggerFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesLineToConfiguredFile();
};

void tst_ContextLoggerFile::writesLineToConfiguredFile()
{
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    // The data folder is the parent of the per-user location, then "norvale/norvaledocs".
    const QString dataDir
        = QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).path()
        + QStringLiteral("/norvale/norvaledocs");
    // Stops before anything is written if the location is not under the temporary home, so the
    // user's own configuration is not touched.
    QVERIFY2(dataDir.startsWith(g_Home->path()), qPrintable(dataDir));
    QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/configs")));
    QFile config(dataDir + QStringLiteral("/configs/pressgatelog.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("FilePath=" + QFile::encodeName(logs.path()) + "\nLogLevel=DEBUG\n");
    config.close();

    AppMainContext context;
    QCOMPARE(context.GetDataDir(), dataDir);
    QVERIFY(context.GetLogger());
    const QByteArray output = QFile::encodeName(logs.filePath(QStringLiteral("out put.pdf")));
    G_Application::Create(&context)->Logger()->Log(
        "%s saveFileName %s", "PrintOperation::Print", output.constData());

    QFile log(logs.filePath(QStringLiteral("pressgate.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(log.readAll());
    // Anchored at both ends, so the file must hold this one line and nothing else; the message is
    // escaped because the path has dots.
    const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} "
                       "INFO  \\[[^\\]]*\\] \\S+: ")
        + QRegularExpression::escape(
            QStringLiteral("PrintOperation::Print saveFileName ") + QString::fromUtf8(output))
        + QStringLiteral("\\n$"));
    QVERIFY2(line.match(content).hasMatch(), qPrintable(content));
}

int main(int argc, char **argv)
{
    // Declared first, so the folder is removed after the test and the application are gone.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    g_Home = &home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    tst_ContextLoggerFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_contextloggerfile.moc"

/*
 * Runs the PRINT_PROBE program as a child process on a three-page PDF and judges it by its output
 * and by the file it leaves. The child reports in lines starting with "shown", "after" and
 * "printed", and the library names are looked for in the first two: absent before printing,
 * present after it. Its environment points into a temporary folder, so home, settings, runtime and
 * temporary files stay apart from the user's own.
 */
#include <g_document.h>
#include <testdocs.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

// The reader started as the launcher starts it: printing lives in a module that loads when
// the user first prints, and printing through it from the window still works.
class tst_PrintModule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadedOnFirstPrint();
};

void tst_PrintModule::loadedOnFirstPrint()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString document = dir.filePath(QStringLiteral("three.pdf"));
    QString error;
    QVERIFY2(testdocs::writePdf(document, 3, testdocs::a4Points(), &error), qPrintable(error));
    for (const char *folder : { "home", "runtime", "tmp" })
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(folder)));
    // The XDG rules want the runtime folder open to its owner alone (mode 0700), and Qt checks for
    // that.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Starts from the full system environment, since the child still needs things like PATH;
    // insert() replaces a variable that is already set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
    // No print scheduler: the dialog offers the PDF file alone.
    environment.insert(QStringLiteral("CUPS_SERVER"), dir.filePath(QStringLiteral("no-cups.sock")));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // Error output stays out of the lines parsed below and only joins the failure message.
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(QStringLiteral(PRINT_PROBE), { document });
    QVERIFY2(probe.waitForFinished(120000), "the reader did not end");
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    // The exit code means something only after a normal exit, so both are tested.
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
        qPrintable(out + QString::fromLocal8Bit(probe.readAllStandardError())));
    QString shown;
    QString after;
    QString printed;
    // A line that does not come leaves its string empty. That is why `shown` is tested for being
    // empty first: an empty string contains no library name and would pass the three checks after
    // it.
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("shown")))
            shown = line;
        else if (line.startsWith(QLatin1String("after")))
            after = line;
        else if (line.startsWith(QLatin1String("printed")))
            printed = line;
    }
    // Reading the first page needed no printing code of the plug-in's own.
    QVERIFY2(!shown.isEmpty(), qPrintable(out));
    QVERIFY2(!shown.contains(QLatin1String("coreprint")), qPrintable(shown));
    QVERIFY2(!shown.contains(QLatin1String("libQt5PrintSupport")), qPrintable(shown));
    QVERIFY2(!shown.contains(QLatin1String("libcups")), qPrintable(shown));
    // Printing loaded the module and went through it into the file.
    QVERIFY2(printed.startsWith(QLatin1String("printed 1 ")), qPrintable(out));
    QVERIFY2(after.contains(QLatin1String("coreprint")), qPrintable(after));
    QVERIFY2(after.contains(QLatin1String("libQt5PrintSupport")), qPrintable(after));
    std::unique_ptr<viewshell::G_Document> result
        = viewshell::OpenPdfDocument(dir.filePath(QStringLiteral("printed.pdf")), nullptr);
    QVERIFY(result);
    // Equal to the page count written above, so the whole document went through the module.
    QCOMPARE(result->PageCount(), 3);
}

// The window lives in the child process, so the test itself needs no GUI application.
QTEST_GUILESS_MAIN(tst_PrintModule)
#include "tst_printmodule.moc"

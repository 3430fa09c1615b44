#include "pdfpages.h"

#include <pressgate/pressgate.h>

#include <cupsfixture.h>
#include <testdocs.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

// The command-line program as people and scripts use it: its printer list, print requests
// built from its arguments, exit codes and messages, and Ctrl-C cancelling the job.
class tst_PressgatePrint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void printersAsJson();
    void printersForPeople();
    void printIntoFile_data();
    void printIntoFile();
    void printToQueue();
    void failures_data();
    void failures();
    void interruptCancels();

private:
    struct Result
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Result Run(const QStringList &arguments, int timeoutMs = 120000);
    QProcessEnvironment Environment() const;
    QString Path(const QString &name) const { return m_Dir.filePath(name); }

    CupsFixture m_Cups;
    QTemporaryDir m_Dir;
    QString m_Queue = QStringLiteral("Cli_Queue");
};

QProcessEnvironment tst_PressgatePrint::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display and no platform named: the program must pick the offscreen one itself.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_Dir.filePath(QStringLiteral("home/data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_Dir.filePath(QStringLiteral("home/config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_Dir.filePath(QStringLiteral("home/cache")));
    return env;
}

tst_PressgatePrint::Result tst_PressgatePrint::Run(const QStringList &arguments, int timeoutMs)
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(QStringLiteral(PRESSGATE_PRINT), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void tst_PressgatePrint::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addFileQueue(m_Queue), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addNullQueue(QStringLiteral("Cli_PDF_Sink")), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.setDefault(m_Queue), qPrintable(m_Cups.errorString()));
    QString error;
    QVERIFY2(testdocs::writePdf(Path(QStringLiteral("four.pdf")), 4, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeXps(Path(QStringLiteral("long.xps")), 400,
                 testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeProtectedPdf(Path(QStringLiteral("locked.pdf")), 2,
                 QString::fromUtf8("gr\xc3\xbcn"), QStringLiteral("own"), &error),
        qPrintable(error));
    QFile right(Path(QStringLiteral("right.pw")));
    QVERIFY(right.open(QIODevice::WriteOnly));
    right.write("gr\xc3\xbcn\n");
    right.close();
    QFile wrong(Path(QStringLiteral("wrong.pw")));
    QVERIFY(wrong.open(QIODevice::WriteOnly));
    wrong.write("grun\n");
    wrong.close();
}

void tst_PressgatePrint::printersAsJson()
{
    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    const QString expected = op->PrinterList(QString());
    const Result result = Run({ QStringLiteral("printers"), QStringLiteral("--json") });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.trimmed(), expected);
}

void tst_PressgatePrint::printersForPeople()
{
    const Result result = Run({ QStringLiteral("printers") });
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = result.out.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.filter(m_Queue).constFirst().contains(QLatin1String("Free default")),
        qPrintable(result.out));
    QVERIFY2(lines.filter(QStringLiteral("Cli_PDF_Sink"))
                 .constFirst()
                 .endsWith(QLatin1String("virtual")),
        qPrintable(result.out));
}

void tst_PressgatePrint::printIntoFile_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("pages");

    const QString four = Path(QStringLiteral("four.pdf"));
    QTest::newRow("all pages") << QStringList { four } << 4;
    QTest::newRow("page range") << QStringList { four, QStringLiteral("--pages"),
        QStringLiteral("2-3") } << 2;
    QTest::newRow("pages as json option")
        << QStringList { four, QStringLiteral("Pages=[3,0,1]") } << 3;
    QTest::newRow("named printer, still into the file")
        << QStringList { four, QStringLiteral("--printer"), m_Queue } << 4;
    QTest::newRow("password file") << QStringList { Path(QStringLiteral("locked.pdf")),
        QStringLiteral("--password-file"), Path(QStringLiteral("right.pw")) }
                                   << 2;
}

void tst_PressgatePrint::printIntoFile()
{
    QFETCH(QStringList, options);
    QFETCH(int, pages);
    const QString output = Path(QStringLiteral("cli-out.pdf"));
    QFile::remove(output);
    const int jobs = m_Cups.completedJobs(m_Queue).size();
    const Result result = Run(
        QStringList { QStringLiteral("print"), QStringLiteral("--output"), output } + options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, QStringLiteral("Print complete!\n"));
    QCOMPARE(PdfPageCount(output), pages);
    QCOMPARE(m_Cups.completedJobs(m_Queue).size(), jobs);
    // The password went only to the library: never to the output.
    QVERIFY(!result.err.contains(QString::fromUtf8("gr\xc3\xbcn")));
}

void tst_PressgatePrint::printToQueue()
{
    const int jobs = m_Cups.completedJobs(m_Queue).size();
    const Result result = Run({ QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
        QStringLiteral("--printer"), QStringLiteral("cli_queue"), QStringLiteral("Copies=2") });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(
        m_Cups.waitForCompletedJobs(m_Queue, jobs + 1, 60000), qPrintable(m_Cups.errorString()));
}

void tst_PressgatePrint::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString out = Path(QStringLiteral("never.pdf"));
    QTest::newRow("no command") << QStringList() << 2 << QStringLiteral("usage:");
    QTest::newRow("unknown command")
        << QStringList { QStringLiteral("scan") } << 2 << QStringLiteral("usage:");
    QTest::newRow("print without file")
        << QStringList { QStringLiteral("print") } << 2 << QStringLiteral("no file to print");
    QTest::newRow("option without value") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("four.pdf")), QStringLiteral("--output") }
                                          << 2 << QStringLiteral("--output needs a value");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("four.pdf")), QStringLiteral("--colour") }
                                    << 2 << QStringLiteral("unknown option --colour");
    QTest::newRow("missing file") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("gone.pdf")), QStringLiteral("--output"), out }
                                  << 1 << QStringLiteral("pressgate-print: File is not exist!");
    QTest::newRow("wrong password") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("locked.pdf")), QStringLiteral("--password-file"),
        Path(QStringLiteral("wrong.pw")), QStringLiteral("--output"), out }
                                    << 1 << QStringLiteral("pressgate-print: OpenDocument fail!");
    QTest::newRow("unreadable password file") << QStringList { QStringLiteral("print"),
        Path(QStringLiteral("locked.pdf")), QStringLiteral("--password-file"),
        Path(QStringLiteral("none.pw")), QStringLiteral("--output"),
        out } << 1 << QStringLiteral("cannot read the password file");
    QTest::newRow("unknown printer")
        << QStringList { QStringLiteral("print"), Path(QStringLiteral("four.pdf")),
               QStringLiteral("--printer"), QStringLiteral("Nowhere") }
        << 1 << QStringLiteral("pressgate-print: Printer is not found!");
}

void tst_PressgatePrint::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Result result = Run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(!QFile::exists(Path(QStringLiteral("never.pdf"))));
}

void tst_PressgatePrint::interruptCancels()
{
    const QString output = Path(QStringLiteral("interrupted.pdf"));
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(QStringLiteral(PRESSGATE_PRINT),
        { QStringLiteral("--verbose"), QStringLiteral("print"), Path(QStringLiteral("long.xps")),
            QStringLiteral("--output"), output });
    QVERIFY(process.waitForStarted());
    // Ctrl-C once the job is under way, as the debug output shows.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("Progress:"), 60000);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(60000));
    err += process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 130, err.right(3000).constData());
    QVERIFY2(err.contains("pressgate-print: Print canceled!"), err.right(400).constData());
    QVERIFY(!QFile::exists(output));
}

QTEST_GUILESS_MAIN(tst_PressgatePrint)
#include "tst_pressgateprint.moc"

#include <pressgate/pressgate.h>

#include <cupsfixture.h>
#include <testdocs.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Status queries and cancels from several threads while jobs run on the test's thread: every
// reply is whole and consistent, monitors reported finished or cancelled while the engine
// still uses them are not freed under it (ThreadSanitizer and AddressSanitizer builds watch),
// and each job ends with one of its proper replies.
class tst_PrintConcurrency : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hammerWhileJobsRun_data();
    void hammerWhileJobsRun();

private:
    CupsFixture m_Cups;
    QTemporaryDir m_Dir;
};

namespace {

// Checks one status reply; returns an explanation when it is not one the library may give.
QString CheckStatus(const QString &text)
{
    const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
    if (reply.size() != 3)
        return QStringLiteral("wrong keys: ") + text;
    const int status = reply.value(QStringLiteral("Status")).toInt(-1);
    const QString message = reply.value(QStringLiteral("Message")).toString();
    const double progress = reply.value(QStringLiteral("Progress")).toDouble(-1);
    static const char *const messages[]
        = { "Printer is finished", "Printer is running", "Printer is free", "Printer is canceled" };
    if (status < 0 || status > 3 || message != QLatin1String(messages[status]))
        return QStringLiteral("status and message disagree: ") + text;
    if (progress < 0.0 || progress > 1.0)
        return QStringLiteral("progress out of range: ") + text;
    if ((status == 0 && progress != 1.0) || (status == 2 && progress != 0.0))
        return QStringLiteral("progress does not fit the state: ") + text;
    if ((status == 1 || status == 3) && progress == 1.0)
        return QStringLiteral("a complete job is not finished: ") + text;
    return QString();
}

} // namespace

void tst_PrintConcurrency::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(m_Cups.start(), qPrintable(m_Cups.errorString()));
    QVERIFY2(m_Cups.addNullQueue(QStringLiteral("Hammered")), qPrintable(m_Cups.errorString()));
    QString error;
    QVERIFY2(testdocs::writeXps(m_Dir.filePath(QStringLiteral("job.xps")), 12,
                 testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writePdf(
                 m_Dir.filePath(QStringLiteral("job.pdf")), 400, testdocs::a4Points(), &error),
        qPrintable(error));
}

void tst_PrintConcurrency::hammerWhileJobsRun_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("printer"); // empty: into a file
    QTest::newRow("xps into files") << QStringLiteral("job.xps") << QString();
    QTest::newRow("pdf into files") << QStringLiteral("job.pdf") << QString();
    QTest::newRow("pdf to a queue") << QStringLiteral("job.pdf") << QStringLiteral("Hammered");
}

void tst_PrintConcurrency::hammerWhileJobsRun()
{
    QFETCH(QString, input);
    QFETCH(QString, printer);
    const int jobs = 6;
    const int queriers = 4;

    std::unique_ptr<Pressgate> op(Pressgate::CreateInstance());
    std::atomic<bool> done { false };
    std::atomic<int> queries { 0 };
    std::atomic<int> cancelJob { -1 };
    std::mutex problemsMutex;
    // Held around each cancel, so no cancel meant for an odd job reaches the next one.
    std::mutex cancelMutex;
    QStringList problems;

    std::vector<std::thread> threads;
    // Stops and joins the threads on every way out, a failed check included.
    struct Joiner
    {
        std::atomic<bool> &done;
        std::vector<std::thread> &threads;
        ~Joiner()
        {
            done.store(true);
            for (std::thread &thread : threads) {
                if (thread.joinable())
                    thread.join();
            }
        }
    } joiner { done, threads };
    for (int t = 0; t < queriers; ++t) {
        threads.emplace_back([&]() {
            while (!done.load()) {
                const QString problem = CheckStatus(op->QueryPrintStatus(QString()));
                queries.fetch_add(1);
                if (!problem.isEmpty()) {
                    std::lock_guard<std::mutex> lock(problemsMutex);
                    problems.append(problem);
                }
            }
        });
    }
    // Cancels the odd jobs as soon as they run, again and again, from two threads.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&]() {
            while (!done.load()) {
                {
                    std::lock_guard<std::mutex> lock(cancelMutex);
                    if (cancelJob.load() % 2 == 1)
                        op->CancelPrint();
                }
                std::this_thread::yield();
            }
        });
    }

    int canceled = 0;
    for (int job = 0; job < jobs; ++job) {
        cancelJob.store(job);
        // Each row has its own files: a late cancel of a finished job in another row leaves one.
        const QString output = m_Dir.filePath(QStringLiteral("out-%1-%2.pdf")
                                                  .arg(QString::fromLatin1(QTest::currentDataTag()))
                                                  .arg(job));
        QFile::remove(output);
        QJsonObject request;
        request.insert(QStringLiteral("InputFileName"), m_Dir.filePath(input));
        if (printer.isEmpty()) {
            request.insert(QStringLiteral("OutputFileName"), output);
        } else {
            request.insert(QStringLiteral("VirtualPrinter"), false);
            request.insert(QStringLiteral("PrinterName"), printer);
        }
        const QString reply
            = op->Print(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        {
            std::lock_guard<std::mutex> lock(cancelMutex);
            cancelJob.store(-1);
        }
        if (reply == QLatin1String("{\"Message\":\"Print canceled!\",\"Status\":1}")) {
            ++canceled;
            QVERIFY2(job % 2 == 1, qPrintable(QStringLiteral("job %1 canceled").arg(job)));
            QVERIFY(!QFile::exists(output));
        } else {
            // A cancel may come too late for a job that already ended.
            QCOMPARE(reply, QStringLiteral("{\"Message\":\"Print complete!\",\"Status\":0}"));
        }
    }
    done.store(true);
    for (std::thread &thread : threads)
        thread.join();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(queries.load() > jobs);
    QVERIFY2(canceled > 0, "no job was cancelled: the cancels never met a running job");
    qInfo("%d status queries, %d of %d jobs cancelled", queries.load(), canceled, jobs);
}

QTEST_MAIN(tst_PrintConcurrency)
#include "tst_printconcurrency.moc"

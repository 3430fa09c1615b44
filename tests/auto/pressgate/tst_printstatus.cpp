/*
 * Drives a print operation with no real print job: the tests hand it a monitor through
 * PressgateTestAccess, move that monitor with Start and SetProgress as an engine would, and
 * compare the JSON replies of QueryPrintStatus. A finished or canceled job is reported once, after
 * which the operation answers as free. A monitor goes away once its end has been reported and
 * EngineFinished has been called, in either order. Tests therefore keep raw monitor pointers only
 * while one of the two is outstanding, and watch destruction through a QPointer.
 */
#include "pressgatetestaccess.h"

#include <QtCore/QPointer>
#include <QtTest/QtTest>

#include <memory>

// The status query and CancelPrint over the progress monitor, and the instance's life:
// creation, copies that start empty, deletion, and a monitor whose destruction waits for the
// engine.
class tst_PrintStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its _data slot by name and runs it once per row, so renaming one
    // means renaming the other.
    void statusTable_data();
    void statusTable();
    void progressDebugText_data();
    void progressDebugText();
    void argumentIgnored_data();
    void argumentIgnored();
    void cancelWithoutMonitor();
    void reportedMonitorOutlivesEngine_data();
    void reportedMonitorOutlivesEngine();
    void unreportedMonitorStaysAfterEngine();
    void newMonitorReplacesOld();
    void metaCast();
    void createAndDeleteWithoutPrinting();
    void copyStartsEmpty();
    void assignmentReleasesTarget();

private:
    // The cast is not checked at run time: it relies on CreateInstance returning a PrintOperation,
    // the type the test access calls take. The caller owns the result.
    static std::unique_ptr<PrintOperation> NewOperation()
    {
        return std::unique_ptr<PrintOperation>(
            static_cast<PrintOperation *>(Pressgate::CreateInstance()));
    }
};

namespace {

// Replies are compared as whole strings, so key order, spacing and number format count: complete
// progress must read 1, not 1.0. Across the rows below, Status is 0 for finished, 1 for running, 2
// for free and 3 for canceled.
const char kFree[] = "{\"Message\":\"Printer is free\",\"Progress\":0,\"Status\":2}";

// The step is an absolute position, not an increment: after a Start with 8, step 3 gives 3/8 =
// 0.375.
void Step(PrintProgressMonitor *monitor, int step)
{
    CCA_String text("", -1);
    monitor->SetProgress(step, text, 0);
}

} // namespace

void tst_PrintStatus::statusTable_data()
{
    QTest::addColumn<int>("total"); // -1: Start is not called
    QTest::addColumn<int>("step"); // -1: no SetProgress
    QTest::addColumn<bool>("cancel");
    // The replies to two queries in a row. They are equal while the job runs; after a finished or
    // canceled reply the second is the free one.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    const QString free = QString::fromLatin1(kFree);
    QTest::newRow("running at 3 of 8")
        << 8 << 3 << false
        << QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0.375,\"Status\":1}")
        << QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0.375,\"Status\":1}");
    QTest::newRow("finished once then free")
        << 8 << 8 << false
        << QStringLiteral("{\"Message\":\"Printer is finished\",\"Progress\":1,\"Status\":0}")
        << free;
    QTest::newRow("cancel below 1 then free")
        << 8 << 3 << true
        << QStringLiteral("{\"Message\":\"Printer is canceled\",\"Progress\":0.375,\"Status\":3}")
        << free;
    // Progress 8/8 = 1 wins over the cancel flag, so a cancel that comes too late still reads as
    // finished.
    QTest::newRow("cancel after 1 is finished")
        << 8 << 8 << true
        << QStringLiteral("{\"Message\":\"Printer is finished\",\"Progress\":1,\"Status\":0}")
        << free;
    // Start alone already counts as the first step, hence 1/4 = 0.25 with no SetProgress call.
    QTest::newRow("start with 4 gives 0.25")
        << 4 << -1 << false
        << QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0.25,\"Status\":1}")
        << QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0.25,\"Status\":1}");
    // The same first step makes 1/1 = 1, so the job is complete before any SetProgress.
    QTest::newRow("start with 1 is finished at once")
        << 1 << -1 << false
        << QStringLiteral("{\"Message\":\"Printer is finished\",\"Progress\":1,\"Status\":0}")
        << free;
    // Not a division by zero: a job without steps reads as not begun.
    QTest::newRow("total 0")
        << 0 << 0 << false
        << QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0,\"Status\":1}")
        << QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0,\"Status\":1}");
    // Without Start there is no total to divide by, so step 5 leaves the progress at 0.
    QTest::newRow("step before start")
        << -1 << 5 << false
        << QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0,\"Status\":1}")
        << QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0,\"Status\":1}");
    QTest::newRow("monitor without steps cancelled")
        << -1 << -1 << true
        << QStringLiteral("{\"Message\":\"Printer is canceled\",\"Progress\":0,\"Status\":3}")
        << free;
}

void tst_PrintStatus::statusTable()
{
    QFETCH(int, total);
    QFETCH(int, step);
    QFETCH(bool, cancel);
    QFETCH(QString, first);
    QFETCH(QString, second);

    auto op = NewOperation();
    QCOMPARE(op->QueryPrintStatus(QString()), QString::fromLatin1(kFree));
    auto *monitor = new PrintProgressMonitor;
    PressgateTestAccess::InstallMonitor(*op, monitor);
    // Called this early so that only the report is outstanding. Otherwise a finished or canceled
    // monitor would outlive its reply, as reportedMonitorOutlivesEngine shows.
    PressgateTestAccess::EngineFinished(*op, monitor);
    if (total >= 0)
        monitor->Start(1, 0, total, total);
    if (step >= 0)
        Step(monitor, step);
    if (cancel)
        op->CancelPrint();
    // For a finished or canceled row this query also destroys the monitor, so the pointer must not
    // be used from here on.
    QCOMPARE(op->QueryPrintStatus(QString()), first);
    QCOMPARE(op->QueryPrintStatus(QString()), second);
}

void tst_PrintStatus::progressDebugText_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("text");

    QTest::newRow("three eighths") << 8 << 3 << QStringLiteral("Progress: \"37.50%\"");
    // 1/3 is 33.333...%, cut to two decimals.
    QTest::newRow("one third rounds") << 3 << 1 << QStringLiteral("Progress: \"33.33%\"");
    QTest::newRow("complete") << 8 << 8 << QStringLiteral("Progress: \"100.00%\"");
    QTest::newRow("no total") << 0 << 2 << QStringLiteral("Progress: \"0.00%\"");
}

void tst_PrintStatus::progressDebugText()
{
    QFETCH(int, total);
    QFETCH(int, step);
    QFETCH(QString, text);

    PrintProgressMonitor monitor;
    monitor.Start(1, 0, total, total);
    // Must come before the step that logs. Qt Test matches the exact text and fails the test if
    // the message never arrives.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(text));
    Step(&monitor, step);
}

void tst_PrintStatus::argumentIgnored_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("empty") << QString();
    QTest::newRow("not json") << QStringLiteral("status please");
    QTest::newRow("request object") << QStringLiteral("{\"InputFileName\":\"/x.pdf\"}");
}

void tst_PrintStatus::argumentIgnored()
{
    QFETCH(QString, argument);
    auto op = NewOperation();
    QCOMPARE(op->QueryPrintStatus(argument), QString::fromLatin1(kFree));
    // The argument is tried again with a job running, since the free reply alone would not show
    // that it is ignored there too.
    auto *monitor = new PrintProgressMonitor;
    PressgateTestAccess::InstallMonitor(*op, monitor);
    monitor->Start(1, 0, 8, 8);
    Step(monitor, 3);
    QCOMPARE(op->QueryPrintStatus(argument),
        QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0.375,\"Status\":1}"));
    PressgateTestAccess::EngineFinished(*op, monitor);
}

void tst_PrintStatus::cancelWithoutMonitor()
{
    auto op = NewOperation();
    op->CancelPrint();
    QCOMPARE(op->QueryPrintStatus(QString()), QString::fromLatin1(kFree));
    // The cancel must leave nothing behind when there is no job to cancel.
    QVERIFY(PressgateTestAccess::OwnsNothing(*op));
}

void tst_PrintStatus::reportedMonitorOutlivesEngine_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("finished while engine runs") << false;
    QTest::newRow("canceled while engine runs") << true;
}

// A query that reports the job while the engine still holds the monitor must not free it.
void tst_PrintStatus::reportedMonitorOutlivesEngine()
{
    QFETCH(bool, cancel);
    auto op = NewOperation();
    auto *monitor = new PrintProgressMonitor;
    // Becomes null when the monitor is destroyed, so the checks on it never touch freed memory.
    QPointer<QObject> alive(monitor);
    PressgateTestAccess::InstallMonitor(*op, monitor);
    monitor->Start(1, 0, 4, 4);
    // The cancel row stops at 2/4 = 0.5, because at 4/4 the cancel would be reported as finished.
    Step(monitor, cancel ? 2 : 4);
    if (cancel)
        op->CancelPrint();
    const QString reply = op->QueryPrintStatus(QString());
    QVERIFY2(reply.contains(cancel ? QStringLiteral("canceled") : QStringLiteral("finished")),
        qPrintable(reply));
    QCOMPARE(op->QueryPrintStatus(QString()), QString::fromLatin1(kFree));
    QVERIFY(alive);
    // The engine may still report and ask; under ASan a freed monitor would fail here.
    Step(monitor, 4);
    // Reaching the last step afterwards does not clear an earlier cancel.
    QCOMPARE(monitor->IsCanceled(), cancel);
    // The end was already reported, so this call is what destroys the monitor.
    PressgateTestAccess::EngineFinished(*op, monitor);
    QVERIFY(!alive);
    QCOMPARE(op->QueryPrintStatus(QString()), QString::fromLatin1(kFree));
}

void tst_PrintStatus::unreportedMonitorStaysAfterEngine()
{
    auto op = NewOperation();
    auto *monitor = new PrintProgressMonitor;
    QPointer<QObject> alive(monitor);
    PressgateTestAccess::InstallMonitor(*op, monitor);
    monitor->Start(1, 0, 4, 4);
    Step(monitor, 4);
    PressgateTestAccess::EngineFinished(*op, monitor);
    // The result has not been read yet. Destroying the monitor here would lose the finished reply,
    // and the next query would say free.
    QVERIFY(alive);
    QCOMPARE(PressgateTestAccess::Monitor(*op), monitor);
    QCOMPARE(op->QueryPrintStatus(QString()),
        QStringLiteral("{\"Message\":\"Printer is finished\",\"Progress\":1,\"Status\":0}"));
    QVERIFY(!alive);
}

void tst_PrintStatus::newMonitorReplacesOld()
{
    auto op = NewOperation();
    auto *first = new PrintProgressMonitor;
    QPointer<QObject> firstAlive(first);
    PressgateTestAccess::InstallMonitor(*op, first);
    first->Start(1, 0, 8, 8);
    PressgateTestAccess::EngineFinished(*op, first);
    auto *second = new PrintProgressMonitor;
    PressgateTestAccess::InstallMonitor(*op, second);
    // The first job was still running and never reported, yet a new monitor displaces it at once
    // because its engine is done.
    QVERIFY(!firstAlive);
    // Progress 0 comes from the second monitor, which was not started; the first would have given
    // 1/8 = 0.125.
    QCOMPARE(op->QueryPrintStatus(QString()),
        QStringLiteral("{\"Message\":\"Printer is running\",\"Progress\":0,\"Status\":1}"));
    PressgateTestAccess::EngineFinished(*op, second);
}

void tst_PrintStatus::metaCast()
{
    PrintProgressMonitor monitor;
    // qt_metacast returns an untyped pointer, so each expected value is cast to the base first:
    // with several bases, a base part can lie at another address than the object.
    QCOMPARE(monitor.qt_metacast("PrintProgressMonitor"), static_cast<void *>(&monitor));
    QCOMPARE(monitor.qt_metacast("IG_TaskMonitor"),
        static_cast<void *>(static_cast<IG_TaskMonitor *>(&monitor)));
    QCOMPARE(monitor.qt_metacast("QObject"), static_cast<void *>(static_cast<QObject *>(&monitor)));
    QVERIFY(!monitor.qt_metacast("IG_SecretKeyProvider"));
    // No QObject parent may own the monitor, as the operation manages its lifetime and a parent
    // would delete it a second time.
    QVERIFY(!monitor.parent());
}

void tst_PrintStatus::createAndDeleteWithoutPrinting()
{
    std::unique_ptr<Pressgate> first(Pressgate::CreateInstance());
    std::unique_ptr<Pressgate> second(Pressgate::CreateInstance());
    QVERIFY(first && second);
    QVERIFY(first.get() != second.get());
    QVERIFY(PressgateTestAccess::OwnsNothing(*static_cast<PrintOperation *>(first.get())));
    // Instances are independent: deleting one through the base pointer must leave the other
    // answering.
    first.reset();
    QCOMPARE(second->QueryPrintStatus(QString()), QString::fromLatin1(kFree));
}

void tst_PrintStatus::copyStartsEmpty()
{
    auto op = NewOperation();
    auto *monitor = new PrintProgressMonitor;
    PressgateTestAccess::InstallMonitor(*op, monitor);
    PressgateTestAccess::EngineFinished(*op, monitor);
    monitor->Start(1, 0, 8, 8);
    {
        PrintOperation copy(*op);
        QVERIFY(PressgateTestAccess::OwnsNothing(copy));
        // The original is running at 1/8 here, so a copy that shared its monitor would not answer
        // free.
        QCOMPARE(copy.QueryPrintStatus(QString()), QString::fromLatin1(kFree));
        copy.CancelPrint();
    }
    // The copy's end released nothing of the original, and its cancel did not reach it.
    QCOMPARE(PressgateTestAccess::Monitor(*op), monitor);
    QVERIFY(!monitor->IsCanceled());
}

void tst_PrintStatus::assignmentReleasesTarget()
{
    auto source = NewOperation();
    auto target = NewOperation();
    auto *monitor = new PrintProgressMonitor;
    QPointer<QObject> alive(monitor);
    PressgateTestAccess::InstallMonitor(*target, monitor);
    // With the engine done, nothing delays the destruction that the assignment is expected to
    // cause.
    PressgateTestAccess::EngineFinished(*target, monitor);
    *target = *source;
    QVERIFY(!alive);
    QVERIFY(PressgateTestAccess::OwnsNothing(*target));
    *target = *target;
    // Self-assignment is tried on a target that is already empty, and must leave it so.
    QVERIFY(PressgateTestAccess::OwnsNothing(*target));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_PrintStatus)
#include "tst_printstatus.moc"

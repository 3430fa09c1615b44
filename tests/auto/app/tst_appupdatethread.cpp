/*
 * Checks how the updater is started from a given folder and that the thread made for this job
 * cleans up after itself. StartUpdater is called directly on temporary folders, where its return
 * value and a marker file written by a script show the outcome. StartUpdateThread is checked only
 * for the lifetime of the two objects it returns.
 */
#include "appdir.h"
#include "appupdatethread.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QtTest>

class tst_AppUpdateThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void metaObjectDeclaresSignalThenSlot();
    void startsUpdaterOnceWhenPresent();
    void leavesAbsentOrUnusableUpdaterAlone_data();
    void leavesAbsentOrUnusableUpdaterAlone();
    void threadAndWorkerGoAway();
};

void tst_AppUpdateThread::metaObjectDeclaresSignalThenSlot()
{
    const QMetaObject &meta = AppUpdateThread::staticMetaObject;
    QCOMPARE(meta.className(), "AppUpdateThread");
    // methodOffset() is the number of methods inherited from QObject, so the difference counts
    // those the class declares itself. The meta-object lists signals before slots, which fixes the
    // two indexes below.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 2);
    QCOMPARE(meta.method(meta.methodOffset()).methodSignature(), QByteArray("Signal_Quit()"));
    QCOMPARE(meta.method(meta.methodOffset()).methodType(), QMetaMethod::Signal);
    QCOMPARE(
        meta.method(meta.methodOffset() + 1).methodSignature(), QByteArray("Slot_AppUpdate()"));
    QCOMPARE(meta.method(meta.methodOffset() + 1).methodType(), QMetaMethod::Slot);
}

void tst_AppUpdateThread::startsUpdaterOnceWhenPresent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    QFile updater(UpdaterPath(dir.path()));
    QVERIFY(updater.open(QIODevice::WriteOnly));
    updater.write("#!/bin/sh\necho \"$#\" >> '" + QFile::encodeName(marker) + "'\n");
    updater.close();
    QVERIFY(updater.setPermissions(updater.permissions() | QFileDevice::ExeOwner));

    QVERIFY(StartUpdater(dir.path()));
    QFile started(marker);
    // The shell creates the file before echo fills it, so existence alone would be too early to
    // read.
    QTRY_VERIFY(started.exists() && started.size() > 0);
    // Give a wrongly repeated start time to show up before counting.
    QTest::qWait(200);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(started.readAll(), QByteArray("0\n"));
}

void tst_AppUpdateThread::leavesAbsentOrUnusableUpdaterAlone_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("absent") << 0;
    QTest::newRow("not executable") << 1;
    QTest::newRow("a folder") << 2;
}

void tst_AppUpdateThread::leavesAbsentOrUnusableUpdaterAlone()
{
    // Kind 0 matches neither branch below and leaves the path absent.
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = UpdaterPath(dir.path());
    if (kind == 1) {
        QFile updater(path);
        QVERIFY(updater.open(QIODevice::WriteOnly));
        updater.write("#!/bin/sh\nexit 0\n");
        updater.close();
        // Leaves out the execute permission on purpose; the script would otherwise be valid.
        QVERIFY(updater.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    } else if (kind == 2) {
        // Folders normally carry execute permission, so a test of that permission alone would
        // accept this one.
        QVERIFY(QDir().mkpath(path));
    }
    QVERIFY(!StartUpdater(dir.path()));
}

void tst_AppUpdateThread::threadAndWorkerGoAway()
{
    // The test's own folder holds no updater, as for a reader installed without one.
    QVERIFY(!QFileInfo::exists(UpdaterPath(CanonicalAppDir())));
    const QPair<QThread *, AppUpdateThread *> started = StartUpdateThread();
    // QPointer turns null when its object is destroyed, which makes the deletion observable
    // without touching freed memory.
    QPointer<QThread> thread = started.first;
    QPointer<AppUpdateThread> worker = started.second;
    QVERIFY(thread);
    QVERIFY(!thread->parent());
    // QTRY_VERIFY keeps processing events while it waits, so deletions deferred to the event loop
    // can take place.
    QTRY_VERIFY(!thread && !worker);
}

QTEST_GUILESS_MAIN(tst_AppUpdateThread)
#include "tst_appupdatethread.moc"

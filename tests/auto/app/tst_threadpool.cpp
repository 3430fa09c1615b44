/*
 * Checks the thread limit derived from a processor count, twice the count but at least 4, first as
 * a plain calculation and then as applied to Qt's global pool.
 */
#include "threadpool.h"

#include <QtCore/QThreadPool>
#include <QtTest/QtTest>

class tst_ThreadPool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void maximum_data();
    void maximum();
    void sizesGlobalPoolFromItsDefault_data();
    void sizesGlobalPoolFromItsDefault();
};

void tst_ThreadPool::maximum_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("expected");
    QTest::newRow("1 processor: at least 4") << 1 << 4;
    QTest::newRow("2 processors: at least 4") << 2 << 4;
    QTest::newRow("3 processors: twice") << 3 << 6;
    QTest::newRow("8 processors: twice") << 8 << 16;
}

void tst_ThreadPool::maximum()
{
    QFETCH(int, threads);
    QFETCH(int, expected);
    QCOMPARE(ThreadPoolMaximum(threads), expected);
}

void tst_ThreadPool::sizesGlobalPoolFromItsDefault_data()
{
    maximum_data();
}

void tst_ThreadPool::sizesGlobalPoolFromItsDefault()
{
    QFETCH(int, threads);
    QFETCH(int, expected);
    // The pool's present limit serves as the processor count: 3 set here must become 6. It is set
    // anew for each row because the pool is shared.
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    SizeGlobalThreadPool();
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), expected);
}

QTEST_GUILESS_MAIN(tst_ThreadPool)
#include "tst_threadpool.moc"

/*
 * Tests reading from ZIP packages under two limits: a budget for the whole life of the reader,
 * given at construction, and a limit passed with each read. The tests write a small package with
 * write(), open it, read entries by name or by located index, and compare the data or the exact
 * error text. The package name is fixed, so the tests depend on init() giving each of them a new
 * folder.
 */
#include "zipparts.h"

#include <testdocs.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using viewshell::ZipParts;

// Capped reading of ZIP packages, with budgets small enough to reach: a format module's own
// budgets (gigabytes) are beyond what its tests can write.
class tst_ZipParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Replacing the pointer
    // deletes the previous folder with its package.
    void init();
    void readBudgetLastsThePackagesLifetime();
    void appendCountsBytesAlreadyHeld_data();
    void appendCountsBytesAlreadyHeld();
    void locatePrefersTheExactName();

private:
    QString write(const QVector<QPair<QString, QByteArray>> &entries);

    std::unique_ptr<QTemporaryDir> m_Dir;
};

void tst_ZipParts::init()
{
    m_Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_Dir->isValid());
}

QString tst_ZipParts::write(const QVector<QPair<QString, QByteArray>> &entries)
{
    const QString path = m_Dir->filePath(QStringLiteral("package.zip"));
    QString error;
    // A failed write is only logged, and the path is returned either way; callers check the result
    // of Open().
    if (!testdocs::writeZip(path, entries, &error))
        qWarning("cannot write the package: %s", qPrintable(error));
    return path;
}

void tst_ZipParts::readBudgetLastsThePackagesLifetime()
{
    // Of the 100 bytes, "a" takes 60 and leaves 40. That is too little for the 60 of "b" but
    // enough for the 30 of "c".
    ZipParts parts(100);
    QString error;
    QVERIFY(parts.Open(write({ { QStringLiteral("a"), QByteArray(60, 'a') },
                           { QStringLiteral("b"), QByteArray(60, 'b') },
                           { QStringLiteral("c"), QByteArray(30, 'c') } }),
        &error));
    QByteArray data;
    QVERIFY2(parts.Read(QStringLiteral("a"), 1000, &data, &error), qPrintable(error));
    QCOMPARE(data, QByteArray(60, 'a'));
    // Each read is within its own limit; together they are not.
    data = "untouched";
    QVERIFY(!parts.Read(QStringLiteral("b"), 1000, &data, &error));
    QCOMPARE(error, QStringLiteral("package read budget exhausted"));
    // A refused read leaves the caller's buffer as it was.
    QCOMPARE(data, QByteArray("untouched"));
    // A refused read spends nothing of the budget.
    QVERIFY2(parts.Read(QStringLiteral("c"), 1000, &data, &error), qPrintable(error));
    QCOMPARE(data, QByteArray(30, 'c'));
}

void tst_ZipParts::appendCountsBytesAlreadyHeld_data()
{
    // The sum of both sizes is held against a limit of 100: 60 + 40 just fits, 61 + 40 makes 101
    // and does not.
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("entrySize");
    QTest::addColumn<bool>("fits");
    QTest::newRow("together at the limit") << 60 << 40 << true;
    QTest::newRow("together one byte over") << 61 << 40 << false;
    QTest::newRow("entry alone over") << 0 << 101 << false;
}

// A part in pieces is appended piece by piece: its limit holds for the whole part.
void tst_ZipParts::appendCountsBytesAlreadyHeld()
{
    QFETCH(int, held);
    QFETCH(int, entrySize);
    QFETCH(bool, fits);
    // This budget is far above the sizes in the table, so only the limit of 100 passed to
    // AppendEntry() can refuse.
    ZipParts parts(1000);
    QString error;
    QVERIFY(parts.Open(write({ { QStringLiteral("piece"), QByteArray(entrySize, 'p') } }), &error));
    const qint64 index = parts.Locate(QStringLiteral("piece"));
    QVERIFY(index >= 0);
    QByteArray data(held, 'h');
    // New bytes go behind those already in the buffer, which count towards the limit.
    QCOMPARE(parts.AppendEntry(index, 100, &data, &error), fits);
    if (fits)
        QCOMPARE(data, QByteArray(held, 'h') + QByteArray(entrySize, 'p'));
    else
        QCOMPARE(error, QStringLiteral("larger than 100 bytes"));
}

void tst_ZipParts::locatePrefersTheExactName()
{
    ZipParts parts(1000);
    QString error;
    // Two names that differ only in case. The different contents show which entry was read.
    QVERIFY(parts.Open(write({ { QStringLiteral("Doc.xml"), QByteArray("upper") },
                           { QStringLiteral("doc.xml"), QByteArray("lower") } }),
        &error));
    QByteArray data;
    QVERIFY(parts.Read(QStringLiteral("doc.xml"), 100, &data, &error));
    QCOMPARE(data, QByteArray("lower"));
    QVERIFY(parts.Read(QStringLiteral("Doc.xml"), 100, &data, &error));
    QCOMPARE(data, QByteArray("upper"));
    // Without an exact match, case is ignored.
    QVERIFY(parts.Read(QStringLiteral("DOC.XML"), 100, &data, &error));
    QVERIFY(!parts.Contains(QStringLiteral("other.xml")));
    QVERIFY(!parts.Read(QStringLiteral("other.xml"), 100, &data, &error));
    // An absent entry is a failed read with this text, not an empty success.
    QCOMPARE(error, QStringLiteral("missing"));
}

QTEST_GUILESS_MAIN(tst_ZipParts)
#include "tst_zipparts.moc"

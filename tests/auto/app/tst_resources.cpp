/*
 * Checks that the reader's icon is found under its resource path and that Qt's ico support can
 * decode it.
 */
#include <QtCore/QFile>
#include <QtGui/QImageReader>
#include <QtTest/QtTest>

// The launcher's compiled-in icon, built from the same resource file as the executable.
class tst_Resources : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void iconAtItsResourcePath();
};

void tst_Resources::iconAtItsResourcePath()
{
    const QString path = QStringLiteral(":/norvaledocs/resources/ofd_reader.ico");
    QVERIFY(QFile::exists(path));
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("ico"));
    QCOMPARE(reader.imageCount(), 3);
    // Reads the first of the three images only; the alpha check therefore speaks for that one.
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QVERIFY(image.hasAlphaChannel());
}

QTEST_GUILESS_MAIN(tst_Resources)
#include "tst_resources.moc"

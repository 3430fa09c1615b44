/*
 * Runs the thumbnailer as a separate process and judges it from outside, by its exit code, its
 * error text and the PNG it leaves. make() prepares an input in the temporary folder, run() starts
 * the program, and the slots check the Run that comes back: 0 with a picture for a good document,
 * 1 for an input that cannot be drawn, 2 for wrong arguments. The rows share one folder, so the
 * names of outputs are chosen to keep them apart, while an input such as a.pdf is made once and
 * reused.
 */
#include <ofdwriter.h>
#include <testdocs.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtTest/QtTest>

namespace {

enum class Kind {
    Pdf,
    LandscapePdf,
    Xps,
    OpenXps,
    Ofd,
    Empty,
    Garbage,
    TruncatedPdf,
    PlainZip,
    Missing,
    Folder
};

// What one start of the program left behind. exitCode tells how it ended: -1 stays when it did not
// finish, -2 means it crashed, and 0 or more is the program's own code.
struct Run
{
    int exitCode = -1;
    QByteArray errors;
};

} // namespace

Q_DECLARE_METATYPE(Kind)

// norvaledocs-thumbnailer as a file manager starts it: a PNG of page 1 at the asked size for
// every format, and for a broken file an error and no picture.
class tst_Thumbnailer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writesPageOne_data();
    void writesPageOne();
    void brokenInput_data();
    void brokenInput();
    void badUse_data();
    void badUse();
    void entryRunsTheProgram();

private:
    QString path(const QString &name) const { return m_Dir.filePath(name); }
    // Returns a bool instead of using QVERIFY, since that macro leaves only the function it stands
    // in and the calling test would run on.
    bool make(Kind kind, const QString &name, QString *error);
    Run run(const QStringList &arguments);

    QTemporaryDir m_Dir;
};

void tst_Thumbnailer::initTestCase()
{
    QVERIFY(m_Dir.isValid());
}

bool tst_Thumbnailer::make(Kind kind, const QString &name, QString *error)
{
    const QString file = path(name);
    switch (kind) {
    case Kind::Pdf:
        return testdocs::writePdf(file, 2, testdocs::a4Points(), error);
    case Kind::LandscapePdf:
        return testdocs::writePdf(file, 1, testdocs::a4Points().transposed(), error);
    case Kind::Xps:
        return testdocs::writeXps(
            file, 2, testdocs::XpsFlavour::MicrosoftXps, testdocs::letterPoints(), error);
    case Kind::OpenXps:
        return testdocs::writeXps(
            file, 1, testdocs::XpsFlavour::OpenXps, testdocs::a4Points(), error);
    case Kind::Ofd:
        return OfdWriter::standard(QStringLiteral("Content_paths.xml")).write(file, error);
    case Kind::Empty:
        return testdocs::writeEmpty(file, error);
    case Kind::Garbage:
        return testdocs::writeGarbage(file, 4096, 3, error);
    case Kind::TruncatedPdf:
        // The whole file goes under a second name first and the cut copy gets the asked one, so
        // the program meets only the damaged version.
        return testdocs::writePdf(file + QStringLiteral(".whole"), 3, testdocs::a4Points(), error)
            && testdocs::writeTruncated(file + QStringLiteral(".whole"), file, 0.4, error);
    case Kind::PlainZip:
        return testdocs::writeZip(
            file, { qMakePair(QStringLiteral("OFD.txt"), QByteArray("no")) }, error);
    case Kind::Missing:
        return !QFile::exists(file);
    case Kind::Folder:
        return QDir(m_Dir.path()).mkpath(name);
    }
    return false;
}

Run tst_Thumbnailer::run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(THUMBNAILER), arguments);
    Run result;
    if (!process.waitForFinished(60000)) {
        // Kill and then wait again, so that the process is gone before its QProcess is destroyed.
        // The result keeps exitCode -1, which no test accepts.
        process.kill();
        process.waitForFinished();
        result.errors = "the thumbnailer did not end within a minute";
        return result;
    }
    // exitCode() means nothing after a crash, so a crash gets -2 and cannot pass for one of the
    // expected codes 0, 1 or 2.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.errors = process.readAllStandardError();
    return result;
}

void tst_Thumbnailer::writesPageOne_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<bool>("asUri");

    // A4 is 595 x 842 points, Letter 612 x 792; the OFD page is 100 x 60 mm.
    QTest::newRow("pdf, 128") << Kind::Pdf << "a.pdf" << 128 << QSize(90, 128) << false;
    QTest::newRow("pdf, 256") << Kind::Pdf << "a.pdf" << 256 << QSize(181, 256) << false;
    QTest::newRow("landscape pdf")
        << Kind::LandscapePdf << "wide.pdf" << 128 << QSize(128, 90) << false;
    QTest::newRow("xps") << Kind::Xps << "b.xps" << 128 << QSize(99, 128) << false;
    QTest::newRow("openxps") << Kind::OpenXps << "c.oxps" << 64 << QSize(45, 64) << false;
    // Here the width is the longer side: 60 * 128 / 100 is 76.8, so 77, and at 512 it is 307.2, so
    // 307.
    QTest::newRow("ofd") << Kind::Ofd << "d.ofd" << 128 << QSize(128, 77) << false;
    QTest::newRow("ofd, 512") << Kind::Ofd << "d.ofd" << 512 << QSize(512, 307) << false;
    QTest::newRow("ofd as a file uri")
        << Kind::Ofd << "with space.ofd" << 128 << QSize(128, 77) << true;
    // The content must decide the format: the suffix says OFD, but the size expected is that of
    // the PDF page.
    QTest::newRow("pdf named .ofd")
        << Kind::Pdf << "disguised.ofd" << 128 << QSize(90, 128) << false;
}

void tst_Thumbnailer::writesPageOne()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QSize, expected);
    QFETCH(bool, asUri);

    QString error;
    if (!QFile::exists(path(name)))
        QVERIFY2(make(kind, name, &error), qPrintable(error));
    // The size is part of the name, a.pdf.128.png beside a.pdf.256.png, so a picture from an
    // earlier row cannot stand in for one that was not written.
    const QString output = path(name + QStringLiteral(".%1.png").arg(size));
    const QString input = asUri ? QUrl::fromLocalFile(path(name)).toString() : path(name);
    const Run result = run({ QStringLiteral("-s"), QString::number(size), input, output });
    QVERIFY2(result.exitCode == 0, result.errors.constData());

    QImage picture;
    QVERIFY(picture.load(output, "PNG"));
    // The shape is kept: the longer side is the size asked, the other within a pixel of scale.
    QCOMPARE(std::max(picture.width(), picture.height()), size);
    QVERIFY2(qAbs(picture.width() - expected.width()) <= 1
            && qAbs(picture.height() - expected.height()) <= 1,
        qPrintable(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height())));
    // The page is drawn: paper and ink are both there.
    int dark = 0;
    int light = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = qGray(picture.pixel(x, y));
            // A comparison adds 0 or 1. Greys from 100 to 200, such as smoothed edges, count as
            // neither.
            dark += grey < 100;
            light += grey > 200;
        }
    }
    const int pixels = picture.width() * picture.height();
    // For 90 x 128 there are 11520 pixels: more than 115 must be dark and more than 2880 light. A
    // blank sheet fails the first test and a black one the second.
    QVERIFY2(dark > pixels / 100 && light > pixels / 4,
        qPrintable(
            QStringLiteral("%1 dark and %2 light of %3 pixels").arg(dark).arg(light).arg(pixels)));
}

void tst_Thumbnailer::brokenInput_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");

    QTest::newRow("empty file") << Kind::Empty << "empty.ofd";
    QTest::newRow("garbage") << Kind::Garbage << "garbage.pdf";
    QTest::newRow("truncated pdf") << Kind::TruncatedPdf << "cut.pdf";
    QTest::newRow("zip that is no document") << Kind::PlainZip << "plain.ofd";
    QTest::newRow("missing file") << Kind::Missing << "missing.xps";
    QTest::newRow("folder") << Kind::Folder << "folder.ofd";
}

void tst_Thumbnailer::brokenInput()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);

    QString error;
    QVERIFY2(make(kind, name, &error), qPrintable(error));
    const QString output = path(name + QStringLiteral(".png"));
    const Run result = run({ QStringLiteral("-s"), QStringLiteral("128"), path(name), output });
    QCOMPARE(result.exitCode, 1);
    // The message must name the file by the path the program was given; encodeName turns that path
    // into bytes to compare with the raw stderr.
    QVERIFY2(result.errors.contains(QFile::encodeName(path(name))), result.errors.constData());
    QVERIFY(!QFile::exists(output));
    // No temporary file of the output is left behind either.
    QCOMPARE(QDir(m_Dir.path())
                 .entryList({ name + QStringLiteral(".png*") }, QDir::AllEntries | QDir::Hidden),
        QStringList());
}

void tst_Thumbnailer::badUse_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("nothing") << QStringList();
    QTest::newRow("input only") << QStringList { QStringLiteral("a.pdf") };
    QTest::newRow("size zero") << QStringList { QStringLiteral("-s"), QStringLiteral("0"),
        QStringLiteral("a.pdf"), QStringLiteral("bad.png") };
    QTest::newRow("size not a number") << QStringList { QStringLiteral("-s"), QStringLiteral("big"),
        QStringLiteral("a.pdf"), QStringLiteral("bad.png") };
    QTest::newRow("size too large") << QStringList { QStringLiteral("-s"), QStringLiteral("100000"),
        QStringLiteral("a.pdf"), QStringLiteral("bad.png") };
    // b.pdf is not made by any slot, so the refusal has to come from the count of arguments, not
    // from reading the files.
    QTest::newRow("three files") << QStringList { QStringLiteral("a.pdf"), QStringLiteral("b.pdf"),
        QStringLiteral("bad.png") };
}

void tst_Thumbnailer::badUse()
{
    QFETCH(QStringList, arguments);
    QString error;
    // a.pdf is shared with writesPageOne; it is made here when this slot runs alone, so that a
    // missing input is not the cause of the error.
    if (!QFile::exists(path(QStringLiteral("a.pdf"))))
        QVERIFY2(make(Kind::Pdf, QStringLiteral("a.pdf"), &error), qPrintable(error));
    for (QString &argument : arguments) {
        // A dot marks a file name: a.pdf becomes a full path, while -s, 0, big and 100000 go
        // through unchanged.
        if (argument.contains(QLatin1Char('.')))
            argument = path(argument);
    }
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.errors.contains("usage:"), result.errors.constData());
    QVERIFY(!QFile::exists(path(QStringLiteral("bad.png"))));
}

void tst_Thumbnailer::entryRunsTheProgram()
{
    // The command of the installed entry, with its placeholders filled as a file manager does.
    QSettings entry(QStringLiteral(THUMBNAILER_ENTRY), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Thumbnailer Entry"));
    const QStringList types = entry.value(QStringLiteral("MimeType"))
                                  .toString()
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVERIFY2(types.contains(QStringLiteral("application/ofd")),
        qPrintable(types.join(QLatin1Char(' '))));
    // Split before the placeholders are filled, so a folder name with a space stays within one
    // argument.
    QStringList command = entry.value(QStringLiteral("Exec")).toString().split(QLatin1Char(' '));
    // The name is checked and dropped, because run() supplies the program to start.
    QCOMPARE(command.takeFirst(), QStringLiteral("norvaledocs-thumbnailer"));

    QString error;
    QVERIFY2(make(Kind::Ofd, QStringLiteral("entry.ofd"), &error), qPrintable(error));
    const QString output = path(QStringLiteral("entry.png"));
    for (QString &argument : command) {
        argument.replace(QLatin1String("%s"), QLatin1String("96"));
        argument.replace(QLatin1String("%i"), path(QStringLiteral("entry.ofd")));
        argument.replace(QLatin1String("%o"), output);
    }
    const Run result = run(command);
    QVERIFY2(result.exitCode == 0, result.errors.constData());
    // A picture that cannot be loaded has size 0 x 0 and fails the width test. The height is 60 *
    // 96 / 100, which is 57.6, so 58.
    const QSize size = QImage(output).size();
    QVERIFY2(size.width() == 96 && qAbs(size.height() - 58) <= 1,
        qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
}

QTEST_GUILESS_MAIN(tst_Thumbnailer)
#include "tst_thumbnailer.moc"

/*
 * Checks what opening a PDF with the print options loads and answers, against opening it with
 * options of another kind. The fixtures are written once into a shared temporary directory, and
 * the tests read them from there. Library loading is observed in a separate probe process, whose
 * printed map lines are searched for library names. The other tests open documents in this
 * process: one compares two openings of the same file field by field, the other draws after the
 * key provider is gone.
 */
#include <g_document.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

namespace {

// Answers every key request with one password.
class FixedKey : public IG_SecretKeyProvider
{
public:
    explicit FixedKey(const QByteArray &password)
        : m_Password(password)
    { }
    // The request's JSON is ignored, so a wrong password is given again however often it is asked
    // for. With an empty m_Password, constData() still points at a terminator, not at null.
    CCA_String GetSecretKey(NRSharedPtr<NRJson>) override
    {
        return CCA_String(m_Password.constData(), -1);
    }

private:
    QByteArray m_Password;
};

// The options the print library opens with, and options of another kind, as a reader's.
constexpr int PrintOptions = 0;
constexpr int ReaderOptions = 1;

} // namespace

// A PDF opened with the print options is read by qpdf, and poppler is loaded only to draw;
// it answers what opening it through poppler answers.
class tst_PrintOpening : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots, and runs each slot once per row of its _data
    // function.
    void initTestCase();
    void loadsWhatTheOpeningNeeds_data();
    void loadsWhatTheOpeningNeeds();
    void answersAsReading_data();
    void answersAsReading();
    void drawsWithTheKeyItWasOpenedWith();

private:
    QString Path(const QString &name) const { return m_Dir.filePath(name); }

    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_Dir;
};

void tst_PrintOpening::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    QString error;
    QVERIFY2(testdocs::writePdf(Path(QStringLiteral("three.pdf")), 3, testdocs::a4Points(), &error),
        qPrintable(error));
    QVERIFY2(testdocs::writePdf(Path(QStringLiteral("none.pdf")), 0, testdocs::a4Points(), &error),
        qPrintable(error));
    // cut.pdf is made from three.pdf, so three.pdf has to be written first.
    QVERIFY2(testdocs::writeTruncated(
                 Path(QStringLiteral("three.pdf")), Path(QStringLiteral("cut.pdf")), 0.5, &error),
        qPrintable(error));
    QVERIFY2(testdocs::writeGarbage(Path(QStringLiteral("noise.pdf")), 4096, 3, &error),
        qPrintable(error));
    // The user password holds two accented letters, 8 bytes in UTF-8. The "user key" row below
    // must spell the same bytes.
    QVERIFY2(testdocs::writeProtectedPdf(Path(QStringLiteral("locked.pdf")), 2,
                 QString::fromUtf8("r\xc3\xa9sum\xc3\xa9"), QStringLiteral("owner"), &error),
        qPrintable(error));
    // Only the owner password is set: it opens without one, yet it is protected.
    QVERIFY2(testdocs::writeProtectedPdf(Path(QStringLiteral("restricted.pdf")), 2, QString(),
                 QStringLiteral("owner"), &error),
        qPrintable(error));
}

void tst_PrintOpening::loadsWhatTheOpeningNeeds_data()
{
    // The last two columns say whether each library must be mapped (true) or must be absent
    // (false).
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("render");
    QTest::addColumn<bool>("poppler");
    QTest::addColumn<bool>("qpdf");

    QTest::newRow("print options") << PrintOptions << false << false << true;
    QTest::newRow("print options, a page drawn") << PrintOptions << true << true << true;
    QTest::newRow("reader options") << ReaderOptions << false << true << false;
    QTest::newRow("reader options, a page drawn") << ReaderOptions << true << true << false;
}

void tst_PrintOpening::loadsWhatTheOpeningNeeds()
{
    QFETCH(int, options);
    QFETCH(bool, render);
    QFETCH(bool, poppler);
    QFETCH(bool, qpdf);

    // Naming words replaces the probe's default "libzip", so its output lists just the files
    // matching these two.
    QStringList arguments { Path(QStringLiteral("three.pdf")), QStringLiteral("--options"),
        QString::number(options), QStringLiteral("libpoppler"), QStringLiteral("libqpdf") };
    // Appending the flag after the words works because the probe recognises it at any position
    // after the file name.
    if (render)
        arguments.append(QStringLiteral("--render"));
    QProcess probe;
    probe.start(QStringLiteral(MAPS_PROBE), arguments);
    // Also false when the probe could not be started, not just when 60 seconds run out.
    QVERIFY(probe.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
        qPrintable(out + QString::fromLocal8Bit(probe.readAllStandardError())));
    QVERIFY2(out.startsWith(QStringLiteral("pages 3\n")), qPrintable(out));
    // A4 is about 595 x 842 points, and at 36 dots per inch a point is half a pixel: 297.6 x
    // 420.9, rounded to 298 x 421.
    if (render)
        QVERIFY2(out.contains(QStringLiteral("\nrendered 298x421\n")), qPrintable(out));
    // Comparing with the expected value makes an unwanted library fail the row just as a missing
    // one does.
    QVERIFY2(out.contains(QStringLiteral("libpoppler")) == poppler, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("libqpdf")) == qpdf, qPrintable(out));
}

void tst_PrintOpening::answersAsReading_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withKeys");
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("plain") << "three.pdf" << false << QByteArray();
    QTest::newRow("no pages") << "none.pdf" << false << QByteArray();
    QTest::newRow("truncated") << "cut.pdf" << false << QByteArray();
    QTest::newRow("garbage") << "noise.pdf" << false << QByteArray();
    // Without a provider nobody can be asked for a key; the next row has a provider that answers
    // with an empty one.
    QTest::newRow("locked, no key provider") << "locked.pdf" << false << QByteArray();
    QTest::newRow("locked, empty key") << "locked.pdf" << true << QByteArray();
    // The user password without its accents, so close but different in bytes.
    QTest::newRow("locked, wrong key") << "locked.pdf" << true << QByteArray("resume");
    QTest::newRow("locked, user key") << "locked.pdf" << true << QByteArray("r\xc3\xa9sum\xc3\xa9");
    QTest::newRow("locked, owner key") << "locked.pdf" << true << QByteArray("owner");
    QTest::newRow("owner password only") << "restricted.pdf" << false << QByteArray();
}

void tst_PrintOpening::answersAsReading()
{
    QFETCH(QString, name);
    QFETCH(bool, withKeys);
    QFETCH(QByteArray, key);

    G_Application *application = G_Application::Create(nullptr);
    FixedKey keys(key);
    // What one opening gave. The defaults stand for a document that did not open: -1 pages keeps
    // that apart from a document that opened with 0 pages.
    struct Answer
    {
        G_OpenError error = G_OpenError::None;
        int pages = -1;
        QByteArray key;
        bool drawn = false;
    };
    auto open = [&](int kind) {
        G_OpenOptions *options = application->DocumentService()->OpenOptions(kind);
        options->SetSecretKeyProvider(withKeys ? &keys : nullptr);
        Answer answer;
        IG_Document *document = GQ_OpenDocument(Path(name), options, &answer.error);
        // Cleared before returning, so that the options keep no pointer to `keys`, which lives on
        // this function's stack.
        options->SetSecretKeyProvider(nullptr);
        if (document) {
            answer.pages = document->PageCount();
            answer.key = dynamic_cast<viewshell::G_Document *>(document)->OpenKey();
            // The page count is tested first, so page 0 is not asked of a document without pages.
            answer.drawn = answer.pages > 0 && !document->RenderPage(0, 36).isNull();
            application->CloseDocument(document);
        }
        return answer;
    };
    // No row states an expected answer: the two openings only have to agree, including on how they
    // fail. For a file that neither opens, the error codes are what is really compared.
    const Answer printing = open(PrintOptions);
    const Answer reading = open(ReaderOptions);
    QCOMPARE(int(printing.error), int(reading.error));
    QCOMPARE(printing.pages, reading.pages);
    QCOMPARE(printing.key, reading.key);
    QCOMPARE(printing.drawn, reading.drawn);
}

void tst_PrintOpening::drawsWithTheKeyItWasOpenedWith()
{
    // The provider goes with the request; the pages are drawn later, from the key kept.
    G_Application *application = G_Application::Create(nullptr);
    G_OpenOptions *options = application->DocumentService()->OpenOptions(PrintOptions);
    IG_Document *document = nullptr;
    {
        // The inner block ends the provider's life before anything is drawn, so drawing cannot go
        // back to it for the key.
        FixedKey keys(QByteArray("owner"));
        options->SetSecretKeyProvider(&keys);
        document = application->OpenDocument(Path(QStringLiteral("locked.pdf")), options);
        options->SetSecretKeyProvider(nullptr);
    }
    // QVERIFY leaves the function on failure, so the lines below do not run with a null document.
    QVERIFY(document);
    auto *g = dynamic_cast<viewshell::G_Document *>(document);
    QVERIFY(g);
    // An empty optional would also fail here: the answer has to be known and true.
    QCOMPARE(g->IsEncrypted(), std::optional<bool>(true));
    // Pages count from 0, so 1 is the second and last page of locked.pdf. Half a point of rounding
    // is tolerated.
    const QSizeF size = g->PageSizePoints(1);
    QVERIFY2(qAbs(size.width() - testdocs::a4Points().width()) < 0.5,
        qPrintable(QString::number(size.width())));
    QVERIFY(!document->RenderPage(1, 36).isNull());
    // Index 2 is just past the end of the two pages and must give a null image.
    QVERIFY(document->RenderPage(2, 36).isNull());
    application->CloseDocument(document);
}

QTEST_GUILESS_MAIN(tst_PrintOpening)
#include "tst_printopening.moc"

/*
 * Opens generated files through the one G_Application and checks what comes back: the format, page
 * count, page sizes, rendered pixels and how passwords are asked for. initTestCase creates the
 * application that the other slots share through m_App; a typical slot then makes a file, opens
 * it, inspects the document and returns it with CloseDocument. The open options are shared between
 * slots too, so a key provider that lives in one slot has to be taken out again before that slot
 * ends. Rendering is judged by the ink helpers, in areas that testdocs names for a page size.
 */
#include "inkprobe.h"

#include <g_document.h>
#include <testdocs.h>
#include <viewshell.h>

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtTest/QtTest>

namespace {

// Answers every key request with one password and records what was asked.
class RecordingKeys : public IG_SecretKeyProvider
{
public:
    explicit RecordingKeys(const QByteArray &password)
        : m_Password(password)
    { }
    CCA_String GetSecretKey(NRSharedPtr<NRJson> request) override
    {
        ++requests;
        keyType = QString::fromUtf8(request->GetString("SecretKeyType", "", -1));
        keyLayer = QString::fromUtf8(request->GetString("SecretKeyLayer", "", -1));
        return CCA_String(m_Password.constData(), -1);
    }

    // Lets a test see that a wrong password is not asked for again.
    int requests = 0;
    QString keyType;
    QString keyLayer;

private:
    QByteArray m_Password;
};

// The page count given to make() is used for the four intact document kinds, Pdf, Xps, OpenXps and
// XpsStored, and ignored for the others.
enum class Kind {
    Pdf,
    Xps,
    OpenXps,
    XpsStored,
    Empty,
    TruncatedPdf,
    TruncatedXps,
    Garbage,
    Folder,
    Missing,
    PlainZip
};

} // namespace

Q_DECLARE_METATYPE(Kind)

// Opening documents by their content, protected PDF, page sizes and rendering, without a GUI.
class tst_DocumentOpening : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensByContent_data();
    void opensByContent();
    void protectedPdf_data();
    void protectedPdf();
    void protectedPdfWithoutOptions();
    void pageSizes();
    void renderPage_data();
    void renderPage();
    void renderPageRejectsBadArguments_data();
    void renderPageRejectsBadArguments();
    void paintPageWithoutGui();
    void openOptionsAndReset();
    void closeDocumentIgnoresForeignPointers();

private:
    QString path(const QString &name) const { return m_Dir.filePath(name); }
    // Makes the file `name` of `kind`; false with *error set when it was not made as asked.
    bool make(Kind kind, const QString &name, int pages, QString *error);

    QTemporaryDir m_Dir;
    QSet<QString> m_Made; // files made once and shared by several rows
    G_Application *m_App = nullptr;
};

// QTest runs this slot first, the one time at which Instance() is still null. A Create in a static
// object or in the test's constructor would break the check.
void tst_DocumentOpening::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    // Nothing exists before the first Create; Create with the same (or no) context stays one
    // object.
    QCOMPARE(G_Application::Instance(), nullptr);
    m_App = G_Application::Create(nullptr);
    QVERIFY(m_App);
    QCOMPARE(G_Application::Instance(), m_App);
    QCOMPARE(G_Application::Create(nullptr), m_App);
}

// Writes the file, then checks the result on disk rather than relying on the writer's return value
// alone. error must not be null: it is cleared at once and holds the reason when false comes back.
bool tst_DocumentOpening::make(Kind kind, const QString &name, int pages, QString *error)
{
    const QString file = path(name);
    error->clear();
    bool ok = true;
    switch (kind) {
    case Kind::Pdf:
        ok = testdocs::writePdf(file, pages, testdocs::a4Points(), error);
        break;
    case Kind::Xps:
        ok = testdocs::writeXps(
            file, pages, testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), error);
        break;
    case Kind::OpenXps:
        ok = testdocs::writeXps(
            file, pages, testdocs::XpsFlavour::OpenXps, testdocs::a4Points(), error);
        break;
    case Kind::XpsStored:
        ok = testdocs::writeXps(file, QVector<QSizeF>(pages, testdocs::letterPoints()),
            testdocs::XpsFlavour::MicrosoftXps, false, error);
        break;
    case Kind::Empty:
        ok = testdocs::writeEmpty(file, error);
        break;
    case Kind::TruncatedPdf:
        // The intact file has 3 pages whatever was asked, and stays beside the cut one under the
        // name with .whole.
        ok = testdocs::writePdf(file + QStringLiteral(".whole"), 3, testdocs::a4Points(), error)
            && testdocs::writeTruncated(file + QStringLiteral(".whole"), file, 0.5, error);
        break;
    case Kind::TruncatedXps:
        ok = testdocs::writeXps(file + QStringLiteral(".whole"), 3,
                 testdocs::XpsFlavour::MicrosoftXps, testdocs::a4Points(), error)
            && testdocs::writeTruncated(file + QStringLiteral(".whole"), file, 0.5, error);
        break;
    case Kind::Garbage:
        ok = testdocs::writeGarbage(file, 4096, 7, error);
        break;
    case Kind::Folder:
        ok = QDir(m_Dir.path()).mkpath(name) && QFileInfo(file).isDir();
        if (!ok)
            *error = QStringLiteral("no folder was made");
        break;
    case Kind::Missing:
        // The folder must not hold the name from another row, or the test of a missing file would
        // open a real one.
        ok = !QFileInfo::exists(file);
        if (!ok)
            *error = QStringLiteral("it exists");
        break;
    case Kind::PlainZip:
        ok = testdocs::writeZip(
            file, { qMakePair(QStringLiteral("readme.txt"), QByteArray("hello")) }, error);
        break;
    }
    // Missing and Folder are meant to have no regular file; for the others, a writer that reported
    // success without leaving one is caught here.
    if (ok && kind != Kind::Missing && kind != Kind::Folder && !QFileInfo(file).isFile()) {
        ok = false;
        *error = QStringLiteral("no file was written");
    }
    // Both arguments go into the text at once, so a percent sign in the path is not taken for a
    // placeholder.
    if (!ok)
        *error = QStringLiteral("cannot make %1: %2").arg(file, *error);
    return ok;
}

void tst_DocumentOpening::opensByContent_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("format"); // -1: no document
    // Kept as int so that -1 can stand in the same column as a format.
    const int pdf = int(viewshell::G_Document::Format::Pdf);
    const int xps = int(viewshell::G_Document::Format::Xps);

    QTest::newRow("pdf named .pdf") << Kind::Pdf << "a.pdf" << 3 << pdf;
    QTest::newRow("pdf named .xps") << Kind::Pdf << "pdf-in-disguise.xps" << 2 << pdf;
    QTest::newRow("pdf without extension") << Kind::Pdf << "noextension" << 1 << pdf;
    QTest::newRow("pdf with one hundred pages") << Kind::Pdf << "long.pdf" << 100 << pdf;
    // No pages is still a document: it must open and count 0. The zeros in the rows with -1 are
    // not compared, because the test ends there before the count.
    QTest::newRow("pdf without pages") << Kind::Pdf << "nopages.pdf" << 0 << pdf;
    QTest::newRow("xps named .xps") << Kind::Xps << "b.xps" << 4 << xps;
    QTest::newRow("xps named .pdf") << Kind::Xps << "xps-in-disguise.pdf" << 2 << xps;
    QTest::newRow("openxps named .oxps") << Kind::OpenXps << "c.oxps" << 3 << xps;
    QTest::newRow("xps with stored parts") << Kind::XpsStored << "stored.xps" << 2 << xps;
    QTest::newRow("empty file") << Kind::Empty << "empty.pdf" << 0 << -1;
    QTest::newRow("truncated pdf") << Kind::TruncatedPdf << "cut.pdf" << 0 << -1;
    QTest::newRow("truncated xps") << Kind::TruncatedXps << "cut.xps" << 0 << -1;
    QTest::newRow("garbage") << Kind::Garbage << "garbage.pdf" << 0 << -1;
    QTest::newRow("folder named .pdf") << Kind::Folder << "folder.pdf" << 0 << -1;
    QTest::newRow("missing file") << Kind::Missing << "missing.pdf" << 0 << -1;
    QTest::newRow("zip that is no xps") << Kind::PlainZip << "plain.xps" << 0 << -1;
}

void tst_DocumentOpening::opensByContent()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(int, pages);
    QFETCH(int, format);

    QString error;
    QVERIFY2(make(kind, name, pages, &error), qPrintable(error));
    const QString file = path(name);
    IG_Document *document = m_App->OpenDocument(file, m_App->DocumentService()->OpenOptions(0));
    if (format < 0) {
        QCOMPARE(document, nullptr);
        return;
    }
    QVERIFY(document);
    auto *g = dynamic_cast<viewshell::G_Document *>(document);
    QVERIFY(g);
    QCOMPARE(int(g->DocumentFormat()), format);
    QCOMPARE(document->PageCount(), pages);
    QCOMPARE(g->FilePath(), QFileInfo(file).absoluteFilePath());
    QVERIFY(g->OpenKey().isEmpty());
    m_App->CloseDocument(document);
}

void tst_DocumentOpening::protectedPdf_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("opens");

    // The key is given as UTF-8 bytes; protectedPdf writes the file with the same text decoded to
    // a QString.
    QTest::newRow("user password") << QByteArray("r\xc3\xa9sum\xc3\xa9-user") << true;
    QTest::newRow("owner password") << QByteArray("owner-secret") << true;
    QTest::newRow("wrong password") << QByteArray("not-this-one") << false;
    QTest::newRow("empty password") << QByteArray() << false;
}

void tst_DocumentOpening::protectedPdf()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, opens);

    const QString file = path(QStringLiteral("protected.pdf"));
    // One file serves the four rows; only the key differs.
    if (!QFileInfo::exists(file))
        QVERIFY(testdocs::writeProtectedPdf(file, 3, QString::fromUtf8("r\xc3\xa9sum\xc3\xa9-user"),
            QStringLiteral("owner-secret")));
    RecordingKeys keys(key);
    G_OpenOptions *options = m_App->DocumentService()->OpenOptions(0);
    options->SetSecretKeyProvider(&keys);
    IG_Document *document = m_App->OpenDocument(file, options);
    // Taken out before the first check: a failing QCOMPARE leaves the slot at once, and the shared
    // options would keep a pointer to keys after it is destroyed.
    options->SetSecretKeyProvider(nullptr);

    // One request even for a wrong password: the open fails and the provider is not asked again.
    QCOMPARE(keys.requests, 1);
    QCOMPARE(keys.keyType, QStringLiteral("Password"));
    QCOMPARE(keys.keyLayer, QStringLiteral("Document"));
    QCOMPARE(document != nullptr, opens);
    if (!document)
        return;
    QCOMPARE(document->PageCount(), 3);
    // The document keeps the password that opened it, user's or owner's, byte for byte.
    QCOMPARE(dynamic_cast<viewshell::G_Document *>(document)->OpenKey(), key);
    QVERIFY(!document->RenderPage(0, 36).isNull());
    m_App->CloseDocument(document);
}

void tst_DocumentOpening::protectedPdfWithoutOptions()
{
    // No options and options without a provider: a locked document stays closed, nothing crashes.
    const QString file = path(QStringLiteral("protected-nokey.pdf"));
    QVERIFY(testdocs::writeProtectedPdf(file, 1, QStringLiteral("u"), QStringLiteral("o")));
    QCOMPARE(m_App->OpenDocument(file, nullptr), nullptr);
    G_OpenOptions *options = m_App->DocumentService()->OpenOptions(0);
    // OpenOptions(0) is the object protectedPdf used; this fails if a provider was left in it.
    QCOMPARE(options->SecretKeyProvider(), nullptr);
    QCOMPARE(m_App->OpenDocument(file, options), nullptr);
}

void tst_DocumentOpening::pageSizes()
{
    // Three different sizes, so a page that reports the size of its neighbour is noticed; the last
    // is wider than high.
    const QVector<QSizeF> sizes { testdocs::a4Points(), testdocs::letterPoints(),
        QSizeF(300, 200) };
    const QString pdf = path(QStringLiteral("sizes.pdf"));
    const QString xps = path(QStringLiteral("sizes.xps"));
    QVERIFY(testdocs::writePdf(pdf, sizes, testdocs::PdfMaker::Direct));
    QVERIFY(testdocs::writeXps(xps, sizes));
    for (const QString &file : { pdf, xps }) {
        auto *document = dynamic_cast<viewshell::G_Document *>(m_App->OpenDocument(file, nullptr));
        QVERIFY2(document, qPrintable(file));
        QCOMPARE(document->PageCount(), sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            const QSizeF size = document->PageSizePoints(i);
            // Half a point of slack takes in rounding on the way through each format's own units;
            // XPS counts in 1/96 inch, so 300 points are 400 units.
            QVERIFY2(qAbs(size.width() - sizes.at(i).width()) < 0.5
                    && qAbs(size.height() - sizes.at(i).height()) < 0.5,
                qPrintable(QStringLiteral("%1 page %2: %3x%4")
                               .arg(file)
                               .arg(i)
                               .arg(size.width())
                               .arg(size.height())));
        }
        // Indexes just outside the range, -1 and 3, give an empty size.
        QVERIFY(document->PageSizePoints(-1).isEmpty());
        QVERIFY(document->PageSizePoints(sizes.size()).isEmpty());
        m_App->CloseDocument(document);
    }
}

void tst_DocumentOpening::renderPage_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<bool>("hasText");

    // XPS rendering needs a GUI application: tst_pagepainting renders XPS pages.
    QTest::newRow("pdf at 72 dpi") << Kind::Pdf << 72.0 << true;
    QTest::newRow("pdf at 150 dpi") << Kind::Pdf << 150.0 << true;
}

void tst_DocumentOpening::renderPage()
{
    QFETCH(Kind, kind);
    QFETCH(double, dpi);
    QFETCH(bool, hasText);

    // The row's tag makes the file name, so each resolution renders a file of its own, and one
    // without an extension.
    const QString name = QStringLiteral("render-%1").arg(QTest::currentDataTag());
    QString error;
    QVERIFY2(make(kind, name, 2, &error), qPrintable(error));
    const QString file = path(name);
    auto *document = dynamic_cast<viewshell::G_Document *>(m_App->OpenDocument(file, nullptr));
    QVERIFY(document);
    const QSizeF page = document->PageSizePoints(1);
    const QImage image = document->RenderPage(1, dpi);
    QVERIFY(!image.isNull());
    QVERIFY(!image.hasAlphaChannel());
    // A point is 1/72 inch: a width of 595 points at 150 dpi is 1239.6, so 1240 pixels.
    QCOMPARE(image.width(), qRound(page.width() * dpi / 72.0));
    QCOMPARE(image.height(), qRound(page.height() * dpi / 72.0));

    // The limit stays below 1 because the area is rounded outwards to pixels and its edge may be
    // partly white. Letters cover little of their area, so 2 percent is enough there.
    QVERIFY2(darkShare(image, page, testdocs::boxArea(page)) > 0.9, "the box is not black");
    if (hasText)
        QVERIFY2(darkShare(image, page, testdocs::textArea(page)) > 0.02, "no text drawn");
    // A faint background or stray smoothing darker than grey 250 would count, so this also tests
    // that the paper is white.
    QCOMPARE(nonWhitePixels(image, page, testdocs::blankArea(page)), 0);
    m_App->CloseDocument(document);
}

void tst_DocumentOpening::renderPageRejectsBadArguments_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("dpi");

    for (const Kind kind : { Kind::Pdf, Kind::Xps }) {
        const char *prefix = kind == Kind::Pdf ? "pdf" : "xps";
        QTest::addRow("%s index -1", prefix) << kind << -1 << 72.0;
        // Both files have 2 pages, so 2 is the first index past the end.
        QTest::addRow("%s index past the end", prefix) << kind << 2 << 72.0;
        QTest::addRow("%s zero dpi", prefix) << kind << 0 << 0.0;
        QTest::addRow("%s negative dpi", prefix) << kind << 0 << -72.0;
        // Comparisons with NaN are false, so a check written as dpi <= 0 would let it through.
        QTest::addRow("%s not a number dpi", prefix) << kind << 0 << qQNaN();
        // 100000 dpi would need tens of gigabytes: refused, not attempted.
        QTest::addRow("%s enormous dpi", prefix) << kind << 0 << 100000.0;
    }
}

void tst_DocumentOpening::renderPageRejectsBadArguments()
{
    QFETCH(Kind, kind);
    QFETCH(int, index);
    QFETCH(double, dpi);

    // One file of each kind serves all its rows.
    const QString name = kind == Kind::Pdf ? QStringLiteral("bad.pdf") : QStringLiteral("bad.xps");
    if (!m_Made.contains(name)) {
        QString error;
        QVERIFY2(make(kind, name, 2, &error), qPrintable(error));
        // Reached only when make() succeeded, so after a failure the next row tries again.
        m_Made.insert(name);
    }
    const QString file = path(name);
    IG_Document *document = m_App->OpenDocument(file, nullptr);
    QVERIFY(document);
    QVERIFY(document->RenderPage(index, dpi).isNull());
    m_App->CloseDocument(document);
}

void tst_DocumentOpening::paintPageWithoutGui()
{
    // Vector painting of PDF and XPS (whose text needs the font database) says it needs a GUI
    // application and refuses instead of crashing.
    QString error;
    QVERIFY2(make(Kind::Pdf, QStringLiteral("paint.pdf"), 1, &error), qPrintable(error));
    QVERIFY2(make(Kind::Xps, QStringLiteral("paint.xps"), 1, &error), qPrintable(error));
    for (const QString &name : { QStringLiteral("paint.pdf"), QStringLiteral("paint.xps") }) {
        auto *document
            = dynamic_cast<viewshell::G_Document *>(m_App->OpenDocument(path(name), nullptr));
        QVERIFY(document);
        // True because the program runs under QTEST_GUILESS_MAIN, which creates no
        // QGuiApplication.
        QVERIFY(document->PaintNeedsGuiApplication());
        const QSizeF page = document->PageSizePoints(0);
        // One pixel per point, filled white, so that the last check can see a mark left by the
        // refused painting.
        QImage canvas(QSize(qRound(page.width()), qRound(page.height())), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            // The scope ends the painter before the canvas is read below.
            QPainter painter(&canvas);
            QVERIFY(!document->PaintPage(0, &painter, QRectF(QPointF(0, 0), page)));
        }
        // PDF is left out since it does render without a GUI, as renderPage shows.
        if (name.endsWith(QLatin1String(".xps")))
            QVERIFY(document->RenderPage(0, 72).isNull());
        QCOMPARE(nonWhitePixels(canvas, page, QRectF(QPointF(0, 0), page)), 0);
        m_App->CloseDocument(document);
    }
}

void tst_DocumentOpening::openOptionsAndReset()
{
    G_DocumentService *service = m_App->DocumentService();
    G_OpenOptions *print = service->OpenOptions(0);
    // The same number gives the same object, which is why settings left in it reach later
    // requests.
    QCOMPARE(service->OpenOptions(0), print);
    G_OpenOptions *other = service->OpenOptions(1);
    QVERIFY(other != print);

    RecordingKeys keys("x");
    print->SetSecretKeyProvider(&keys);
    other->SetSecretKeyProvider(&keys);
    QCOMPARE(print->SecretKeyProvider(), &keys);
    // A provider left installed by an earlier request must not reach a later one.
    QVERIFY(service->ResetOpenOptions() >= 2);
    QCOMPARE(print->SecretKeyProvider(), nullptr);
    QCOMPARE(other->SecretKeyProvider(), nullptr);
    // Reset clears the options in place: a pointer obtained before it stays valid and current.
    QCOMPARE(service->OpenOptions(0), print);
}

void tst_DocumentOpening::closeDocumentIgnoresForeignPointers()
{
    QString error;
    QVERIFY2(make(Kind::Pdf, QStringLiteral("close.pdf"), 1, &error), qPrintable(error));
    const QString file = path(QStringLiteral("close.pdf"));
    IG_Document *document = m_App->OpenDocument(file, nullptr);
    QVERIFY(document);
    // After this the pointer is stale, so the repeated close below has to be recognised by its
    // address alone, without reading the object.
    m_App->CloseDocument(document);
    // A second close of the same pointer and a null pointer are ignored, not freed again.
    m_App->CloseDocument(document);
    m_App->CloseDocument(nullptr);
}

// Switching to a GUI main would break paintPageWithoutGui, which expects painting to be refused.
QTEST_GUILESS_MAIN(tst_DocumentOpening)
#include "tst_documentopening.moc"

#ifndef VIEWSHELL_ENGINE_TESTS_ENGINETESTKIT_H
#define VIEWSHELL_ENGINE_TESTS_ENGINETESTKIT_H

// What the print engine tests share: documents opened through the framework, a key provider,
// a monitor that records steps and cancels on cue, one engine job run, and reading printed PDF
// files back.

#include <viewshell.h>

#include <QtCore/QAtomicInt>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QImage>

class QPrinter;

class KeyProvider : public IG_SecretKeyProvider
{
public:
    explicit KeyProvider(const QByteArray &key)
        : m_Key(key)
    { }
    CCA_String GetSecretKey(NRSharedPtr<NRJson>) override
    {
        return CCA_String(m_Key.constData(), -1);
    }

private:
    QByteArray m_Key;
};

// Records what the engine reports; answers IsCanceled true from its `cancelAt`-th question on
// (0: never).
class RecordingMonitor : public IG_TaskMonitor
{
public:
    explicit RecordingMonitor(int cancelAt = 0)
        : m_CancelAt(cancelAt)
    { }
    void Start(int, int, int pageCount, int total) override
    {
        pageCountSeen = pageCount;
        totalSeen = total;
        ++starts;
    }
    void SetProgress(int step, CCA_String &, int) override
    {
        lastStep = step;
        ++steps;
    }
    void Cancel() override { m_Canceled = true; }
    bool IsCanceled() override
    {
        ++questions;
        if (m_CancelAt > 0 && questions >= m_CancelAt)
            m_Canceled = true;
        return m_Canceled;
    }

    int starts = 0;
    int pageCountSeen = -1;
    int totalSeen = -1;
    int lastStep = 0;
    int steps = 0;
    int questions = 0;

private:
    int m_CancelAt;
    bool m_Canceled = false;
};

// A document opened through the application object, closed when this goes.
class OpenedDocument
{
public:
    OpenedDocument(const QString &path, const QByteArray &password = QByteArray());
    ~OpenedDocument();
    OpenedDocument(const OpenedDocument &) = delete;
    OpenedDocument &operator=(const OpenedDocument &) = delete;
    IG_Document *get() const { return m_Document; }

private:
    KeyProvider m_Keys;
    IG_Document *m_Document = nullptr;
};

struct JobResult
{
    bool ok = false;
    QString error;
};

// One engine job for `document`: into `outputFile` when it is not empty, else on `printer`
// (a native device counts as a queue chosen by name), reporting to `monitor`.
JobResult RunJob(IG_Document *document, const GR_PrintSetting &setting, const QString &outputFile,
    QPrinter *printer, IG_TaskMonitor *monitor);

// A printed PDF as poppler reads it back; pageCount -1 when it cannot be read.
struct PrintedPdf
{
    int pageCount = -1;
    bool locked = false;
    QStringList pageTexts; // simplified text of each page
    QVector<QSizeF> pageSizes; // in points, as shown (rotation applied)
    QVector<QStringList> pageLinks; // web addresses the links of each page go to
    // Each word of each page with its box in points, top-left origin, as shown.
    QVector<QVector<QPair<QString, QRectF>>> pageWords;
    QVector<QVector<QRectF>> pageLinkAreas; // link areas, as pageWords' boxes

    static PrintedPdf Read(const QString &path);
};

// Copies `source` to `target` with a link to `uri` on page `index`; false when qpdf fails.
bool AddWebLink(const QString &source, const QString &target, int index, const QByteArray &uri);

// Copies `source` to `target` with every page's /Rotate set to `degrees`; false when qpdf fails.
bool RotatePages(const QString &source, const QString &target, int degrees);

// Copies `source` to `target` with a stamp annotation on page `index` at 300..400 x 100..200
// whose appearance draws `appearance` (content of a 100 x 100 form); false when qpdf fails.
bool AddStamp(
    const QString &source, const QString &target, int index, const QByteArray &appearance);

// Copies `source` to `target` with `annotations` (dictionaries in PDF syntax) on page `index`;
// a /Widget among them also becomes a field of the document's form, whose appearance viewers
// make (Helvetica as /Helv). False when qpdf fails.
bool AddAnnotations(
    const QString &source, const QString &target, int index, const QList<QByteArray> &annotations);

// Copies `source` to `target` with `key` of page `index` set to `value` (PDF syntax); false
// when qpdf fails.
bool SetPageKey(const QString &source, const QString &target, int index, const char *key,
    const QByteArray &value);

// Page `page` (0-based) of a PDF as poppler's pdftoppm draws it at 72 dpi (a pixel a point);
// a null image when it fails (with `error`).
QImage RenderPage(const QString &path, int page, QString *error);

// A PDF of A4 pages with the standard Helvetica font, whose page k draws `contents[k]` with these
// resources: fonts /F1 (Helvetica) and /F3 (a Type3 font of two 1000-unit square glyphs that
// colour themselves: "A" red, "B" green through the font's own colour space); colour spaces /CsCal
// (CalRGB), /CsIdx (Indexed over DeviceRGB: 0 red, 1 blue), /CsIcc (ICCBased, 3 components,
// DeviceRGB alternate), /CsSep (a Separation); shading /Sh1 (an axial RGB gradient); images /Im1 (2
// x 2 RGB) and /Im2 (2 x 2 Indexed /CsIdx, 8 bits); form /Fm1 (a green square of 100 points with
// red text "Form words").
bool WriteColourPdf(const QString &path, const QList<QByteArray> &contents, QString *error);

// Ink coverage of each page (C, M, Y, K fractions) as Ghostscript's inkcov device measures it;
// empty when Ghostscript fails (with `error`).
QVector<QVector<double>> InkCoverage(const QString &path, QString *error);

// The number of images the pages of a PDF draw (through forms too); -1 when qpdf cannot read it.
int ImageCount(const QString &path);

// Attributes of a job as the scheduler records them, each as IPP's text form.
QMap<QString, QString> JobAttributes(int jobId);
// Ids of every job of the queue, completed and cancelled ones included.
QVector<int> JobIds(const QString &queue);

// The files in a folder (names only), to show that nothing was left behind.
QStringList FilesIn(const QString &folder);

#endif // VIEWSHELL_ENGINE_TESTS_ENGINETESTKIT_H

#ifndef INTERFACES_VIEWSHELL_H
#define INTERFACES_VIEWSHELL_H

// The document framework as this system calls it: the application object, the document
// service, documents, the print setting and engine, and the interfaces that the callers
// implement (context, task monitor, secret-key provider).

#include "diz20.h"
#include "rezarizar.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <QtGui/QImage>
#include <functional>

#include <memory>

#if defined(_WIN32)
#if defined(VIEWSHELL_BUILDING)
#define VIEWSHELL_API __declspec(dllexport)
#else
#define VIEWSHELL_API __declspec(dllimport)
#endif
#if defined(VIEWSHELL_ENGINE_BUILDING)
#define VIEWSHELL_ENGINE_API __declspec(dllexport)
#else
#define VIEWSHELL_ENGINE_API __declspec(dllimport)
#endif
#else
#define VIEWSHELL_API __attribute__((visibility("default")))
#define VIEWSHELL_ENGINE_API __attribute__((visibility("default")))
#endif

class QPrinter;

namespace apps {

// Where the running program lives; implemented by the caller. Slot order is fixed.
class MainContext
{
public:
    virtual void *GetLogger() = 0;
    virtual QString GetAppDir() = 0;
    virtual QString GetDataDir() = 0;
    virtual QString GetTempDir(QString reserved) = 0;
    virtual QString GetConfigDir() = 0;
    virtual QString GetTempFilePath(QString &suffix, QString reserved) = 0;
    virtual ~MainContext() = default;
};

} // namespace apps

// Progress of a long task, implemented by the caller. Slot order is fixed.
class IG_TaskMonitor
{
public:
    virtual ~IG_TaskMonitor() = default;
    // The engine passes the job's copies, the first page index and the page count before the
    // total number of steps; a monitor may ignore them.
    virtual void Start(int copies, int firstPage, int pageCount, int total) = 0;
    // `text` names the step, `total` repeats the total passed to Start.
    virtual void SetProgress(int step, CCA_String &text, int total) = 0;
    virtual void Cancel() = 0;
    virtual bool IsCanceled() = 0;
};

// Answers key requests for protected documents, implemented by the caller.
// The request carries "SecretKeyType" ("Password") and "SecretKeyLayer" ("Document").
class IG_SecretKeyProvider
{
public:
    virtual ~IG_SecretKeyProvider() = default;
    virtual CCA_String GetSecretKey(NRSharedPtr<NRJson> request) = 0;
};

// An open document.
class VIEWSHELL_API IG_Document
{
public:
    virtual ~IG_Document();
    virtual int PageCount() = 0;
    // Renders page `index` (0-based) at `dpi` dots per inch onto a white RGB image.
    // A null image when the index is out of range or the page cannot be drawn.
    virtual QImage RenderPage(int index, double dpi) = 0;
};

// What a reader window needs of an open document beyond printing. Every open document of the
// framework offers it (GQ_DocumentReader); all calls are safe from several threads at once.
// Coordinates are PostScript points (1/72 inch) from the page's top-left corner, y downwards.
struct G_TextRun
{
    QString text;
    QVector<QRectF> charBoxes; // one box per UTF-16 unit of `text`
    bool endsLine = false; // a line break follows the run when the page's text is copied
};

struct G_OutlineEntry
{
    QString title;
    int page = -1; // 0-based target page, -1 when the entry jumps nowhere
    double top = 0; // target position on that page
    QVector<G_OutlineEntry> children;
};

struct G_SignatureInfo
{
    int page = -1; // 0-based page of the seal's stamp, -1 when it has none
    QRectF boundary; // where the stamp is drawn on that page
    QString signer;
    QString sealName;
    QString time; // as the signature states it
    QString method; // digest method of the references, such as "SM3" or "SHA-256"
    bool referencesChecked = false; // every referenced file could be read and hashed
    bool referencesMatch = false; // ... and every digest matched
    bool dataHashChecked = false; // the signed data hash could be compared
    bool dataHashMatch = false;
    QString problem; // why something could not be read or checked, empty when all was read
};

enum class G_OpenError {
    None = 0,
    Missing = 1, // no such file
    Unreadable = 2, // the file exists but cannot be read
    Unsupported = 3, // not a PDF, XPS or OFD file
    Damaged = 4, // looks like a supported format but cannot be read as one
    PasswordNeeded = 5, // protected, and no key was given
    WrongPassword = 6 // protected, and the key given does not open it
};

class VIEWSHELL_API IG_DocumentReader
{
public:
    virtual ~IG_DocumentReader();
    // "PDF", "XPS" or "OFD".
    virtual QString FormatName() const = 0;
    // Page size in points; an empty size for an invalid index.
    virtual QSizeF PageSizePoints(int index) const = 0;
    // Draws the pixels `region` of page `index` rendered at `scale` device pixels per point onto
    // a white RGB image of region's size. A null image for an invalid index, an empty region or
    // a raster too large to allocate.
    virtual QImage RenderRegion(int index, double scale, const QRect &region) = 0;
    // The page's text in reading order with a box per character; empty where the page has none.
    virtual QVector<G_TextRun> PageText(int index) = 0;
    // The document's outline (bookmarks); empty where it has none.
    virtual QVector<G_OutlineEntry> Outline() = 0;
    // The document's signatures and seals; empty where it has none.
    virtual QVector<G_SignatureInfo> Signatures() = 0;
    // Descriptive properties (title, author, producer, creation date, ...), in display order.
    virtual QList<QPair<QString, QString>> Properties() = 0;
};

class G_OpenOptions;

// The reader calls of a document opened by the framework; null for anything else.
VIEWSHELL_API IG_DocumentReader *GQ_DocumentReader(IG_Document *document);

// Opens like G_Application::OpenDocument and says why when it cannot (`error` may be null).
VIEWSHELL_API IG_Document *GQ_OpenDocument(
    const QString &path, G_OpenOptions *options, G_OpenError *error);

// Options that OpenDocument reads.
class VIEWSHELL_API G_OpenOptions
{
public:
    virtual ~G_OpenOptions();
    // The provider is borrowed, not owned; null uninstalls it.
    virtual void SetSecretKeyProvider(IG_SecretKeyProvider *provider) = 0;
    virtual IG_SecretKeyProvider *SecretKeyProvider() const = 0;
};

class VIEWSHELL_API G_DocumentService
{
public:
    virtual ~G_DocumentService();
    // The options object for `kind` (0: opening for print, where a PDF is read with qpdf and
    // poppler is loaded only when a page is drawn); owned by the service.
    virtual G_OpenOptions *OpenOptions(int kind) = 0;
    // Puts every options object back to its defaults (no key provider), so that nothing an
    // earlier request installed reaches a later one. Returns the number of objects reset.
    virtual int ResetOpenOptions() = 0;
};

// The framework's logger; Log takes a UTF-8 printf-style format.
class VIEWSHELL_API G_Logger
{
public:
    virtual ~G_Logger();
    virtual void Log(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        = 0;
};

// The process-wide application object of the framework. Slot order is fixed.
class VIEWSHELL_API G_Application
{
public:
    // Creates the application object for `context` the first time; later calls update its
    // context (a null context keeps the current one). Returns the object.
    static G_Application *Create(apps::MainContext *context);
    static G_Application *Instance();

    virtual G_DocumentService *DocumentService() = 0;
    virtual G_Logger *Logger() = 0;
    // Opens the document as the format its content shows; null when it cannot be opened.
    virtual IG_Document *OpenDocument(QString path, G_OpenOptions *options) = 0;
    virtual void CloseDocument(IG_Document *document) = 0;

protected:
    G_Application() = default;
    ~G_Application() = default;
};

VIEWSHELL_API QString GQ_ToQStringFromUtf8(CCA_String text);

// What to print and how. FromJson reads the keys documented in the README.
class VIEWSHELL_API GR_PrintSetting
{
public:
    enum class PageSet { All, Odd, Even };
    enum class Duplex { None, LongEdge, ShortEdge };
    enum class ColorMode { Color, Grayscale };
    enum class Orientation { Auto, Portrait, Landscape };
    enum class Scaling { Fit, Shrink, None };

    // Bits of the FromJson result: the keys whose values were rejected (defaults kept).
    enum Rejected {
        RejectedNone = 0,
        RejectedNotJson = 1 << 0,
        RejectedPrinterName = 1 << 1,
        RejectedPages = 1 << 2,
        RejectedPageRange = 1 << 3,
        RejectedPageSet = 1 << 4,
        RejectedCopies = 1 << 5,
        RejectedCollate = 1 << 6,
        RejectedDuplex = 1 << 7,
        RejectedColorMode = 1 << 8,
        RejectedOrientation = 1 << 9,
        RejectedPaperSize = 1 << 10,
        RejectedScaling = 1 << 11,
        RejectedNumberUp = 1 << 12,
        RejectedNumberUpLayout = 1 << 13
    };

    GR_PrintSetting();
    GR_PrintSetting(const GR_PrintSetting &other);
    GR_PrintSetting &operator=(const GR_PrintSetting &other);
    ~GR_PrintSetting();

    // Reads the options from a JSON object text; returns the Rejected bits.
    int FromJson(QString json);

    // The pages to print, in order: `pages` filtered by `pageRange` and `pageSet`, without
    // indices outside 0..pageCount-1.
    QVector<int> SelectedPages(int pageCount) const;

    QString printerName; // empty: the default printer
    int virtualPrinter = 0;
    QVector<int> pages; // 0-based page indices in print order
    QString pageRange; // "1-3,5,8-" (1-based), empty: no filter
    PageSet pageSet = PageSet::All;
    int copies = 1;
    bool collate = true;
    Duplex duplex = Duplex::None;
    ColorMode colorMode = ColorMode::Color;
    Orientation orientation = Orientation::Auto;
    QString paperSize; // a Qt page size name ("A4", "Letter"), empty or "Auto": each page's own
    Scaling scaling = Scaling::Fit;
    // Pages per sheet (1, 2, 4, 6, 9 or 16) and the order they fill a sheet's cells: the first
    // two letters say the direction within a row or column, the last two where the next one
    // goes ("lrtb": left to right, rows top to bottom), as `lp -o number-up-layout` has it.
    enum class NumberUpLayout { Lrtb, Lrbt, Rltb, Rlbt, Tblr, Tbrl, Btlr, Btrl };
    int numberUp = 1;
    NumberUpLayout numberUpLayout = NumberUpLayout::Lrtb;
};

class GR_PrintEnginePrivate;

// A printer the system offers.
struct GR_PrinterFacts
{
    QString name;
    bool idle = false;
    bool isDefault = false;
};

// The system's printers, from the engine library.
class VIEWSHELL_ENGINE_API GR_Printers
{
public:
    // Every printer in the system's order with its state, as Qt's print support tells it (which
    // is loaded for it).
    static QVector<GR_PrinterFacts> List();
    // The printers' names in the same order, and the default printer's name (empty when there
    // is none). Off Windows the scheduler is asked directly, as Qt's CUPS support asks it,
    // without loading Qt's print support.
    static QStringList Names();
    static QString DefaultName();
};

// Runs one print job on a printer device or into a file. Our framework builds it as a library of
// its own (viewshell_engine), so that only a program that prints loads what printing needs.
class VIEWSHELL_ENGINE_API GR_PrintEngine
{
public:
    GR_PrintEngine();
    ~GR_PrintEngine();
    GR_PrintEngine(const GR_PrintEngine &) = delete;
    GR_PrintEngine &operator=(const GR_PrintEngine &) = delete;

    void SetGDocument(IG_Document *document);
    void SetPrintSetting(GR_PrintSetting setting);
    // The job goes to a printer chosen by name: the device is a real queue.
    void SetPrinterProperty();
    void SetPrintProgressDlg(IG_TaskMonitor *monitor);
    // When not empty the job is written into this file as PDF, whatever the device.
    void SetOutputFileName(QString fileName);
    void SetPrinterDC(QPrinter *printer);
    // In place of a device: the scheduler's queue `name`. A job the queue takes as a PDF file
    // needs no device; for any other job `makeDevice` gives the device (owned by the caller,
    // null when the printer cannot be opened), or without `makeDevice` the engine opens the
    // printer `name` itself. A device given with SetPrinterDC comes first.
    void SetPrinterQueue(QString name, std::function<QPrinter *()> makeDevice);
    // Returns when the job has ended: true when it was printed, false when it failed or was
    // cancelled.
    bool PerformPrintTask();

    // Why the last PerformPrintTask failed, empty after success.
    QString ErrorString() const;

private:
    std::unique_ptr<GR_PrintEnginePrivate> d;
};

#endif // INTERFACES_VIEWSHELL_H

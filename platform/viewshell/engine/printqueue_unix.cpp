/*
 * Hands a finished PDF to the CUPS scheduler and looks up its queues, with libcups resolved at run
 * time rather than linked. Lookups and submission both go through CupsOrError, whose table of
 * function pointers is filled once and shared by the process; without the library a lookup answers
 * false and a submission fails with the reason. Submit turns the print setting into IPP options,
 * creates a job, streams the file into it and finishes the document, in that order on one
 * connection. Once the job exists, a failure or a cancel makes Submit cancel it before returning.
 */
#include "printqueue.h"

#include "pagegeometry.h"
#include "printdevice.h"

#include <QtCore/QFile>
#include <QtCore/QLibrary>

#include <cups/cups.h>

namespace viewshell {

namespace {

// libcups is loaded the first time a queue is asked about or sent a job: a job into a file
// needs none of it (nor the TLS, Kerberos and service discovery libraries it pulls in). Kept
// loaded for the process once loaded.
#define VIEWSHELL_CUPS_FUNCTIONS(F)                                                                \
    F(cupsAddOption)                                                                               \
    F(cupsCancelJob2)                                                                              \
    F(cupsCreateJob)                                                                               \
    F(cupsEncryption)                                                                              \
    F(cupsFinishDocument)                                                                          \
    F(cupsFreeDests)                                                                               \
    F(cupsFreeOptions)                                                                             \
    F(cupsGetDests2)                                                                               \
    F(cupsGetNamedDest)                                                                            \
    F(cupsLastErrorString)                                                                         \
    F(cupsServer)                                                                                  \
    F(cupsStartDocument)                                                                           \
    F(cupsWriteRequestData)                                                                        \
    F(httpClose)                                                                                   \
    F(httpConnect2)                                                                                \
    F(ippPort)                                                                                     \
    F(pwgMediaForPPD)                                                                              \
    F(pwgMediaForSize)

// One pointer for each function in the list above. A function that is to be called through this
// table must be added to that list, which also drives the lookup in LoadCups.
struct Cups
{
// decltype takes the signature from cups.h without evaluating the name, so calls are type checked
// and no link-time reference to libcups arises.
#define VIEWSHELL_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    VIEWSHELL_CUPS_FUNCTIONS(VIEWSHELL_CUPS_POINTER)
#undef VIEWSHELL_CUPS_POINTER
    QString error; // empty when every function was found
    QLibrary *library = nullptr; // kept for the process
};

const Cups &LoadCups()
{
    // A function-local static is initialised once, even when several threads arrive together. A
    // failed load is kept as well, so it is not tried again in this process.
    static const Cups cups = []() {
        Cups loaded;
        auto *library = new QLibrary(QStringLiteral("cups"), 2);
        loaded.library = library;
        if (!library->load()) {
            loaded.error = library->errorString();
            return loaded;
        }
// The first name that fails sets the error and later failures leave it alone. One missing function
// makes the whole table unusable, since CupsOrError tests only the error.
#define VIEWSHELL_CUPS_RESOLVE(name)                                                               \
    loaded.name = reinterpret_cast<decltype(&::name)>(library->resolve(#name));                    \
    if (!loaded.name && loaded.error.isEmpty())                                                    \
        loaded.error = library->errorString();
        VIEWSHELL_CUPS_FUNCTIONS(VIEWSHELL_CUPS_RESOLVE)
#undef VIEWSHELL_CUPS_RESOLVE
        return loaded;
    }();
    return cups;
}

// The loaded library, or null with `*error` (may be null) saying why it is missing.
const Cups *CupsOrError(QString *error)
{
    const Cups &cups = LoadCups();
    if (cups.error.isEmpty())
        return &cups;
    if (error)
        *error = QStringLiteral("The CUPS library cannot be loaded: ") + cups.error;
    return nullptr;
}

// One write to the scheduler; the cancel flag is asked between writes.
constexpr qint64 ChunkSize = 256 * 1024;

const char *SidesValue(GR_PrintSetting::Duplex duplex)
{
    switch (duplex) {
    case GR_PrintSetting::Duplex::LongEdge:
        return "two-sided-long-edge";
    case GR_PrintSetting::Duplex::ShortEdge:
        return "two-sided-short-edge";
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    case GR_PrintSetting::Duplex::None:
        break;
    }
    return "one-sided";
}

const char *ScalingValue(GR_PrintSetting::Scaling scaling)
{
    switch (scaling) {
    case GR_PrintSetting::Scaling::Shrink:
        return "auto-fit"; // shrinks what does not fit, leaves the rest alone
    case GR_PrintSetting::Scaling::None:
        return "none";
    case GR_PrintSetting::Scaling::Fit:
        break;
    }
    return "fit";
}

// Owns the option array that cupsAddOption grows.
class Options
{
public:
    explicit Options(const Cups &cups)
        : m_Cups(cups)
    { }
    ~Options() { m_Cups.cupsFreeOptions(m_Count, m_Options); }
    void Add(const char *name, const QByteArray &value)
    {
        // cupsAddOption may move the array when it grows and returns the new count, so both
        // members are updated by each call. It copies the value, which lets callers pass
        // temporaries.
        m_Count = m_Cups.cupsAddOption(name, value.constData(), m_Count, &m_Options);
    }
    int count() const { return m_Count; }
    cups_option_t *options() const { return m_Options; }
    const Cups &cups() const { return m_Cups; }

private:
    const Cups &m_Cups;
    int m_Count = 0;
    cups_option_t *m_Options = nullptr;
};

// The IPP (PWG) name of a paper, as a queue that reads IPP expects it.
QByteArray MediaName(const Cups &cups, const QPageSize &paper)
{
    // The key is the PPD name, such as A4, which the first lookup turns into iso_a4_210x297mm.
    const QByteArray key = paper.key().toUtf8();
    if (const pwg_media_t *media = cups.pwgMediaForPPD(key.constData()))
        return QByteArray(media->pwg);
    // The second lookup goes by size, in hundredths of a millimetre: 210 x 297 mm is asked for as
    // 21000 x 29700. Rounding absorbs the fractions left by unit conversion.
    const QSizeF size = paper.size(QPageSize::Millimeter);
    if (const pwg_media_t *media
        = cups.pwgMediaForSize(qRound(size.width() * 100), qRound(size.height() * 100)))
        return QByteArray(media->pwg);
    // Neither lookup knew the paper, so its own key is sent as the name.
    return key;
}

// Translates the setting into job attributes. Paper and orientation are left out when the setting
// does not ask for a particular one, so that no attribute overrides what would apply without it.
void FillOptions(const GR_PrintSetting &setting, Options *options)
{
    // Zero or a negative count is sent as one copy.
    options->Add("copies", QByteArray::number(qMax(1, setting.copies)));
    // With two copies of three pages, collated gives 1 2 3 1 2 3 and uncollated gives 1 1 2 2 3 3.
    options->Add("multiple-document-handling",
        setting.collate ? "separate-documents-collated-copies"
                        : "separate-documents-uncollated-copies");
    options->Add("sides", SidesValue(setting.duplex));
    options->Add("print-color-mode",
        setting.colorMode == GR_PrintSetting::ColorMode::Grayscale ? "monochrome" : "color");
    // These are the IPP enum values: 3 is portrait and 4 is landscape.
    if (setting.orientation == GR_PrintSetting::Orientation::Portrait)
        options->Add("orientation-requested", "3");
    else if (setting.orientation == GR_PrintSetting::Orientation::Landscape)
        options->Add("orientation-requested", "4");
    const QPageSize paper = PaperFromName(setting.paperSize);
    if (paper.isValid())
        options->Add("media", MediaName(options->cups(), paper));
    options->Add("print-scaling", ScalingValue(setting.scaling));
}

// The text belongs to the latest CUPS request, so it must be fetched before another call replaces
// it.
QString LastCupsError(const Cups &cups)
{
    return QString::fromUtf8(cups.cupsLastErrorString());
}

// Closes the connection on every way out.
struct Connection
{
    explicit Connection(const Cups &library)
        : cups(library)
    { }
    ~Connection()
    {
        // Null when the connection was never made, or when Submit has already closed it to cancel
        // a job.
        if (http)
            cups.httpClose(http);
    }
    const Cups &cups;
    http_t *http = nullptr;
};

} // namespace

bool PrintQueue::IsQueueDevice(const PrintDevice *device)
{
    if (!device || !device->IsNative())
        return false;
    return IsQueue(device->PrinterName());
}

bool PrintQueue::IsQueue(const QString &name)
{
    // Answered before the library is loaded, so a device without a name costs nothing.
    if (name.isEmpty())
        return false;
    const Cups *cups = CupsOrError(nullptr);
    if (!cups)
        return false;
    cups_dest_t *dest
        = cups->cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), nullptr);
    if (!dest)
        return false;
    // The lookup returns an allocated copy that belongs to the caller; here it served only to show
    // that the queue exists.
    cups->cupsFreeDests(1, dest);
    return true;
}

// Appends to `names` without clearing it, and either pointer may be null. A reachable library
// gives true even when the list is empty; false leaves both outputs untouched.
bool PrintQueue::Printers(QStringList *names, QString *defaultName)
{
    // The same listing, names and instances as Qt's CUPS support makes of it.
    const Cups *cups = CupsOrError(nullptr);
    if (!cups)
        return false;
    cups_dest_t *dests = nullptr;
    const int count = cups->cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        QString name = QString::fromLocal8Bit(dests[i].name);
        // A queue "office" with the instance "draft" is listed as "office/draft".
        if (dests[i].instance)
            name += QLatin1Char('/') + QString::fromLocal8Bit(dests[i].instance);
        if (names)
            names->append(name);
        // The first default wins, and a name the caller already put there is kept.
        if (defaultName && dests[i].is_default && defaultName->isEmpty())
            *defaultName = name;
    }
    cups->cupsFreeDests(count, dests);
    return true;
}

bool PrintQueue::CanAbort(const PrintDevice *)
{
    // Qt's PDF and CUPS print engines send or write what was painted when painting ends.
    return false;
}

// `error` must not be null and `canceled` must hold a callable, as both are used unchecked.
// `error` is written only on failure.
bool PrintQueue::Submit(const Job &job, const CancelCheck &canceled, QString *error)
{
    // Opened before anything is asked of the scheduler, so an unreadable file never leaves a job
    // behind.
    QFile pdf(job.pdfPath);
    if (!pdf.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the job's PDF: ") + pdf.errorString();
        return false;
    }
    QString missing;
    const Cups *library = CupsOrError(&missing);
    if (!library) {
        *error = QStringLiteral("Cannot reach the print scheduler: ") + missing;
        return false;
    }
    const Cups &cups = *library;
    Connection connection(cups);
    // The 1 asks for a blocking connection, and 30000 is the connect timeout in milliseconds.
    connection.http = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC,
        cups.cupsEncryption(), 1, 30000, nullptr);
    if (!connection.http) {
        *error = QStringLiteral("Cannot reach the print scheduler: ") + LastCupsError(cups);
        return false;
    }
    Options options(cups);
    FillOptions(job.setting, &options);
    const QByteArray queue = job.queue.toUtf8();
    const QByteArray title = job.jobName.toUtf8();
    const int jobId = cups.cupsCreateJob(
        connection.http, queue.constData(), title.constData(), options.count(), options.options());
    // Job ids are positive; zero reports failure. Nothing has been created at this point, so there
    // is nothing to cancel.
    if (jobId <= 0) {
        *error = QStringLiteral("The scheduler did not create the job: ") + LastCupsError(cups);
        return false;
    }
    auto cancelJob = [&]() {
        // The half-sent document must not be completed: drop the connection, then cancel.
        cups.httpClose(connection.http);
        // Keeps the destructor of Connection from closing the same handle a second time.
        connection.http = nullptr;
        // Goes over the default connection because the job's own one is gone. The final 1 asks the
        // scheduler to purge the job rather than just cancel it.
        cups.cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), jobId, 1);
    };
    // Catches a cancel that came while connecting and creating the job, before any data is sent.
    if (canceled()) {
        cancelJob();
        *error = QStringLiteral("Print canceled");
        return false;
    }
    // The final 1 marks this as the job's last document. HTTP_STATUS_CONTINUE means the scheduler
    // is ready to receive the data.
    if (cups.cupsStartDocument(
            connection.http, queue.constData(), jobId, title.constData(), CUPS_FORMAT_PDF, 1)
        != HTTP_STATUS_CONTINUE) {
        *error = QStringLiteral("The scheduler did not take the document: ") + LastCupsError(cups);
        // Comes after the error text was taken, since the cancel request would replace it. The
        // failure branches below keep the same order.
        cancelJob();
        return false;
    }
    QByteArray chunk;
    while (!pdf.atEnd()) {
        chunk = pdf.read(ChunkSize);
        // An empty chunk before the end of the file is a read error. Without this test the loop
        // would go on forever or send a truncated PDF.
        if (chunk.isEmpty() && !pdf.atEnd()) {
            *error = QStringLiteral("Cannot read the job's PDF: ") + pdf.errorString();
            cancelJob();
            return false;
        }
        // Asked once per chunk: a 600 KiB file goes out as 256, 256 and 88 KiB, with three chances
        // to stop.
        if (canceled()) {
            cancelJob();
            *error = QStringLiteral("Print canceled");
            return false;
        }
        if (cups.cupsWriteRequestData(connection.http, chunk.constData(), size_t(chunk.size()))
            != HTTP_STATUS_CONTINUE) {
            *error = QStringLiteral("Sending the document failed: ") + LastCupsError(cups);
            cancelJob();
            return false;
        }
    }
    // IPP success codes run up to this one, so a job accepted with ignored or substituted
    // attributes still counts as accepted.
    if (cups.cupsFinishDocument(connection.http, queue.constData())
        > IPP_STATUS_OK_EVENTS_COMPLETE) {
        *error = QStringLiteral("The scheduler refused the job: ") + LastCupsError(cups);
        cancelJob();
        return false;
    }
    return true;
}

} // namespace viewshell

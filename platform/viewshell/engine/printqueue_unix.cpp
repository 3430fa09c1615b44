#include "printqueue.h"

#include "pagegeometry.h"

#include <QtCore/QFile>
#include <QtPrintSupport/QPrinter>

#include <cups/cups.h>

namespace viewshell {

namespace {

// One write to the scheduler; the cancel flag is asked between writes.
constexpr qint64 ChunkSize = 256 * 1024;

const char *SidesValue(GR_PrintSetting::Duplex duplex)
{
    switch (duplex) {
    case GR_PrintSetting::Duplex::LongEdge:
        return "two-sided-long-edge";
    case GR_PrintSetting::Duplex::ShortEdge:
        return "two-sided-short-edge";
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
    ~Options() { cupsFreeOptions(m_Count, m_Options); }
    void Add(const char *name, const QByteArray &value)
    {
        m_Count = cupsAddOption(name, value.constData(), m_Count, &m_Options);
    }
    int count() const { return m_Count; }
    cups_option_t *options() const { return m_Options; }

private:
    int m_Count = 0;
    cups_option_t *m_Options = nullptr;
};

// The IPP (PWG) name of a paper, as a queue that reads IPP expects it.
QByteArray MediaName(const QPageSize &paper)
{
    const QByteArray key = paper.key().toUtf8();
    if (const pwg_media_t *media = pwgMediaForPPD(key.constData()))
        return QByteArray(media->pwg);
    const QSizeF size = paper.size(QPageSize::Millimeter);
    if (const pwg_media_t *media
        = pwgMediaForSize(qRound(size.width() * 100), qRound(size.height() * 100)))
        return QByteArray(media->pwg);
    return key;
}

void FillOptions(const GR_PrintSetting &setting, Options *options)
{
    options->Add("copies", QByteArray::number(qMax(1, setting.copies)));
    options->Add("multiple-document-handling",
        setting.collate ? "separate-documents-collated-copies"
                        : "separate-documents-uncollated-copies");
    options->Add("sides", SidesValue(setting.duplex));
    options->Add("print-color-mode",
        setting.colorMode == GR_PrintSetting::ColorMode::Grayscale ? "monochrome" : "color");
    if (setting.orientation == GR_PrintSetting::Orientation::Portrait)
        options->Add("orientation-requested", "3");
    else if (setting.orientation == GR_PrintSetting::Orientation::Landscape)
        options->Add("orientation-requested", "4");
    const QPageSize paper = PaperFromName(setting.paperSize);
    if (paper.isValid())
        options->Add("media", MediaName(paper));
    options->Add("print-scaling", ScalingValue(setting.scaling));
}

QString LastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// Closes the connection on every way out.
struct Connection
{
    ~Connection()
    {
        if (http)
            httpClose(http);
    }
    http_t *http = nullptr;
};

} // namespace

bool PrintQueue::IsQueueDevice(QPrinter *printer)
{
    if (!printer || printer->outputFormat() != QPrinter::NativeFormat)
        return false;
    return IsQueue(printer->printerName());
}

bool PrintQueue::IsQueue(const QString &name)
{
    if (name.isEmpty())
        return false;
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), nullptr);
    if (!dest)
        return false;
    cupsFreeDests(1, dest);
    return true;
}

bool PrintQueue::CanAbort(QPrinter *)
{
    // Qt's PDF and CUPS print engines send or write what was painted when painting ends.
    return false;
}

bool PrintQueue::Submit(const Job &job, const CancelCheck &canceled, QString *error)
{
    QFile pdf(job.pdfPath);
    if (!pdf.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the job's PDF: ") + pdf.errorString();
        return false;
    }
    Connection connection;
    connection.http = httpConnect2(
        cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!connection.http) {
        *error = QStringLiteral("Cannot reach the print scheduler: ") + LastCupsError();
        return false;
    }
    Options options;
    FillOptions(job.setting, &options);
    const QByteArray queue = job.queue.toUtf8();
    const QByteArray title = job.jobName.toUtf8();
    const int jobId = cupsCreateJob(
        connection.http, queue.constData(), title.constData(), options.count(), options.options());
    if (jobId <= 0) {
        *error = QStringLiteral("The scheduler did not create the job: ") + LastCupsError();
        return false;
    }
    auto cancelJob = [&]() {
        // The half-sent document must not be completed: drop the connection, then cancel.
        httpClose(connection.http);
        connection.http = nullptr;
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), jobId, 1);
    };
    if (canceled()) {
        cancelJob();
        *error = QStringLiteral("Print canceled");
        return false;
    }
    if (cupsStartDocument(
            connection.http, queue.constData(), jobId, title.constData(), CUPS_FORMAT_PDF, 1)
        != HTTP_STATUS_CONTINUE) {
        *error = QStringLiteral("The scheduler did not take the document: ") + LastCupsError();
        cancelJob();
        return false;
    }
    QByteArray chunk;
    while (!pdf.atEnd()) {
        chunk = pdf.read(ChunkSize);
        if (chunk.isEmpty() && !pdf.atEnd()) {
            *error = QStringLiteral("Cannot read the job's PDF: ") + pdf.errorString();
            cancelJob();
            return false;
        }
        if (canceled()) {
            cancelJob();
            *error = QStringLiteral("Print canceled");
            return false;
        }
        if (cupsWriteRequestData(connection.http, chunk.constData(), size_t(chunk.size()))
            != HTTP_STATUS_CONTINUE) {
            *error = QStringLiteral("Sending the document failed: ") + LastCupsError();
            cancelJob();
            return false;
        }
    }
    if (cupsFinishDocument(connection.http, queue.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        *error = QStringLiteral("The scheduler refused the job: ") + LastCupsError();
        cancelJob();
        return false;
    }
    return true;
}

} // namespace viewshell

/*
 * Carries out print jobs. PerformPrintTask checks the document and its page selection, finds a
 * device or queue, gathers the facts of the job and lets ChoosePrintPlan pick a route, which a
 * JobRunner then follows. The runner paints on the device, hands the document's own file to a
 * queue, paints straight into the output file, or builds a new PDF with PdfPageSelector and writes
 * or queues that. The setters only store values, so they have to be called before
 * PerformPrintTask. Setting, device and error text are shared through GR_PrintEnginePrivate, and a
 * failing step returns false with its text left there.
 */
#include "printengine_p.h"

#include "pagegeometry.h"

#include "enginetempfile.h"
#include "frameworklog.h"
#include "g_document.h"
#include "jobprogress.h"
#include "pagepainter.h"
#include "pdfpageselector.h"
#include "printdevice.h"
#include "printplan.h"
#include "printqueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QPdfWriter>

#include <functional>

namespace {

using namespace viewshell;

const QString CanceledText = QStringLiteral("Print canceled");

// Runs the chosen plan of one job; every way out leaves the temporary files to their owners,
// which remove them.
class JobRunner
{
public:
    JobRunner(GR_PrintEnginePrivate *d, G_Document *document, const QVector<int> &pages,
        const PrintPlan &plan, const QString &outputFile, bool canPaint)
        : m_D(d)
        , m_Document(document)
        , m_Pages(pages)
        , m_Plan(plan)
        , m_OutputFile(outputFile)
        , m_Progress(d->monitor)
        , m_CanPaint(canPaint)
    { }

    // The routes are tested in this order, and a job that matches none of the first three goes
    // through the page selector. `m_Pages` must not be empty, since its first page is given to the
    // monitor; PerformPrintTask has checked that.
    bool Run()
    {
        const int copies = qMax(1, m_D->setting.copies);
        const int count = m_Pages.size();
        // Every path ends with a step of its own once the job is delivered, so a monitor that
        // counts Start as a first step never reads complete before the end.
        if (m_Plan.source == PrintPlan::Source::PaintOnDevice) {
            m_Progress.Start(copies, m_Pages.first(), count, count + 1);
            return PaintOnDevice();
        }
        if (m_Plan.handOver) {
            // The two steps are "Sending" and "Sent"; no page is handled one by one.
            m_Progress.Start(copies, m_Pages.first(), count, 2);
            return HandOver();
        }
        if (m_Plan.paintStraight) {
            m_Progress.Start(copies, m_Pages.first(), count, count + 1);
            return PaintIntoOutput();
        }
        const bool produced = m_Plan.source != PrintPlan::Source::DocumentPdf;
        const int selected = m_Plan.selectionAppliesCopies ? count * copies : count;
        // For 3 pages and 2 copies made by the selection, a job that is painted first counts 3 + 6
        // + 1 = 10 steps, and one taken from the document's own PDF 0 + 6 + 1 = 7.
        m_Progress.Start(copies, m_Pages.first(), count, (produced ? count : 0) + selected + 1);

        QString sourcePath = m_Document->FilePath();
        QByteArray key = m_Document->OpenKey();
        QVector<int> order = m_Pages;
        if (produced) {
            if (!PaintToPdf())
                return false;
            // The painted PDF holds just the selected pages, in their order, so the indexes start
            // again from 0: document pages 4, 2, 7 become 0, 1, 2. The key opens the document's
            // file, not this one, and is dropped.
            sourcePath = m_Produced.Path();
            key.clear();
            for (int i = 0; i < count; ++i)
                order[i] = i;
        }
        return SelectAndDeliver(sourcePath, key, order, copies);
    }

private:
    bool Fail(const QString &text)
    {
        m_D->error = text;
        return false;
    }

    bool CheckCanceled()
    {
        if (!m_Progress.Canceled())
            return false;
        m_D->error = CanceledText;
        return true;
    }

    bool PaintToPdf()
    {
        if (!m_Produced.Create())
            return Fail(m_Produced.ErrorString());
        PageLayout layout = PageLayout::FromSetting(m_D->setting);
        layout.apply = m_Plan.paintLayout;
        // The selection stage turns the painted vectors grey; a picture is only the last resort.
        if (m_Plan.grayContent)
            layout.grayscale = false;
        return PaintPdf(m_Produced.Path(), layout, m_Pages, "Painting");
    }

    // The pages painted into the output file's own temporary, renamed over it when complete.
    bool PaintIntoOutput()
    {
        // Unlike PaintToPdf, this keeps the setting's greyscale, because no selection stage
        // follows that could convert the pages.
        PageLayout layout = PageLayout::FromSetting(m_D->setting);
        layout.apply = m_Plan.paintLayout;
        return WriteOutput(
            [&layout, this](QIODevice *out) { return PaintPdf(out, layout, m_Pages, "Painting"); });
    }

    bool PaintPdf(
        const QString &path, const PageLayout &layout, const QVector<int> &pages, const char *step)
    {
        // The other overload's writer is gone before `file` closes, so the PDF is complete on disk
        // when this returns and the selector can open it by path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(QStringLiteral("Cannot write the painted PDF: ") + file.errorString());
        return PaintPdf(&file, layout, pages, step);
    }

    // Paints `pages` of the document as a PDF into `device`, a progress step per page when
    // `step` names one.
    bool PaintPdf(
        QIODevice *device, const PageLayout &layout, const QVector<int> &pages, const char *step)
    {
        // The painter is ended explicitly on each way out, while the writer it paints on still
        // exists.
        QPdfWriter writer(device);
        writer.setCreator(QStringLiteral("viewshell"));
        PagePainter painter(m_Document, layout);
        for (int index : pages) {
            if (CheckCanceled()) {
                painter.End();
                return false;
            }
            if (!painter.PaintPage(&writer, index)) {
                painter.End();
                return Fail(painter.ErrorString());
            }
            if (step)
                m_Progress.Step(step);
        }
        // Finishing can fail even after each page was painted, so End() decides the result. Fail()
        // returns false, and runs only when End() did.
        return painter.End() || Fail(painter.ErrorString());
    }

    bool PaintOnDevice()
    {
        PrintDevice *device = m_D->device.get();
        const GR_PrintSetting &setting = m_D->setting;
        // The device is prepared before the first page, since a QPrinter does not take changes
        // such as copies or duplex while it is printing. Copies are the device's work here, so
        // each selected page is painted once.
        device->Prepare(setting, JobName());
        PageLayout layout = PageLayout::FromSetting(setting);
        layout.apply = true;
        PagePainter painter(m_Document, layout);
        for (int index : qAsConst(m_Pages)) {
            if (CheckCanceled()) {
                // Abort comes before End because a print run that has ended normally can no longer
                // be called off.
                device->Abort();
                painter.End();
                return false;
            }
            if (!painter.PaintPage(device->PaintDevice(), index)) {
                device->Abort();
                painter.End();
                return Fail(painter.ErrorString());
            }
            m_Progress.Step("Printing");
        }
        if (!painter.End())
            return Fail(painter.ErrorString());
        m_Progress.Step("Printed");
        return true;
    }

    // Delivers the pages through a new PDF. The order of calls matters: the sheet layout has to be
    // set before the first AddPage, and the grey conversion is asked once for `order` instead of
    // once per copy.
    bool SelectAndDeliver(
        const QString &sourcePath, const QByteArray &key, const QVector<int> &order, int copies)
    {
        PdfPageSelector selector;
        if (!selector.Open(sourcePath, key))
            return Fail(selector.ErrorString());
        if (m_Plan.placeOnSheets)
            selector.PlaceOnSheets(SheetLayout::FromSetting(m_D->setting));
        // A produced PDF's page i shows the document's page m_Pages[i].
        const bool produced = m_Plan.source != PrintPlan::Source::DocumentPdf;
        if (m_Plan.grayContent && !MakeGray(&selector, order, produced ? &m_Pages : nullptr))
            return false;
        // Auto keeps AddPage from turning pages when the plan gives the orientation to another
        // stage.
        const GR_PrintSetting::Orientation orientation = m_Plan.selectionAppliesOrientation
            ? m_D->setting.orientation
            : GR_PrintSetting::Orientation::Auto;
        for (const QVector<int> &run : Runs(order, copies)) {
            for (int index : run) {
                if (CheckCanceled())
                    return false;
                if (!selector.AddPage(index, orientation))
                    return Fail(selector.ErrorString());
                m_Progress.Step("Selecting pages");
            }
            // Without this, copies would run into each other. Pages 0, 1, 2 at two a sheet in two
            // collated copies give the sheets 0 1, 2, 0 1, 2; otherwise page 0 of the second copy
            // would share a sheet with page 2 of the first.
            if (m_Plan.placeOnSheets && !selector.FinishSheet())
                return Fail(selector.ErrorString());
        }
        // Last chance to stop before a file is written or a job is queued.
        if (CheckCanceled())
            return false;
        if (m_Plan.delivery == PrintPlan::Delivery::File)
            return WriteFile(&selector);
        return SendToQueue(&selector);
    }

    // The pages in the order they are added, in runs that each end a sheet. Copies made here
    // repeat sheets as a printer does: collated, each copy is the whole run of sheets (and starts
    // a sheet of its own); uncollated, each sheet is repeated before the next, so with several
    // pages a sheet the same pages share it in every copy (as `lp -o number-up=2 -n 2` prints).
    QVector<QVector<int>> Runs(const QVector<int> &order, int copies) const
    {
        // When the selection does not make the copies, the pages are added once, as a single run.
        if (!m_Plan.selectionAppliesCopies)
            return { order };
        if (m_D->setting.collate)
            return QVector<QVector<int>>(copies, order);
        // This is also the loop's step, so it has to be at least 1. With pages 0, 1, 2, two a
        // sheet and two copies, the runs are {0,1}, {0,1}, {2}, {2}; mid() stops at the end of the
        // list, so the last sheet may be short.
        const int perSheet
            = m_Plan.placeOnSheets ? SheetLayout::FromSetting(m_D->setting).numberUp : 1;
        QVector<QVector<int>> runs;
        for (int start = 0; start < order.size(); start += perSheet) {
            const QVector<int> sheet = order.mid(start, perSheet);
            for (int copy = 0; copy < copies; ++copy)
                runs.append(sheet);
        }
        return runs;
    }

    // Converts the pages in the copy; a page that uses what cannot be converted is painted grey
    // on its own (as a picture) and taken from that painting instead. `documentPages` maps the
    // copy's pages to the document's when the copy was produced from it.
    bool MakeGray(
        PdfPageSelector *selector, const QVector<int> &order, const QVector<int> *documentPages)
    {
        QVector<int> unconverted;
        QStringList reasons;
        if (!selector->ConvertToGray(order, &unconverted, &reasons))
            return Fail(selector->ErrorString());
        if (unconverted.isEmpty())
            return true;
        QVector<int> painted;
        for (int i = 0; i < unconverted.size(); ++i) {
            // `unconverted` counts pages of the PDF the selector opened, `painted` those of the
            // document. If document pages 4 and 7 were painted first, an unconverted 1 means
            // document page 7, which the log calls page 8.
            painted.append(documentPages ? documentPages->at(unconverted[i]) : unconverted[i]);
            FrameworkLog(LogLevel::Warning,
                QStringLiteral("Page %1 is printed grey as a picture: it uses %2")
                    .arg(painted.last() + 1)
                    .arg(reasons[i]));
        }
        // Asked only now, because a job whose pages can all be converted needs no painting here
        // and works without a QGuiApplication.
        if (!m_CanPaint)
            return Fail(QStringLiteral("Page %1 can only be made grey by painting it, which needs "
                                       "a program with a QGuiApplication")
                            .arg(painted.first() + 1));
        if (!m_GrayPainted.Create())
            return Fail(m_GrayPainted.ErrorString());
        // This starts from the default layout instead of the setting's and turns scaling off, so
        // the setting's scaling is not applied to the substitute while it is painted.
        PageLayout layout;
        layout.apply = true;
        layout.grayscale = true;
        layout.scaling = GR_PrintSetting::Scaling::None;
        // The null step keeps these extra pages out of the progress, whose total Run has already
        // fixed.
        if (!PaintPdf(m_GrayPainted.Path(), layout, painted, nullptr))
            return false;
        // `painted` was filled in the order of `unconverted`, so page k of the painting replaces
        // page `unconverted[k]`.
        return selector->SubstitutePages(m_GrayPainted.Path(), unconverted, true)
            || Fail(selector->ErrorString());
    }

    // The document's file itself goes to the queue: nothing in it has to change.
    bool HandOver()
    {
        if (CheckCanceled())
            return false;
        m_Progress.Step("Sending");
        PrintQueue::Job job;
        job.queue = QueueName();
        job.pdfPath = m_Document->FilePath();
        job.jobName = JobName();
        // The file goes out unchanged, so copies, duplex and the like can reach the queue only
        // through the setting.
        job.setting = m_D->setting;
        QString error;
        if (!PrintQueue::Submit(
                job, [this]() { return m_Progress.Canceled(); }, &error))
            return Fail(error);
        m_Progress.Step("Sent");
        return true;
    }

    bool WriteFile(PdfPageSelector *selector)
    {
        // The selector's error is copied inside the callback, since WriteOutput knows nothing of
        // what produces the bytes.
        return WriteOutput([selector, this](QIODevice *out) {
            return selector->Write(out) || Fail(selector->ErrorString());
        });
    }

    // The file appears only complete: `produce` writes it beside its name, then it is renamed
    // over it; a failure or a cancel leaves no file.
    bool WriteOutput(const std::function<bool(QIODevice *)> &produce)
    {
        QSaveFile out(m_OutputFile);
        if (!out.open(QIODevice::WriteOnly))
            return Fail(QStringLiteral("Cannot write the output file: ") + out.errorString());
        // A cancel that arrives while the last bytes are written still discards the file. When
        // `produce` fails, CheckCanceled is not asked, so the error text already set stays.
        if (!produce(&out) || CheckCanceled()) {
            out.cancelWriting();
            return false;
        }
        if (!out.commit())
            return Fail(QStringLiteral("Cannot write the output file: ") + out.errorString());
        m_Progress.Step("Written");
        return true;
    }

    bool SendToQueue(PdfPageSelector *selector)
    {
        EngineTempFile spool;
        if (!spool.Create())
            return Fail(spool.ErrorString());
        QFile file(spool.Path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(QStringLiteral("Cannot write the job's PDF: ") + file.errorString());
        const bool written = selector->Write(&file);
        // Closed before the result is tested and before Submit, so that the whole PDF is on disk
        // when the queue reads it by path. `spool` ends with this function, so Submit has to be
        // done with the file when it returns.
        file.close();
        if (!written)
            return Fail(selector->ErrorString());
        PrintQueue::Job job;
        job.queue = QueueName();
        job.pdfPath = spool.Path();
        job.jobName = JobName();
        job.setting = m_D->setting;
        QString error;
        if (!PrintQueue::Submit(
                job, [this]() { return m_Progress.Canceled(); }, &error))
            return Fail(error);
        m_Progress.Step("Sent");
        return true;
    }

    // A device's own printer name goes before the name given to SetPrinterQueue.
    QString QueueName() const { return m_D->device ? m_D->device->PrinterName() : m_D->queueName; }

    QString JobName() const
    {
        // Only the last part of the path names the job: "/tmp/a/report.pdf" prints as
        // "report.pdf". A document without a file path prints as "Document".
        const QString name = QFileInfo(m_Document->FilePath()).fileName();
        return name.isEmpty() ? QStringLiteral("Document") : name;
    }

    GR_PrintEnginePrivate *m_D;
    G_Document *m_Document;
    QVector<int> m_Pages;
    PrintPlan m_Plan;
    QString m_OutputFile;
    JobProgress m_Progress;
    bool m_CanPaint;
    // These two are members so that the painted files last through selection and delivery, until
    // the runner itself is destroyed.
    EngineTempFile m_Produced;
    EngineTempFile m_GrayPainted;
};

// The order of the tests sets the precedence. An output file wins over a device, and a device that
// is both abortable and a queue device counts as abortable. Without a device, only a name already
// recognised as a queue gives a target.
PrintJobFacts::Target TargetOf(
    const PrintDevice *device, const QString &outputFile, bool namedQueue)
{
    using Target = PrintJobFacts::Target;
    if (!outputFile.isEmpty())
        return Target::File;
    if (!device)
        return namedQueue ? Target::Queue : Target::None;
    if (PrintQueue::CanAbort(device))
        return Target::AbortableDevice;
    if (PrintQueue::IsQueueDevice(device))
        return Target::Queue;
    return Target::OtherDevice;
}

} // namespace

// State and default flag come from the device module, so this loads it, unlike Names() when the
// queue answers. If the module cannot be loaded the list is empty and the reason is dropped.
QVector<GR_PrinterFacts> GR_Printers::List()
{
    const PrintDeviceSupport *support = DeviceSupport(nullptr);
    return support ? support->Printers() : QVector<GR_PrinterFacts>();
}

QStringList GR_Printers::Names()
{
    QStringList names;
    // The queue is asked first, which avoids loading Qt's print support; the module is the
    // fallback when the queue cannot answer.
    if (PrintQueue::Printers(&names, nullptr))
        return names;
    const PrintDeviceSupport *support = DeviceSupport(nullptr);
    return support ? support->PrinterNames() : QStringList();
}

QString GR_Printers::DefaultName()
{
    QString name;
    if (PrintQueue::Printers(nullptr, &name))
        return name;
    const PrintDeviceSupport *support = DeviceSupport(nullptr);
    return support ? support->DefaultPrinterName() : QString();
}

GR_PrintEngine::GR_PrintEngine()
    : d(new GR_PrintEnginePrivate)
{ }

GR_PrintEngine::~GR_PrintEngine() = default;

void GR_PrintEngine::SetGDocument(IG_Document *document)
{
    d->document = document;
}

void GR_PrintEngine::SetPrintSetting(GR_PrintSetting setting)
{
    d->setting = setting;
}

// The flag changes only the wording of PerformPrintTask's log line, not where the job goes.
void GR_PrintEngine::SetPrinterProperty()
{
    d->namedPrinter = true;
}

void GR_PrintEngine::SetPrintProgressDlg(IG_TaskMonitor *monitor)
{
    d->monitor = monitor;
}

// A name that is not empty sends the job to that file, even when a printer or a queue is set as
// well.
void GR_PrintEngine::SetOutputFileName(QString fileName)
{
    d->outputFileName = fileName;
}

void GR_PrintEngine::SetPrinterDC(QPrinter *printer)
{
    d->printer = printer;
}

// `makeDevice` is called during the job, and only if `name` is not a queue that takes files, no
// printer was set and no output file was named. The printer it returns is not owned by the engine.
// When it is empty, the module opens the printer by name.
void GR_PrintEngine::SetPrinterQueue(QString name, std::function<QPrinter *()> makeDevice)
{
    d->queueName = name;
    d->makeDevice = std::move(makeDevice);
}

QString GR_PrintEngine::ErrorString() const
{
    return d->error;
}

bool GR_PrintEngine::PerformPrintTask()
{
    d->error.clear();
    auto fail = [this](const QString &text) {
        d->error = text;
        FrameworkLog(
            LogLevel::Debug, QStringLiteral("GR_PrintEngine::PerformPrintTask failed: ") + text);
        return false;
    };
    // The cast gives null both when no document was set and when it is of another class, so one
    // message covers both.
    auto *document = dynamic_cast<G_Document *>(d->document);
    if (!document)
        return fail(QStringLiteral("There is no document to print"));
    const QVector<int> pages = d->setting.SelectedPages(document->PageCount());
    if (pages.isEmpty())
        return fail(QStringLiteral("No page of the document is selected"));

    // The device lasts for this job; the caller's own device stays the caller's.
    struct DeviceForJob
    {
        // Releases the device on each return below. The guard is declared before the runner and so
        // destroyed after it, which keeps `d->device` valid for as long as the runner uses it.
        ~DeviceForJob() { device->reset(); }
        std::unique_ptr<PrintDevice> *device;
    } deviceForJob { &d->device };
    d->device.reset();
    QString supportError;
    if (d->printer) {
        const PrintDeviceSupport *support = DeviceSupport(&supportError);
        if (!support)
            return fail(QStringLiteral("Printing on a printer device needs Qt's print support: ")
                + supportError);
        d->device = support->Wrap(d->printer);
    }

    // A queue given without a device takes the job as a file; any other job gets its device
    // now (making one asks the scheduler for the queue's driver and options).
    bool namedQueue = false;
    if (!d->device && !d->queueName.isEmpty() && d->outputFileName.isEmpty()) {
        namedQueue = PrintQueue::IsQueue(d->queueName);
        if (!namedQueue) {
            const PrintDeviceSupport *support = DeviceSupport(&supportError);
            if (!support)
                return fail(QStringLiteral("The printer %1 cannot be opened: %2")
                                .arg(d->queueName, supportError));
            if (d->makeDevice) {
                if (QPrinter *printer = d->makeDevice())
                    d->device = support->Wrap(printer);
            } else {
                d->device = support->Open(d->queueName);
            }
            if (!d->device)
                return fail(QStringLiteral("The printer %1 cannot be opened").arg(d->queueName));
        }
    }

    // A PDF printer device writes its own file when the engine was given none.
    QString outputFile = d->outputFileName;
    if (outputFile.isEmpty() && d->device && d->device->IsPdf())
        outputFile = d->device->OutputFileName();

    // Writing the output would replace the document while it is still being read.
    if (!outputFile.isEmpty()) {
        // Canonical paths resolve links and relative parts, so an output that is a link to the
        // document is caught too. Both files must exist, because the canonical path of a missing
        // file is empty and two empty paths would compare equal.
        const QFileInfo output(outputFile);
        const QFileInfo input(document->FilePath());
        if (output.exists() && input.exists()
            && output.canonicalFilePath() == input.canonicalFilePath())
            return fail(QStringLiteral("The output file is the document being printed"));
    }

    PrintJobFacts facts;
    facts.format = document->DocumentFormat();
    // `outputFile` may have come from a PDF printer device above; such a job then counts as a file
    // job, although it has a device.
    facts.target = TargetOf(d->device.get(), outputFile, namedQueue);
    facts.hasSourceFile = QFileInfo(document->FilePath()).isFile();
    facts.grayscale = d->setting.colorMode == GR_PrintSetting::ColorMode::Grayscale;
    facts.fixedPaper = PaperFromName(d->setting.paperSize).isValid();
    // A plain QCoreApplication, or no application at all, gives null here, so a document that
    // needs the GUI application cannot be painted.
    facts.canPaint = !document->PaintNeedsGuiApplication()
        || qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    facts.numberUp = qMax(1, d->setting.numberUp);
    facts.copies = d->setting.copies;
    facts.orientationAsked = d->setting.orientation != GR_PrintSetting::Orientation::Auto;
    facts.wholeDocumentInOrder = pages.size() == document->PageCount();
    // An equal count is not enough: for a document of 3 pages, the selection 2, 1, 0 passes the
    // size test but fails at i = 0, which also ends the loop.
    for (int i = 0; facts.wholeDocumentInOrder && i < pages.size(); ++i)
        facts.wholeDocumentInOrder = pages[i] == i;
    // Only a job that could be handed over asks whether the file is encrypted; the document
    // may know it from its opening.
    if (facts.format == G_Document::Format::Pdf && facts.target == PrintJobFacts::Target::Queue
        && facts.wholeDocumentInOrder && facts.hasSourceFile) {
        const std::optional<bool> encrypted = document->IsEncrypted();
        // The cheapest evidence comes first: a key used at opening settles it, then what the
        // document already knows, and only then is the file itself examined. A file that cannot be
        // read as a PDF counts as protected.
        facts.isProtected = !document->OpenKey().isEmpty()
            || (encrypted ? *encrypted : PdfPageSelector::IsEncrypted(document->FilePath()));
    }
    const PrintPlan plan = ChoosePrintPlan(facts);
    // Logged before the plan is checked, so a refused plan shows up too. The two-argument arg()
    // fills both places in one pass, so a percent sign in the description is not taken for a
    // marker.
    FrameworkLog(LogLevel::Debug,
        QStringLiteral("GR_PrintEngine::PerformPrintTask %1 page(s): %2%3")
            .arg(pages.size())
            .arg(plan.describe(),
                plan.delivery == PrintPlan::Delivery::Queue
                    ? (d->namedPrinter ? QStringLiteral(", queue chosen by name")
                                       : QStringLiteral(", default queue"))
                    : QString()));
    if (!plan.isValid())
        return fail(plan.error);

    JobRunner runner(d.get(), document, pages, plan, outputFile, facts.canPaint);
    // The runner has already stored its text in `d->error`; passing it through `fail` adds the log
    // line.
    if (!runner.Run())
        return fail(d->error);
    FrameworkLog(LogLevel::Debug, QStringLiteral("GR_PrintEngine::PerformPrintTask done"));
    return true;
}

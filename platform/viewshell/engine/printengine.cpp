#include "printengine_p.h"

#include "pagegeometry.h"

#include "enginetempfile.h"
#include "frameworklog.h"
#include "g_document.h"
#include "jobprogress.h"
#include "pagepainter.h"
#include "pdfpageselector.h"
#include "printplan.h"
#include "printqueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QPdfWriter>
#include <QtPrintSupport/QPrinter>

namespace {

using namespace viewshell;

const QString CanceledText = QStringLiteral("Print canceled");

// Runs the chosen plan of one job; every way out leaves the temporary files to their owners,
// which remove them.
class JobRunner
{
public:
    JobRunner(GR_PrintEnginePrivate *d, G_Document *document, const QVector<int> &pages,
        const PrintPlan &plan, const QString &outputFile)
        : m_D(d)
        , m_Document(document)
        , m_Pages(pages)
        , m_Plan(plan)
        , m_OutputFile(outputFile)
        , m_Progress(d->monitor)
    { }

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
        const bool produced = m_Plan.source != PrintPlan::Source::DocumentPdf;
        const int selected = m_Plan.selectionAppliesCopies ? count * copies : count;
        m_Progress.Start(copies, m_Pages.first(), count, (produced ? count : 0) + selected + 1);

        QString sourcePath = m_Document->FilePath();
        QByteArray key = m_Document->OpenKey();
        QVector<int> order = m_Pages;
        if (produced) {
            if (!PaintToPdf())
                return false;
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
        QPdfWriter writer(m_Produced.Path());
        writer.setCreator(QStringLiteral("viewshell"));
        PagePainter painter(m_Document, layout);
        for (int index : qAsConst(m_Pages)) {
            if (CheckCanceled()) {
                painter.End();
                return false;
            }
            if (!painter.PaintPage(&writer, index)) {
                painter.End();
                return Fail(painter.ErrorString());
            }
            m_Progress.Step("Painting");
        }
        return painter.End() || Fail(painter.ErrorString());
    }

    bool PaintOnDevice()
    {
        QPrinter *printer = m_D->printer;
        const GR_PrintSetting &setting = m_D->setting;
        printer->setFullPage(true);
        printer->setCopyCount(qMax(1, setting.copies));
        printer->setCollateCopies(setting.collate);
        printer->setDuplex(setting.duplex == GR_PrintSetting::Duplex::LongEdge
                ? QPrinter::DuplexLongSide
                : setting.duplex == GR_PrintSetting::Duplex::ShortEdge ? QPrinter::DuplexShortSide
                                                                       : QPrinter::DuplexNone);
        printer->setColorMode(setting.colorMode == GR_PrintSetting::ColorMode::Grayscale
                ? QPrinter::GrayScale
                : QPrinter::Color);
        printer->setDocName(JobName());
        PageLayout layout = PageLayout::FromSetting(setting);
        layout.apply = true;
        PagePainter painter(m_Document, layout);
        for (int index : qAsConst(m_Pages)) {
            if (CheckCanceled()) {
                printer->abort();
                painter.End();
                return false;
            }
            if (!painter.PaintPage(printer, index)) {
                printer->abort();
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

    bool SelectAndDeliver(
        const QString &sourcePath, const QByteArray &key, const QVector<int> &order, int copies)
    {
        PdfPageSelector selector;
        if (!selector.Open(sourcePath, key))
            return Fail(selector.ErrorString());
        QVector<int> sequence;
        if (!m_Plan.selectionAppliesCopies) {
            sequence = order;
        } else if (m_D->setting.collate) {
            for (int copy = 0; copy < copies; ++copy)
                sequence += order;
        } else {
            for (int index : order)
                sequence += QVector<int>(copies, index);
        }
        const GR_PrintSetting::Orientation orientation = m_Plan.selectionAppliesOrientation
            ? m_D->setting.orientation
            : GR_PrintSetting::Orientation::Auto;
        for (int index : qAsConst(sequence)) {
            if (CheckCanceled())
                return false;
            if (!selector.AddPage(index, orientation))
                return Fail(selector.ErrorString());
            m_Progress.Step("Selecting pages");
        }
        if (CheckCanceled())
            return false;
        if (m_Plan.delivery == PrintPlan::Delivery::File)
            return WriteFile(&selector);
        return SendToQueue(&selector);
    }

    bool WriteFile(PdfPageSelector *selector)
    {
        // The file appears only complete: written beside its name, then renamed over it.
        QSaveFile out(m_OutputFile);
        if (!out.open(QIODevice::WriteOnly))
            return Fail(QStringLiteral("Cannot write the output file: ") + out.errorString());
        if (!selector->Write(&out)) {
            out.cancelWriting();
            return Fail(selector->ErrorString());
        }
        if (CheckCanceled()) {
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
        file.close();
        if (!written)
            return Fail(selector->ErrorString());
        PrintQueue::Job job;
        job.queue = m_D->printer->printerName();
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

    QString JobName() const
    {
        const QString name = QFileInfo(m_Document->FilePath()).fileName();
        return name.isEmpty() ? QStringLiteral("Document") : name;
    }

    GR_PrintEnginePrivate *m_D;
    G_Document *m_Document;
    QVector<int> m_Pages;
    PrintPlan m_Plan;
    QString m_OutputFile;
    JobProgress m_Progress;
    EngineTempFile m_Produced;
};

PrintJobFacts::Target TargetOf(QPrinter *printer, const QString &outputFile)
{
    using Target = PrintJobFacts::Target;
    if (!outputFile.isEmpty())
        return Target::File;
    if (!printer)
        return Target::None;
    if (PrintQueue::CanAbort(printer))
        return Target::AbortableDevice;
    if (PrintQueue::IsQueueDevice(printer))
        return Target::Queue;
    return Target::OtherDevice;
}

} // namespace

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

void GR_PrintEngine::SetPrinterProperty()
{
    d->namedPrinter = true;
}

void GR_PrintEngine::SetPrintProgressDlg(IG_TaskMonitor *monitor)
{
    d->monitor = monitor;
}

void GR_PrintEngine::SetOutputFileName(QString fileName)
{
    d->outputFileName = fileName;
}

void GR_PrintEngine::SetPrinterDC(QPrinter *printer)
{
    d->printer = printer;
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
    auto *document = dynamic_cast<G_Document *>(d->document);
    if (!document)
        return fail(QStringLiteral("There is no document to print"));
    const QVector<int> pages = d->setting.SelectedPages(document->PageCount());
    if (pages.isEmpty())
        return fail(QStringLiteral("No page of the document is selected"));

    // A PDF printer device writes its own file when the engine was given none.
    QString outputFile = d->outputFileName;
    if (outputFile.isEmpty() && d->printer && d->printer->outputFormat() == QPrinter::PdfFormat)
        outputFile = d->printer->outputFileName();

    PrintJobFacts facts;
    facts.format = document->DocumentFormat();
    facts.target = TargetOf(d->printer, outputFile);
    facts.hasSourceFile = QFileInfo(document->FilePath()).isFile();
    facts.grayscale = d->setting.colorMode == GR_PrintSetting::ColorMode::Grayscale;
    facts.fixedPaper = PaperFromName(d->setting.paperSize).isValid();
    facts.canPaint = !document->PaintNeedsGuiApplication()
        || qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    const PrintPlan plan = ChoosePrintPlan(facts);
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

    JobRunner runner(d.get(), document, pages, plan, outputFile);
    if (!runner.Run())
        return fail(d->error);
    FrameworkLog(LogLevel::Debug, QStringLiteral("GR_PrintEngine::PerformPrintTask done"));
    return true;
}

#include <pressgate/pressgate.h>

#include "outputfile.h"
#include "printingloader.h"
#include "printprogressmonitor.h"
#include "secret.h"

#include <appmaincontext.h>
#include <viewshell.h>

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QScopeGuard>
#include <QtCore/QStringList>

#include <memory>

namespace {

const QString kStatus = QStringLiteral("Status");
const QString kMessage = QStringLiteral("Message");

// Status 0 means success; the other numbers depend on the call: 1 is an error from Print or
// PrinterList, but a running job from QueryPrintStatus.
void SetEnvelope(QJsonObject &reply, int status, const QString &message)
{
    reply.insert(kStatus, status);
    reply.insert(kMessage, message);
}

// Judges by the name alone: a mark matches anywhere and in any case, so a queue called
// "office-pdf" counts as virtual.
bool IsVirtualPrinterName(const QString &name)
{
    for (const char *mark : { "XPS", "PDF", "OneNote" }) {
        if (name.contains(QLatin1String(mark), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The printing module, loaded on first use; null with a warning when it cannot be loaded.
printing::Module *Printing()
{
    QString error;
    printing::Module *module = printingloader::Module(&error);
    if (!module)
        qWarning().noquote() << "PrintOperation: cannot load the printing module:" << error;
    return module;
}

} // namespace

PrintOperation::PrintOperation(Pressgate::token key)
{
    Q_UNUSED(key);
}

// A copy starts empty, so no two instances ever own the same setting, engine or monitor.
PrintOperation::PrintOperation(const PrintOperation &other)
    : Pressgate(other)
{ }

// Takes over none of the other's job state: this instance frees what it owned and starts empty, as
// a copy does. The self test keeps an object assigned to itself from losing its own engine and
// setting.
PrintOperation &PrintOperation::operator=(const PrintOperation &other)
{
    if (this != &other) {
        Pressgate::operator=(other);
        ReleaseOwned();
        m_DocumentService = nullptr;
        m_OpenOptions = nullptr;
    }
    return *this;
}

PrintOperation::~PrintOperation()
{
    ReleaseOwned();
}

void PrintOperation::ReleaseOwned()
{
    delete m_PrintSetting;
    m_PrintSetting = nullptr;
    // An engine exists only when the printing module that made it was loaded.
    if (m_PrintEngine)
        printingloader::Loaded()->DestroyEngine(m_PrintEngine);
    m_PrintEngine = nullptr;
    PrintProgressMonitor *monitor = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_MonitorMutex);
        monitor = m_ProgressMonitor;
        m_ProgressMonitor = nullptr;
    }
    delete monitor;
}

// Invalid JSON, or an array at the top level, gives an empty object, so later lookups fall back to
// their defaults.
QJsonObject PrintOperation::QStrToJson(QString json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

QString PrintOperation::JsonToQStr(QJsonObject object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString PrintOperation::GetJsonStrValue(QJsonObject object, QString key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// A value of the wrong type counts as missing: the number 1 or the string "true" gives false.
bool PrintOperation::GetJsonBoolValue(QJsonObject object, QString key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : false;
}

QString PrintOperation::PrinterList(QString json)
{
    Q_UNUSED(json);
    // Without the printing module no printer can be reached: the reply for an unreachable system.
    QVector<printing::PrinterFacts> printers;
    if (printing::Module *module = Printing())
        printers = module->Printers();
    QJsonObject reply;
    if (printers.isEmpty())
        SetEnvelope(reply, 1, QStringLiteral("Get Printers Error!"));
    else
        SetEnvelope(reply, 0, QString());

    QJsonArray list;
    for (const printing::PrinterFacts &info : qAsConst(printers)) {
        QJsonObject printer;
        printer.insert(QStringLiteral("PrinterName"), info.name);
        printer.insert(QStringLiteral("PrinterStatus"),
            info.idle ? QStringLiteral("Free") : QStringLiteral("Busy"));
        printer.insert(QStringLiteral("VirtualPrinter"), IsVirtualPrinterName(info.name));
        if (info.isDefault)
            printer.insert(QStringLiteral("DefaultPrinter"), true);
        list.append(printer);
    }
    reply.insert(QStringLiteral("Printers"), list);

    const QString text = JsonToQStr(reply);
    qDebug().noquote() << text;
    return text;
}

// The end of a job is reported once: its monitor is detached here, and the next query answers that
// the printer is free. A cancel shows as soon as its flag is raised, even while the engine is
// still working.
QString PrintOperation::QueryPrintStatus(QString json)
{
    Q_UNUSED(json);
    QJsonObject reply;
    PrintProgressMonitor *finished = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_MonitorMutex);
        if (!m_ProgressMonitor) {
            SetEnvelope(reply, 2, QStringLiteral("Printer is free"));
            reply.insert(QStringLiteral("Progress"), 0);
        } else {
            const float progress = m_ProgressMonitor->Progress();
            // Equal step and total divide to exactly 1, as 5 of 5 does, so no tolerance is needed.
            // Tested before the cancel flag, so a job canceled after its last step still counts as
            // finished.
            if (progress == 1.0f) {
                SetEnvelope(reply, 0, QStringLiteral("Printer is finished"));
                reply.insert(QStringLiteral("Progress"), 1);
                finished = m_ProgressMonitor;
            } else if (m_ProgressMonitor->IsCanceled()) {
                SetEnvelope(reply, 3, QStringLiteral("Printer is canceled"));
                reply.insert(QStringLiteral("Progress"), static_cast<double>(progress));
                finished = m_ProgressMonitor;
            } else {
                SetEnvelope(reply, 1, QStringLiteral("Printer is running"));
                reply.insert(QStringLiteral("Progress"), static_cast<double>(progress));
            }
            if (finished) {
                m_ProgressMonitor = nullptr;
                // The engine may still call it: Print destroys it once its engine returns.
                if (finished == m_EngineMonitor)
                    finished = nullptr;
            }
        }
    }
    // Null, and so without effect, for a running job and for a monitor that is left to Print.
    delete finished;
    return JsonToQStr(reply);
}

// While Print runs, the cancel goes to the engine's monitor, or is remembered until ReplaceMonitor
// installs one; if the engine has already returned, EndJob drops it. With no job running it marks
// the monitor no query has collected yet, if there is one.
void PrintOperation::CancelPrint()
{
    std::lock_guard<std::mutex> lock(m_MonitorMutex);
    if (m_PrintRunning) {
        // A monitor of an earlier job must not take the cancel meant for this one.
        if (m_EngineMonitor)
            m_EngineMonitor->Cancel();
        else
            m_CancelPending = true;
    } else if (m_ProgressMonitor) {
        m_ProgressMonitor->Cancel();
    }
}

// Takes ownership of the monitor and shows it to queries and cancels in one locked step. A cancel
// that came while the document was still being opened is passed on here, so the engine starts with
// the flag already raised.
void PrintOperation::ReplaceMonitor(PrintProgressMonitor *monitor)
{
    PrintProgressMonitor *previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_MonitorMutex);
        if (m_CancelPending)
            monitor->Cancel();
        m_CancelPending = false;
        // Not null when no query has collected the previous job's result; that result is lost now.
        previous = m_ProgressMonitor;
        m_ProgressMonitor = monitor;
        m_EngineMonitor = monitor;
    }
    delete previous;
}

// Ends the engine's use of the monitor. If m_ProgressMonitor still points to it, it stays for a
// later status query; otherwise it is deleted here, so the caller must not touch it afterwards.
void PrintOperation::EngineFinishedWith(PrintProgressMonitor *monitor)
{
    bool reported = false;
    {
        std::lock_guard<std::mutex> lock(m_MonitorMutex);
        m_EngineMonitor = nullptr;
        reported = m_ProgressMonitor != monitor;
    }
    // A status query already reported this job and left its monitor to us.
    if (reported)
        delete monitor;
}

// What one print request holds while it runs; EndJob releases it on every way out.
struct PrintOperation::Job
{
    QJsonObject request;
    QString json;
    QString input;
    QString output;
    bool isVirtual = false;
    G_Application *application = nullptr;
    std::unique_ptr<Secret> secret;
    IG_Document *document = nullptr;
    printing::Module *printing = nullptr;
    printing::Printer *printer = nullptr; // made and destroyed by the printing module
    QString failure;

    // Returns false so that a step can record its message and stop in one statement.
    bool Fail(const QString &message)
    {
        failure = message;
        return false;
    }
};

QString PrintOperation::Print(QString json)
{
    Job job;
    {
        // Set before the first step, so a cancel during the checks or the opening counts for this
        // job.
        std::lock_guard<std::mutex> lock(m_MonitorMutex);
        m_PrintRunning = true;
        m_CancelPending = false;
    }
    // Declared after job and therefore run before job is destroyed, while its members are still
    // intact.
    const auto end = qScopeGuard([this, &job]() { EndJob(job); });
    if (!CheckRequest(json, job) || !OpenDocument(job) || !DecideOutput(job) || !FindPrinter(job)) {
        QJsonObject reply;
        SetEnvelope(reply, 1, job.failure);
        return JsonToQStr(reply);
    }
    return RunEngine(job);
}

bool PrintOperation::CheckRequest(const QString &json, Job &job)
{
    G_Application::Create(SharedAppMainContext());
    job.application = G_Application::Instance();
    if (!job.application) {
        qDebug() << "Instance is NULL";
        return job.Fail(QStringLiteral("Instance is NULL"));
    }
    m_DocumentService = job.application->DocumentService();
    // Nothing an earlier request installed in the open options may reach this one.
    m_DocumentService->ResetOpenOptions();

    job.json = json;
    job.request = QStrToJson(json);
    job.input = GetJsonStrValue(job.request, QStringLiteral("InputFileName"));
    // A missing or non-string InputFileName arrives as an empty path and fails here too.
    if (!QFileInfo(job.input).exists()) {
        qDebug() << "File is not exist!";
        return job.Fail(QStringLiteral("File is not exist!"));
    }
    // The text after the last dot decides: "plan.v2.PDF" gives "pdf".
    const QString type = job.input.toLower().split(QLatin1Char('.')).constLast();
    if (type != QLatin1String("pdf") && type != QLatin1String("ofd")
        && type != QLatin1String("xps")) {
        qDebug() << "File type is incorrect!";
        return job.Fail(QStringLiteral("File type is incorrect!"));
    }
    return true;
}

bool PrintOperation::OpenDocument(Job &job)
{
    const QString password = GetJsonStrValue(job.request, QStringLiteral("Password"));
    m_OpenOptions = m_DocumentService->OpenOptions(0);
    job.secret.reset(new Secret);
    job.secret->SetJson(NRJsonFactory::ParseJsonString("{}", static_cast<unsigned>(-1), nullptr));
    if (!password.isEmpty()) {
        job.secret->SetPassword(password);
        m_OpenOptions->SetSecretKeyProvider(job.secret.get());
    }
    job.document = job.application->OpenDocument(job.input, m_OpenOptions);
    if (!job.document) {
        qDebug() << "OpenDocument fail!";
        return job.Fail(QStringLiteral("OpenDocument fail!"));
    }

    // Replaced only once the document is open, because the page list below may need its page
    // count.
    delete m_PrintSetting;
    m_PrintSetting = new GR_PrintSetting;
    m_PrintSetting->FromJson(job.json);
    // No pages named means the whole document, by zero-based index: a count of 3 gives 0, 1, 2.
    if (m_PrintSetting->pages.isEmpty()) {
        const int count = job.document->PageCount();
        for (int page = 0; page < count; ++page)
            m_PrintSetting->pages.append(page);
    }
    return true;
}

bool PrintOperation::DecideOutput(Job &job)
{
    const QString virtualKey = QStringLiteral("VirtualPrinter");
    // A request without the key is virtual; a key holding anything but true means paper.
    job.isVirtual = !job.request.contains(virtualKey) || GetJsonBoolValue(job.request, virtualKey);
    // A paper job needs no output file: job.output stays empty and the file checks are skipped.
    if (!job.isVirtual)
        return true;
    m_PrintSetting->virtualPrinter = 1;
    job.output = GetJsonStrValue(job.request, QStringLiteral("OutputFileName"));
    if (job.output.isEmpty())
        return job.Fail(QStringLiteral("Output File is Empty!"));
    switch (outputfile::Check(job.input, job.output)) {
    case outputfile::Verdict::Writable:
        return true;
    case outputfile::Verdict::SameAsInput:
        return job.Fail(QStringLiteral("Output File is the Input File!"));
    case outputfile::Verdict::NotWritable:
        break;
    }
    return job.Fail(QStringLiteral("Output File has no write permission!"));
}

bool PrintOperation::FindPrinter(Job &job)
{
    if (G_Logger *logger = job.application->Logger()) {
        const QByteArray line = QStringLiteral("%1 saveFileName %2")
                                    .arg(QStringLiteral("PrintOperation::Print"), QString())
                                    .toUtf8();
        logger->Log("%s", line.constData());
    }

    // The engine and the devices come from the printing module; without it nothing can print.
    job.printing = Printing();
    if (!job.printing)
        return job.Fail(QStringLiteral("Print failed!"));
    if (m_PrintEngine)
        job.printing->DestroyEngine(m_PrintEngine);
    m_PrintEngine = job.printing->CreateEngine(job.document, *m_PrintSetting);

    const QString &wanted = m_PrintSetting->printerName;
    if (!wanted.isEmpty())
        job.printer = job.printing->OpenNamedPrinter(m_PrintEngine, wanted);
    else
        job.printer = job.printing->OpenDefaultPrinter(job.isVirtual, job.output);
    if (!job.printer) {
        qDebug() << "PrintOperation::Print"
                 << "Printer is not found";
        return job.Fail(QStringLiteral("Printer is not found!"));
    }
    return true;
}

QString PrintOperation::RunEngine(Job &job)
{
    PrintProgressMonitor *monitor = new PrintProgressMonitor;
    ReplaceMonitor(monitor);
    const bool printed = job.printing->Run(m_PrintEngine, monitor, job.output, job.printer);
    const bool canceled = monitor->IsCanceled();
    EngineFinishedWith(monitor);

    QJsonObject reply;
    if (printed) {
        SetEnvelope(reply, 0, QStringLiteral("Print complete!"));
    } else {
        qDebug() << "PrintOperation::Print"
                 << "m_PrintEngine->PerformPrintTask() Error";
        SetEnvelope(reply, 1,
            canceled ? QStringLiteral("Print canceled!") : QStringLiteral("Print failed!"));
    }
    return JsonToQStr(reply);
}

void PrintOperation::EndJob(Job &job)
{
    if (job.printer)
        job.printing->DestroyPrinter(job.printer);
    job.printer = nullptr;
    if (job.document)
        job.application->CloseDocument(job.document);
    job.document = nullptr;
    // Uninstalled before it is destroyed, so no later request can reach a freed provider.
    if (job.secret && m_OpenOptions && m_OpenOptions->SecretKeyProvider() == job.secret.get())
        m_OpenOptions->SetSecretKeyProvider(nullptr);
    job.secret.reset();
    std::lock_guard<std::mutex> lock(m_MonitorMutex);
    m_PrintRunning = false;
    m_CancelPending = false;
}

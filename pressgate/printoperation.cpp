#include <pressgate/pressgate.h>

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
#include <QtCore/QStringList>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <memory>

namespace {

const QString kStatus = QStringLiteral("Status");
const QString kMessage = QStringLiteral("Message");

void SetEnvelope(QJsonObject &reply, int status, const QString &message)
{
    reply.insert(kStatus, status);
    reply.insert(kMessage, message);
}

bool IsVirtualPrinterName(const QString &name)
{
    for (const char *mark : { "XPS", "PDF", "OneNote" }) {
        if (name.contains(QLatin1String(mark), Qt::CaseInsensitive))
            return true;
    }
    return false;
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
    delete m_PrintEngine;
    m_PrintEngine = nullptr;
    PrintProgressMonitor *monitor = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_MonitorMutex);
        monitor = m_ProgressMonitor;
        m_ProgressMonitor = nullptr;
    }
    delete monitor;
}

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

bool PrintOperation::GetJsonBoolValue(QJsonObject object, QString key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : false;
}

QString PrintOperation::PrinterList(QString json)
{
    Q_UNUSED(json);
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    QJsonObject reply;
    if (printers.isEmpty())
        SetEnvelope(reply, 1, QStringLiteral("Get Printers Error!"));
    else
        SetEnvelope(reply, 0, QString());

    QJsonArray list;
    for (const QPrinterInfo &info : printers) {
        QJsonObject printer;
        printer.insert(QStringLiteral("PrinterName"), info.printerName());
        printer.insert(QStringLiteral("PrinterStatus"),
            info.state() == QPrinter::Idle ? QStringLiteral("Free") : QStringLiteral("Busy"));
        printer.insert(QStringLiteral("VirtualPrinter"), IsVirtualPrinterName(info.printerName()));
        if (info.isDefault())
            printer.insert(QStringLiteral("DefaultPrinter"), true);
        list.append(printer);
    }
    reply.insert(QStringLiteral("Printers"), list);

    const QString text = JsonToQStr(reply);
    qDebug().noquote() << text;
    return text;
}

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
    delete finished;
    return JsonToQStr(reply);
}

void PrintOperation::CancelPrint()
{
    std::lock_guard<std::mutex> lock(m_MonitorMutex);
    if (m_ProgressMonitor)
        m_ProgressMonitor->Cancel();
}

void PrintOperation::ReplaceMonitor(PrintProgressMonitor *monitor)
{
    PrintProgressMonitor *previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_MonitorMutex);
        previous = m_ProgressMonitor;
        m_ProgressMonitor = monitor;
        m_EngineMonitor = monitor;
    }
    delete previous;
}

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

QString PrintOperation::Print(QString json)
{
    QJsonObject reply;
    const auto fail = [&reply, this](const QString &message) {
        SetEnvelope(reply, 1, message);
        return JsonToQStr(reply);
    };

    G_Application::Create(SharedAppMainContext());
    G_Application *application = G_Application::Instance();
    if (!application) {
        qDebug() << "Instance is NULL";
        return fail(QStringLiteral("Instance is NULL"));
    }

    m_DocumentService = application->DocumentService();
    // Nothing an earlier request installed in the open options may reach this one.
    m_DocumentService->ResetOpenOptions();

    const QJsonObject request = QStrToJson(json);
    const QString input = GetJsonStrValue(request, QStringLiteral("InputFileName"));
    if (!QFileInfo(input).exists()) {
        qDebug() << "File is not exist!";
        return fail(QStringLiteral("File is not exist!"));
    }
    const QString type = input.toLower().split(QLatin1Char('.')).constLast();
    if (type != QLatin1String("pdf") && type != QLatin1String("ofd")
        && type != QLatin1String("xps")) {
        qDebug() << "File type is incorrect!";
        return fail(QStringLiteral("File type is incorrect!"));
    }

    const QString password = GetJsonStrValue(request, QStringLiteral("Password"));
    m_OpenOptions = m_DocumentService->OpenOptions(0);
    std::unique_ptr<Secret> secret(new Secret);
    secret->SetJson(NRJsonFactory::ParseJsonString("{}", static_cast<unsigned>(-1), nullptr));
    if (!password.isEmpty()) {
        secret->SetPassword(password);
        m_OpenOptions->SetSecretKeyProvider(secret.get());
    }
    // Uninstalled before it is destroyed, so no later request can reach a freed provider.
    const auto releaseSecret = [this, &secret]() {
        if (m_OpenOptions && m_OpenOptions->SecretKeyProvider() == secret.get())
            m_OpenOptions->SetSecretKeyProvider(nullptr);
        secret.reset();
    };

    IG_Document *document = application->OpenDocument(input, m_OpenOptions);
    if (!document) {
        qDebug() << "OpenDocument fail!";
        releaseSecret();
        return fail(QStringLiteral("OpenDocument fail!"));
    }
    const auto closeDocument = [&]() {
        application->CloseDocument(document);
        releaseSecret();
    };

    delete m_PrintSetting;
    m_PrintSetting = new GR_PrintSetting;
    m_PrintSetting->FromJson(json);
    if (m_PrintSetting->pages.isEmpty()) {
        const int count = document->PageCount();
        for (int page = 0; page < count; ++page)
            m_PrintSetting->pages.append(page);
    }

    const QString virtualKey = QStringLiteral("VirtualPrinter");
    const bool isVirtual = !request.contains(virtualKey) || GetJsonBoolValue(request, virtualKey);
    QString output;
    if (isVirtual) {
        m_PrintSetting->virtualPrinter = 1;
        output = GetJsonStrValue(request, QStringLiteral("OutputFileName"));
        if (output.isEmpty()) {
            closeDocument();
            return fail(QStringLiteral("Output File is Empty!"));
        }
    }
    if (!output.isEmpty()) {
        const QString folder = QFileInfo(output).path();
        if (!(QFile::permissions(folder) & QFileDevice::WriteOwner)) {
            closeDocument();
            return fail(QStringLiteral("Output File has no write permission!"));
        }
    }

    if (G_Logger *logger = application->Logger()) {
        const QByteArray line = QStringLiteral("%1 saveFileName %2")
                                    .arg(QStringLiteral("PrintOperation::Print"), QString())
                                    .toUtf8();
        logger->Log("%s", line.constData());
    }

    delete m_PrintEngine;
    m_PrintEngine = new GR_PrintEngine;
    m_PrintEngine->SetGDocument(document);
    m_PrintEngine->SetPrintSetting(*m_PrintSetting);

    std::unique_ptr<QPrinter> printer;
    const QString &wanted = m_PrintSetting->printerName;
    if (!wanted.isEmpty()) {
        const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
        for (const QPrinterInfo &info : printers) {
            qDebug() << "PrintOperation::Print" << info.printerName() << wanted;
            if (QString::compare(info.printerName(), wanted, Qt::CaseInsensitive) == 0) {
                m_PrintEngine->SetPrinterProperty();
                printer.reset(new QPrinter(info, QPrinter::HighResolution));
                break;
            }
        }
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        qDebug() << "DefaultPrinter:" << info;
        // A job for paper with no default printer would go to whatever queue Qt picks.
        if (isVirtual || !info.isNull()) {
            printer.reset(new QPrinter(info, QPrinter::HighResolution));
            printer->setOutputFileName(output);
        }
    }
    if (!printer) {
        qDebug() << "PrintOperation::Print"
                 << "Printer is not found";
        closeDocument();
        return fail(QStringLiteral("Printer is not found!"));
    }

    PrintProgressMonitor *monitor = new PrintProgressMonitor;
    ReplaceMonitor(monitor);
    m_PrintEngine->SetPrintProgressDlg(monitor);
    m_PrintEngine->SetOutputFileName(output);
    m_PrintEngine->SetPrinterDC(printer.get());
    const bool printed = m_PrintEngine->PerformPrintTask();
    const bool canceled = monitor->IsCanceled();
    EngineFinishedWith(monitor);
    if (!printed)
        qDebug() << "PrintOperation::Print"
                 << "m_PrintEngine->PerformPrintTask() Error";

    printer.reset();
    closeDocument();
    if (!printed)
        return fail(canceled ? QStringLiteral("Print canceled!") : QStringLiteral("Print failed!"));
    SetEnvelope(reply, 0, QStringLiteral("Print complete!"));
    return JsonToQStr(reply);
}

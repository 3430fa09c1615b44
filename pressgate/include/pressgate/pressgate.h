#ifndef PRESSGATE_PRESSGATE_H
#define PRESSGATE_PRESSGATE_H

// Prints OFD, PDF and XPS documents without a window of its own. Every operation takes a JSON
// text and returns a JSON text: {"Status": number, "Message": text, ...}. The caller creates
// its Qt application object first, makes an instance with Pressgate::CreateInstance() and
// deletes it when done. Print blocks until the job has ended; QueryPrintStatus and CancelPrint
// may be called from another thread meanwhile. No operation throws; failures are replies.

#include <pressgate/pressgate_export.h>

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <mutex>

class GR_PrintSetting;
class GR_PrintEngine;
class G_DocumentService;
class G_OpenOptions;
class PrintProgressMonitor;

class PRESSGATE_EXPORT Pressgate
{
public:
    // Pass key of PrintOperation's constructor: only Pressgate makes one.
    struct token
    {
    private:
        token() { }
        friend class Pressgate;
    };

    static Pressgate *CreateInstance();

    Pressgate(const Pressgate &other);
    Pressgate &operator=(const Pressgate &other);

    // {"Message":"","Printers":[...],"Status":0}; the argument is not looked at.
    virtual QString PrinterList(QString json) = 0;
    // Prints the document that the request names; returns when the job has ended.
    virtual QString Print(QString json) = 0;
    // The state of the current or last job with its progress fraction.
    virtual QString QueryPrintStatus(QString json) = 0;
    // Asks the running job to stop; no effect without a job.
    virtual void CancelPrint() = 0;
    virtual ~Pressgate();

protected:
    Pressgate();
};

// The only implementation of Pressgate. A copy starts empty: it never shares the setting,
// engine or monitor of the object it was copied from.
class PRESSGATE_EXPORT PrintOperation : public Pressgate
{
public:
    explicit PrintOperation(Pressgate::token key);
    PrintOperation(const PrintOperation &other);
    PrintOperation &operator=(const PrintOperation &other);

    QString PrinterList(QString json) override;
    QString Print(QString json) override;
    QString QueryPrintStatus(QString json) override;
    void CancelPrint() override;
    ~PrintOperation() override;

private:
    QJsonObject QStrToJson(QString json);
    QString JsonToQStr(QJsonObject object);
    QString GetJsonStrValue(QJsonObject object, QString key);
    bool GetJsonBoolValue(QJsonObject object, QString key);

    void ReleaseOwned();
    void ReplaceMonitor(PrintProgressMonitor *monitor);
    void EngineFinishedWith(PrintProgressMonitor *monitor);

    GR_PrintSetting *m_PrintSetting = nullptr;
    GR_PrintEngine *m_PrintEngine = nullptr;
    PrintProgressMonitor *m_ProgressMonitor = nullptr;
    G_DocumentService *m_DocumentService = nullptr;
    G_OpenOptions *m_OpenOptions = nullptr;

    // Guards m_ProgressMonitor and m_EngineMonitor between Print and the status and cancel
    // calls of other threads (a standard mutex, whose locking thread checkers can see).
    std::mutex m_MonitorMutex;
    // The monitor the engine is using right now; a status query must not destroy it.
    PrintProgressMonitor *m_EngineMonitor = nullptr;

    // The library's own tests reach the private helpers and the monitor through this.
    friend class PressgateTestAccess;
};

#endif // PRESSGATE_PRESSGATE_H

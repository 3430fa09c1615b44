#ifndef PRESSGATE_PRESSGATE_H
#define PRESSGATE_PRESSGATE_H

// Prints OFD, PDF and XPS documents without a window of its own. Every operation takes a JSON
// text and returns a JSON text: {"Status": number, "Message": text, ...}. The caller creates
// its Qt application object first (a QGuiApplication when PDF pages may have to be painted, for
// example in grey or with a fixed paper size; QT_QPA_PLATFORM=offscreen serves a machine without
// a display), makes an instance with Pressgate::CreateInstance() and deletes it when done. Print
// blocks until the job has ended; QueryPrintStatus and CancelPrint may be called from another
// thread meanwhile. No operation throws; failures are replies.
//
// Every reply, with what a caller should do:
//   PrinterList
//     0 ""                          "Printers" lists the queues.
//     1 "Get Printers Error!"       no printer is installed or the print system is unreachable.
//   Print
//     0 "Print complete!"           the file is written, or the job is in the queue (a stopped
//                                   queue holds it until it is started again).
//     1 "Instance is NULL"          the document framework could not start: a broken install.
//     1 "File is not exist!"        "InputFileName" is missing, not a text, or names nothing.
//     1 "File type is incorrect!"   the name does not end in .pdf, .ofd or .xps.
//     1 "OpenDocument fail!"        the file is damaged, or "Password" is missing or wrong.
//     1 "Output File is Empty!"     a job into a file ("VirtualPrinter" true or missing) without
//                                   "OutputFileName"; give one, or set "VirtualPrinter": false.
//     1 "Output File is the Input File!"
//                                   the output names the input itself (also through a link or
//                                   another spelling); choose another file. Nothing is written.
//     1 "Output File has no write permission!"
//                                   the output's folder is missing or not writable, or the
//                                   existing output is not a regular file or its mode forbids
//                                   writing (for root too). The existing file is left as it was.
//     1 "Printer is not found!"     no queue of that name (compared ignoring case), or no
//                                   default printer for a job on paper.
//     1 "Print failed!"             the job could not be made or delivered (no page selected,
//                                   a page that cannot be drawn, a queue that rejects jobs); an
//                                   existing output file keeps its old contents.
//     1 "Print canceled!"           CancelPrint stopped the job; no output file, no queue job.
//   QueryPrintStatus (always with "Progress", a fraction from 0 to 1)
//     2 "Printer is free"           no job, or the last one was already reported.
//     1 "Printer is running"        the job is under way; ask again.
//     0 "Printer is finished"       reported once, then the instance is free.
//     3 "Printer is canceled"       reported once, then the instance is free.
// CancelPrint stops the job of a Print that is running, even one whose engine has not started
// yet (the document may still be opening); called while no Print runs it does nothing for the
// next job.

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
    // Asks the running job to stop, also before its engine starts; no effect on later jobs.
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

    struct Job;
    // The steps of Print, in order; each returns false with the job's failure set.
    bool CheckRequest(const QString &json, Job &job);
    bool OpenDocument(Job &job);
    bool DecideOutput(Job &job);
    bool FindPrinter(Job &job);
    QString RunEngine(Job &job);
    void EndJob(Job &job);

    void ReleaseOwned();
    void ReplaceMonitor(PrintProgressMonitor *monitor);
    void EngineFinishedWith(PrintProgressMonitor *monitor);

    GR_PrintSetting *m_PrintSetting = nullptr;
    GR_PrintEngine *m_PrintEngine = nullptr;
    PrintProgressMonitor *m_ProgressMonitor = nullptr;
    G_DocumentService *m_DocumentService = nullptr;
    G_OpenOptions *m_OpenOptions = nullptr;

    // Guards the monitor pointers and the two flags below between Print and the status and
    // cancel calls of other threads (a standard mutex, whose locking thread checkers can see).
    std::mutex m_MonitorMutex;
    // The monitor the engine is using right now; a status query must not destroy it.
    PrintProgressMonitor *m_EngineMonitor = nullptr;
    // A Print is running on some thread.
    bool m_PrintRunning = false;
    // A cancel that came while Print ran but before its monitor existed.
    bool m_CancelPending = false;

    // The library's own tests reach the private helpers and the monitor through this.
    friend class PressgateTestAccess;
};

#endif // PRESSGATE_PRESSGATE_H

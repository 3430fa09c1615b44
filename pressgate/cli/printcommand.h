#ifndef PRESSGATE_CLI_PRINTCOMMAND_H
#define PRESSGATE_CLI_PRINTCOMMAND_H

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class Pressgate;

// Exit codes of pressgate-print; with several files the highest of them.
enum ExitCode {
    ExitDone = 0,
    ExitJobFailed = 1,
    ExitBadUsage = 2,
    ExitPrinterNotFound = 3,
    ExitInputUnreadable = 4,
    ExitInterrupted = 130,
};

// The "print" command: checks its arguments (every KEY=VALUE against the print option table,
// the page range), then prints each file in turn, running Print on the calling thread while
// another thread polls QueryPrintStatus (a progress bar on a terminal) and turns Ctrl-C into
// one CancelPrint. The password is read from a file, never from the command line, and is put
// only into the request text handed to the library.
class PrintCommand
{
public:
    // Reads the arguments that follow the word "print"; false with `error` set on bad use.
    bool Parse(const QStringList &arguments, QString *error);
    // The request for one file, without the password.
    QJsonObject Request(const QString &file) const;
    // Whether a job of these arguments may have to paint pages, which needs a QGuiApplication:
    // any file that is not a PDF, grey output into a file (pages that cannot be recoloured are
    // painted grey), and pages for a printer that takes no PDF. Call after Parse.
    bool MayPaint() const;
    // Prints every file; returns the highest exit code.
    int Run(Pressgate *printer);

    static QString Usage();

private:
    bool ReadPassword(QString *password, QString *error) const;
    int PrintOne(Pressgate *printer, const QString &file, const QString &password);
    // Writes one line about `file`: on standard output for success, else on standard error.
    void Report(const QString &file, const QString &text, bool success) const;

    QStringList m_Files;
    QString m_Printer;
    QString m_Output;
    QString m_PasswordFile;
    QJsonObject m_Options;
};

#endif // PRESSGATE_CLI_PRINTCOMMAND_H

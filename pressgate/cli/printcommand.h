#ifndef PRESSGATE_CLI_PRINTCOMMAND_H
#define PRESSGATE_CLI_PRINTCOMMAND_H

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class Pressgate;

// The "print" command: turns its arguments into a print request, runs Print on the calling
// thread while another thread polls QueryPrintStatus (a progress bar on a terminal) and turns
// Ctrl-C into CancelPrint. The password is read from a file, never from the command line, and
// is put only into the request text handed to the library.
class PrintCommand
{
public:
    // Reads the arguments that follow the word "print"; false with `error` set on bad use.
    bool Parse(const QStringList &arguments, QString *error);
    // The request without the password.
    QJsonObject Request() const;
    // Prints; returns the exit code: 0 after "Print complete!", 130 after Ctrl-C, else 1.
    int Run(Pressgate *printer);

    static QString Usage();

private:
    bool ReadPassword(QString *password, QString *error) const;

    QString m_Input;
    QString m_Printer;
    QString m_Output;
    QString m_PasswordFile;
    QString m_Pages;
    QJsonObject m_Options;
};

#endif // PRESSGATE_CLI_PRINTCOMMAND_H

#ifndef TESTS_OFDWRITER_FRAMEWORKLOGFILE_H
#define TESTS_OFDWRITER_FRAMEWORKLOGFILE_H

#include <viewshell.h>

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

class QRegularExpression;

// A real log file for what the framework and its format modules log: makes a file logger with
// the logger library, hands the framework an application context that answers it, and reads
// the messages back. One per test program (the framework keeps the last context given).
class FrameworkLogFile : public apps::MainContext
{
public:
    FrameworkLogFile();
    ~FrameworkLogFile() override;
    FrameworkLogFile(const FrameworkLogFile &) = delete;
    FrameworkLogFile &operator=(const FrameworkLogFile &) = delete;

    bool IsValid() const { return m_Logger != nullptr; }
    // The messages (without time, level and logger name) written since the last call.
    QStringList TakeMessages();
    // Takes the messages and tells whether one of them matches; `seen` receives them all.
    bool TookMatching(const QRegularExpression &pattern, QStringList *seen = nullptr);

    void *GetLogger() override { return m_Logger; }
    QString GetAppDir() override { return m_Dir.path(); }
    QString GetDataDir() override { return m_Dir.path(); }
    QString GetTempDir(QString) override { return m_Dir.path(); }
    QString GetConfigDir() override { return m_Dir.path(); }
    QString GetTempFilePath(QString &suffix, QString) override;

private:
    QTemporaryDir m_Dir;
    QString m_Path;
    void *m_Logger = nullptr;
    qint64 m_ReadUpTo = 0;
    int m_TempFiles = 0;
};

#endif // TESTS_OFDWRITER_FRAMEWORKLOGFILE_H

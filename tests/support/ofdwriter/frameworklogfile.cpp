/*
 * Captures log output in a temporary file and hands it back in pieces. The constructor creates the
 * logger and, if that worked, registers this object as the application context. TakeMessages()
 * then reads on from m_ReadUpTo, and TookMatching() goes through it, so both advance the same
 * offset.
 */
#include "frameworklogfile.h"

#include <zozovazi.h>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

FrameworkLogFile::FrameworkLogFile()
{
    if (!m_Dir.isValid())
        return;
    m_Path = m_Dir.filePath(QStringLiteral("framework.log"));
    // A named variable, so that the bytes outlive the logger call: params.filePath only points
    // into them.
    const QByteArray path = QFile::encodeName(m_Path);
    LoggerParams params {};
    params.filePath = path.constData();
    params.reservedText = "";
    params.appender = "sizerolling";
    params.level = 4;
    params.append = true;
    params.maxSize = 64 * 1024 * 1024;
    params.backupCount = 1;
    m_Logger = ZOZovazi_CreateLoggerWithLog4cpp(&params);
    if (m_Logger)
        G_Application::Create(this);
}

FrameworkLogFile::~FrameworkLogFile() = default;

QString FrameworkLogFile::GetTempFilePath(QString &suffix, QString)
{
    return m_Dir.filePath(QStringLiteral("temp%1%2").arg(++m_TempFiles).arg(suffix));
}

QStringList FrameworkLogFile::TakeMessages()
{
    QFile file(m_Path);
    QStringList messages;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_ReadUpTo))
        return messages;
    // "date time LEVEL [thread] logger: message"
    static const QRegularExpression layout(
        QStringLiteral("^\\S+ \\S+ \\S+ +\\[[^\\]]*\\] \\S+: (.*)$"));
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break; // still being written: read it next time
        // Moves past complete lines only: with a 40-byte line followed by 10 bytes without a
        // newline, a first read stops at 40.
        m_ReadUpTo = file.pos();
        const QString text = QString::fromUtf8(line.chopped(1));
        const QRegularExpressionMatch match = layout.match(text);
        // A line in another layout, such as the second line of a multi-line message, is kept
        // whole.
        messages.append(match.hasMatch() ? match.captured(1) : text);
    }
    return messages;
}

bool FrameworkLogFile::TookMatching(const QRegularExpression &pattern, QStringList *seen)
{
    // Messages after the first match are consumed too, and a later call will not return them.
    const QStringList messages = TakeMessages();
    if (seen)
        *seen = messages;
    for (const QString &message : messages) {
        if (pattern.match(message).hasMatch())
            return true;
    }
    return false;
}

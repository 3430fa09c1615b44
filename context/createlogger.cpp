/*
 * Builds the logger settings in layers: the caller's folder and file name plus built-in defaults
 * come first, then each recognised key present in the INI file replaces its own value. The result
 * is packed into a LoggerParams for the logger library, with a second library call as fallback
 * when the first returns null.
 */
#include "createlogger.h"

#include <zozovazi.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QVariant>
#include <QtCore/QtDebug>

namespace {

const int kDefaultLevel = 3;

// The position in the table is the level, so the order of the names matters. Matching is exact:
// "DEBUG" gives 4, but "debug" is unknown and gives the default 3, the same as "INFO".
int LevelNumber(const QByteArray &name)
{
    static const char *const names[] = { "FATAL", "ERROR", "WARN", "INFO", "DEBUG" };
    for (int level = 0; level < 5; ++level) {
        if (name == names[level])
            return level;
    }
    return kDefaultLevel;
}

} // namespace

void *CreateLogger(QString &defaultFolder, QString &defaultFileName, QString &configFile)
{
    QString folder = defaultFolder;
    QString name = defaultFileName;
    int level = kDefaultLevel;
    bool append = true;
    QString appender = QStringLiteral("sizerolling");
    int maxSize = 10485760;
    int backupCount = 5;

    if (QFile::exists(configFile)) {
        const QSettings settings(configFile, QSettings::IniFormat);
        // Runs `apply` only for keys that exist, so a missing key leaves its default untouched.
        const auto read = [&settings](const char *key, auto apply) {
            const QString keyText = QString::fromLatin1(key);
            if (settings.contains(keyText))
                apply(settings.value(keyText, QVariant()));
        };
        read("FilePath", [&](const QVariant &value) { folder = value.toString(); });
        read("FileName", [&](const QVariant &value) { name = value.toString(); });
        read("LogLevel", [&](const QVariant &value) {
            // An empty LogLevel counts as not set.
            const QByteArray text = value.toString().toUtf8();
            if (!text.isEmpty())
                level = LevelNumber(text);
        });
        read("Append", [&](const QVariant &value) { append = value.toBool(); });
        read("sizerolling", [&](const QVariant &value) { appender = value.toString(); });
        read("MaxSize", [&](const QVariant &value) { maxSize = value.toInt(); });
        read("BackupCount", [&](const QVariant &value) { backupCount = value.toInt(); });
    }

    // LoggerParams holds bare pointers into `path` and `appenderKind`, so both must stay named
    // variables that outlive the create call; a temporary would leave the pointers dangling.
    const QByteArray path = QString(folder + QLatin1Char('/') + name).toLocal8Bit();
    const QByteArray appenderKind = appender.toUtf8();
    LoggerParams params {};
    params.reserved = 0;
    params.filePath = path.constData();
    params.reservedText = "";
    params.appender = appenderKind.constData();
    params.level = level;
    params.append = append;
    params.maxSize = maxSize;
    params.backupCount = backupCount;

    void *logger = ZOZovazi_CreateLoggerWithLog4cpp(&params);
    if (!logger) {
        QMessageLogger().debug("Create logger use log4cpp error, will try default logger");
        logger = ZOZovazi_CreateDefaultLogger("READER");
    }
    return logger;
}

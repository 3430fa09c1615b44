/*
 * Opens the per-user INI file and, while that file does not exist yet, first brings over data from
 * a neighbouring folder. InstallSettings starts the chain: UserSettings builds the object through
 * CreateUserSettings, tests for the file and copies with CopyRecursively if needed. The path comes
 * from the application context, which therefore has to exist before the settings are installed.
 */
#include "usersettings.h"

#include "appmaincontext.h"

#include <pluginhost.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

namespace {
const char kSettingsName[] = "folioapp";
}

void InstallSettings()
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    PluginHost::PluginManager::Instance()->SetSettings(UserSettings());
}

QSettings *CreateUserSettings()
{
    AppMainContext *context = AppMainContextInstance();
    const QString dataDir = context ? context->GetDataDir() : QString();
    const QString path
        = dataDir + QLatin1Char('/') + QLatin1String(kSettingsName) + QLatin1String(".ini");
    qDebug() << "CreateUserSettings" << path;
    return new QSettings(path, QSettings::IniFormat);
}

QSettings *UserSettings()
{
    QSettings *settings = CreateUserSettings();
    // Constructing a QSettings does not create its file, so a missing file still marks a first
    // start here.
    if (QFileInfo::exists(settings->fileName()))
        return settings;

    const QString folder = QFileInfo(settings->fileName()).absolutePath();
    if (!QDir(folder).exists()) {
        qDebug() << "UserSettings" << folder;
        QDir().mkpath(folder);
    }
    QDir sibling(folder);
    // For the folder "/d/reader" this leads to "/d/norvale". If the data folder is itself that
    // "norvale", source and target would be the same, so nothing is copied.
    if (!sibling.cdUp() || !sibling.cd(QStringLiteral("norvale"))
        || sibling.absolutePath() == QDir(folder).absolutePath()) {
        return settings;
    }
    const QStringList entries = sibling.entryList(QDir::NoFilter, QDir::Name | QDir::IgnoreCase);
    for (const QString &entry : entries) {
        if (entry.compare(QLatin1String(kSettingsName), Qt::CaseInsensitive) == 0)
            CopyRecursively(sibling.absoluteFilePath(entry), folder + QLatin1Char('/') + entry);
    }
    // The replacement object is created after the copy, so it reads the folder as it is now.
    delete settings;
    return CreateUserSettings();
}

bool CopyRecursively(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isDir())
        return QFile::copy(source, target);

    const QFileInfo targetInfo(target);
    // mkdir fails on an existing folder, which is what prevents merging. It creates one level
    // only, so a parent has to be made before its entries.
    if (!targetInfo.dir().mkdir(targetInfo.fileName()))
        return false;
    // Without the Hidden flag, dot files would be left out of the copy unnoticed.
    const QStringList entries = QDir(source).entryList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    for (const QString &entry : entries) {
        if (!CopyRecursively(source + QLatin1Char('/') + entry, target + QLatin1Char('/') + entry))
            return false;
    }
    return true;
}

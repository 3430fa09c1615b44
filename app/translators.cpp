/*
 * Turns the user's language preferences into installed Qt translators. The system's interface
 * languages form the candidate list, and an override from the plug-in manager's settings goes in
 * front, so the manager must have its settings before this runs. A candidate is reduced to a
 * locale name, which is then searched for in the names of the translation files.
 */
#include "translators.h"

#include <pluginhost.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QSettings>
#include <QtCore/QTranslator>

void InitTranslators(QObject *application, const QString &appDir)
{
    const QLocale system = QLocale::system();
    QStringList candidates = system.uiLanguages();
    application->setProperty("qtc_locale", QLocale::languageToString(system.language()));

    QSettings *settings = PluginHost::PluginManager::Instance()->Settings();
    const QString override = settings
        ? settings->value(QStringLiteral("General/OverrideLanguage"), QString()).toString()
        : QString();
    if (!override.isEmpty())
        candidates.prepend(override);

    const QString folder = appDir + QLatin1String("/languages");
    for (const QString &candidate : qAsConst(candidates)) {
        // QLocale normalises the spelling and fills in a territory: "de" becomes "de_DE", which
        // matches "app_de_DE.qm" but not "app_de.qm".
        QString name = QLocale(candidate).name();
        qDebug() << "InitTranslators" << name;
        if (name == QLatin1String("zh_HK") || name == QLatin1String("zh_TW"))
            name = QStringLiteral("zh_CN");
        qDebug() << "InitTranslators" << folder;
        const QDir dir(folder);
        if (dir.exists()) {
            const QStringList files = dir.entryList(QStringList(QStringLiteral("*.qm")),
                QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
            for (const QString &file : files) {
                if (!file.contains(name, Qt::CaseSensitive))
                    continue;
                // Installed translators stay for the whole process.
                QTranslator *translator = new QTranslator;
                if (translator->load(file, folder)) {
                    qDebug() << "InitTranslators" << QStringLiteral("load %1 success.").arg(file);
                    QCoreApplication::installTranslator(translator);
                } else {
                    delete translator;
                }
            }
        }
        // An override that names no known locale also gives "C", and as it stands first, the
        // system's languages are then not tried.
        if (name == QLatin1String("C"))
            break;
    }
}

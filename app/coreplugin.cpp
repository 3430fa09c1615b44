/*
 * Checks the core plug-in's entry and turns start-up failures into modal messages. FindCorePlugin
 * takes the first entry of the manager's list as the core, without comparing names, so the plug-in
 * paths must be set before it is called. Its failures share the wording of CoreLoadFailureText,
 * while ReportPluginErrors shows the manager's collected errors as they are.
 */
#include "coreplugin.h"

#include "appdir.h"

#include <pluginhost.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtWidgets/QMessageBox>

using PluginHost::PluginManager;
using PluginHost::PluginSpec;

void ShowCriticalMessage(const QString &text)
{
    QMessageBox::critical(nullptr, ApplicationId(), text, QMessageBox::Ok, QMessageBox::NoButton);
}

QString CoreLoadFailureText(const QString &reason)
{
    return QCoreApplication::translate("Application", "Failed to load core: %1").arg(reason);
}

PluginSpec *FindCorePlugin()
{
    PluginManager *manager = PluginManager::Instance();
    const QList<PluginSpec *> plugins = manager->Plugins();
    if (plugins.isEmpty() || !plugins.first()) {
        const QString folders
            = QDir::toNativeSeparators(manager->PluginPaths().join(QLatin1Char(',')));
        ShowCriticalMessage(CoreLoadFailureText(
            QCoreApplication::translate("Application", "Could not find 'Core.pluginspec' in %1")
                .arg(folders)));
        return nullptr;
    }
    PluginSpec *core = plugins.first();
    // Tested before the enabled state, so an entry that is both broken and disabled is reported
    // with its own error text.
    if (core->HasError()) {
        ShowCriticalMessage(CoreLoadFailureText(core->ErrorString()));
        return nullptr;
    }
    if (!core->IsEnabled()) {
        ShowCriticalMessage(CoreLoadFailureText(
            QCoreApplication::translate("Application", "CorePlugin is disabled")));
        return nullptr;
    }
    return core;
}

void ReportPluginErrors()
{
    PluginManager *manager = PluginManager::Instance();
    if (!manager->HasError())
        return;
    QString text;
    const QHash<QString, QString> errors = manager->ErrorInfo();
    // QHash keeps no fixed order, so the plug-ins may be listed differently from one run to the
    // next.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        text += it.key() + QLatin1Char('\n') + it.value() + QLatin1String("\n\n");
    ShowCriticalMessage(text);
}

#ifndef APP_COREPLUGIN_H
#define APP_COREPLUGIN_H

#include <QtCore/QString>

namespace PluginHost {
class PluginSpec;
}

// The core plug-in's entry when it is present, sound and enabled; otherwise null
// after a modal message saying why.
PluginHost::PluginSpec *FindCorePlugin();
// "Failed to load core: <reason>", translated.
QString CoreLoadFailureText(const QString &reason);
// Shows every load error of the plug-in manager in one modal message, if there is any.
void ReportPluginErrors();
// The launcher's modal critical message: no parent, titled with the application identifier,
// one OK button. Returns when the user closes it.
void ShowCriticalMessage(const QString &text);

#endif // APP_COREPLUGIN_H

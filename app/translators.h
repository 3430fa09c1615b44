#ifndef APP_TRANSLATORS_H
#define APP_TRANSLATORS_H

#include <QtCore/QString>

class QObject;

// Installs a translator for every "*.qm" in "<appDir>/languages" whose name contains a
// candidate locale name: the settings' "General/OverrideLanguage" first, then the system's
// interface languages (Hong Kong and Taiwan Chinese use "zh_CN"); a candidate that names no
// locale ("C") ends the search. Sets the property "qtc_locale" of `application` to the
// system language's English name. Files that do not load are skipped silently.
void InitTranslators(QObject *application, const QString &appDir);

#endif // APP_TRANSLATORS_H

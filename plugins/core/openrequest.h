#ifndef CORE_OPENREQUEST_H
#define CORE_OPENREQUEST_H

#include <QtCore/QStringList>

// The documents named by a launcher command line: its elements after the program path.
// Empty elements are dropped.
QStringList DocumentsInArguments(const QStringList &arguments);
// The same for a file-open request text: a second start's command line joined with U+007F,
// or the one bare path of a desktop file-open event. A text without U+007F is a second start
// without documents when it names this program (`programPath`), else that bare path.
QStringList DocumentsInRequest(const QString &text, const QString &programPath);

#endif // CORE_OPENREQUEST_H

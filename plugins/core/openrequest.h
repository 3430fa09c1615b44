#ifndef CORE_OPENREQUEST_H
#define CORE_OPENREQUEST_H

#include <QtCore/QStringList>

// The documents named by a launcher command line: its elements after the program path.
// Empty elements are dropped.
QStringList DocumentsInArguments(const QStringList &arguments);
// The same for a file-open request text: the command line joined with U+007F.
QStringList DocumentsInRequest(const QString &text);

#endif // CORE_OPENREQUEST_H

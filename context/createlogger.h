#ifndef CONTEXT_CREATELOGGER_H
#define CONTEXT_CREATELOGGER_H

#include <QtCore/QString>

// Makes the process's logger: the defaults given here, overridden by the optional INI file at
// `configFile`, handed to the log4cpp-based logger library. When that logger cannot be made,
// the library's default logger "READER" is taken instead. May return null; the handle is
// never released.
void *CreateLogger(QString &defaultFolder, QString &defaultFileName, QString &configFile);

#endif // CONTEXT_CREATELOGGER_H

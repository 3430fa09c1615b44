#ifndef PRESSGATE_PRINTINGLOADER_H
#define PRESSGATE_PRINTINGLOADER_H

#include "printing/printingmodule.h"

#include <QtCore/QString>

// Finds and loads the printing module the first time it is asked for and keeps it loaded; safe
// from several threads. A module that cannot be loaded stays unloaded for the process, and
// every ask answers null with the same reason.
namespace printingloader {

// The module, loaded now if need be; null with `*error` (may be null) set to why.
printing::Module *Module(QString *error);
// The module when it has been loaded already, else null; never loads it.
printing::Module *Loaded();

// The folder the module is looked for in when none was set: the one it is installed in,
// relative to the library's own file.
QString DefaultFolder();
// Looks in `folder` instead; takes effect only before the first load. For programs that carry
// the library's code themselves (its tests), which have no library file to start from.
void SetFolder(const QString &folder);

// The folder of the file that holds this code (the library, or a program that compiles it in).
QString OwnFolder();

} // namespace printingloader

#endif // PRESSGATE_PRINTINGLOADER_H

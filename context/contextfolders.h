#ifndef CONTEXT_CONTEXTFOLDERS_H
#define CONTEXT_CONTEXTFOLDERS_H

#include <QtCore/QString>

// The folders and file names that the application context answers. The data and
// configuration folders are worked out once per process (safe against concurrent first use);
// the temporary folder is checked and re-created on every call.
namespace ContextFolders {

// The data folder text for a per-user data location: "/" separators, the last component (the
// application name) dropped with the separators before it, "/norvale/norvaledocs" appended.
QString DataFolderForLocation(QString location);

// The per-user data folder, created on first use; empty for the whole process when it could
// not be created.
QString DataFolder();

// DataFolder() followed by "/configs", worked out on first use; not created.
QString ConfigFolder();

// The temporary folder in native separators, created when missing. On Linux a folder private
// to the user (or, failing that, to the process), never the shared temporary folder itself.
QString TempFolder();

// A fresh file name: 32 lower-case hexadecimal digits of a random UUID and the suffix
// (".tmp" when empty, a "." put in front when it does not start with one).
QString TempFileName(const QString &suffix);

} // namespace ContextFolders

#endif // CONTEXT_CONTEXTFOLDERS_H

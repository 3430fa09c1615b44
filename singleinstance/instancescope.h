#ifndef SINGLEINSTANCE_INSTANCESCOPE_H
#define SINGLEINSTANCE_INSTANCESCOPE_H

#include <QtCore/QString>

class QFile;

namespace SharedTools {

// Where this process keeps its single-instance files (lock files, the instance list's key file,
// the sockets) and whether what it finds there can be trusted. Normally that is the shared
// temporary folder, under names anyone can compute; on Unix another user can plant objects
// there first, so everything found is checked for our ownership and, when something belongs to
// someone else, the process can move all its names into a folder only its user can enter.
// Windows keeps these names in the user's session already: there everything found is trusted
// and the folder never changes. The folder is process-wide and set from the GUI thread.
namespace InstanceScope {

enum Trust {
    Absent = 0, // nothing there
    Own = 1, // belongs to this user and nobody else can use it
    Foreign = 2 // belongs to someone else, or is not the kind of object we make
};

// The folder, absolute, without a trailing separator: QDir::tempPath() unless usePrivate
// switched it.
QString folder();
bool isPrivate();

// The name to listen on or connect to for a socket name: as it is in the shared folder (the
// local socket classes put it there), the full path inside the private folder.
QString serverName(const QString &socketName);

// Opens `file` on `path` for reading and writing, creating it when missing, only when it
// is a regular file of this user; symbolic links are not followed and the check is made on the
// open descriptor. Own when open; Foreign when what is there is not ours (the file stays
// closed); Absent when it could not be opened for any other reason.
Trust openOwnFile(QFile &file, const QString &path);

// What is at `path` now, without creating or following anything.
Trust fileTrust(const QString &path);

// The user's private folder: $XDG_RUNTIME_DIR when it is set and safe, else "norvale-" and the
// user id under the temporary folder, made with mode 0700 when `create` is true. Empty when no
// folder is safe (then there is no private place; Windows: always empty).
QString privateFolder(bool create);

// Moves every later name of this process into `privateFolder`.
void usePrivate(const QString &privateFolder);

} // namespace InstanceScope
} // namespace SharedTools

#endif // SINGLEINSTANCE_INSTANCESCOPE_H

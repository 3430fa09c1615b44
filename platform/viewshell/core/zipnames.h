#ifndef VIEWSHELL_ZIPNAMES_H
#define VIEWSHELL_ZIPNAMES_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

class QIODevice;

namespace viewshell {

// The entry names of the ZIP archive in `device` (random access, open for reading), as their
// raw bytes in the central directory's order, read from the end record (ZIP64 too) and the
// central directory alone. Every size, offset and count is checked against the device's size
// before anything is read or allocated; false with a reason for an archive whose directory does
// not hold together (a cut download, a count the directory cannot hold, an offset past the end,
// several volumes), `names` then untouched.
bool ReadZipEntryNames(QIODevice *device, QVector<QByteArray> *names, QString *error = nullptr);

} // namespace viewshell

#endif // VIEWSHELL_ZIPNAMES_H

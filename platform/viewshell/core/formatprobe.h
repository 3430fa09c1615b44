#ifndef VIEWSHELL_FORMATPROBE_H
#define VIEWSHELL_FORMATPROBE_H

#include <QtCore/QString>

namespace viewshell {

enum class ProbedFormat { Unknown, Pdf, Xps, Ofd };

// The format the file's content shows, whatever its name: PDF by its "%PDF-" header, a ZIP
// package as OFD when it holds "OFD.xml" at its root, else as XPS. Unknown for a missing,
// unreadable, empty or unrecognised file, a ZIP without a sound central directory, and for
// anything that is not a regular file.
ProbedFormat ProbeFormat(const QString &path);

} // namespace viewshell

#endif // VIEWSHELL_FORMATPROBE_H

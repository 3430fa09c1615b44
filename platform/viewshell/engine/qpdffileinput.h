#ifndef VIEWSHELL_QPDFFILEINPUT_H
#define VIEWSHELL_QPDFFILEINPUT_H

#include <QtCore/QString>

#include <memory>

class InputSource;

namespace viewshell {

// A file for qpdf to read, through a window of the file kept in memory. qpdf's own file input
// seeks before nearly every read and so reads a block of the file again for each line of the
// cross-reference table and each small object (thousands of reads for a file of a hundred
// pages); here reads inside the window cost no system call, and large reads go straight to
// the file. Throws std::runtime_error when the file cannot be opened; read errors throw too,
// as qpdf's own input does.
std::shared_ptr<InputSource> OpenQpdfFileInput(const QString &path);

} // namespace viewshell

#endif // VIEWSHELL_QPDFFILEINPUT_H

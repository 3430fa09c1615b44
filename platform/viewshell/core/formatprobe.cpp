#include "formatprobe.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <zip.h>

namespace viewshell {

namespace {

// A package whose central directory cannot be read (a cut download) is no document, although
// a streaming reader would still find the parts before the cut.
ProbedFormat ProbeZip(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int error = 0;
    zip_t *archive = zip_open(name.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return ProbedFormat::Unknown;
    const bool ofd = zip_name_locate(archive, "OFD.xml", ZIP_FL_NOCASE) >= 0;
    zip_discard(archive);
    return ofd ? ProbedFormat::Ofd : ProbedFormat::Xps;
}

} // namespace

ProbedFormat ProbeFormat(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return ProbedFormat::Unknown;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ProbedFormat::Unknown;
    // Readers accept the PDF header anywhere in the first kilobyte (some writers put junk first).
    const QByteArray head = file.read(1024);
    if (head.startsWith("PK\x03\x04"))
        return ProbeZip(path);
    if (head.contains("%PDF-"))
        return ProbedFormat::Pdf;
    return ProbedFormat::Unknown;
}

} // namespace viewshell

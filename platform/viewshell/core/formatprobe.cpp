#include "formatprobe.h"

#include "zipnames.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace viewshell {

namespace {

// A package whose central directory cannot be read (a cut download) is no document, although
// a streaming reader would still find the parts before the cut.
ProbedFormat ProbeZip(QFile *file)
{
    QVector<QByteArray> names;
    if (!ReadZipEntryNames(file, &names))
        return ProbedFormat::Unknown;
    for (const QByteArray &name : names) {
        if (name.compare(QByteArrayLiteral("OFD.xml"), Qt::CaseInsensitive) == 0)
            return ProbedFormat::Ofd;
    }
    return ProbedFormat::Xps;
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
        return ProbeZip(&file);
    if (head.contains("%PDF-"))
        return ProbedFormat::Pdf;
    return ProbedFormat::Unknown;
}

} // namespace viewshell

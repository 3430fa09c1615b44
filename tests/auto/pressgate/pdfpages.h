#ifndef TESTS_PRESSGATE_PDFPAGES_H
#define TESTS_PRESSGATE_PDFPAGES_H

// The page count of a printed PDF as poppler's pdfinfo reads it; -1 when it cannot be read.

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>

inline int PdfPageCount(const QString &path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), { path });
    if (!info.waitForFinished(30000) || info.exitStatus() != QProcess::NormalExit
        || info.exitCode() != 0)
        return -1;
    const QList<QByteArray> lines = info.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

#endif // TESTS_PRESSGATE_PDFPAGES_H

/*
 * Defines the page layout the test documents share and writes raw, empty, noisy or cut-off files.
 * The areas are fractions of the page size, so drawing code and tests that call the same functions
 * agree on any size. All file output here ends in writeBytes().
 */
#include "testdocs.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <algorithm>

namespace testdocs {

QSizeF a4Points()
{
    return QSizeF(595.276, 841.89);
}

QSizeF letterPoints()
{
    return QSizeF(612.0, 792.0);
}

QString pageText(int index)
{
    return QStringLiteral("Page %1").arg(index + 1);
}

QRectF boxArea(const QSizeF &pageSize)
{
    // The areas are separate bands of the height: box 0.1 to 0.25, text 0.35 to 0.45, blank 0.6 to
    // 0.9. On A4 the box spans about x 59.5 to 267.9 and y 84.2 to 210.5.
    return QRectF(0.1 * pageSize.width(), 0.1 * pageSize.height(), 0.35 * pageSize.width(),
        0.15 * pageSize.height());
}

QRectF textArea(const QSizeF &pageSize)
{
    return QRectF(0.1 * pageSize.width(), 0.35 * pageSize.height(), 0.8 * pageSize.width(),
        0.1 * pageSize.height());
}

QRectF blankArea(const QSizeF &pageSize)
{
    return QRectF(0.1 * pageSize.width(), 0.6 * pageSize.height(), 0.8 * pageSize.width(),
        0.3 * pageSize.height());
}

double textSize(const QSizeF &pageSize)
{
    // Small enough that "Page 1000" stays inside textArea on narrow pages.
    return std::min(0.05 * pageSize.height(), 0.1 * pageSize.width());
}

QPointF textOrigin(const QSizeF &pageSize)
{
    const QRectF area = textArea(pageSize);
    // The baseline lies at 0.42 of the height, which leaves 0.03 below it for descenders inside
    // textArea.
    return QPointF(area.left(), area.top() + 0.07 * pageSize.height());
}

bool writeBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile replaces the target only on commit(), so a failed write leaves an existing file as
    // it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool writeEmpty(const QString &path, QString *error)
{
    return writeBytes(path, QByteArray(), error);
}

bool writeGarbage(const QString &path, int size, quint32 seed, QString *error)
{
    QByteArray bytes(std::max(size, 0), Qt::Uninitialized);
    // A fixed linear congruential sequence keeps failures reproducible.
    quint32 state = seed ? seed : 1;
    for (char &byte : bytes) {
        // The state wraps modulo 2^32. The top byte is used because the low bits of such a
        // sequence repeat quickly.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    // No signature that a reader could take for a format.
    if (!bytes.isEmpty())
        bytes[0] = '~';
    return writeBytes(path, bytes, error);
}

bool writeTruncated(const QString &source, const QString &target, double fraction, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    const QByteArray all = in.readAll();
    const double kept = std::clamp(fraction, 0.0, 1.0);
    // The cast rounds down: half of 5 bytes keeps 2.
    return writeBytes(target, all.left(static_cast<int>(all.size() * kept)), error);
}

} // namespace testdocs

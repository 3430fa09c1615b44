#include "zipnames.h"

#include <QtCore/QIODevice>

namespace viewshell {

namespace {

constexpr qint64 EndRecordSize = 22;
constexpr qint64 MaxCommentSize = 0xFFFF;
constexpr qint64 Zip64LocatorSize = 20;
constexpr qint64 Zip64EndRecordSize = 56;
constexpr qint64 DirectoryHeaderSize = 46;
// The whole directory is held at once; a million entries' worth is far beyond any document.
constexpr qint64 MaxDirectorySize = 64 * 1024 * 1024;

quint16 U16(const char *p)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return quint16(b[0] | (b[1] << 8));
}

quint32 U32(const char *p)
{
    return quint32(U16(p)) | (quint32(U16(p + 2)) << 16);
}

quint64 U64(const char *p)
{
    return quint64(U32(p)) | (quint64(U32(p + 4)) << 32);
}

bool Fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Exactly `size` bytes at `offset`, which the caller has checked against the device's size.
bool ReadAt(QIODevice *device, qint64 offset, qint64 size, QByteArray *out)
{
    if (!device->seek(offset))
        return false;
    *out = device->read(size);
    return out->size() == size;
}

struct Directory
{
    quint64 entries = 0;
    quint64 size = 0;
    quint64 offset = 0;
    // Where the directory must end: the first end record (ZIP64 or classic) after it.
    quint64 limit = 0;
};

// The ZIP64 end record the locator just before the classic end record points at.
bool ReadZip64(QIODevice *device, qint64 locatorAt, Directory *dir, QString *error)
{
    QByteArray locator;
    if (!ReadAt(device, locatorAt, Zip64LocatorSize, &locator))
        return Fail(error, QStringLiteral("unreadable ZIP64 locator"));
    const quint32 recordDisk = U32(locator.constData() + 4);
    const quint64 recordAt = U64(locator.constData() + 8);
    const quint32 disks = U32(locator.constData() + 16);
    if (recordDisk != 0 || disks > 1)
        return Fail(error, QStringLiteral("archive spans several volumes"));
    if (recordAt > quint64(locatorAt)
        || quint64(locatorAt) - recordAt < quint64(Zip64EndRecordSize))
        return Fail(error, QStringLiteral("ZIP64 end record outside the archive"));
    QByteArray record;
    if (!ReadAt(device, qint64(recordAt), Zip64EndRecordSize, &record)
        || !record.startsWith("PK\x06\x06"))
        return Fail(error, QStringLiteral("no ZIP64 end record where the locator points"));
    const char *p = record.constData();
    if (U32(p + 16) != 0 || U32(p + 20) != 0 || U64(p + 24) != U64(p + 32))
        return Fail(error, QStringLiteral("archive spans several volumes"));
    dir->entries = U64(p + 32);
    dir->size = U64(p + 40);
    dir->offset = U64(p + 48);
    dir->limit = recordAt;
    return true;
}

// The end record: the last "PK\5\6" within the last 64 KiB and 22 bytes whose comment ends
// exactly at the end of the file, so that a signature inside a comment is not taken for it.
bool FindDirectory(QIODevice *device, qint64 fileSize, Directory *dir, QString *error)
{
    if (fileSize < EndRecordSize)
        return Fail(error, QStringLiteral("too short for a ZIP archive"));
    const qint64 tailSize = qMin(fileSize, EndRecordSize + MaxCommentSize);
    const qint64 tailAt = fileSize - tailSize;
    QByteArray tail;
    if (!ReadAt(device, tailAt, tailSize, &tail))
        return Fail(error, QStringLiteral("unreadable"));
    for (qint64 at = tailSize - EndRecordSize; at >= 0; --at) {
        const char *p = tail.constData() + at;
        if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6)
            continue;
        if (at + EndRecordSize + U16(p + 20) != tailSize)
            continue;
        const qint64 recordAt = tailAt + at;
        const quint16 disk = U16(p + 4);
        const quint16 directoryDisk = U16(p + 6);
        const quint16 onDisk = U16(p + 8);
        const quint16 total = U16(p + 10);
        dir->entries = total;
        dir->size = U32(p + 12);
        dir->offset = U32(p + 16);
        dir->limit = quint64(recordAt);
        const bool hasLocator = recordAt >= Zip64LocatorSize && at >= Zip64LocatorSize
            ? tail.mid(int(at - Zip64LocatorSize), 4) == "PK\x06\x07"
            : false;
        bool zip64 = hasLocator;
        if (!zip64 && recordAt >= Zip64LocatorSize && at < Zip64LocatorSize) {
            QByteArray signature;
            zip64 = ReadAt(device, recordAt - Zip64LocatorSize, 4, &signature)
                && signature == "PK\x06\x07";
        }
        if (zip64)
            return ReadZip64(device, recordAt - Zip64LocatorSize, dir, error);
        if (total == 0xFFFF || dir->size == 0xFFFFFFFFu || dir->offset == 0xFFFFFFFFu)
            return Fail(error, QStringLiteral("ZIP64 archive without its locator"));
        if (disk != 0 || directoryDisk != 0 || onDisk != total)
            return Fail(error, QStringLiteral("archive spans several volumes"));
        return true;
    }
    return Fail(error, QStringLiteral("no end of central directory record"));
}

// The local header offset of an entry, from its ZIP64 extra field when the header says so.
bool LocalOffset(const char *header, const char *extra, quint16 extraSize, quint64 *offset)
{
    *offset = U32(header + 42);
    if (*offset != 0xFFFFFFFFu)
        return true;
    // The ZIP64 field holds, in this order, only the values whose header field is saturated.
    int skip = 0;
    if (U32(header + 24) == 0xFFFFFFFFu)
        skip += 8;
    if (U32(header + 20) == 0xFFFFFFFFu)
        skip += 8;
    for (quint32 at = 0; at + 4 <= extraSize;) {
        const quint16 id = U16(extra + at);
        const quint16 size = U16(extra + at + 2);
        if (at + 4 + size > extraSize)
            return false;
        if (id == 0x0001) {
            if (skip + 8 > size)
                return false;
            *offset = U64(extra + at + 4 + skip);
            return true;
        }
        at += 4 + size;
    }
    return false;
}

} // namespace

bool ReadZipEntryNames(QIODevice *device, QVector<QByteArray> *names, QString *error)
{
    if (!device || !device->isReadable() || device->isSequential())
        return Fail(error, QStringLiteral("not a readable file"));
    const qint64 fileSize = device->size();
    Directory dir;
    if (!FindDirectory(device, fileSize, &dir, error))
        return false;
    if (dir.offset > dir.limit || dir.size > dir.limit - dir.offset)
        return Fail(error, QStringLiteral("central directory outside the archive"));
    if (dir.size > quint64(MaxDirectorySize))
        return Fail(
            error, QStringLiteral("central directory larger than %1 bytes").arg(MaxDirectorySize));
    if (dir.entries > dir.size / DirectoryHeaderSize)
        return Fail(error, QStringLiteral("more entries declared than the directory holds"));
    QByteArray directory;
    if (!ReadAt(device, qint64(dir.offset), qint64(dir.size), &directory))
        return Fail(error, QStringLiteral("unreadable central directory"));

    QVector<QByteArray> found;
    found.reserve(int(dir.entries));
    const char *base = directory.constData();
    const quint64 size = dir.size;
    quint64 at = 0;
    for (quint64 i = 0; i < dir.entries; ++i) {
        if (size - at < quint64(DirectoryHeaderSize) || U32(base + at) != 0x02014b50u)
            return Fail(error, QStringLiteral("damaged central directory entry %1").arg(i));
        const char *header = base + at;
        const quint64 nameSize = U16(header + 28);
        const quint64 extraSize = U16(header + 30);
        const quint64 commentSize = U16(header + 32);
        const quint64 entrySize = DirectoryHeaderSize + nameSize + extraSize + commentSize;
        if (entrySize > size - at)
            return Fail(error, QStringLiteral("central directory entry %1 runs past it").arg(i));
        if (U16(header + 34) != 0)
            return Fail(error, QStringLiteral("archive spans several volumes"));
        quint64 local = 0;
        if (!LocalOffset(
                header, header + DirectoryHeaderSize + nameSize, quint16(extraSize), &local)
            || local >= dir.offset)
            return Fail(error, QStringLiteral("entry %1 starts outside the archive").arg(i));
        found.append(QByteArray(header + DirectoryHeaderSize, int(nameSize)));
        at += entrySize;
    }
    if (at != size)
        return Fail(error, QStringLiteral("central directory holds more than its entries"));
    *names = found;
    return true;
}

} // namespace viewshell

/*
 * Reads the parts of a ZIP package from a file or from memory, with a limit for each read and a
 * budget for the whole object. Open or OpenData comes first and takes no lock, so it must finish
 * before other threads use the object. After that, a mutex guards the shared archive handle and
 * the running total during lookups and reads. Names are resolved to entry indexes, entries are
 * unpacked into byte arrays, and ReadXml passes such bytes on to XmlNode::Parse.
 */
#include "zipparts.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <zip.h>

#include <mutex>

namespace viewshell {

struct ZipParts::Private
{
    explicit Private(qint64 budget)
        : maxTotalRead(budget)
    { }

    // Upper bound on unpacked bytes over the object's whole life. Nothing is given back, so
    // reading a part twice is charged twice.
    const qint64 maxTotalRead;
    zip *archive = nullptr;
    QByteArray data; // the archive's bytes when opened from memory
    // std::mutex: its locking is visible to ThreadSanitizer, QMutex's contended path is not.
    std::mutex mutex;
    qint64 totalRead = 0;

    // Called with the mutex held.
    qint64 Locate(const QString &name) const;
};

ZipParts::ZipParts(qint64 maxTotalRead)
    : d(new Private(maxTotalRead))
{ }

ZipParts::~ZipParts()
{
    // Closes without writing. It must happen while `data` still exists, since an archive opened
    // from memory reads from it.
    if (d->archive)
        zip_discard(d->archive);
}

bool ZipParts::Open(const QString &path, QString *error)
{
    int code = 0;
    const QByteArray native = QFile::encodeName(path);
    d->archive = zip_open(native.constData(), ZIP_RDONLY, &code);
    if (!d->archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    return true;
}

bool ZipParts::OpenData(const QByteArray &data, QString *error)
{
    // The zero passed to zip_source_buffer_create leaves the buffer with the caller, so this
    // member must hold the bytes as long as the archive is open.
    d->data = data;
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t *source
        = zip_source_buffer_create(d->data.constData(), zip_uint64_t(d->data.size()), 0, &ze);
    if (source)
        d->archive = zip_open_from_source(source, ZIP_RDONLY, &ze);
    if (!d->archive) {
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&ze));
        // A successful open hands the source to the archive; after a failed one it still belongs
        // to this function.
        if (source)
            zip_source_free(source);
    }
    zip_error_fini(&ze);
    return d->archive != nullptr;
}

qint64 ZipParts::Private::Locate(const QString &name) const
{
    if (!archive || name.isEmpty())
        return -1;
    const QByteArray utf8 = name.toUtf8();
    // The exact spelling goes first, so that in a package with both "Doc.xml" and "doc.xml" each
    // name finds its own entry; ignoring case is only the fallback.
    zip_int64_t index = zip_name_locate(archive, utf8.constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        index = zip_name_locate(archive, utf8.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    return index;
}

qint64 ZipParts::Locate(const QString &name) const
{
    // The lock is taken here and not in Private::Locate, because locking a std::mutex twice in one
    // thread is undefined.
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->Locate(name);
}

// Appends the entry to what `data` already holds, and `limit` applies to the combined size: with
// 600 bytes present and a limit of 1000, an entry declared as 500 is refused. A failure midway
// leaves the chunks read so far in `data`.
bool ZipParts::AppendEntry(qint64 index, qint64 limit, QByteArray *data, QString *error) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!d->archive || index < 0)
        return fail(QStringLiteral("missing"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return fail(QStringLiteral("unreadable entry"));
    if ((st.valid & ZIP_STAT_SIZE) && st.size + zip_uint64_t(data->size()) > zip_uint64_t(limit))
        return fail(QStringLiteral("larger than %1 bytes").arg(limit));
    zip_file_t *file = zip_fopen_index(d->archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return fail(QString::fromUtf8(zip_strerror(d->archive)));
    // The declared size may lie: read in chunks and stop at the limit.
    if (st.valid & ZIP_STAT_SIZE)
        data->reserve(int(qMin(qint64(st.size) + data->size(), limit)) + 1);
    char chunk[65536];
    QString why;
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
        if (got < 0) {
            // Copied into a QString now, because the message belongs to `file`, which is closed
            // below.
            why = QString::fromUtf8(zip_file_strerror(file));
            break;
        }
        if (got == 0)
            break;
        if (data->size() + got > limit) {
            why = QStringLiteral("larger than %1 bytes").arg(limit);
            break;
        }
        // Checked before the chunk is counted or appended, so the total never passes the budget.
        if (d->totalRead + got > d->maxTotalRead) {
            why = QStringLiteral("package read budget exhausted");
            break;
        }
        d->totalRead += got;
        data->append(chunk, int(got));
    }
    zip_fclose(file);
    return why.isEmpty() || fail(why);
}

bool ZipParts::Read(const QString &name, qint64 limit, QByteArray *data, QString *error) const
{
    // The lock is released between this lookup and AppendEntry; the index still holds because the
    // archive is opened read-only and not changed.
    const qint64 index = Locate(name);
    if (index < 0) {
        if (error)
            *error = QStringLiteral("missing");
        return false;
    }
    // A separate buffer keeps a partly read entry out of `*data` when the read fails.
    QByteArray buffer;
    if (!AppendEntry(index, limit, &buffer, error))
        return false;
    *data = buffer;
    return true;
}

QVector<QString> ZipParts::EntryNames(qint64 max) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QVector<QString> names;
    const zip_int64_t count = d->archive ? zip_get_num_entries(d->archive, 0) : 0;
    // `max` bounds the entries looked at, so entries without a readable name count towards it.
    for (zip_int64_t i = 0; i < count && i < max; ++i) {
        const char *name = zip_get_name(d->archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (name)
            names.append(QString::fromUtf8(name));
    }
    return names;
}

// Resolves "." and ".." by text alone: "/a/./b/../c.xml" becomes "a/c.xml". A path that climbs
// above the root gives an empty string, which Locate treats as not found.
QString ZipParts::CleanPath(const QString &path)
{
    QStringList out;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (out.isEmpty())
                return QString();
            out.removeLast();
            continue;
        }
        out.append(part);
    }
    return out.join(QLatin1Char('/'));
}

// `malformed` is a message with a %1 place for the parser's reason. It is used only for parse
// failures; read failures report their own reason after the part's name.
std::unique_ptr<XmlNode> ZipParts::ReadXml(const QString &name, qint64 limit,
    const XmlNode::Limits &limits, const QString &malformed, QString *error) const
{
    QByteArray data;
    QString why;
    if (!Read(name, limit, &data, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(name, why);
        return nullptr;
    }
    std::unique_ptr<XmlNode> root = XmlNode::Parse(data, limits, &why);
    if (!root && error)
        *error = QStringLiteral("%1: %2").arg(name, malformed.arg(why));
    return root;
}

} // namespace viewshell

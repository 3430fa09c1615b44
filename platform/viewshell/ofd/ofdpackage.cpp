#include "ofdpackage.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <zip.h>

namespace viewshell {

OfdPackage::~OfdPackage()
{
    if (m_Archive)
        zip_discard(m_Archive);
}

bool OfdPackage::Open(const QString &path, QString *error)
{
    int code = 0;
    const QByteArray native = QFile::encodeName(path);
    m_Archive = zip_open(native.constData(), ZIP_RDONLY, &code);
    if (!m_Archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    return true;
}

bool OfdPackage::OpenData(const QByteArray &data, QString *error)
{
    m_Data = data;
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t *source
        = zip_source_buffer_create(m_Data.constData(), zip_uint64_t(m_Data.size()), 0, &ze);
    if (source)
        m_Archive = zip_open_from_source(source, ZIP_RDONLY, &ze);
    if (!m_Archive) {
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&ze));
        if (source)
            zip_source_free(source);
    }
    zip_error_fini(&ze);
    return m_Archive != nullptr;
}

qint64 OfdPackage::Locate(const QString &member) const
{
    if (!m_Archive || member.isEmpty())
        return -1;
    const QByteArray name = member.toUtf8();
    zip_int64_t index = zip_name_locate(m_Archive, name.constData(), ZIP_FL_ENC_GUESS);
    // Producers on case-insensitive file systems sometimes disagree on case.
    if (index < 0)
        index = zip_name_locate(m_Archive, name.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    return index;
}

bool OfdPackage::Contains(const QString &member) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Locate(member) >= 0;
}

bool OfdPackage::Read(const QString &member, qint64 limit, QByteArray *data, QString *error) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const qint64 index = Locate(member);
    if (index < 0)
        return fail(QStringLiteral("missing"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_Archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return fail(QStringLiteral("unreadable entry"));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(limit))
        return fail(QStringLiteral("larger than %1 bytes").arg(limit));
    zip_file_t *file = zip_fopen_index(m_Archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return fail(QString::fromUtf8(zip_strerror(m_Archive)));
    // The declared size may lie: read in chunks and stop one byte past the limit.
    QByteArray buffer;
    const qint64 reserve = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
    buffer.reserve(int(qMin(reserve, limit)) + 1);
    char chunk[65536];
    bool ok = true;
    QString why;
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
        if (got < 0) {
            why = QString::fromUtf8(zip_file_strerror(file));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (buffer.size() + got > limit) {
            why = QStringLiteral("larger than %1 bytes").arg(limit);
            ok = false;
            break;
        }
        if (m_TotalRead + got > MaxTotalRead) {
            why = QStringLiteral("package read budget exhausted");
            ok = false;
            break;
        }
        m_TotalRead += got;
        buffer.append(chunk, int(got));
    }
    zip_fclose(file);
    if (!ok)
        return fail(why);
    *data = buffer;
    return true;
}

QString OfdPackage::FolderOf(const QString &member)
{
    const int slash = member.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : member.left(slash);
}

QString OfdPackage::Resolve(const QString &base, const QString &location)
{
    QString loc = location.trimmed();
    loc.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (loc.isEmpty())
        return QString();
    const QString joined
        = loc.startsWith(QLatin1Char('/')) || base.isEmpty() ? loc : base + QLatin1Char('/') + loc;
    QStringList out;
    const QStringList parts = joined.split(QLatin1Char('/'));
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

} // namespace viewshell

#include "ofdpackage.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <zip.h>

namespace viewshell {

OfdPackage::~OfdPackage()
{
    if (m_archive)
        zip_discard(m_archive);
}

bool OfdPackage::open(const QString &path, QString *error)
{
    int code = 0;
    const QByteArray native = QFile::encodeName(path);
    m_archive = zip_open(native.constData(), ZIP_RDONLY, &code);
    if (!m_archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    return true;
}

bool OfdPackage::openData(const QByteArray &data, QString *error)
{
    m_data = data;
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t *source
        = zip_source_buffer_create(m_data.constData(), zip_uint64_t(m_data.size()), 0, &ze);
    if (source)
        m_archive = zip_open_from_source(source, ZIP_RDONLY, &ze);
    if (!m_archive) {
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&ze));
        if (source)
            zip_source_free(source);
    }
    zip_error_fini(&ze);
    return m_archive != nullptr;
}

qint64 OfdPackage::locate(const QString &member) const
{
    if (!m_archive || member.isEmpty())
        return -1;
    const QByteArray name = member.toUtf8();
    zip_int64_t index = zip_name_locate(m_archive, name.constData(), ZIP_FL_ENC_GUESS);
    // Producers on case-insensitive file systems sometimes disagree on case.
    if (index < 0)
        index = zip_name_locate(m_archive, name.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    return index;
}

bool OfdPackage::contains(const QString &member) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return locate(member) >= 0;
}

bool OfdPackage::read(const QString &member, qint64 limit, QByteArray *data, QString *error) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const qint64 index = locate(member);
    if (index < 0)
        return fail(QStringLiteral("missing"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return fail(QStringLiteral("unreadable entry"));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(limit))
        return fail(QStringLiteral("larger than %1 bytes").arg(limit));
    zip_file_t *file = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return fail(QString::fromUtf8(zip_strerror(m_archive)));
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
        if (m_totalRead + got > MaxTotalRead) {
            why = QStringLiteral("package read budget exhausted");
            ok = false;
            break;
        }
        m_totalRead += got;
        buffer.append(chunk, int(got));
    }
    zip_fclose(file);
    if (!ok)
        return fail(why);
    *data = buffer;
    return true;
}

QString OfdPackage::folderOf(const QString &member)
{
    const int slash = member.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : member.left(slash);
}

QString OfdPackage::resolve(const QString &base, const QString &location)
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

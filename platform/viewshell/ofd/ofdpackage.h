#ifndef VIEWSHELL_OFDPACKAGE_H
#define VIEWSHELL_OFDPACKAGE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <mutex>

struct zip;

namespace viewshell {

// Read access to the files of an OFD package (a ZIP archive). Every read is capped, whatever
// the archive declares, so that a hostile package cannot make us allocate without bound; a
// missing, oversized or undecodable member reads as failure. Reads are serialised: one
// package may be read from several threads.
class OfdPackage
{
public:
    static constexpr qint64 MaxXmlSize = 16 * 1024 * 1024;
    static constexpr qint64 MaxBinarySize = 64 * 1024 * 1024;
    // Everything read from one package over its lifetime, so that many mid-sized members
    // cannot add up either.
    static constexpr qint64 MaxTotalRead = qint64(2) * 1024 * 1024 * 1024;

    OfdPackage() = default;
    ~OfdPackage();
    OfdPackage(const OfdPackage &) = delete;
    OfdPackage &operator=(const OfdPackage &) = delete;

    bool Open(const QString &path, QString *error);
    // A package held in memory; the package keeps its own copy.
    bool OpenData(const QByteArray &data, QString *error);
    // Whether the package has the member (its name matched as Read() matches it).
    bool Contains(const QString &member) const;
    // The member's bytes, at most `limit` of them; false when missing, larger or corrupt.
    bool Read(const QString &member, qint64 limit, QByteArray *data, QString *error) const;

    // Resolves `location` as OFD files name others: absolute from the package root when it
    // starts with "/", else relative to the folder `base`. Empty when it leaves the package.
    static QString Resolve(const QString &base, const QString &location);
    static QString FolderOf(const QString &member);

private:
    qint64 Locate(const QString &member) const;

    zip *m_Archive = nullptr;
    QByteArray m_Data; // the archive's bytes when opened from memory
    // std::mutex: its locking is visible to ThreadSanitizer, QMutex's contended path is not.
    mutable std::mutex m_Mutex;
    mutable qint64 m_TotalRead = 0;
};

} // namespace viewshell

#endif // VIEWSHELL_OFDPACKAGE_H

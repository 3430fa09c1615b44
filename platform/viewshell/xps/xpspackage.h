#ifndef VIEWSHELL_XPSPACKAGE_H
#define VIEWSHELL_XPSPACKAGE_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <mutex>

struct zip;

namespace viewshell {

// Read access to the parts of an XPS package (a ZIP archive). Part names are absolute ("/a/b");
// a part may be one ZIP entry or split into pieces ("/a/b/[0].piece" ... "[n].last.piece").
// Every read is capped, whatever the archive declares, and so is everything read over the
// package's lifetime; reads are serialised so that one package may be read from several threads.
class XpsPackage
{
public:
    static constexpr qint64 MaxXmlSize = 16 * 1024 * 1024;
    static constexpr qint64 MaxBinarySize = 64 * 1024 * 1024;
    static constexpr qint64 MaxTotalRead = qint64(2) * 1024 * 1024 * 1024;
    static constexpr int MaxPieces = 4096;

    struct Relationship
    {
        QString type;
        QString target; // absolute part name
    };

    XpsPackage() = default;
    ~XpsPackage();
    XpsPackage(const XpsPackage &) = delete;
    XpsPackage &operator=(const XpsPackage &) = delete;

    bool Open(const QString &path, QString *error);
    bool Read(const QString &part, qint64 limit, QByteArray *data, QString *error) const;
    bool Exists(const QString &part) const;
    // The content type the package declares for `part` (Override, else Default by extension).
    QString ContentType(const QString &part) const;
    // The relationships of `part` ("/" for the package's own).
    QVector<Relationship> Relationships(const QString &part) const;
    // Every ZIP entry name, as part names (pieces folded into their part).
    QVector<QString> PartNames() const;

    // Resolves `uri` against the part `base`: absolute when it starts with "/", else relative to
    // the base's folder; fragments dropped, %-escapes decoded. Empty when it leaves the package.
    static QString Resolve(const QString &base, const QString &uri);

private:
    qint64 Locate(const QString &entry) const;
    bool ReadEntry(qint64 index, qint64 limit, QByteArray *data, QString *error) const;

    zip *m_Archive = nullptr;
    QHash<QString, QString> m_Defaults; // lower-case extension -> type
    QHash<QString, QString> m_Overrides; // lower-case part name -> type
    mutable std::mutex m_Mutex;
    mutable qint64 m_TotalRead = 0;
};

} // namespace viewshell

#endif // VIEWSHELL_XPSPACKAGE_H

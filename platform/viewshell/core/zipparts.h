#ifndef VIEWSHELL_ZIPPARTS_H
#define VIEWSHELL_ZIPPARTS_H

#include "xmlnode.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>

namespace viewshell {

// Read access to the entries of a document package that is a ZIP archive. Every read is capped,
// whatever the archive declares, and so is everything read over the package's lifetime, so that
// a hostile package cannot make us allocate without bound; a missing, oversized or undecodable
// entry reads as failure, with a reason. Reads are serialised: one package may be read from
// several threads. A format names its parts its own way and overrides Read() to match.
class ZipParts
{
public:
    // `maxTotalRead`: the bytes all reads together may return over the package's lifetime, so
    // that many mid-sized entries cannot add up either.
    explicit ZipParts(qint64 maxTotalRead);
    virtual ~ZipParts();
    ZipParts(const ZipParts &) = delete;
    ZipParts &operator=(const ZipParts &) = delete;

    bool Open(const QString &path, QString *error);
    // A package held in memory; the package keeps its own copy.
    bool OpenData(const QByteArray &data, QString *error);

    // The index of the entry `name`, matched exactly and else without regard to case (producers
    // on case-insensitive file systems disagree on case); -1 when there is none.
    qint64 Locate(const QString &name) const;
    bool Contains(const QString &name) const { return Locate(name) >= 0; }
    // Appends the bytes of the entry at `index` to `data`, whose bytes count towards `limit`;
    // false when they would exceed it or the entry is corrupt (`data` may then hold part of it).
    bool AppendEntry(qint64 index, qint64 limit, QByteArray *data, QString *error) const;
    // The bytes of the entry `name`, at most `limit` of them; false when missing, larger or
    // corrupt, `data` untouched.
    virtual bool Read(const QString &name, qint64 limit, QByteArray *data, QString *error) const;
    // The names of the first `max` entries, in the archive's order.
    QVector<QString> EntryNames(qint64 max) const;
    // The "/"-separated entry path `path` with empty and "." segments dropped and ".." applied,
    // without a leading "/"; empty when it climbs out of the package.
    static QString CleanPath(const QString &path);

    // Reads with Read() and parses the XML part `name`. Null on failure, with `*error` set to
    // "<name>: <reason>", where a parse failure's reason is `malformed` with "%1" replaced by the
    // parser's own.
    std::unique_ptr<XmlNode> ReadXml(const QString &name, qint64 limit,
        const XmlNode::Limits &limits, const QString &malformed, QString *error) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace viewshell

#endif // VIEWSHELL_ZIPPARTS_H

#ifndef PRESSGATE_OUTPUTFILE_H
#define PRESSGATE_OUTPUTFILE_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// Decides, before anything is written, whether a job may write its output file. The engine
// writes beside the output and renames over it, so an existing output is replaced whole: it must
// not be the input itself (compared by file identity, so hard links, symbolic links and other
// spellings of the path count), must be a regular file, and its mode must let its owner write
// (looked at even for root, for whom every access test succeeds).
namespace outputfile {

enum class Verdict {
    Writable = 0,
    SameAsInput = 1,
    NotWritable = 2,
};

Verdict Check(const QString &input, const QString &output);

// What the file system says of a path, symbolic links followed. Filled by the platform file.
struct Facts
{
    bool exists = false;
    bool regular = false;
    bool ownerWritable = false;
    // The caller itself may write it (always true for root where the mode allows the owner).
    bool callerMayWrite = false;
    quint64 device = 0;
    quint64 file = 0;
};

// False when the path cannot be examined for a reason other than not existing.
bool ReadFacts(const QString &path, Facts *facts);

} // namespace outputfile

#endif // PRESSGATE_OUTPUTFILE_H

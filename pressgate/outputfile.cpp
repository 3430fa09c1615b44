#include "outputfile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace outputfile {

Verdict Check(const QString &input, const QString &output)
{
    Facts in;
    Facts out;
    if (!ReadFacts(output, &out))
        return Verdict::NotWritable;
    if (out.exists && ReadFacts(input, &in) && in.exists && in.device == out.device
        && in.file == out.file)
        return Verdict::SameAsInput;
    // The new file is made in the output's folder before it replaces the old one.
    const QString folder = QFileInfo(output).path();
    if (!(QFile::permissions(folder) & QFileDevice::WriteOwner))
        return Verdict::NotWritable;
    if (out.exists && !(out.regular && out.ownerWritable && out.callerMayWrite))
        return Verdict::NotWritable;
    return Verdict::Writable;
}

} // namespace outputfile

#ifndef VIEWSHELL_ENGINETEMPFILE_H
#define VIEWSHELL_ENGINETEMPFILE_H

#include <QtCore/QScopedPointer>
#include <QtCore/QString>

class QTemporaryFile;

namespace viewshell {

// A private temporary PDF of one job in the caller's temporary folder (the context's, else the
// system's), made under a fresh name
// that only its owner can read; removed when the object goes, so a cancelled or failed job
// leaves nothing behind. Create() is false (with ErrorString) when no file can be made.
class EngineTempFile
{
public:
    EngineTempFile();
    ~EngineTempFile();
    EngineTempFile(const EngineTempFile &) = delete;
    EngineTempFile &operator=(const EngineTempFile &) = delete;

    bool Create();
    QString Path() const { return m_Path; }
    QString ErrorString() const { return m_Error; }

private:
    QScopedPointer<QTemporaryFile> m_File;
    QString m_Path;
    QString m_Error;
};

} // namespace viewshell

#endif // VIEWSHELL_ENGINETEMPFILE_H

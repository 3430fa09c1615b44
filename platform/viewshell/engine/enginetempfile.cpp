#include "enginetempfile.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryFile>

namespace viewshell {

EngineTempFile::EngineTempFile() = default;

EngineTempFile::~EngineTempFile() = default;

bool EngineTempFile::Create()
{
    // QTemporaryFile makes the name exclusively and readable by the owner only.
    m_File.reset(new QTemporaryFile(
        QDir(QDir::tempPath()).filePath(QStringLiteral("viewshell-print-XXXXXX.pdf"))));
    if (!m_File->open()) {
        m_Error = QStringLiteral("Cannot create a temporary file: ") + m_File->errorString();
        m_File.reset();
        return false;
    }
    m_Path = m_File->fileName();
    m_File->close();
    return true;
}

} // namespace viewshell

#include "enginetempfile.h"

#include "application.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryFile>

namespace viewshell {

EngineTempFile::EngineTempFile() = default;

EngineTempFile::~EngineTempFile() = default;

namespace {

// The caller's temporary folder when it gave a context, else the system's.
QString TemporaryFolder()
{
    Application *application = Application::Get();
    apps::MainContext *context = application ? application->Context() : nullptr;
    if (context) {
        const QString folder = QDir::fromNativeSeparators(context->GetTempDir(QString()));
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::tempPath();
}

} // namespace

bool EngineTempFile::Create()
{
    // QTemporaryFile makes the name exclusively and readable by the owner only.
    m_File.reset(new QTemporaryFile(
        QDir(TemporaryFolder()).filePath(QStringLiteral("viewshell-print-XXXXXX.pdf"))));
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

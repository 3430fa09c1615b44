/*
 * Answers folder queries by forwarding them to ContextFolders, while the program folder and the
 * logger handle are fixed at construction and then only read. Both constructors follow the same
 * path: settle the program folder, then pass a log folder, log name and configuration path to
 * CreateLogger. The launcher logs to the temporary folder, the print library to the program
 * folder.
 */
#include "appmaincontext.h"

#include "contextfolders.h"
#include "createlogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QGlobalStatic>

#include <atomic>

namespace {

QString ProgramFolder()
{
    // Qt needs an existing QCoreApplication to work out this path, so construct the context after
    // the application.
    return QCoreApplication::applicationDirPath().replace(QLatin1Char('\\'), QLatin1Char('/'));
}

#if defined(NORVALE_CONTEXT_FOR_APP)
// Atomic, so a thread that reads a non-null pointer also sees the fully constructed context behind
// it.
std::atomic<AppMainContext *> g_createdContext { nullptr };
#else
Q_GLOBAL_STATIC(AppMainContext, g_sharedContext)
#endif

} // namespace

#if defined(NORVALE_CONTEXT_FOR_APP)

AppMainContext::AppMainContext(QString &dir)
    : m_AppDir(dir.isEmpty() ? ProgramFolder() : dir)
    , m_Logger(nullptr)
{
    // The logger's INI file is optional. CreateLogger takes non-const references, hence the named
    // variables.
    QString configFile = ContextFolders::ConfigFolder() + QLatin1String("/nrlog.conf");
    QString logFolder = ContextFolders::TempFolder();
    QString logName = QStringLiteral("norvaledocs.log");
    m_Logger = CreateLogger(logFolder, logName, configFile);
}

AppMainContext *CreateAppMainContext(QString &dir)
{
    auto *context = new AppMainContext(dir);
    g_createdContext.store(context);
    return context;
}

AppMainContext *AppMainContextInstance()
{
    return g_createdContext.load();
}

#else

AppMainContext::AppMainContext()
    : m_AppDir(ProgramFolder())
    , m_Logger(nullptr)
{
    QString configFile = ContextFolders::ConfigFolder() + QLatin1String("/pressgatelog.conf");
    QString logFolder = m_AppDir;
    QString logName = QStringLiteral("pressgate.log");
    m_Logger = CreateLogger(logFolder, logName, configFile);
}

AppMainContext *SharedAppMainContext()
{
    // Null once the instance has been destroyed at exit; construction happens once.
    return g_sharedContext();
}

#endif

// The logger handle is left alone here; it is not released with the context.
AppMainContext::~AppMainContext() = default;

void *AppMainContext::GetLogger()
{
    return m_Logger;
}

QString AppMainContext::GetAppDir()
{
    return m_AppDir;
}

QString AppMainContext::GetDataDir()
{
    return ContextFolders::DataFolder();
}

QString AppMainContext::GetTempDir(QString reserved)
{
    Q_UNUSED(reserved)
    return ContextFolders::TempFolder();
}

QString AppMainContext::GetConfigDir()
{
    return ContextFolders::ConfigFolder();
}

QString AppMainContext::GetTempFilePath(QString &suffix, QString reserved)
{
    // The caller's suffix is only read, although it arrives by non-const reference: "pdf" stays
    // "pdf" while the path ends in ".pdf".
    Q_UNUSED(reserved)
    return ContextFolders::TempFolder() + QLatin1Char('/') + ContextFolders::TempFileName(suffix);
}

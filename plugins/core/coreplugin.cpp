#include "coreplugin.h"

#include "corewindow.h"
#include "openrequest.h"
#include "printmodule.h"

#include <viewshell.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

CorePlugin::CorePlugin() = default;

CorePlugin::~CorePlugin()
{
    if (m_ImageFormats.joinable())
        m_ImageFormats.join();
    delete m_Window.data();
}

bool CorePlugin::Initialize(const QStringList &arguments, QString *errorString)
{
    Q_UNUSED(errorString)
    // Qt's first image read, here a style icon, loads every image-format plug-in to ask each
    // whether it reads the file; asked on another thread, that loading overlaps making the window.
    m_ImageFormats = std::thread([] { QImageReader::supportedImageFormats(); });
    m_Window = new CoreWindow(PluginHost::PluginManager::Instance()->Settings());
    Open(DocumentsInArguments(arguments));
    return true;
}

void CorePlugin::AboutToShutdown()
{
    if (m_Window)
        m_Window->CloseDocuments();
}

bool CorePlugin::SetMainContext(apps::MainContext *context, void *reserved)
{
    Q_UNUSED(reserved)
    if (!context || !G_Application::Create(context))
        return false;
    m_HasContext = true;
    // The print module lies beside this library; by now the manager knows which one it is.
    for (PluginHost::PluginSpec *spec : PluginHost::PluginManager::Instance()->Plugins()) {
        if (spec && spec->Plugin() == this)
            PrintModule::SetFolder(QFileInfo(spec->LibraryPath()).absolutePath());
    }
    const QStringList pending = m_Pending;
    m_Pending.clear();
    Open(pending);
    return true;
}

QWidget *CorePlugin::MainWindow()
{
    if (m_Window && !m_Window->isVisible())
        m_Window->show();
    return m_Window.data();
}

void CorePlugin::FileOpenRequest(const QString &text)
{
    Open(DocumentsInRequest(text, QCoreApplication::applicationFilePath()));
}

void CorePlugin::Open(const QStringList &documents)
{
    if (!m_HasContext) {
        m_Pending += documents;
        return;
    }
    if (m_Window)
        m_Window->OpenDocuments(documents);
}

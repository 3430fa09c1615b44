#include "coreplugin.h"

#include "corewindow.h"
#include "documentopener.h"
#include "openrequest.h"
#include "printmodule.h"

#include <viewshell.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QImageReader>

CorePlugin::CorePlugin() = default;

CorePlugin::~CorePlugin()
{
    if (m_WarmUp.joinable())
        m_WarmUp.join();
    delete m_Window.data();
}

bool CorePlugin::Initialize(const QStringList &arguments, QString *errorString)
{
    Q_UNUSED(errorString)
    m_Settings = PluginHost::PluginManager::Instance()->Settings();
    // Qt reads its font configuration when the first widget is made, and its first image read
    // (a style icon) loads every image-format plug-in to ask each whether it reads the file.
    // Done here on another thread, both overlap the opening of the documents.
    m_WarmUp = std::thread([] {
        const QFont font;
        QFontDatabase().families();
        QImageReader::supportedImageFormats();
    });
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
    for (PluginHost::PluginSpec *plugin : PluginHost::PluginManager::Instance()->Plugins()) {
        if (plugin && plugin->Plugin() == this)
            PrintModule::SetFolder(QFileInfo(plugin->LibraryPath()).absolutePath());
    }
    const QStringList pending = m_Pending;
    m_Pending.clear();
    Open(pending);
    return true;
}

QWidget *CorePlugin::MainWindow()
{
    CoreWindow *window = Window();
    if (window && !window->isVisible())
        window->show();
    return window;
}

CoreWindow *CorePlugin::Window()
{
    if (!m_WindowMade) {
        m_WindowMade = true;
        m_Window = new CoreWindow(m_Settings);
    }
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
    if (m_WindowMade) {
        if (m_Window)
            m_Window->OpenDocuments(documents);
        return;
    }
    // Before the window exists: the documents open first (a password prompt has no window to
    // sit on yet), then the window is made and takes them.
    QHash<QString, CoreWindow::OpenedDocument> opened;
    DocumentOpener opener(nullptr);
    for (const QString &given : documents) {
        const QString path = QFileInfo(given).absoluteFilePath();
        if (opened.contains(path))
            continue;
        CoreWindow::OpenedDocument &entry = opened[path];
        entry.since.start();
        entry.document = opener.Open(path, &entry.error);
    }
    // The window shows the first document that opened: its first page starts drawing now,
    // while the window is made.
    for (const QString &given : documents) {
        const auto entry = opened.find(QFileInfo(given).absoluteFilePath());
        if (entry != opened.end() && entry->document) {
            CoreWindow::StartFirstPageRender(m_Settings, &entry.value());
            break;
        }
    }
    Window()->OpenDocuments(documents, opened);
}

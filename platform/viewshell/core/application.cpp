#include "application.h"

#include "documentservice.h"
#include "formatmodules.h"
#include "formatprobe.h"
#include "g_document.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>

namespace viewshell {

namespace {
std::atomic<Application *> g_Application { nullptr };
}

// The logger receives the address of the context slot, not its content, so it follows contexts
// that are set later.
Application::Application()
    : m_Logger(&m_Context)
{ }

Application *Application::Get()
{
    return g_Application.load(std::memory_order_acquire);
}

Application *Application::GetOrCreate()
{
    // A function-local static is initialised once even when threads race to the first call;
    // it lives until the process ends, as callers may hold it anywhere.
    static Application *const application = new Application;
    // Repeated calls store the same pointer. The release pairs with the acquire in Get, so a
    // thread that sees the pointer also sees the finished object.
    g_Application.store(application, std::memory_order_release);
    return application;
}

void Application::SetContext(apps::MainContext *context)
{
    // Null does not clear the slot: a context given earlier stays in force.
    if (context)
        m_Context.store(context, std::memory_order_release);
}

G_DocumentService *Application::DocumentService()
{
    return &m_Service;
}

G_Logger *Application::Logger()
{
    return &m_Logger;
}

IG_Document *Application::OpenDocument(QString path, G_OpenOptions *options)
{
    return OpenDocumentReporting(path, options, nullptr);
}

IG_Document *Application::OpenDocumentReporting(
    const QString &path, G_OpenOptions *options, G_OpenError *error)
{
    G_OpenError why = G_OpenError::None;
    std::unique_ptr<G_Document> document;
    const QFileInfo file(path);
    if (!file.exists()) {
        why = G_OpenError::Missing;
    } else if (!file.isReadable()) {
        why = G_OpenError::Unreadable;
    } else {
        switch (ProbeFormat(path)) {
        case ProbedFormat::Pdf: {
            IG_SecretKeyProvider *keys = options ? options->SecretKeyProvider() : nullptr;
            document = OpensForPrinting(options) ? OpenPdfForPrinting(path, keys, &why)
                                                 : OpenPdfDocument(path, keys, &why);
            break;
        }
        case ProbedFormat::Xps:
            document = OpenXpsDocument(path, &why);
            break;
        case ProbedFormat::Ofd:
            document = OpenOfdDocument(path, &why);
            break;
        case ProbedFormat::Unknown:
            why = G_OpenError::Unsupported;
            break;
        }
    }
    if (error)
        *error = document ? G_OpenError::None : why;
    if (!document)
        return nullptr;
    QMutexLocker lock(&m_Mutex);
    IG_Document *const opened = document.release();
    m_Open.insert(opened);
    return opened;
}

void Application::CloseDocument(IG_Document *document)
{
    {
        // Of two threads closing the same document, only one finds it in the set and goes on to
        // delete it. The deletion runs after the lock is released.
        QMutexLocker lock(&m_Mutex);
        // A pointer we did not open (or closed already) is left alone instead of freed twice.
        if (m_Open.erase(document) == 0)
            return;
    }
    delete document;
}

} // namespace viewshell

G_Application *G_Application::Create(apps::MainContext *context)
{
    viewshell::Application *application = viewshell::Application::GetOrCreate();
    application->SetContext(context);
    return application;
}

G_Application *G_Application::Instance()
{
    return viewshell::Application::Get();
}

IG_DocumentReader *GQ_DocumentReader(IG_Document *document)
{
    return dynamic_cast<viewshell::G_Document *>(document);
}

IG_Document *GQ_OpenDocument(const QString &path, G_OpenOptions *options, G_OpenError *error)
{
    // Works before any Create call: the application is then built here without a context, and its
    // logger stays silent until one is set.
    return viewshell::Application::GetOrCreate()->OpenDocumentReporting(path, options, error);
}

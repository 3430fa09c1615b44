#ifndef VIEWSHELL_APPLICATION_H
#define VIEWSHELL_APPLICATION_H

#include "contextlogger.h"
#include "documentservice.h"

#include <QtCore/QMutex>

#include <atomic>
#include <memory>
#include <set>

namespace viewshell {

class G_Document;

// The process-wide application object: created once, never destroyed. Opens documents as the
// format their content shows and owns them until CloseDocument. Safe to use from several threads.
// Exported for the print engine, which asks for the caller's context (and, in checked builds,
// needs the class's type information).
class VIEWSHELL_API Application : public G_Application
{
public:
    static Application *Get(); // null before the first Create
    static Application *GetOrCreate();

    void SetContext(apps::MainContext *context);
    // The caller's context, null until one was given.
    apps::MainContext *Context() const { return m_Context.load(std::memory_order_acquire); }
    ContextLogger *FrameworkLogger() { return &m_Logger; }

    G_DocumentService *DocumentService() override;
    G_Logger *Logger() override;
    IG_Document *OpenDocument(QString path, G_OpenOptions *options) override;
    // OpenDocument that says why it failed (`error` may be null).
    IG_Document *OpenDocumentReporting(
        const QString &path, G_OpenOptions *options, G_OpenError *error);
    void CloseDocument(IG_Document *document) override;

private:
    Application();

    std::atomic<apps::MainContext *> m_Context { nullptr };
    ContextLogger m_Logger;
    viewshell::DocumentService m_Service;
    QMutex m_Mutex;
    std::set<IG_Document *> m_Open; // owned: closed only through CloseDocument
};

} // namespace viewshell

#endif // VIEWSHELL_APPLICATION_H

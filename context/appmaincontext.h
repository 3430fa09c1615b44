#ifndef CONTEXT_APPMAINCONTEXT_H
#define CONTEXT_APPMAINCONTEXT_H

// The same sources serve the launcher and the print library; the build picks the variant by
// defining NORVALE_CONTEXT_FOR_APP (norvale_context_app) or NORVALE_CONTEXT_FOR_PRESSGATE
// (norvale_context_pressgate). Link one of those targets: it sets the definition for you.
// The constructor and the free functions below exist only in their variant.

#include <viewshell.h>

#include <QtCore/QString>

#if defined(NORVALE_CONTEXT_FOR_APP) == defined(NORVALE_CONTEXT_FOR_PRESSGATE)
#error "Define exactly one of NORVALE_CONTEXT_FOR_APP and NORVALE_CONTEXT_FOR_PRESSGATE"
#endif

// Tells the document framework and the plug-ins where the program, its per-user data,
// configuration and temporary files live, and hands them the process's logger. Constructing
// it creates the per-user data folder (and, in the launcher, the temporary folder) and sets
// up the logger. No operation fails: a folder that cannot be created gives the fallback
// texts documented on each operation, a logger that cannot be made a null handle.
class AppMainContext : public apps::MainContext
{
public:
#if defined(NORVALE_CONTEXT_FOR_APP)
    // An empty directory stands for the program's folder ("/" separators); any other text
    // is kept exactly.
    explicit AppMainContext(QString &dir);
#else
    // The application directory is the program's folder ("/" separators).
    AppMainContext();
#endif
    ~AppMainContext() override;

    void *GetLogger() override;
    QString GetAppDir() override;
    // The per-user data folder, worked out once per process; empty when it cannot be created.
    QString GetDataDir() override;
    // A private temporary folder (native separators), re-created when it has gone.
    QString GetTempDir(QString reserved) override;
    // The data folder followed by "/configs"; not created.
    QString GetConfigDir() override;
    // A fresh path in the temporary folder: 32 hexadecimal digits and the suffix (".tmp" when
    // empty, a "." put in front when missing). No file is created.
    QString GetTempFilePath(QString &suffix, QString reserved) override;

private:
    Q_DISABLE_COPY(AppMainContext)

    QString m_AppDir;
    void *m_Logger;
};

#if defined(NORVALE_CONTEXT_FOR_APP)
// Makes the launcher's context on the heap and records it; the caller owns it.
AppMainContext *CreateAppMainContext(QString &dir);
// The context recorded by CreateAppMainContext, null before it has run.
AppMainContext *AppMainContextInstance();
#else
// The print library's process-wide context, made on the first call; null once it has been
// destroyed at process exit.
AppMainContext *SharedAppMainContext();
#endif

#endif // CONTEXT_APPMAINCONTEXT_H

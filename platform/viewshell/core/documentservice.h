#ifndef VIEWSHELL_DOCUMENTSERVICE_H
#define VIEWSHELL_DOCUMENTSERVICE_H

#include <viewshell.h>

#include <QtCore/QMutex>

#include <atomic>
#include <map>
#include <memory>

namespace viewshell {

// Options read by OpenDocument. Safe to use from several threads.
class OpenOptions : public G_OpenOptions
{
public:
    // The options of kind 0 open documents for printing (see OpensForPrinting).
    explicit OpenOptions(int kind);

    void SetSecretKeyProvider(IG_SecretKeyProvider *provider) override;
    IG_SecretKeyProvider *SecretKeyProvider() const override;
    int Kind() const;

private:
    const int m_Kind;
    std::atomic<IG_SecretKeyProvider *> m_Provider { nullptr };
};

// Keeps one options object per kind for the life of the process.
class DocumentService : public G_DocumentService
{
public:
    G_OpenOptions *OpenOptions(int kind) override;
    int ResetOpenOptions() override;

private:
    QMutex m_Mutex;
    std::map<int, std::unique_ptr<viewshell::OpenOptions>> m_Options;
};

// True when `options` are the print options (the document service's kind 0): such a PDF is
// opened for the print engine, which paints a page only where a job needs it.
bool OpensForPrinting(const G_OpenOptions *options);

} // namespace viewshell

#endif // VIEWSHELL_DOCUMENTSERVICE_H

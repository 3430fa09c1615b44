#include "documentservice.h"

#include <QtCore/QMutexLocker>

namespace viewshell {

OpenOptions::OpenOptions(int kind)
    : m_Kind(kind)
{ }

int OpenOptions::Kind() const
{
    return m_Kind;
}

bool OpensForPrinting(const G_OpenOptions *options)
{
    const auto *own = dynamic_cast<const viewshell::OpenOptions *>(options);
    return own && own->Kind() == 0;
}

void OpenOptions::SetSecretKeyProvider(IG_SecretKeyProvider *provider)
{
    m_Provider.store(provider, std::memory_order_release);
}

IG_SecretKeyProvider *OpenOptions::SecretKeyProvider() const
{
    return m_Provider.load(std::memory_order_acquire);
}

G_OpenOptions *DocumentService::OpenOptions(int kind)
{
    QMutexLocker lock(&m_Mutex);
    std::unique_ptr<viewshell::OpenOptions> &options = m_Options[kind];
    if (!options)
        options.reset(new viewshell::OpenOptions(kind));
    return options.get();
}

int DocumentService::ResetOpenOptions()
{
    QMutexLocker lock(&m_Mutex);
    // Only the providers are cleared, because callers may still hold the objects. The result
    // counts the kinds requested so far.
    for (auto &entry : m_Options)
        entry.second->SetSecretKeyProvider(nullptr);
    return static_cast<int>(m_Options.size());
}

} // namespace viewshell

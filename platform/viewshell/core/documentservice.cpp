/*
 * Hands out one options object per kind, created on first request under the mutex; the provider
 * inside is atomic and needs no lock.
 */
#include "documentservice.h"

#include <QtCore/QMutexLocker>

namespace viewshell {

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
        options.reset(new viewshell::OpenOptions);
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

#include "g_document.h"

// Replaced by the OFD reader.
std::unique_ptr<viewshell::G_Document> viewshell::OpenOfdDocument(const QString &)
{
    return nullptr;
}

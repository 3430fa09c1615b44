#include "formatmodules.h"
#include "xpsdocument.h"

VIEWSHELL_MODULE_ENTRY
{
    Q_UNUSED(keys)
    std::unique_ptr<viewshell::G_Document> document = viewshell::XpsDocument::Open(path);
    if (!document)
        *error = G_OpenError::Damaged;
    return document.release();
}

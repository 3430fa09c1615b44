/*
 * Opens `path` as an XPS document and releases it to the caller; every failure is logged and
 * reported as Damaged.
 */
#include "formatmodules.h"
#include "xpsdocument.h"

VIEWSHELL_MODULE_ENTRY
{
    Q_UNUSED(keys)
    QString why;
    std::unique_ptr<viewshell::XpsDocument> document = viewshell::XpsDocument::Open(path, &why);
    if (!document) {
        viewshell::XpsWarning(QStringLiteral("cannot open %1: %2").arg(path, why));
        *error = G_OpenError::Damaged;
        return nullptr;
    }
    return document.release();
}

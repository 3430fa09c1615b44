/*
 * Opens the file as an OfdDocument and hands ownership to the caller; a failure is logged with its
 * reason and reported as Damaged.
 */
#include "formatmodules.h"
#include "ofddocument.h"
#include "ofdlog.h"

VIEWSHELL_MODULE_ENTRY
{
    Q_UNUSED(keys)
    QString why;
    std::unique_ptr<viewshell::OfdDocument> document = viewshell::OfdDocument::Open(path, &why);
    if (!document) {
        viewshell::OfdWarning(QStringLiteral("cannot open %1: %2").arg(path, why));
        *error = G_OpenError::Damaged;
        return nullptr;
    }
    return document.release();
}

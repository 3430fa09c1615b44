#ifndef VIEWSHELL_FORMATMODULES_H
#define VIEWSHELL_FORMATMODULES_H

// The format modules: each document format lives in a module of its own in the folder
// "viewshell-formats" beside the core library, loaded the first time a document of that format
// opens and kept until the process ends (its documents run its code).

#include "g_document.h"

#if defined(_WIN32)
#define VIEWSHELL_MODULE_EXPORT __declspec(dllexport)
#else
#define VIEWSHELL_MODULE_EXPORT __attribute__((visibility("default")))
#endif

// A module's one entry point: opens `path` as the module's format, or returns null and sets
// `*error` (never null) to why. `keys` may be null.
#define VIEWSHELL_MODULE_ENTRY_NAME "ViewshellOpenDocument"
#define VIEWSHELL_MODULE_ENTRY                                                                     \
    extern "C" VIEWSHELL_MODULE_EXPORT viewshell::G_Document *ViewshellOpenDocument(               \
        const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error)

namespace viewshell {

using OpenDocumentEntry = G_Document *(*)(const QString &, IG_SecretKeyProvider *, G_OpenError *);

// Opens `path` through the module `moduleName` ("viewshell_pdf", ...). A module that cannot be
// loaded is logged and reported as a damaged document, since nothing else can read it.
std::unique_ptr<G_Document> OpenWithFormatModule(
    const QString &moduleName, const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error);

// Opens a PDF for printing: qpdf reads it, and poppler is loaded only when a page is drawn.
// Where that module cannot be loaded, the PDF is opened through poppler as for reading.
std::unique_ptr<G_Document> OpenPdfForPrinting(
    const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error);

// The folder of the core library's own file, where the module folder lies.
QString CoreLibraryFolder();

} // namespace viewshell

#endif // VIEWSHELL_FORMATMODULES_H

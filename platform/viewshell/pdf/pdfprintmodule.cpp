/*
 * Opens a PDF for printing; the caller owns the returned pointer, null on failure.
 */
#include "formatmodules.h"
#include "pdfprintdocument.h"

VIEWSHELL_MODULE_ENTRY
{
    return viewshell::PdfPrintDocument::Open(path, keys, error).release();
}

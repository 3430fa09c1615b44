/*
 * Opens a PDF and hands its ownership to the caller.
 */
#include "formatmodules.h"
#include "pdfdocument.h"

VIEWSHELL_MODULE_ENTRY
{
    return viewshell::PdfDocument::Open(path, keys, error).release();
}

#ifndef VIEWSHELL_XPSPDFWRITER_H
#define VIEWSHELL_XPSPDFWRITER_H

#include "g_document.h"

#include <QtCore/QString>

#include <memory>

namespace viewshell {

class XpsPdfWriterPrivate;

// Renders pages of an XPS document with libgxps onto a cairo PDF surface: vector output with
// the fonts embedded, one page at a time, each page at its own size.
// Failure modes: calls return false and set ErrorString(); a failed or unfinished file is left
// for the caller to delete.
class XpsPdfWriter : public G_PdfExport
{
public:
    XpsPdfWriter();
    ~XpsPdfWriter() override;
    XpsPdfWriter(const XpsPdfWriter &) = delete;
    XpsPdfWriter &operator=(const XpsPdfWriter &) = delete;

    bool Open(const QString &xpsPath, const QString &pdfPath);
    int PageCount() const;
    // Renders page `index` (0-based) as the next page of the PDF.
    bool AddPage(int index) override;
    // Completes the PDF file.
    bool Finish() override;
    QString ErrorString() const override;

private:
    std::unique_ptr<XpsPdfWriterPrivate> d;
};

} // namespace viewshell

#endif // VIEWSHELL_XPSPDFWRITER_H

#ifndef VIEWSHELL_PDFPAGESELECTOR_H
#define VIEWSHELL_PDFPAGESELECTOR_H

#include <viewshell.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

class QIODevice;

namespace viewshell {

class PdfPageSelectorPrivate;

// Builds a new PDF from pages of an existing one with libqpdf: pages are copied as they are
// (fonts, text, links), in the order added, a page may be added more than once, and a page may
// be turned a quarter so that it shows in the orientation asked. The output is never
// encrypted: a protected input opened with its password gives a plain printed copy.
// Failure modes: every call returns false and sets ErrorString(); qpdf's exceptions stay inside.
class PdfPageSelector
{
public:
    PdfPageSelector();
    ~PdfPageSelector();
    PdfPageSelector(const PdfPageSelector &) = delete;
    PdfPageSelector &operator=(const PdfPageSelector &) = delete;

    bool Open(const QString &path, const QByteArray &password);
    int PageCount() const;
    // Appends page `index` (0-based); Portrait or Landscape turns it where its shape differs.
    bool AddPage(int index, GR_PrintSetting::Orientation orientation);
    // Writes the new PDF; `out` must be open for writing.
    bool Write(QIODevice *out);
    QString ErrorString() const;

private:
    std::unique_ptr<PdfPageSelectorPrivate> d;
};

} // namespace viewshell

#endif // VIEWSHELL_PDFPAGESELECTOR_H

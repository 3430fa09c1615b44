#ifndef VIEWSHELL_PDFPAGESELECTOR_H
#define VIEWSHELL_PDFPAGESELECTOR_H

#include <viewshell.h>

#include <QtCore/QByteArray>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <memory>

class QIODevice;

namespace viewshell {

class PdfPageSelectorPrivate;

// How pages are placed on sheets: each source page becomes a form XObject drawn on a sheet of
// `paper` (each sheet its first page's shown size when `paper` is empty), the sheet put in the
// asked orientation, the sheet cut into `numberUp` cells filled in `order`, and each page turned
// a quarter where its shape differs from its cell's, scaled as asked and centred in its cell.
struct SheetLayout
{
    QSizeF paper; // points
    GR_PrintSetting::Orientation orientation = GR_PrintSetting::Orientation::Auto;
    GR_PrintSetting::Scaling scaling = GR_PrintSetting::Scaling::Fit;
    int numberUp = 1;
    GR_PrintSetting::NumberUpLayout order = GR_PrintSetting::NumberUpLayout::Lrtb;

    static SheetLayout FromSetting(const GR_PrintSetting &setting);
};

// Builds a new PDF from pages of an existing one with libqpdf: pages are copied as they are
// (fonts, text, links), in the order added, a page may be added more than once, and a page may
// be turned a quarter so that it shows in the orientation asked. The output is never
// encrypted: a protected input opened with its password gives a plain printed copy.
// With PlaceOnSheets, pages are placed on new sheets instead of being copied; their text, fonts
// and vectors stay as they are, and links and form fields move with them.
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
    // From now on AddPage places pages on sheets (call before the first AddPage).
    void PlaceOnSheets(const SheetLayout &layout);
    // Turns pages `indices` grey in the copy (see PdfGrayConverter); the pages that cannot be
    // converted are left in `unconverted`, each with its reason in `reasons`.
    bool ConvertToGray(
        const QVector<int> &indices, QVector<int> *unconverted, QStringList *reasons);
    // Takes page k of the PDF at `path` in place of page `indices[k]` of the document, turned
    // grey as ConvertToGray does when `gray` (what it cannot convert is taken as it is).
    bool SubstitutePages(const QString &path, const QVector<int> &indices, bool gray);
    // Appends page `index` (0-based); Portrait or Landscape turns it where its shape differs
    // (when copying; placed pages follow the sheet layout).
    bool AddPage(int index, GR_PrintSetting::Orientation orientation);
    // Ends the sheet being filled, so that the next page starts a new one.
    bool FinishSheet();
    // Writes the new PDF; `out` must be open for writing.
    bool Write(QIODevice *out);
    QString ErrorString() const;

    // True when the PDF at `path` is encrypted (or cannot be read as a PDF at all).
    static bool IsEncrypted(const QString &path);

private:
    std::unique_ptr<PdfPageSelectorPrivate> d;
};

} // namespace viewshell

#endif // VIEWSHELL_PDFPAGESELECTOR_H

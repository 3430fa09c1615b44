#ifndef TESTDOCS_TESTDOCS_H
#define TESTDOCS_TESTDOCS_H

// Makes real documents for tests: PDF files (plain and password protected), XPS and OpenXPS
// packages, and broken files. Every page has the same layout, so a test can look for ink where
// something is drawn and for white where nothing is:
//   - a black filled box (boxArea),
//   - the text pageText(index), e.g. "Page 3" on the third page (textArea),
//   - nothing at all in blankArea.
// Works under QCoreApplication too: without a QGuiApplication the PDF is written directly
// (Helvetica text) instead of through QPdfWriter, which needs one for its fonts.
// Each function returns false and sets *error (when given) when the file cannot be written.

#include <QtCore/QByteArray>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVector>

namespace testdocs {

// Page sizes in PostScript points (1/72 inch).
QSizeF a4Points();
QSizeF letterPoints();

// "Page N" for the 0-based page `index` (N = index + 1).
QString pageText(int index);

// Areas of a page of `pageSize` points, in points from the top-left corner.
QRectF boxArea(const QSizeF &pageSize);
QRectF textArea(const QSizeF &pageSize);
QRectF blankArea(const QSizeF &pageSize);
// Size in points of the page text, and its baseline's start in points from the top-left corner.
double textSize(const QSizeF &pageSize);
QPointF textOrigin(const QSizeF &pageSize);

enum class PdfMaker {
    Automatic, // QPdfWriter when a QGuiApplication exists, else the direct writer
    QtWriter, // QPdfWriter; needs a QGuiApplication
    Direct // a small hand-written PDF with the standard Helvetica font
};

// A PDF with one page per entry of `pageSizes`.
bool writePdf(const QString &path, const QVector<QSizeF> &pageSizes,
    PdfMaker maker = PdfMaker::Automatic, QString *error = nullptr);
// A PDF with `pageCount` pages of `pageSize` (0 pages gives a valid PDF without pages only with
// the direct writer; QPdfWriter always writes one).
bool writePdf(const QString &path, int pageCount, const QSizeF &pageSize = a4Points(),
    QString *error = nullptr);
// A PDF protected with AES-256 (R6): `userPassword` opens it, `ownerPassword` too. Passwords are
// taken as UTF-8.
bool writeProtectedPdf(const QString &path, int pageCount, const QString &userPassword,
    const QString &ownerPassword, QString *error = nullptr);

// A PDF of `objects` (object 1 is the catalog) with its cross-reference table; `trailer` adds
// entries to the trailer, such as " /Info 2 0 R".
QByteArray pdfFromObjects(const QVector<QByteArray> &objects, const QByteArray &trailer);

enum class XpsFlavour { MicrosoftXps, OpenXps };

// An XPS package with one FixedPage per entry of `pageSizes`: a Path for the box and, when a
// TrueType font is found on the machine (xpsFontPath), a Glyphs run with the page text using
// that font embedded in the package. `deflate` compresses the parts, else they are stored.
bool writeXps(const QString &path, const QVector<QSizeF> &pageSizes,
    XpsFlavour flavour = XpsFlavour::MicrosoftXps, bool deflate = true, QString *error = nullptr);
bool writeXps(const QString &path, int pageCount, XpsFlavour flavour = XpsFlavour::MicrosoftXps,
    const QSizeF &pageSize = a4Points(), QString *error = nullptr);
// The font the XPS pages embed; empty when none was found (the pages then carry no text).
QString xpsFontPath();

// A ZIP file holding the given parts (name → bytes), for packages of other kinds.
bool writeZip(const QString &path, const QVector<QPair<QString, QByteArray>> &parts,
    QString *error = nullptr);

// An empty file.
bool writeEmpty(const QString &path, QString *error = nullptr);
// `size` bytes of reproducible noise from `seed`, starting with no known signature.
bool writeGarbage(const QString &path, int size, quint32 seed = 1, QString *error = nullptr);
// The first `fraction` (0..1) of `source`, written to `target`.
bool writeTruncated(
    const QString &source, const QString &target, double fraction = 0.5, QString *error = nullptr);
// Raw bytes.
bool writeBytes(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace testdocs

#endif // TESTDOCS_TESTDOCS_H

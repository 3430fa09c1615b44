/*
 * Writes PDF files either through QPdfWriter or as hand-assembled objects, and can encrypt the
 * result with qpdf. pdfBytes() picks the maker and yields the whole document in memory; writePdf()
 * then saves it, while writeProtectedPdf() passes it through qpdf first. Both makers draw from the
 * same layout functions, which count y from the top, so the direct one has to flip it.
 */
#include "testdocs.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>

namespace testdocs {

namespace {

QByteArray number(double value)
{
    // Fixed notation, because PDF numbers may not have an exponent; 841.89 becomes "841.890".
    return QByteArray::number(value, 'f', 3);
}

QByteArray pdfString(const QString &text)
{
    QByteArray out = "(";
    for (const char c : text.toLatin1()) {
        // Brackets and backslashes would otherwise end or alter the PDF string: "a(b" becomes
        // "(a\(b)".
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ')';
}

// One page's drawing in PDF operators; PDF counts y from the bottom of the page.
QByteArray pageContent(int index, const QSizeF &size)
{
    const QRectF box = boxArea(size);
    const QPointF origin = textOrigin(size);
    QByteArray content = "0 g\n";
    // A rectangle starts at its lower left corner, hence the height minus the box bottom: on A4
    // 841.89 - 210.47, about 631.4. The text baseline is flipped the same way.
    content += number(box.left()) + ' ' + number(size.height() - box.bottom()) + ' '
        + number(box.width()) + ' ' + number(box.height()) + " re f\n";
    content += "BT /F1 " + number(textSize(size)) + " Tf " + number(origin.x()) + ' '
        + number(size.height() - origin.y()) + " Td " + pdfString(pageText(index)) + " Tj ET\n";
    return content;
}

// A minimal, valid PDF 1.4: catalog, page tree, Helvetica, one content stream per page.
QByteArray directPdf(const QVector<QSizeF> &pageSizes)
{
    QVector<QByteArray> objects; // object n is objects[n - 1]
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    // Holds number 2 so that pages can name their parent before the list of pages is known.
    objects.append(QByteArray()); // the page tree, filled in below
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                   "/Encoding /WinAnsiEncoding >>");
    QByteArray kids;
    for (int i = 0; i < pageSizes.size(); ++i) {
        const QSizeF size = pageSizes.at(i);
        // The number the next append will get; the content stream follows at once as the number
        // after it. The first page is object 4 with content 5, the second 6 with 7. An append
        // between the two would break the references.
        const int pageObject = objects.size() + 1;
        const QByteArray content = pageContent(i, size);
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(size.width()) + ' '
            + number(size.height()) + "] /Resources << /Font << /F1 3 0 R >> >> " + "/Contents "
            + QByteArray::number(pageObject + 1) + " 0 R >>");
        // The length covers the content only. The content ends in a newline, so "endstream" starts
        // its own line.
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n"
            + content + "endstream");
        kids += QByteArray::number(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count "
        + QByteArray::number(pageSizes.size()) + " >>";

    return pdfFromObjects(objects, QByteArray());
}

QPageSize pageSizeOf(const QSizeF &points)
{
    // Fuzzy matching turns a size close to a standard one, such as a4Points(), into that standard
    // size.
    return QPageSize(points, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
}

bool qtPdf(const QVector<QSizeF> &pageSizes, QByteArray *out, QString *error)
{
    // The cast also gives null when there is no application object at all.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (error)
            *error = QStringLiteral("QPdfWriter needs a QGuiApplication");
        return false;
    }
    if (pageSizes.isEmpty()) {
        if (error)
            *error = QStringLiteral("QPdfWriter cannot write a PDF without pages");
        return false;
    }
    QBuffer buffer(out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72); // one device pixel per point
    // Without margins the painter's origin is the paper corner, so at 72 dpi the layout areas can
    // be used directly as coordinates.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(pageSizeOf(pageSizes.first()));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("QPdfWriter refused to start");
        return false;
    }
    for (int i = 0; i < pageSizes.size(); ++i) {
        const QSizeF size = pageSizes.at(i);
        if (i > 0) {
            // A new size applies to pages started afterwards, so it is set before newPage(). The
            // first page got its size before the painter began.
            writer.setPageSize(pageSizeOf(size));
            writer.newPage();
        }
        painter.fillRect(boxArea(size), Qt::black);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(qRound(textSize(size)));
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(textOrigin(size), pageText(i));
    }
    // Finishes the document; the buffer holds a complete PDF only after this.
    painter.end();
    return !out->isEmpty();
}

bool pdfBytes(const QVector<QSizeF> &pageSizes, PdfMaker maker, QByteArray *out, QString *error)
{
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    // Automatic falls back to the direct writer for an empty list, which qtPdf() refuses. An
    // explicit QtWriter gets no fallback and fails with a message.
    if (maker == PdfMaker::QtWriter
        || (maker == PdfMaker::Automatic && gui && !pageSizes.isEmpty()))
        return qtPdf(pageSizes, out, error);
    *out = directPdf(pageSizes);
    return true;
}

} // namespace

bool writePdf(const QString &path, const QVector<QSizeF> &pageSizes, PdfMaker maker, QString *error)
{
    QByteArray bytes;
    // When the bytes cannot be made, nothing is written and an existing file stays untouched.
    return pdfBytes(pageSizes, maker, &bytes, error) && writeBytes(path, bytes, error);
}

bool writePdf(const QString &path, int pageCount, const QSizeF &pageSize, QString *error)
{
    // A negative count is treated as zero pages.
    return writePdf(
        path, QVector<QSizeF>(std::max(pageCount, 0), pageSize), PdfMaker::Automatic, error);
}

bool writeProtectedPdf(const QString &path, int pageCount, const QString &userPassword,
    const QString &ownerPassword, QString *error)
{
    QByteArray plain;
    if (!pdfBytes(QVector<QSizeF>(std::max(pageCount, 0), a4Points()), PdfMaker::Automatic, &plain,
            error))
        return false;
    // qpdf reports failures by throwing; they are turned into false and a message here.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this buffer until the write is done, so `plain` is declared outside the
        // try block and must not change meanwhile.
        pdf.processMemoryFile("testdocs", plain.constData(), static_cast<size_t>(plain.size()));
        const QByteArray file = QFile::encodeName(path);
        QPDFWriter writer(pdf, file.constData());
        const QByteArray user = userPassword.toUtf8();
        const QByteArray owner = ownerPassword.toUtf8();
        // The flags allow every use, including full printing, so the passwords guard only the
        // opening. The last one encrypts the metadata too.
        writer.setR6EncryptionParameters(user.constData(), owner.constData(), true, true, true,
            true, true, true, qpdf_r3p_full, true);
        writer.write();
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

QByteArray pdfFromObjects(const QVector<QByteArray> &objects, const QByteArray &trailer)
{
    // The bytes above 127 in the second line mark the file as binary for tools that guess the
    // type.
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QVector<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is added, as the table needs its first byte. The header is 15
        // bytes long, so object 1 starts at 15.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    // The position of the table itself, needed for startxref, so it must be read before the table
    // is appended.
    const int xref = pdf.size();
    // One entry more than there are objects, since entry 0 is the head of the free list.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // `trailer` is joined directly to the root reference, so a non-empty one has to bring its own
    // leading space.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R" + trailer
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace testdocs

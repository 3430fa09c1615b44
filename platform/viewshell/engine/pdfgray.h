#ifndef VIEWSHELL_PDFGRAY_H
#define VIEWSHELL_PDFGRAY_H

#include <QtCore/QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>

namespace viewshell {

// Turns the pages of a PDF held by libqpdf grey in place, keeping text and vectors: colour
// operators in DeviceRGB, DeviceCMYK, ICCBased, CalRGB and Indexed spaces become grey ones, and
// colour images (8 bits per component, or Indexed) become grey images. Form XObjects are
// converted with the page that draws them; an object shared by several pages is converted once.
// A page that draws with something this cannot convert (shadings, patterns, Separation, DeviceN,
// Lab, colour inline images, images it cannot decode) is reported and left to be painted; the
// objects it shares may still have been converted, which changes nothing of how it looks grey.
// Failure modes: qpdf's exceptions are caught per page and reported as "cannot convert".
class PdfGrayConverter
{
public:
    explicit PdfGrayConverter(QPDF *pdf);

    // Converts one page; false (with `whyNot`) when the page must be painted instead.
    bool ConvertPage(QPDFPageObjectHelper page, QString *whyNot);

private:
    friend class GrayContentFilter;
    // Converts a form XObject's content (with `inherited` as its resources when it has none).
    bool ConvertForm(QPDFObjectHandle form, QPDFObjectHandle inherited, QString *whyNot);
    bool ConvertImage(QPDFObjectHandle image, QString *whyNot);

    QPDF *m_Pdf;
    std::set<QPDFObjGen> m_Converted;
    std::set<QPDFObjGen> m_Unconvertible;
    int m_Depth = 0;
};

} // namespace viewshell

#endif // VIEWSHELL_PDFGRAY_H

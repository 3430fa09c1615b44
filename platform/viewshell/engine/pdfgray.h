#ifndef VIEWSHELL_PDFGRAY_H
#define VIEWSHELL_PDFGRAY_H

#include <QtCore/QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <set>

namespace viewshell {

class GrayStreams;

// Turns the pages of a PDF held by libqpdf grey in place, keeping text and vectors: colour
// operators in DeviceRGB, DeviceCMYK, ICCBased, CalRGB and Indexed spaces become grey ones, and
// colour images (8 bits per component, or Indexed) become grey images. Form XObjects, Type3
// glyphs and annotation appearances are converted with the page that draws them (an object
// shared by several pages is converted once), and so are the colours viewers draw annotations
// and form fields with (/C, /IC, /MK, /DA). A page that draws with something this cannot convert
// (shadings, patterns, Separation, DeviceN, Lab, colour inline images, images it cannot decode)
// is reported and left to be painted; the objects it shares may still have been converted,
// which changes nothing of how it looks grey.
// Converting only checks a page and marks its streams: their grey data is made when the PDF is
// written (libqpdf asks for it stream by stream), so memory does not grow with the pages.
// Failure modes: qpdf's exceptions are caught per page and reported as "cannot convert".
class PdfGrayConverter
{
public:
    explicit PdfGrayConverter(QPDF *pdf);
    ~PdfGrayConverter();
    PdfGrayConverter(const PdfGrayConverter &) = delete;
    PdfGrayConverter &operator=(const PdfGrayConverter &) = delete;

    // Converts one page; false (with `whyNot`) when the page must be painted instead.
    bool ConvertPage(QPDFPageObjectHelper page, QString *whyNot);

private:
    friend class GrayContentFilter;
    // Converts a form XObject's content (with `inherited` as its resources when it has none).
    bool ConvertForm(QPDFObjectHandle form, QPDFObjectHandle inherited, QString *whyNot);
    bool ConvertImage(QPDFObjectHandle image, QString *whyNot);
    // Converts the glyphs of a Type3 font (any other font is left as it is).
    bool ConvertType3Font(QPDFObjectHandle font, QPDFObjectHandle inherited, QString *whyNot);
    void ConvertAnnotationColours(QPDFObjectHandle annotation);

    QPDF *m_Pdf;
    std::shared_ptr<GrayStreams> m_Streams;
    std::set<QPDFObjGen> m_Converted;
    std::set<QPDFObjGen> m_Unconvertible;
    int m_Depth = 0;
};

} // namespace viewshell

#endif // VIEWSHELL_PDFGRAY_H

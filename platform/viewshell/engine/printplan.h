#ifndef VIEWSHELL_PRINTPLAN_H
#define VIEWSHELL_PRINTPLAN_H

#include "g_document.h"

#include <QtCore/QString>

namespace viewshell {

// What the engine knows about a job before it prints anything.
struct PrintJobFacts
{
    enum class Target {
        None, // neither an output file nor a printer device
        File, // a PDF file (the engine's output file name, or a PDF printer device)
        Queue, // a CUPS queue that takes the job as a PDF
        AbortableDevice, // a printer device that can drop a started job (a Windows printer)
        OtherDevice // a device that is neither of the above
    };

    G_Document::Format format = G_Document::Format::Pdf;
    Target target = Target::None;
    bool hasSourceFile = false; // the document's own file can be read as it is
    bool grayscale = false;
    bool fixedPaper = false; // a paper size other than each page's own
    bool canPaint = false; // QPainter painting of this document works in this process
    int numberUp = 1; // pages per sheet
    bool orientationAsked = false; // Portrait or Landscape rather than each page's own
    bool wholeDocumentInOrder = false; // every page once, in the document's order
    bool isProtected = false; // the document's file is encrypted
    int copies = 1;
};

// How the engine runs one job: where the PDF comes from, and where it goes.
struct PrintPlan
{
    enum class Source {
        None,
        DocumentPdf, // the document's own PDF, pages selected with qpdf
        PaintToPdf, // QPainter into a temporary PDF
        PaintOnDevice // QPainter straight onto the printer device
    };
    enum class Delivery { None, File, Queue, Device };

    Source source = Source::None;
    Delivery delivery = Delivery::None;
    // The painter places pages on the asked paper, orientation, scaling and colour.
    bool paintLayout = false;
    // The page selection stage repeats pages for copies and turns them for orientation.
    bool selectionAppliesCopies = false;
    bool selectionAppliesOrientation = false;
    // The page selection stage places pages on sheets (paper, orientation, scaling, N-up) as
    // form XObjects, keeping text and vectors.
    bool placeOnSheets = false;
    // The page selection stage turns the copied pages grey; pages it cannot convert are painted.
    bool grayContent = false;
    // The document's own file goes to the queue as it is, its options as job attributes.
    bool handOver = false;
    // Painted pages go straight into the output file: no second pass has anything to add.
    bool paintStraight = false;
    QString error; // why no path fits; empty when the plan is usable

    bool isValid() const { return source != Source::None && error.isEmpty(); }
    // One line for the debug log.
    QString describe() const;
};

// The single place where a job's path is chosen: every path honours the same options with the
// same meaning, and a path that cannot honour one is not chosen.
PrintPlan ChoosePrintPlan(const PrintJobFacts &facts);

} // namespace viewshell

#endif // VIEWSHELL_PRINTPLAN_H

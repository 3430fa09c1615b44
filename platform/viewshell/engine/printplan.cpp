/*
 * Decides, without touching any device or file, how a job is run. ChoosePrintPlan first lets the
 * target settle the delivery or reject the job, then picks the PDF's source, and last derives the
 * flags from those two. The flags depend on each other, so their order of assignment counts.
 * describe puts the result into one log line.
 */
#include "printplan.h"

namespace viewshell {

namespace {

// Leaves the source at None, so isValid is false for two reasons and the engine reports `error`.
PrintPlan Failed(const QString &error)
{
    PrintPlan plan;
    plan.error = error;
    return plan;
}

const char *SourceName(PrintPlan::Source source)
{
    // There is no default label, so a compiler can warn when a new enumerator is not handled.
    switch (source) {
    case PrintPlan::Source::DocumentPdf:
        return "document PDF";
    case PrintPlan::Source::PaintToPdf:
        return "painted to PDF";
    case PrintPlan::Source::PaintOnDevice:
        return "painted on the device";
    case PrintPlan::Source::None:
        break;
    }
    return "none";
}

const char *DeliveryName(PrintPlan::Delivery delivery)
{
    switch (delivery) {
    case PrintPlan::Delivery::File:
        return "file";
    case PrintPlan::Delivery::Queue:
        return "print queue";
    case PrintPlan::Delivery::Device:
        return "device";
    case PrintPlan::Delivery::None:
        break;
    }
    return "none";
}

} // namespace

QString PrintPlan::describe() const
{
    if (!isValid())
        return QStringLiteral("no print path: ") + error;
    QString extras;
    if (paintLayout)
        extras += QStringLiteral(" (layout painted)");
    if (placeOnSheets)
        extras += QStringLiteral(" (pages placed on sheets)");
    if (grayContent)
        extras += QStringLiteral(" (content turned grey)");
    if (handOver)
        extras += QStringLiteral(" (file handed over as it is)");
    if (paintStraight)
        extras += QStringLiteral(" (painted straight into the output)");
    return QStringLiteral("%1 -> %2%3")
        .arg(QLatin1String(SourceName(source)), QLatin1String(DeliveryName(delivery)), extras);
}

PrintPlan ChoosePrintPlan(const PrintJobFacts &facts)
{
    using Target = PrintJobFacts::Target;
    const QString needsGui
        = QStringLiteral("This document can only be painted in a program with a QGuiApplication");

    PrintPlan plan;
    switch (facts.target) {
    case Target::None:
        return Failed(QStringLiteral("There is neither an output file nor a printer device"));
    case Target::OtherDevice:
        return Failed(QStringLiteral(
            "The printer device is neither a PDF file nor a print queue and cannot abort a job"));
    case Target::AbortableDevice:
        if (!facts.canPaint)
            return Failed(needsGui);
        // Only the page selection stage can put several pages on a sheet, and a job painted on the
        // device never reaches it.
        if (facts.numberUp > 1)
            return Failed(QStringLiteral(
                "Several pages per sheet cannot be painted straight on a printer device"));
        plan.source = PrintPlan::Source::PaintOnDevice;
        plan.delivery = PrintPlan::Delivery::Device;
        plan.paintLayout = true;
        return plan;
    case Target::File:
        plan.delivery = PrintPlan::Delivery::File;
        break;
    case Target::Queue:
        plan.delivery = PrintPlan::Delivery::Queue;
        break;
    }

    // A queue receives paper, colour, sides, copies and orientation as job attributes; a file
    // has nobody to ask, so the PDF itself must be grey and laid out. Whatever the source, the
    // PDF is turned grey by rewriting it; a PDF is laid out that way too, painted documents
    // (OFD, XPS) have their paper, orientation and scaling painted.
    const bool toFile = plan.delivery == PrintPlan::Delivery::File;
    const bool nUp = facts.numberUp > 1;
    const bool layout = toFile && (facts.fixedPaper || nUp);
    // A PDF with a readable file needs no painting and so works without a QGuiApplication;
    // everything else must be painted first.
    if (facts.format == G_Document::Format::Pdf && facts.hasSourceFile)
        plan.source = PrintPlan::Source::DocumentPdf;
    else if (facts.canPaint)
        plan.source = PrintPlan::Source::PaintToPdf;
    else
        return Failed(needsGui);

    const bool painted = plan.source == PrintPlan::Source::PaintToPdf;
    plan.paintLayout = toFile && painted;
    // A PDF sent to a file on fixed paper is placed on sheets, while a painted document in the
    // same job gets its paper from the painter. Several pages per sheet need placement in both
    // cases, and for a queue too.
    plan.placeOnSheets = nUp || (layout && !painted);
    plan.grayContent = toFile && facts.grayscale;
    plan.selectionAppliesCopies = toFile;
    // Left for a PDF going to a file one page per sheet on its own paper: there, neither the
    // painter nor the placement handles orientation.
    plan.selectionAppliesOrientation = toFile && !plan.paintLayout && !plan.placeOnSheets;
    // Two copies already rule this out, because repeating pages is the selection stage's work.
    plan.paintStraight
        = toFile && painted && !plan.placeOnSheets && !plan.grayContent && facts.copies <= 1;
    // Nothing to change: the scheduler gets the file itself, as `lp` would send it.
    plan.handOver = !toFile && plan.source == PrintPlan::Source::DocumentPdf && !nUp
        && !facts.grayscale && !facts.fixedPaper && !facts.orientationAsked
        && facts.wholeDocumentInOrder && !facts.isProtected;
    return plan;
}

} // namespace viewshell

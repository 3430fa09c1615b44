/*
 * Checks the choice that ChoosePrintPlan makes from a PrintJobFacts, without printing or painting
 * anything. Each _data slot fills a table, and the slot of the same name runs once per row: it
 * builds fresh facts, asks for a plan and compares its fields. The choice table gives some answers
 * outright and leaves others to be derived from the row's source and target. The handOver table
 * starts from a plain job and changes one fact at a time, to see which facts clear plan.handOver.
 */
#include "printplan.h"

#include <QtTest/QtTest>

using viewshell::G_Document;
using viewshell::PrintJobFacts;
using viewshell::PrintPlan;
using F = G_Document::Format;
using T = PrintJobFacts::Target;
using S = PrintPlan::Source;

// Table cells are stored by meta-type, so the enums are declared ahead of the first addColumn and
// QFETCH that use them. The short aliases above name the same types and need no declaration of
// their own.
Q_DECLARE_METATYPE(PrintJobFacts::Target)
Q_DECLARE_METATYPE(G_Document::Format)
Q_DECLARE_METATYPE(PrintPlan::Source)

// The one place that picks a job's path: what each kind of job and device gets.
class tst_PrintPlan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void choice_data();
    void choice();
    void handOver_data();
    void handOver();
};

// Values in a row must follow the order and exact types of the columns. Qt Test checks this while
// running, not while compiling, so a new column means a new value in every row.
void tst_PrintPlan::choice_data()
{
    QTest::addColumn<G_Document::Format>("format");
    QTest::addColumn<PrintJobFacts::Target>("target");
    QTest::addColumn<bool>("grayscale");
    QTest::addColumn<bool>("fixedPaper");
    QTest::addColumn<int>("numberUp");
    QTest::addColumn<bool>("canPaint");
    QTest::addColumn<PrintPlan::Source>("source"); // None: no path fits
    // True in the valid file rows, false where a queue or a device takes the job.
    QTest::addColumn<bool>("copiesInSelection");
    QTest::addColumn<bool>("placed"); // pages placed on sheets by the selection stage
    QTest::addColumn<bool>("grayContent"); // the selection stage turns the content grey

    QTest::newRow("pdf into file") << F::Pdf << T::File << false << false << 1 << true
                                   << S::DocumentPdf << true << false << false;
    // Same answer as the row above: a PDF source needs no painting, so canPaint makes no
    // difference to it.
    QTest::newRow("pdf into file without gui") << F::Pdf << T::File << false << false << 1 << false
                                               << S::DocumentPdf << true << false << false;
    QTest::newRow("grey pdf into file is rewritten, even without gui")
        << F::Pdf << T::File << true << false << 1 << false << S::DocumentPdf << true << false
        << true;
    // Fixed paper alone is enough to place pages in a file, even at one page a sheet. The next row
    // gets there by the page count alone.
    QTest::newRow("pdf on fixed paper into file is placed")
        << F::Pdf << T::File << false << true << 1 << false << S::DocumentPdf << true << true
        << false;
    QTest::newRow("pdf four up into file is placed")
        << F::Pdf << T::File << false << false << 4 << false << S::DocumentPdf << true << true
        << false;
    QTest::newRow("grey pdf to queue keeps the pdf, paper and colour as attributes")
        << F::Pdf << T::Queue << true << true << 1 << false << S::DocumentPdf << false << false
        << false;
    // Placing does not move the copies: they stay out of the selection stage for a queue, while a
    // file job has them there.
    QTest::newRow("pdf two up to queue is placed")
        << F::Pdf << T::Queue << false << true << 2 << false << S::DocumentPdf << false << true
        << false;
    // XPS pages are painted by our own renderer, as OFD pages are.
    QTest::newRow("xps into file") << F::Xps << T::File << false << false << 1 << true
                                   << S::PaintToPdf << true << false << false;
    // Fixed paper does not lead to placing here, unlike for a PDF, because the painter lays the
    // page out on that paper itself.
    QTest::newRow("grey xps on fixed paper into file is painted on its paper, then rewritten")
        << F::Xps << T::File << true << true << 1 << true << S::PaintToPdf << true << false << true;
    QTest::newRow("xps to queue") << F::Xps << T::Queue << true << false << 1 << true
                                  << S::PaintToPdf << false << false << false;
    // A format that must be painted has no path left when canPaint is false, whether for a file
    // or, further down, for a queue.
    QTest::newRow("xps without gui fails")
        << F::Xps << T::File << false << false << 1 << false << S::None << false << false << false;
    QTest::newRow("ofd into file") << F::Ofd << T::File << false << false << 1 << true
                                   << S::PaintToPdf << true << false << false;
    QTest::newRow("grey ofd into file is painted in colour, then rewritten")
        << F::Ofd << T::File << true << true << 1 << true << S::PaintToPdf << true << false << true;
    // Both stages work here: paintLayout is expected because the target is a file, and placed
    // because of the six pages a sheet, so paintStraight must be false.
    QTest::newRow("ofd six up into file: painted on its paper, then placed")
        << F::Ofd << T::File << false << true << 6 << true << S::PaintToPdf << true << true
        << false;
    QTest::newRow("ofd to queue") << F::Ofd << T::Queue << false << false << 1 << true
                                  << S::PaintToPdf << false << false << false;
    QTest::newRow("ofd without gui fails")
        << F::Ofd << T::Queue << false << false << 1 << false << S::None << false << false << false;
    QTest::newRow("abortable device is painted")
        << F::Pdf << T::AbortableDevice << false << false << 1 << true << S::PaintOnDevice << false
        << false << false;
    // Differs from the row above only in numberUp, 2 instead of 1, and that alone turns a valid
    // plan into none.
    QTest::newRow("abortable device cannot take several pages a sheet")
        << F::Pdf << T::AbortableDevice << false << false << 2 << true << S::None << false << false
        << false;
    QTest::newRow("other device fails") << F::Pdf << T::OtherDevice << false << false << 1 << true
                                        << S::None << false << false << false;
    QTest::newRow("no target fails")
        << F::Pdf << T::None << false << false << 1 << true << S::None << false << false << false;
}

void tst_PrintPlan::choice()
{
    QFETCH(G_Document::Format, format);
    QFETCH(PrintJobFacts::Target, target);
    QFETCH(bool, grayscale);
    QFETCH(bool, fixedPaper);
    QFETCH(int, numberUp);
    QFETCH(bool, canPaint);
    QFETCH(PrintPlan::Source, source);
    QFETCH(bool, copiesInSelection);
    QFETCH(bool, placed);
    QFETCH(bool, grayContent);

    PrintJobFacts facts;
    facts.format = format;
    facts.target = target;
    // True for every row, so this table says nothing about jobs without a source file.
    facts.hasSourceFile = true;
    facts.grayscale = grayscale;
    facts.fixedPaper = fixedPaper;
    facts.numberUp = numberUp;
    facts.canPaint = canPaint;
    const PrintPlan plan = viewshell::ChoosePrintPlan(facts);
    QCOMPARE(plan.source, source);
    // Source, isValid() and the error text must agree: a plan without a source carries a message,
    // and a valid one carries none.
    QCOMPARE(plan.isValid(), source != S::None);
    QCOMPARE(plan.error.isEmpty(), source != S::None);
    // The remaining fields are compared for valid plans only; a failed plan promises nothing about
    // them.
    if (!plan.isValid())
        return;
    QCOMPARE(plan.selectionAppliesCopies, copiesInSelection);
    QCOMPARE(plan.placeOnSheets, placed);
    QCOMPARE(plan.grayContent, grayContent);
    // Layout is painted exactly where the painter is the only one to honour it.
    QCOMPARE(plan.paintLayout,
        source == S::PaintOnDevice || (source == S::PaintToPdf && target == T::File));
    // Orientation falls to the selection stage only when no other stage lays out the page. "pdf
    // into file" gives true, "pdf four up into file" gives false because it is placed, and "ofd
    // into file" gives false because it is painted with its layout.
    QCOMPARE(plan.selectionAppliesOrientation,
        target == T::File && !plan.paintLayout && !plan.placeOnSheets);
    // Painted pages go straight into a file when no second pass adds anything.
    QCOMPARE(plan.paintStraight,
        source == S::PaintToPdf && target == T::File && !placed && !grayContent);
    // Facts of a whole document in order with nothing asked: these are not handed over.
    QVERIFY(!plan.handOver);
}

void tst_PrintPlan::handOver_data()
{
    QTest::addColumn<G_Document::Format>("format");
    QTest::addColumn<PrintJobFacts::Target>("target");
    QTest::addColumn<QString>("change"); // the one fact that differs from a plain whole job
    QTest::addColumn<bool>("handOver");

    // The only row that expects a hand-over; each later row departs from it in one fact.
    QTest::newRow("whole pdf to queue") << F::Pdf << T::Queue << QString() << true;
    QTest::newRow("into a file") << F::Pdf << T::File << QString() << false;
    QTest::newRow("xps") << F::Xps << T::Queue << QString() << false;
    QTest::newRow("some pages") << F::Pdf << T::Queue << QStringLiteral("pages") << false;
    QTest::newRow("protected") << F::Pdf << T::Queue << QStringLiteral("protected") << false;
    QTest::newRow("grey") << F::Pdf << T::Queue << QStringLiteral("grey") << false;
    QTest::newRow("paper") << F::Pdf << T::Queue << QStringLiteral("paper") << false;
    QTest::newRow("orientation") << F::Pdf << T::Queue << QStringLiteral("orientation") << false;
    QTest::newRow("two up") << F::Pdf << T::Queue << QStringLiteral("nup") << false;
}

void tst_PrintPlan::handOver()
{
    QFETCH(G_Document::Format, format);
    QFETCH(PrintJobFacts::Target, target);
    QFETCH(QString, change);
    QFETCH(bool, handOver);

    PrintJobFacts facts;
    facts.format = format;
    facts.target = target;
    facts.hasSourceFile = true;
    // Lets the XPS row get a valid plan by painting, so that it tests the hand-over and not a
    // missing path.
    facts.canPaint = true;
    // A change name that matches none of these comparisons leaves the plain job: whole,
    // unprotected, in colour and one page a sheet. A misspelt name in the table would therefore
    // test the plain job unnoticed.
    facts.wholeDocumentInOrder = change != QLatin1String("pages");
    facts.isProtected = change == QLatin1String("protected");
    facts.grayscale = change == QLatin1String("grey");
    facts.fixedPaper = change == QLatin1String("paper");
    facts.orientationAsked = change == QLatin1String("orientation");
    facts.numberUp = change == QLatin1String("nup") ? 2 : 1;
    const PrintPlan plan = viewshell::ChoosePrintPlan(facts);
    // Not being handed over is no failure: each row must still have a usable plan.
    QVERIFY(plan.isValid());
    QCOMPARE(plan.handOver, handOver);
}

// No GUI application is needed, since the ability to paint is just a fact passed in. The moc
// include below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_PrintPlan)
#include "tst_printplan.moc"

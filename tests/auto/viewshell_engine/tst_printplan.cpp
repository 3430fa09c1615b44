#include "printplan.h"

#include <QtTest/QtTest>

using viewshell::G_Document;
using viewshell::PrintJobFacts;
using viewshell::PrintPlan;
using F = G_Document::Format;
using T = PrintJobFacts::Target;
using S = PrintPlan::Source;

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
};

void tst_PrintPlan::choice_data()
{
    QTest::addColumn<G_Document::Format>("format");
    QTest::addColumn<PrintJobFacts::Target>("target");
    QTest::addColumn<bool>("grayscale");
    QTest::addColumn<bool>("fixedPaper");
    QTest::addColumn<bool>("canPaint");
    QTest::addColumn<PrintPlan::Source>("source"); // None: no path fits
    QTest::addColumn<bool>("copiesInSelection");

    QTest::newRow("pdf into file")
        << F::Pdf << T::File << false << false << true << S::DocumentPdf << true;
    QTest::newRow("pdf into file without gui")
        << F::Pdf << T::File << false << false << false << S::DocumentPdf << true;
    QTest::newRow("grey pdf into file is painted")
        << F::Pdf << T::File << true << false << true << S::PaintToPdf << true;
    QTest::newRow("pdf on fixed paper into file is painted")
        << F::Pdf << T::File << false << true << true << S::PaintToPdf << true;
    QTest::newRow("grey pdf into file without gui fails")
        << F::Pdf << T::File << true << false << false << S::None << false;
    QTest::newRow("grey pdf to queue keeps the pdf")
        << F::Pdf << T::Queue << true << true << false << S::DocumentPdf << false;
    QTest::newRow("xps into file")
        << F::Xps << T::File << false << false << true << S::PaintToPdf << true;
    QTest::newRow("xps to queue") << F::Xps << T::Queue << true << false << true << S::PaintToPdf
                                  << false;
    QTest::newRow("xps without gui fails")
        << F::Xps << T::File << false << false << false << S::None << false;
    QTest::newRow("ofd into file")
        << F::Ofd << T::File << false << false << true << S::PaintToPdf << true;
    QTest::newRow("ofd to queue") << F::Ofd << T::Queue << false << false << true << S::PaintToPdf
                                  << false;
    QTest::newRow("ofd without gui fails")
        << F::Ofd << T::Queue << false << false << false << S::None << false;
    QTest::newRow("abortable device is painted")
        << F::Pdf << T::AbortableDevice << false << false << true << S::PaintOnDevice << false;
    QTest::newRow("other device fails")
        << F::Pdf << T::OtherDevice << false << false << true << S::None << false;
    QTest::newRow("no target fails")
        << F::Pdf << T::None << false << false << true << S::None << false;
}

void tst_PrintPlan::choice()
{
    QFETCH(G_Document::Format, format);
    QFETCH(PrintJobFacts::Target, target);
    QFETCH(bool, grayscale);
    QFETCH(bool, fixedPaper);
    QFETCH(bool, canPaint);
    QFETCH(PrintPlan::Source, source);
    QFETCH(bool, copiesInSelection);

    PrintJobFacts facts;
    facts.format = format;
    facts.target = target;
    facts.hasSourceFile = true;
    facts.grayscale = grayscale;
    facts.fixedPaper = fixedPaper;
    facts.canPaint = canPaint;
    const PrintPlan plan = viewshell::ChoosePrintPlan(facts);
    QCOMPARE(plan.source, source);
    QCOMPARE(plan.isValid(), source != S::None);
    QCOMPARE(plan.error.isEmpty(), source != S::None);
    if (!plan.isValid())
        return;
    QCOMPARE(plan.selectionAppliesCopies, copiesInSelection);
    // Layout is painted exactly where the painter is the only one to honour it.
    QCOMPARE(plan.paintLayout,
        source == S::PaintOnDevice || (source == S::PaintToPdf && target == T::File));
    QCOMPARE(plan.selectionAppliesOrientation, target == T::File && !plan.paintLayout);
}

QTEST_GUILESS_MAIN(tst_PrintPlan)
#include "tst_printplan.moc"

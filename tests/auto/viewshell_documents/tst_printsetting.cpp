/*
 * Checks how a print setting is filled from JSON and how it turns into a list of zero-based page
 * indices. The parsing tests are table driven: a row names one member and the text expected of it,
 * and field() turns that member into text, so that strings, numbers, lists and enums compare
 * alike. all() joins those texts to compare whole settings, which the copying test relies on. The
 * selection tests set the members directly and never go through JSON.
 */
#include <viewshell.h>

#include <QtTest/QtTest>

namespace {

// One member of the setting as text, so that table rows can name what they expect.
QString field(const GR_PrintSetting &s, const QString &name)
{
    // Joins without spaces, so the list {4, 0, 2, 2} becomes "4,0,2,2" and an empty list an empty
    // text.
    auto ints = [](const QVector<int> &v) {
        QStringList parts;
        for (const int i : v)
            parts << QString::number(i);
        return parts.join(QLatin1Char(','));
    };
    // Enums appear as their integer values, which is why the rows convert their expected enum with
    // int() too. A new member needs an entry here and in the name list of all(), or the copying
    // test does not see it.
    const QMap<QString, QString> fields {
        { QStringLiteral("printerName"), s.printerName },
        { QStringLiteral("virtualPrinter"), QString::number(s.virtualPrinter) },
        { QStringLiteral("pages"), ints(s.pages) },
        { QStringLiteral("pageRange"), s.pageRange },
        { QStringLiteral("pageSet"), QString::number(int(s.pageSet)) },
        { QStringLiteral("copies"), QString::number(s.copies) },
        { QStringLiteral("collate"), s.collate ? QStringLiteral("true") : QStringLiteral("false") },
        { QStringLiteral("duplex"), QString::number(int(s.duplex)) },
        { QStringLiteral("colorMode"), QString::number(int(s.colorMode)) },
        { QStringLiteral("orientation"), QString::number(int(s.orientation)) },
        { QStringLiteral("paperSize"), s.paperSize },
        { QStringLiteral("scaling"), QString::number(int(s.scaling)) },
        { QStringLiteral("numberUp"), QString::number(s.numberUp) },
        { QStringLiteral("numberUpLayout"), QString::number(int(s.numberUpLayout)) },
    };
    // An unknown name gives this visible text, since an empty one could not be told from an empty
    // member.
    return fields.value(name, QStringLiteral("<no such field>"));
}

// Gives "name=value" pairs in a fixed order, such as "copies=2;collate=false", so two settings can
// be compared as one string and a mismatch shows which member differs.
QString all(const GR_PrintSetting &s)
{
    QStringList out;
    for (const char *name : { "printerName", "virtualPrinter", "pages", "pageRange", "pageSet",
             "copies", "collate", "duplex", "colorMode", "orientation", "paperSize", "scaling",
             "numberUp", "numberUpLayout" })
        out << QString::fromLatin1(name) + QLatin1Char('=') + field(s, QString::fromLatin1(name));
    return out.join(QLatin1Char(';'));
}

} // namespace

// Reading print options from a request, and choosing the pages a job prints.
class tst_PrintSetting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromJson_data();
    void fromJson();
    void fromJsonKeepsUnmentionedMembers();
    void copyKeepsEverything();
    void selectedPages_data();
    void selectedPages();
};

// A row holds the JSON, the exact set of rejection flags and one member to look at. A refused
// value is paired with that member's default, because nothing of it may be stored.
void tst_PrintSetting::fromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("value"); // expected text of that member afterwards

    using S = GR_PrintSetting;
    // It works as a marker because it is null: fromJson() asks isNull(), which an empty but
    // non-null text would not satisfy.
    const QString deflt; // marker: the default value
    // The values must be streamed in the order in which the columns were added above.
    auto row = [](const char *tag, const char *json, int rejected, const char *member,
                   const QString &value) {
        QTest::newRow(tag) << QString::fromUtf8(json) << rejected << QString::fromLatin1(member)
                           << value;
    };
    auto n = [](int v) { return QString::number(v); };

    // Inside the raw string the escape reaches the JSON parser undecoded; the expected text spells
    // the same character as its two UTF-8 bytes.
    row("printer name", R"({"PrinterName":"Office \u00e9"})", S::RejectedNone, "printerName",
        QString::fromUtf8("Office \xc3\xa9"));
    row("printer name not a string", R"({"PrinterName":3})", S::RejectedPrinterName, "printerName",
        deflt);
    // The list is stored as given, neither sorted nor freed of repeats.
    row("pages in given order", R"({"Pages":[4,0,2,2]})", S::RejectedNone, "pages",
        QStringLiteral("4,0,2,2"));
    // An empty list is valid and equals the default, which SelectedPages() takes to mean all
    // pages.
    row("pages empty list", R"({"Pages":[]})", S::RejectedNone, "pages", deflt);
    // One bad index refuses the whole list: the valid 1 is not kept either.
    row("pages negative index", R"({"Pages":[1,-1]})", S::RejectedPages, "pages", deflt);
    row("pages fraction", R"({"Pages":[1.5]})", S::RejectedPages, "pages", deflt);
    row("pages strings", R"({"Pages":["1"]})", S::RejectedPages, "pages", deflt);
    row("pages not a list", R"({"Pages":3})", S::RejectedPages, "pages", deflt);
    // The range is checked here but stored as the original text, including its space and the open
    // end "8-".
    row("page range", R"({"PageRange":"1-3, 5,8-"})", S::RejectedNone, "pageRange",
        QStringLiteral("1-3, 5,8-"));
    // Range numbers start at 1, unlike the zero-based indices in "Pages".
    row("page range zero", R"({"PageRange":"0-2"})", S::RejectedPageRange, "pageRange", deflt);
    row("page range reversed", R"({"PageRange":"5-3"})", S::RejectedPageRange, "pageRange", deflt);
    row("page range empty part", R"({"PageRange":"1,,3"})", S::RejectedPageRange, "pageRange",
        deflt);
    row("page range words", R"({"PageRange":"all"})", S::RejectedPageRange, "pageRange", deflt);
    // The number is larger than a 32-bit int can hold, so it has to be refused rather than wrap
    // round to some other page.
    row("page range overflow", R"({"PageRange":"99999999999"})", S::RejectedPageRange, "pageRange",
        deflt);
    row("page range not a string", R"({"PageRange":5})", S::RejectedPageRange, "pageRange", deflt);
    row("page set odd", R"({"PageSet":"Odd"})", S::RejectedNone, "pageSet",
        n(int(S::PageSet::Odd)));
    // Names of choices match in any letter case.
    row("page set even any case", R"({"PageSet":"even"})", S::RejectedNone, "pageSet",
        n(int(S::PageSet::Even)));
    row("page set unknown", R"({"PageSet":"Some"})", S::RejectedPageSet, "pageSet",
        n(int(S::PageSet::All)));
    row("copies", R"({"Copies":3})", S::RejectedNone, "copies", n(3));
    // JSON has a single number type, so 2.0 counts as the integer 2, while 2.5 below is refused.
    row("copies as integral double", R"({"Copies":2.0})", S::RejectedNone, "copies", n(2));
    // Values out of range are refused, not moved to the nearest bound: both 0 and 1000 leave the
    // default of 1.
    row("copies zero", R"({"Copies":0})", S::RejectedCopies, "copies", n(1));
    row("copies too many", R"({"Copies":1000})", S::RejectedCopies, "copies", n(1));
    row("copies fraction", R"({"Copies":2.5})", S::RejectedCopies, "copies", n(1));
    row("copies string", R"({"Copies":"2"})", S::RejectedCopies, "copies", n(1));
    // Collating is on by default, so only false shows that the value was read. The number 0 in the
    // next row does not pass for a boolean.
    row("collate false", R"({"Collate":false})", S::RejectedNone, "collate",
        QStringLiteral("false"));
    row("collate not a boolean", R"({"Collate":0})", S::RejectedCollate, "collate",
        QStringLiteral("true"));
    row("duplex long edge", R"({"Duplex":"LongEdge"})", S::RejectedNone, "duplex",
        n(int(S::Duplex::LongEdge)));
    row("duplex short edge", R"({"Duplex":"ShortEdge"})", S::RejectedNone, "duplex",
        n(int(S::Duplex::ShortEdge)));
    row("duplex unknown", R"({"Duplex":"Both"})", S::RejectedDuplex, "duplex",
        n(int(S::Duplex::None)));
    row("color mode grayscale", R"({"ColorMode":"Grayscale"})", S::RejectedNone, "colorMode",
        n(int(S::ColorMode::Grayscale)));
    row("color mode not a string", R"({"ColorMode":true})", S::RejectedColorMode, "colorMode",
        n(int(S::ColorMode::Color)));
    row("orientation landscape", R"({"Orientation":"Landscape"})", S::RejectedNone, "orientation",
        n(int(S::Orientation::Landscape)));
    row("orientation unknown", R"({"Orientation":"Upside"})", S::RejectedOrientation, "orientation",
        n(int(S::Orientation::Auto)));
    row("paper size a4", R"({"PaperSize":"A4"})", S::RejectedNone, "paperSize",
        QStringLiteral("A4"));
    // The stored name has the canonical spelling "Letter", whatever the case in the request.
    row("paper size letter any case", R"({"PaperSize":"letter"})", S::RejectedNone, "paperSize",
        QStringLiteral("Letter"));
    // "Auto" is accepted but not stored as a word: the member ends up as in a fresh setting.
    row("paper size auto", R"({"PaperSize":"Auto"})", S::RejectedNone, "paperSize", deflt);
    row("paper size unknown", R"({"PaperSize":"Napkin"})", S::RejectedPaperSize, "paperSize",
        deflt);
    row("paper size custom refused", R"({"PaperSize":"Custom"})", S::RejectedPaperSize, "paperSize",
        deflt);
    row("scaling shrink", R"({"Scaling":"Shrink"})", S::RejectedNone, "scaling",
        n(int(S::Scaling::Shrink)));
    row("scaling none", R"({"Scaling":"None"})", S::RejectedNone, "scaling",
        n(int(S::Scaling::None)));
    // The default is Fit, so the two accepted rows above each show a real change.
    row("scaling number", R"({"Scaling":100})", S::RejectedScaling, "scaling",
        n(int(S::Scaling::Fit)));
    row("four pages a sheet", R"({"NumberUp":4})", S::RejectedNone, "numberUp", n(4));
    row("sixteen pages a sheet", R"({"NumberUp":16})", S::RejectedNone, "numberUp", n(16));
    row("three pages a sheet refused", R"({"NumberUp":3})", S::RejectedNumberUp, "numberUp", n(1));
    row("pages a sheet as text refused", R"({"NumberUp":"4"})", S::RejectedNumberUp, "numberUp",
        n(1));
    row("number up layout any case", R"({"NumberUpLayout":"BTRL"})", S::RejectedNone,
        "numberUpLayout", n(int(S::NumberUpLayout::Btrl)));
    row("number up layout unknown", R"({"NumberUpLayout":"diagonal"})", S::RejectedNumberUpLayout,
        "numberUpLayout", n(int(S::NumberUpLayout::Lrtb)));
    // The member is a number although the key is a boolean: false is stored as 0 and true as 1.
    row("virtual printer false", R"({"VirtualPrinter":false})", S::RejectedNone, "virtualPrinter",
        n(0));
    row("virtual printer true", R"({"VirtualPrinter":true})", S::RejectedNone, "virtualPrinter",
        n(1));
    // Keys, unlike the names of choices, are matched by exact case: "pages" is an unknown key
    // here, so it is skipped without a rejection and the member keeps its default.
    row("unknown keys ignored", R"({"Colour":"x","pages":[1],"Foo":{}})", S::RejectedNone, "pages",
        deflt);
    // Rejections are collected as flags joined by OR, and they do not stop the reading: the
    // printer name is still taken over.
    row("two rejected keys", R"({"Copies":-1,"Duplex":1,"PrinterName":"P"})",
        S::RejectedCopies | S::RejectedDuplex, "printerName", QStringLiteral("P"));
    row("not json", "{Pages:", S::RejectedNotJson, "pages", deflt);
    // Valid JSON is not enough; the top level has to be an object, and an array gets the same flag
    // as broken text.
    row("json array", "[1,2]", S::RejectedNotJson, "pages", deflt);
    row("empty text", "", S::RejectedNotJson, "pages", deflt);
}

void tst_PrintSetting::fromJson()
{
    QFETCH(QString, json);
    QFETCH(int, rejected);
    QFETCH(QString, member);
    QFETCH(QString, value);

    // A fresh setting for each row, so that comparing with an untouched one shows whether a
    // refused value left anything behind.
    GR_PrintSetting setting;
    const GR_PrintSetting defaults;
    QCOMPARE(setting.FromJson(json), rejected);
    QCOMPARE(field(setting, member), value.isNull() ? field(defaults, member) : value);
}

// Reading JSON changes a setting in place instead of starting from defaults. The refused "Copies"
// keeps the earlier 4, not the default 1, the printer name is not mentioned and stays, and
// "Duplex" is applied in the same call.
void tst_PrintSetting::fromJsonKeepsUnmentionedMembers()
{
    GR_PrintSetting setting;
    setting.copies = 4;
    setting.printerName = QStringLiteral("Kept");
    QCOMPARE(setting.FromJson(QStringLiteral(R"({"Duplex":"LongEdge","Copies":"x"})")),
        int(GR_PrintSetting::RejectedCopies));
    QCOMPARE(setting.copies, 4);
    QCOMPARE(setting.printerName, QStringLiteral("Kept"));
    QCOMPARE(setting.duplex, GR_PrintSetting::Duplex::LongEdge);
}

void tst_PrintSetting::copyKeepsEverything()
{
    GR_PrintSetting setting;
    QCOMPARE(setting.FromJson(QStringLiteral(
                 R"({"PrinterName":"P","Pages":[2,1],"PageRange":"2-","PageSet":"Even","Copies":2,)"
                 R"("Collate":false,"Duplex":"ShortEdge","ColorMode":"Grayscale",)"
                 R"("Orientation":"Portrait","PaperSize":"A5","Scaling":"None"})")),
        int(GR_PrintSetting::RejectedNone));
    // Set directly, because the JSON above does not mention it.
    setting.virtualPrinter = 1;
    // Copy construction and assignment are separate operations, and a member could get lost in
    // just one of them.
    const GR_PrintSetting copy(setting);
    GR_PrintSetting assigned;
    assigned = setting;
    QCOMPARE(all(copy), all(setting));
    QCOMPARE(all(assigned), all(setting));
    // Guards the two comparisons above: if the setting still equalled a default one, a copy that
    // carried nothing over would pass as well.
    QVERIFY(all(copy) != all(GR_PrintSetting()));
}

// "pages" and "expected" hold zero-based indices, while the range and the odd and even choice go
// by page numbers, which start at 1. Index 0 is thus page 1 and counts as odd.
void tst_PrintSetting::selectedPages_data()
{
    QTest::addColumn<QVector<int>>("pages");
    QTest::addColumn<QString>("pageRange");
    QTest::addColumn<int>("pageSet");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QVector<int>>("expected");

    const int all = int(GR_PrintSetting::PageSet::All);
    const int odd = int(GR_PrintSetting::PageSet::Odd);
    const int even = int(GR_PrintSetting::PageSet::Even);
    using V = QVector<int>;
    QTest::newRow("every page") << V { 0, 1, 2 } << QString() << all << 3 << V { 0, 1, 2 };
    QTest::newRow("order and repeats kept")
        << V { 2, 0, 2 } << QString() << all << 3 << V { 2, 0, 2 };
    // With three pages the valid indices are 0 to 2. The others are dropped one by one, without
    // spoiling the rest of the list.
    QTest::newRow("indices outside skipped")
        << V { -1, 0, 3, 7, 2 } << QString() << all << 3 << V { 0, 2 };
    QTest::newRow("no pages means all") << V {} << QString() << all << 4 << V { 0, 1, 2, 3 };
    QTest::newRow("empty document") << V { 0, 1 } << QString() << all << 0 << V {};
    // Numbers 1-3 become indices 0 to 2, number 5 becomes 4, and the open "8-" runs to the tenth
    // page, indices 7 to 9.
    QTest::newRow("range spans") << V { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } << QStringLiteral("1-3,5,8-")
                                 << all << 10 << V { 0, 1, 2, 4, 7, 8, 9 };
    // Given both a list and a range, a page must be in both: 1-3 allows indices 0 to 2, so 5 is
    // dropped.
    QTest::newRow("range filters given order")
        << V { 5, 0, 2 } << QStringLiteral("1-3") << all << 6 << V { 0, 2 };
    // A range is cut at the end of the document: 4-9 of five pages leaves numbers 4 and 5.
    QTest::newRow("range past the end") << V {} << QStringLiteral("4-9") << all << 5 << V { 3, 4 };
    QTest::newRow("range selects nothing") << V {} << QStringLiteral("9") << all << 5 << V {};
    QTest::newRow("odd pages") << V {} << QString() << odd << 5 << V { 0, 2, 4 };
    QTest::newRow("even pages") << V {} << QString() << even << 5 << V { 1, 3 };
    QTest::newRow("even pages of one page") << V {} << QString() << even << 1 << V {};
    // The filters add up: numbers 2 to 5, of which 3 and 5 are odd, give indices 2 and 4.
    QTest::newRow("range and odd") << V {} << QStringLiteral("2-5") << odd << 8 << V { 2, 4 };
    // Odd goes by the page's number, not its place in the list: indices 2 and 0 are pages 3 and 1.
    // Counting places would give 3 and 1 instead.
    QTest::newRow("odd counts page numbers")
        << V { 3, 2, 1, 0 } << QString() << odd << 4 << V { 2, 0 };
    // FromJson() would refuse this range, but here it is set directly. Then nothing is printed,
    // rather than the whole document.
    QTest::newRow("bad range selects nothing") << V {} << QStringLiteral("3-1") << all << 5 << V {};
}

void tst_PrintSetting::selectedPages()
{
    QFETCH(QVector<int>, pages);
    QFETCH(QString, pageRange);
    QFETCH(int, pageSet);
    QFETCH(int, pageCount);
    QFETCH(QVector<int>, expected);

    GR_PrintSetting setting;
    setting.pages = pages;
    setting.pageRange = pageRange;
    // The column carries a plain int, so the enum needs no metatype of its own for the table.
    setting.pageSet = GR_PrintSetting::PageSet(pageSet);
    QCOMPARE(setting.SelectedPages(pageCount), expected);
    QCOMPARE(setting.pages, pages); // the request's list itself is left alone
}

QTEST_GUILESS_MAIN(tst_PrintSetting)
#include "tst_printsetting.moc"

/*
 * Turns print options given as JSON into a GR_PrintSetting and works out which pages a job covers.
 * FromJson hands each known key to a small reader that checks the value and stores it only on
 * success, so a bad value leaves its member alone and shows up as a bit in the result.
 * SelectedPages later combines the page list, the page range and the odd or even choice for a
 * given page count. The page list holds 0-based indexes, while the range counts pages from 1.
 */
#include "pagegeometry.h"
#include "pagerange.h"

#include <viewshell.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QPageSize>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// One table row: a word accepted in the JSON and the enum value it selects. ReadChoice scans
// arrays of these.
template <typename Choice> struct Named
{
    // Compared through QLatin1String, so the words must stay within Latin-1.
    const char *name;
    Choice value;
};

// The JSON value as an int when it is an integral number within [low, high].
bool ReadInt(const QJsonValue &value, int low, int high, int *out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles, so 2.0 passes and 2.5 does not. The range must be checked
    // before the cast, because converting a double that does not fit an int is undefined.
    if (!std::isfinite(number) || std::floor(number) != number || number < low || number > high)
        return false;
    *out = static_cast<int>(number);
    return true;
}

// One of the documented words, compared ignoring case.
template <typename Choice, size_t N>
bool ReadChoice(const QJsonValue &value, const Named<Choice> (&names)[N], Choice *out)
{
    if (!value.isString())
        return false;
    const QString text = value.toString().trimmed();
    for (const Named<Choice> &named : names) {
        if (text.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0) {
            *out = named.value;
            return true;
        }
    }
    return false;
}

// Collects into a local list, so one bad entry rejects the whole array and leaves `*out` alone.
// Order and duplicates are kept. The page count is not known here, so indexes past the end are
// accepted and dropped later by SelectedPages.
bool ReadPages(const QJsonValue &value, QVector<int> *out)
{
    if (!value.isArray())
        return false;
    QVector<int> pages;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &entry : array) {
        int index = 0;
        if (!ReadInt(entry, 0, std::numeric_limits<int>::max(), &index))
            return false;
        pages.append(index);
    }
    *out = pages;
    return true;
}

// Parses the range only to check it; the trimmed text is what gets stored, and SelectedPages
// parses it again. An empty text is accepted and means no restriction.
bool ReadPageRange(const QJsonValue &value, QString *out)
{
    if (!value.isString())
        return false;
    const QString text = value.toString().trimmed();
    viewshell::PageRange range;
    if (!text.isEmpty() && !viewshell::PageRange::Parse(text, &range))
        return false;
    *out = text;
    return true;
}

// "Auto" (stored as empty: each page's own size) or a Qt page size, stored by its key ("A4").
bool ReadPaperSize(const QJsonValue &value, QString *out)
{
    if (!value.isString())
        return false;
    const QString text = value.toString().trimmed();
    // This test must come before PaperFromName, which answers "Auto" with an invalid size and
    // would have it rejected. An empty text gets no such exception and is refused.
    if (text.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0) {
        out->clear();
        return true;
    }
    const QPageSize paper = viewshell::PaperFromName(text);
    if (!paper.isValid())
        return false;
    *out = paper.key();
    return true;
}

const Named<GR_PrintSetting::PageSet> PageSetNames[] = {
    { "All", GR_PrintSetting::PageSet::All },
    { "Odd", GR_PrintSetting::PageSet::Odd },
    { "Even", GR_PrintSetting::PageSet::Even },
};
const Named<GR_PrintSetting::Duplex> DuplexNames[] = {
    { "None", GR_PrintSetting::Duplex::None },
    { "LongEdge", GR_PrintSetting::Duplex::LongEdge },
    { "ShortEdge", GR_PrintSetting::Duplex::ShortEdge },
};
const Named<GR_PrintSetting::ColorMode> ColorModeNames[] = {
    { "Color", GR_PrintSetting::ColorMode::Color },
    { "Grayscale", GR_PrintSetting::ColorMode::Grayscale },
};
const Named<GR_PrintSetting::Orientation> OrientationNames[] = {
    { "Auto", GR_PrintSetting::Orientation::Auto },
    { "Portrait", GR_PrintSetting::Orientation::Portrait },
    { "Landscape", GR_PrintSetting::Orientation::Landscape },
};
const Named<GR_PrintSetting::Scaling> ScalingNames[] = {
    { "Fit", GR_PrintSetting::Scaling::Fit },
    { "Shrink", GR_PrintSetting::Scaling::Shrink },
    { "None", GR_PrintSetting::Scaling::None },
};

const Named<GR_PrintSetting::NumberUpLayout> NumberUpLayoutNames[] = {
    { "lrtb", GR_PrintSetting::NumberUpLayout::Lrtb },
    { "lrbt", GR_PrintSetting::NumberUpLayout::Lrbt },
    { "rltb", GR_PrintSetting::NumberUpLayout::Rltb },
    { "rlbt", GR_PrintSetting::NumberUpLayout::Rlbt },
    { "tblr", GR_PrintSetting::NumberUpLayout::Tblr },
    { "tbrl", GR_PrintSetting::NumberUpLayout::Tbrl },
    { "btlr", GR_PrintSetting::NumberUpLayout::Btlr },
    { "btrl", GR_PrintSetting::NumberUpLayout::Btrl },
};

bool ReadNumberUp(const QJsonValue &value, int *out)
{
    int number = 0;
    if (!ReadInt(value, 1, 16, &number))
        return false;
    // ReadInt has already limited the value to 1 to 16; of those only the listed counts pass, so 3
    // or 8 is rejected rather than rounded to a neighbour.
    if (number != 1 && number != 2 && number != 4 && number != 6 && number != 9 && number != 16)
        return false;
    *out = number;
    return true;
}

// A larger count is rejected, not clamped: "Copies": 1000 keeps the old number and sets
// RejectedCopies.
constexpr int MaxCopies = 999;

} // namespace

GR_PrintSetting::GR_PrintSetting() = default;
GR_PrintSetting::GR_PrintSetting(const GR_PrintSetting &other) = default;
GR_PrintSetting &GR_PrintSetting::operator=(const GR_PrintSetting &other) = default;
GR_PrintSetting::~GR_PrintSetting() = default;

// Returns RejectedNone or the bits of the refused keys, while the valid keys of the same object
// still take effect. Keys not read here are ignored, and members whose keys are missing keep their
// values, so a second call adds to the first.
int GR_PrintSetting::FromJson(QString json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is refused here too, before a member is
    // touched.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return RejectedNotJson;
    const QJsonObject object = document.object();
    int rejected = RejectedNone;
    // Reads one key: a missing key keeps the member, a rejected value keeps it and sets the bit.
    auto read = [&object, &rejected](const char *key, int bit, auto reader) {
        // A key holding null counts as present; the readers refuse it for its type, so it sets the
        // bit instead of resetting the member.
        const auto it = object.constFind(QLatin1String(key));
        if (it != object.constEnd() && !reader(it.value()))
            rejected |= bit;
    };

    read("PrinterName", RejectedPrinterName, [this](const QJsonValue &v) {
        if (!v.isString())
            return false;
        printerName = v.toString();
        return true;
    });
    read("Pages", RejectedPages, [this](const QJsonValue &v) { return ReadPages(v, &pages); });
    read("PageRange", RejectedPageRange,
        [this](const QJsonValue &v) { return ReadPageRange(v, &pageRange); });
    read("PageSet", RejectedPageSet,
        [this](const QJsonValue &v) { return ReadChoice(v, PageSetNames, &pageSet); });
    read("Copies", RejectedCopies,
        [this](const QJsonValue &v) { return ReadInt(v, 1, MaxCopies, &copies); });
    read("Collate", RejectedCollate, [this](const QJsonValue &v) {
        if (!v.isBool())
            return false;
        collate = v.toBool();
        return true;
    });
    read("Duplex", RejectedDuplex,
        [this](const QJsonValue &v) { return ReadChoice(v, DuplexNames, &duplex); });
    read("ColorMode", RejectedColorMode,
        [this](const QJsonValue &v) { return ReadChoice(v, ColorModeNames, &colorMode); });
    read("Orientation", RejectedOrientation,
        [this](const QJsonValue &v) { return ReadChoice(v, OrientationNames, &orientation); });
    read("PaperSize", RejectedPaperSize,
        [this](const QJsonValue &v) { return ReadPaperSize(v, &paperSize); });
    read("Scaling", RejectedScaling,
        [this](const QJsonValue &v) { return ReadChoice(v, ScalingNames, &scaling); });
    read("NumberUp", RejectedNumberUp,
        [this](const QJsonValue &v) { return ReadNumberUp(v, &numberUp); });
    read("NumberUpLayout", RejectedNumberUpLayout, [this](const QJsonValue &v) {
        return ReadChoice(v, NumberUpLayoutNames, &numberUpLayout);
    });
    // The print request decides virtual jobs itself; a boolean here only pre-sets the flag.
    const QJsonValue virtualValue = object.value(QLatin1String("VirtualPrinter"));
    // A missing key or a value of another type leaves the flag alone and sets no bit.
    if (virtualValue.isBool())
        virtualPrinter = virtualValue.toBool() ? 1 : 0;
    return rejected;
}

// Returns 0-based indexes in the order of `pages`, repeats included. With 5 pages, an empty list,
// the range "2-" and PageSet::Odd, the page numbers 3 and 5 remain, returned as 2 and 4.
QVector<int> GR_PrintSetting::SelectedPages(int pageCount) const
{
    QVector<int> selected;
    if (pageCount <= 0)
        return selected;
    viewshell::PageRange range;
    // A range that does not parse selects nothing rather than everything.
    if (!pageRange.trimmed().isEmpty() && !viewshell::PageRange::Parse(pageRange, &range))
        return selected;
    QVector<int> candidates = pages;
    // An empty list stands for the whole document.
    if (candidates.isEmpty()) {
        for (int i = 0; i < pageCount; ++i)
            candidates.append(i);
    }
    for (const int index : qAsConst(candidates)) {
        if (index < 0 || index >= pageCount)
            continue;
        const int number = index + 1; // odd and even count the document's 1-based page numbers
        // An empty range here means that no range was given, since a failed parse has already
        // returned; it must not filter out each page.
        if (!range.IsEmpty() && !range.Contains(number))
            continue;
        if ((pageSet == PageSet::Odd && number % 2 == 0)
            || (pageSet == PageSet::Even && number % 2 != 0))
            continue;
        selected.append(index);
    }
    return selected;
}

/*
 * Reads KEY=VALUE print options against one constant table. Parse looks the key up with Find and
 * lets ReadValue turn the text into the JSON value that goes into the request, choosing the check
 * by the option's type. When that fails, Allowed words what would have been accepted, and Help
 * uses the same wording, so messages and usage text follow the table. Nothing here keeps state
 * between calls.
 */
#include "printoptions.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringList>
#include <QtGui/QPageSize>

namespace printoptions {

namespace {

// ReadValue and Allowed both switch on this, so a new type needs a case in each.
enum class Type { Text, Integer, Boolean, Word, PageRange, PageList, PaperSize };

// A row of the table. The bounds are inclusive, and `words` must be set for a Word option, since
// it is split without a null check.
struct Option
{
    const char *key;
    Type type;
    int minimum; // Integer
    int maximum; // Integer
    const char *words; // Word (and Integer, when set): the allowed values, separated by "|"
    const char *help;
};

// Keep in step with the print options the README documents.
const Option kOptions[] = {
    { "PrinterName", Type::Text, 0, 0, nullptr, "the queue (as --printer)" },
    { "Pages", Type::PageList, 0, 0, nullptr, "0-based page indices in print order, e.g. [2,0]" },
    { "PageRange", Type::PageRange, 0, 0, nullptr, "1-based pages, e.g. 1-3,5,8- (as --pages)" },
    { "PageSet", Type::Word, 0, 0, "All|Odd|Even", "which pages of the range" },
    { "Copies", Type::Integer, 1, 999, nullptr, "number of copies" },
    { "Collate", Type::Boolean, 0, 0, nullptr,
        "true: whole copies in turn; false: pages repeated" },
    { "Duplex", Type::Word, 0, 0, "None|LongEdge|ShortEdge", "two-sided printing" },
    { "ColorMode", Type::Word, 0, 0, "Color|Grayscale", "colour or grey" },
    { "Orientation", Type::Word, 0, 0, "Auto|Portrait|Landscape", "Auto keeps each page's own" },
    { "PaperSize", Type::PaperSize, 0, 0, nullptr,
        "A4, A5, Letter, Legal ...; Auto: each page's own" },
    { "Scaling", Type::Word, 0, 0, "Fit|Shrink|None", "fit to paper, shrink only, or actual size" },
    { "NumberUp", Type::Integer, 1, 16, "1|2|4|6|9|16", "pages on each sheet" },
    { "NumberUpLayout", Type::Word, 0, 0, "lrtb|lrbt|rltb|rlbt|tblr|tbrl|btlr|btrl",
        "the order pages fill a sheet (lrtb: left to right, rows from the top)" },
};

// Matches the exact spelling, so "copies" does not find "Copies". The result points into the
// constant table and stays valid; null means no such option.
const Option *Find(const QString &key)
{
    for (const Option &option : kOptions) {
        if (key == QLatin1String(option.key))
            return &option;
    }
    return nullptr;
}

QString Allowed(const Option &option)
{
    switch (option.type) {
    case Type::Text:
        return QStringLiteral("any text");
    case Type::Integer:
        // The word list describes such an option better than its bounds: "1|2|4" reads as "1, 2,
        // 4".
        if (option.words)
            return QString::fromLatin1(option.words)
                .split(QLatin1Char('|'))
                .join(QStringLiteral(", "));
        return QStringLiteral("a whole number from %1 to %2")
            .arg(option.minimum)
            .arg(option.maximum);
    case Type::Boolean:
        return QStringLiteral("true or false");
    case Type::Word:
        return QString::fromLatin1(option.words).split(QLatin1Char('|')).join(QStringLiteral(", "));
    case Type::PageRange:
        return QStringLiteral("pages such as 1-3,5,8- (numbers from 1, each span rising)");
    case Type::PageList:
        return QStringLiteral("a JSON array of page indices from 0, such as [2,0,1]");
    case Type::PaperSize:
        return QStringLiteral("Auto or a paper name such as A4, A5, Letter, Legal");
    }
    return QString();
}

// Plain ASCII digits only, so signs, spaces and an empty text are refused. Nine digits at most
// keeps the largest value, 999999999, inside a 32-bit int, so the toInt calls that follow cannot
// overflow.
bool IsNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A page number of the range grammar: digits, surrounded by spaces at most, at least 1.
bool ReadPage(const QString &text, int *page)
{
    const QString trimmed = text.trimmed();
    if (!IsNumber(trimmed))
        return false;
    *page = trimmed.toInt();
    return *page >= 1;
}

// `value` may already be written when this returns false, so callers must use it only on success.
bool ReadValue(const Option &option, const QString &text, QJsonValue *value)
{
    switch (option.type) {
    case Type::Text:
        *value = text;
        return true;
    case Type::Integer: {
        if (!IsNumber(text))
            return false;
        const int number = text.toInt();
        *value = number;
        // Compares the number, not the typed text: NumberUp=04 becomes 4 and is allowed, while 3
        // lies within 1 to 16 but is not in the list.
        if (option.words
            && !QString::fromLatin1(option.words)
                    .split(QLatin1Char('|'))
                    .contains(QString::number(number)))
            return false;
        return number >= option.minimum && number <= option.maximum;
    }
    case Type::Boolean:
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            *value = true;
        else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            *value = false;
        else
            return false;
        return true;
    case Type::Word: {
        const QStringList words = QString::fromLatin1(option.words).split(QLatin1Char('|'));
        for (const QString &word : words) {
            if (word.compare(text, Qt::CaseInsensitive) == 0) {
                *value = word;
                return true;
            }
        }
        return false;
    }
    case Type::PageRange:
        *value = text;
        return IsPageRange(text);
    case Type::PageList: {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        // Valid JSON is not enough: an object is refused as well, while an empty array passes.
        if (error.error != QJsonParseError::NoError || !document.isArray())
            return false;
        const QJsonArray pages = document.array();
        for (const QJsonValue &page : pages) {
            const double number = page.toDouble(-1);
            // Indices must be whole and not negative: 1.5 fails because the cast gives 1. Order
            // and repeats are kept as given.
            if (!page.isDouble() || number < 0 || number != static_cast<int>(number))
                return false;
        }
        *value = pages;
        return true;
    }
    case Type::PaperSize: {
        // Checked first because "Auto" is no Qt paper size and the search below would not find it.
        if (text.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0) {
            *value = QStringLiteral("Auto");
            return true;
        }
        // Accepts either Qt's key or its readable name in any case, but hands on the key, so "a4"
        // is stored as "A4". Custom is skipped because it stands for no particular paper.
        for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
            const auto size = QPageSize::PageSizeId(id);
            if (size == QPageSize::Custom)
                continue;
            if (QPageSize::key(size).compare(text, Qt::CaseInsensitive) == 0
                || QPageSize::name(size).compare(text, Qt::CaseInsensitive) == 0) {
                *value = QPageSize::key(size);
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

} // namespace

// Checks the form only, as the document's page count is not known here. In "1-3,5,8-" the first
// part gives 1 and 3, the second has no dash, and the third has an empty rest, an open span. "3-1"
// fails because 1 is below 3, "-5" because no first page stands before the dash, and "1,,2"
// because the split keeps the empty part.
bool IsPageRange(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const int dash = part.indexOf(QLatin1Char('-'));
        int first = 0;
        int last = 0;
        if (dash < 0) {
            if (!ReadPage(part, &first))
                return false;
            continue;
        }
        if (!ReadPage(part.left(dash), &first))
            return false;
        const QString rest = part.mid(dash + 1);
        // Equal ends are fine, so "4-4" is one page. A second dash, as in "1-2-3", leaves "2-3"
        // here, which is no number.
        if (!rest.trimmed().isEmpty() && (!ReadPage(rest, &last) || last < first))
            return false;
    }
    return true;
}

// The argument must contain "=", which PrintCommand::Parse has checked. `error` is written only on
// failure.
bool Parse(const QString &argument, QString *key, QJsonValue *value, QString *error)
{
    // Splits at the first "=", so a value may hold more of them: PrinterName=a=b gives the value
    // "a=b".
    const int equals = argument.indexOf(QLatin1Char('='));
    *key = argument.left(equals);
    const Option *option = Find(*key);
    if (!option) {
        QStringList keys;
        for (const Option &known : kOptions)
            keys.append(QLatin1String(known.key));
        *error = QStringLiteral("unknown print option %1 in %2 (the options are %3; "
                                "names are case-sensitive)")
                     .arg(*key, argument, keys.join(QStringLiteral(", ")));
        return false;
    }
    if (!ReadValue(*option, argument.mid(equals + 1), value)) {
        *error
            = QStringLiteral("bad value in %1: %2 takes %3").arg(argument, *key, Allowed(*option));
        return false;
    }
    return true;
}

QString Help()
{
    QString text;
    for (const Option &option : kOptions) {
        // Pads the key to 16 columns so the help texts line up. The longest, "NumberUpLayout=",
        // takes 15; a key of more than 15 letters would push its text to the right.
        text += QStringLiteral("    %1 %2\n                     %3\n")
                    .arg(QString(QString::fromLatin1(option.key) + QLatin1Char('='))
                             .leftJustified(16),
                        QLatin1String(option.help), Allowed(option));
    }
    return text;
}

} // namespace printoptions

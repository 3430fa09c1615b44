/*
 * Parses a typed page range into spans and tests page numbers against them. "1-3, 8-" becomes the
 * spans {1, 3} and {8, -1}, so Contains accepts 2 and 20 but not 5.
 */
#include "pagerange.h"

#include <QtCore/QStringList>

namespace viewshell {

namespace {

bool ParseNumber(const QString &text, int *number)
{
    const QString trimmed = text.trimmed();
    // toInt alone would accept a sign, as in "+5". An empty text passes this loop and fails in
    // toInt.
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *number = trimmed.toInt(&ok);
    return ok && *number >= 1;
}

} // namespace

bool PageRange::Parse(const QString &text, PageRange *range)
{
    QVector<Span> spans;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        // Only the first dash splits the part; in "1-3-5" the rest "3-5" then fails the digit
        // check.
        const int dash = part.indexOf(QLatin1Char('-'));
        Span span { 0, 0 };
        if (dash < 0) {
            if (!ParseNumber(part, &span.first))
                return false;
            span.last = span.first;
        } else {
            if (!ParseNumber(part.left(dash), &span.first))
                return false;
            const QString rest = part.mid(dash + 1);
            if (rest.trimmed().isEmpty())
                span.last = -1;
            else if (!ParseNumber(rest, &span.last) || span.last < span.first)
                return false;
        }
        spans.append(span);
    }
    // Assigned only after each part has parsed, so a failed Parse leaves `*range` as it was.
    range->m_Spans = spans;
    return true;
}

bool PageRange::Contains(int number) const
{
    for (const Span &span : m_Spans) {
        if (number >= span.first && (span.last < 0 || number <= span.last))
            return true;
    }
    return false;
}

} // namespace viewshell

#ifndef VIEWSHELL_PAGERANGE_H
#define VIEWSHELL_PAGERANGE_H

#include <QtCore/QString>
#include <QtCore/QVector>

namespace viewshell {

// A page range as people type it in print dialogs: comma-separated 1-based page numbers "5",
// spans "1-3" and open spans "8-" (to the last page); spaces allowed around the parts.
// Parse fails for anything else: empty parts, 0, reversed spans, numbers beyond int.
class PageRange
{
public:
    static bool Parse(const QString &text, PageRange *range);

    bool IsEmpty() const { return m_Spans.isEmpty(); }
    // True when the 1-based page `number` lies in one of the spans.
    bool Contains(int number) const;

private:
    struct Span
    {
        int first;
        int last; // -1: open to the end
    };
    QVector<Span> m_Spans;
};

} // namespace viewshell

#endif // VIEWSHELL_PAGERANGE_H

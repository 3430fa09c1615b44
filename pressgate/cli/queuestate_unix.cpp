#include "queuestate.h"

#include <QtCore/QLibrary>

#include <cups/cups.h>

namespace queuestate {

namespace {

// libcups is loaded only when a queue is asked about: listing the version, the help or a job
// into a file need none of it. Kept loaded for the process once loaded.
struct Cups
{
    decltype(&cupsGetDests2) getDests = nullptr;
    decltype(&cupsGetOption) getOption = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
    bool usable() const { return getDests && getOption && freeDests; }
};

const Cups &LoadCups()
{
    static const Cups cups = []() {
        Cups loaded;
        auto *library = new QLibrary(QStringLiteral("cups"), 2);
        loaded.getDests
            = reinterpret_cast<decltype(&cupsGetDests2)>(library->resolve("cupsGetDests2"));
        loaded.getOption
            = reinterpret_cast<decltype(&cupsGetOption)>(library->resolve("cupsGetOption"));
        loaded.freeDests
            = reinterpret_cast<decltype(&cupsFreeDests)>(library->resolve("cupsFreeDests"));
        return loaded;
    }();
    return cups;
}

} // namespace

bool QueuesTakePdf()
{
    return true;
}

State Of(const QString &queue)
{
    State state;
    const Cups &cups = LoadCups();
    if (!cups.usable())
        return state;
    cups_dest_t *dests = nullptr;
    const int count = cups.getDests(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        const cups_dest_t &dest = dests[i];
        if (dest.instance)
            continue;
        const QString name = QString::fromUtf8(dest.name);
        const bool match = queue.isEmpty() ? dest.is_default != 0
                                           : name.compare(queue, Qt::CaseInsensitive) == 0;
        if (!match)
            continue;
        state.known = true;
        state.name = name;
        const char *accepting
            = cups.getOption("printer-is-accepting-jobs", dest.num_options, dest.options);
        state.acceptingJobs = !accepting || qstrcmp(accepting, "false") != 0;
        // IPP printer-state 5 is "stopped".
        const char *printerState = cups.getOption("printer-state", dest.num_options, dest.options);
        state.stopped = printerState && qstrcmp(printerState, "5") == 0;
        break;
    }
    cups.freeDests(count, dests);
    return state;
}

} // namespace queuestate

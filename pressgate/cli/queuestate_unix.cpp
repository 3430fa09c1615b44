/*
 * Asks CUPS for its list of destinations and reports the state of the first one that fits, by name
 * or as the default. If none fits or the list is empty, the result keeps its defaults, with
 * `known` false.
 */
#include "queuestate.h"

#include <cups/cups.h>

namespace queuestate {

State Of(const QString &queue)
{
    State state;
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        const cups_dest_t &dest = dests[i];
        // Instances are saved option sets of a queue listed under the same name, so only the plain
        // entry is taken.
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
            = cupsGetOption("printer-is-accepting-jobs", dest.num_options, dest.options);
        // A missing attribute counts as accepting, so no refusal is claimed without evidence.
        state.acceptingJobs = !accepting || qstrcmp(accepting, "false") != 0;
        // IPP printer-state 5 is "stopped".
        const char *printerState = cupsGetOption("printer-state", dest.num_options, dest.options);
        state.stopped = printerState && qstrcmp(printerState, "5") == 0;
        break;
    }
    // `state` holds its own copy of the name, so the list can go before returning.
    cupsFreeDests(count, dests);
    return state;
}

} // namespace queuestate

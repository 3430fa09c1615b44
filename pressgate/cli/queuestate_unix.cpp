#include "queuestate.h"

#include <QtCore/QLibrary>

#include <cups/cups.h>

namespace queuestate {

namespace {

// libcups is loaded only when a queue is asked about: listing the version, the help or a job
// into a file need none of it. Kept loaded for the process once loaded.
struct Cups
{
    decltype(&cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&cupsGetOption) getOption = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
    QLibrary *library = nullptr; // kept with the functions, for the life of the process
    bool usable() const { return getNamedDest && getOption && freeDests; }
};

const Cups &LoadCups()
{
    static const Cups cups = []() {
        Cups loaded;
        auto *library = new QLibrary(QStringLiteral("cups"), 2);
        loaded.library = library;
        loaded.getNamedDest
            = reinterpret_cast<decltype(&cupsGetNamedDest)>(library->resolve("cupsGetNamedDest"));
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
    // One destination, not the scheduler's whole list: the named queue (the scheduler matches
    // names regardless of case) or, with no name, the default one.
    const QByteArray name = queue.toUtf8();
    cups_dest_t *dest = cups.getNamedDest(
        CUPS_HTTP_DEFAULT, queue.isEmpty() ? nullptr : name.constData(), nullptr);
    if (!dest)
        return state;
    state.known = true;
    state.name = QString::fromUtf8(dest->name);
    const char *accepting
        = cups.getOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    state.acceptingJobs = !accepting || qstrcmp(accepting, "false") != 0;
    // IPP printer-state 5 is "stopped".
    const char *printerState = cups.getOption("printer-state", dest->num_options, dest->options);
    state.stopped = printerState && qstrcmp(printerState, "5") == 0;
    cups.freeDests(1, dest);
    return state;
}

} // namespace queuestate

// Uses the print library's shared context, then asks for it again while the process's static
// objects are destroyed, after the context itself is gone. Prints what it saw on stdout.
#include "appmaincontext.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStandardPaths>

#include <zozovazi.h>

#include <cstdio>

namespace {

// Constructed before the shared context, so destroyed after it.
struct AskAtExit
{
    ~AskAtExit()
    {
        std::printf("after exit: %s\n", SharedAppMainContext() ? "alive" : "null");
        std::fflush(stdout);
    }
} g_askAtExit;

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    AppMainContext *context = SharedAppMainContext();
    std::printf("instance: %s\n", context && SharedAppMainContext() == context ? "same" : "other");
    void *logger = context ? context->GetLogger() : nullptr;
    ZOZovazi_Log(logger, 3, "exit helper ran");
    // The default logger would mean the configured file logger was not made.
    std::printf("logger: %s\n",
        logger && logger != ZOZovazi_CreateDefaultLogger("READER") ? "file" : "default");
    std::fflush(stdout);
    return 0;
}

#include "appdir.h"
#include "launcher.h"

#include <norvaleversion.h>
#include <qtsingleapplication.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Answered before anything else exists: needs no display and never reaches a running reader.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("norvaledocs %s\n", NORVALE_VERSION_STRING);
        return 0;
    }
    SharedTools::QtSingleApplication app(ApplicationId(), argc, argv);
    return RunLauncher(app, RunFirstStartModule);
}

#include "appdir.h"
#include "launcher.h"

#include <qtsingleapplication.h>

int main(int argc, char **argv)
{
    SharedTools::QtSingleApplication app(ApplicationId(), argc, argv);
    return RunLauncher(app);
}

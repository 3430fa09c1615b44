// Prints the user settings file that UserSettings picks in a process of its own, for data
// folders that the context cannot create. Usage: settingsprobe
#include "appmaincontext.h"
#include "usersettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString dir;
    AppMainContext *context = CreateAppMainContext(dir);
    QSettings *settings = UserSettings();
    QTextStream(stdout) << "data " << context->GetDataDir() << "\nsettings " << settings->fileName()
                        << '\n';
    delete settings;
    delete context;
    return 0;
}

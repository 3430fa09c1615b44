#ifndef VIEWSHELL_PRINTENGINE_P_H
#define VIEWSHELL_PRINTENGINE_P_H

#include <viewshell.h>

#include <QtCore/QString>

#include <functional>

class GR_PrintEnginePrivate
{
public:
    IG_Document *document = nullptr;
    GR_PrintSetting setting;
    bool namedPrinter = false;
    IG_TaskMonitor *monitor = nullptr;
    QString outputFileName;
    QPrinter *printer = nullptr;
    QString queueName;
    std::function<QPrinter *()> makeDevice;
    QString error;
};

#endif // VIEWSHELL_PRINTENGINE_P_H

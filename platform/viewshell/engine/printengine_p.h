#ifndef VIEWSHELL_PRINTENGINE_P_H
#define VIEWSHELL_PRINTENGINE_P_H

#include "printdevice.h"

#include <viewshell.h>

#include <QtCore/QString>

#include <functional>
#include <memory>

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
    // The job's device, for the length of one job: the given one or the queue's.
    std::unique_ptr<viewshell::PrintDevice> device;
    QString error;
};

#endif // VIEWSHELL_PRINTENGINE_P_H

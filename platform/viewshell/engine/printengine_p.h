/*
 * Keeps what the engine's setters store until a job runs, plus its last error; the pointers are
 * borrowed, not owned.
 */
#ifndef VIEWSHELL_PRINTENGINE_P_H
#define VIEWSHELL_PRINTENGINE_P_H

#include <viewshell.h>

#include <QtCore/QString>

class GR_PrintEnginePrivate
{
public:
    IG_Document *document = nullptr;
    GR_PrintSetting setting;
    bool namedPrinter = false;
    IG_TaskMonitor *monitor = nullptr;
    QString outputFileName;
    QPrinter *printer = nullptr;
    QString error;
};

#endif // VIEWSHELL_PRINTENGINE_P_H

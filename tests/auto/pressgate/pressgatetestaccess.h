#ifndef TESTS_PRESSGATE_PRESSGATETESTACCESS_H
#define TESTS_PRESSGATE_PRESSGATETESTACCESS_H

// Reaches PrintOperation's private JSON helpers and monitor for the library's own tests.

#include <pressgate/pressgate.h>

#include "printingloader.h"
#include "printprogressmonitor.h"

class PressgateTestAccess
{
public:
    // These tests carry the library's code, not its file: point them at the build's module.
    static void UseBuiltPrintingModule()
    {
        printingloader::SetFolder(QStringLiteral(PRESSGATE_PRINTING_TEST_FOLDER));
    }
    static QJsonObject QStrToJson(PrintOperation &op, const QString &text)
    {
        return op.QStrToJson(text);
    }
    static QString JsonToQStr(PrintOperation &op, const QJsonObject &object)
    {
        return op.JsonToQStr(object);
    }
    static QString GetJsonStrValue(
        PrintOperation &op, const QJsonObject &object, const QString &key)
    {
        return op.GetJsonStrValue(object, key);
    }
    static bool GetJsonBoolValue(PrintOperation &op, const QJsonObject &object, const QString &key)
    {
        return op.GetJsonBoolValue(object, key);
    }
    // Gives the instance a monitor as a print request does just before its engine runs.
    static void InstallMonitor(PrintOperation &op, PrintProgressMonitor *monitor)
    {
        op.ReplaceMonitor(monitor);
    }
    // What Print does when its engine returns.
    static void EngineFinished(PrintOperation &op, PrintProgressMonitor *monitor)
    {
        op.EngineFinishedWith(monitor);
    }
    static PrintProgressMonitor *Monitor(PrintOperation &op) { return op.m_ProgressMonitor; }
    static bool OwnsNothing(const PrintOperation &op)
    {
        return !op.m_PrintSetting && !op.m_PrintEngine && !op.m_ProgressMonitor
            && !op.m_DocumentService && !op.m_OpenOptions;
    }
    static bool HasSettingAndEngine(const PrintOperation &op)
    {
        return op.m_PrintSetting && op.m_PrintEngine;
    }
};

#endif // TESTS_PRESSGATE_PRESSGATETESTACCESS_H

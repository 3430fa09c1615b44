// The print module's entry points, found by name when the reader first prints.

#include "printdialog.h"
#include "printrun.h"

#include <QtCore/QtGlobal>

extern "C" Q_DECL_EXPORT bool NorvaleCorePrintDialog(
    const QString &documentPath, int pageCount, int currentPage, QWidget *parent, QString *json)
{
    PrintDialog dialog(documentPath, pageCount, currentPage, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *json = dialog.RequestJson();
    return true;
}

extern "C" Q_DECL_EXPORT bool NorvaleCorePrint(
    IG_Document *document, const QString &requestJson, IG_TaskMonitor *monitor, QString *error)
{
    return RunPrintRequest(document, requestJson, monitor, error);
}

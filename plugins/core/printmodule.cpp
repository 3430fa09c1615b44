/*
 * Finds the print library on demand and hands out its two entry points, one for the dialog and one
 * for printing. The functions share one State: SetFolder has to come before the first Load, since
 * the library object keeps the path it was built with. ExecDialog loads by itself, while Printer
 * just returns what an earlier Load found.
 */
#include "printmodule.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibrary>

namespace PrintModule {

namespace {

using DialogFunction = bool (*)(
    const QString &documentPath, int pageCount, int currentPage, QWidget *parent, QString *json);

struct State
{
    QString folder;
    // Kept loaded for the life of the process: a dialog or a job may still run its code.
    QLibrary *library = nullptr;
    DialogFunction dialog = nullptr;
    PrintFunction print = nullptr;
};

State &Module()
{
    static State state;
    return state;
}

} // namespace

void SetFolder(const QString &folder)
{
    Module().folder = folder;
}

QString Folder()
{
    return Module().folder;
}

bool Load(QString *error)
{
    State &state = Module();
    if (state.dialog && state.print)
        return true;
    // Built once and kept after a failure, so a later call tries the same path again. A folder
    // "/opt/x" gives "/opt/x/coreprint"; QLibrary adds the platform's prefix and suffix.
    if (!state.library) {
        const QString base = state.folder.isEmpty() ? QStringLiteral("coreprint")
                                                    : state.folder + QStringLiteral("/coreprint");
        state.library = new QLibrary(base);
    }
    if (!state.library->load()) {
        *error = state.library->errorString();
        return false;
    }
    state.dialog
        = reinterpret_cast<DialogFunction>(state.library->resolve("NorvaleCorePrintDialog"));
    state.print = reinterpret_cast<PrintFunction>(state.library->resolve("NorvaleCorePrint"));
    // Both or neither: with one symbol missing the pair is cleared, so Printer returns null and
    // the next Load resolves again.
    if (!state.dialog || !state.print) {
        *error = state.library->errorString();
        state.dialog = nullptr;
        state.print = nullptr;
        return false;
    }
    return true;
}

bool ExecDialog(
    const QString &documentPath, int pageCount, int currentPage, QWidget *parent, QString *json)
{
    QString error;
    if (!Load(&error))
        return false;
    return Module().dialog(documentPath, pageCount, currentPage, parent, json);
}

PrintFunction Printer()
{
    return Module().print;
}

} // namespace PrintModule

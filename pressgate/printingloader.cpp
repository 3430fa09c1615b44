#include "printingloader.h"

#include <QtCore/QLibrary>

#include <mutex>

namespace printingloader {

namespace {

struct State
{
    std::mutex mutex;
    bool tried = false;
    QString folder;
    QString error;
    printing::Module *module = nullptr;
    QLibrary *library = nullptr; // kept, with the state, for the life of the process
};

State &Shared()
{
    // Never destroyed: the module's code runs until the last static destructor.
    static State *const state = new State;
    return *state;
}

} // namespace

QString DefaultFolder()
{
    const QString own = OwnFolder();
    if (own.isEmpty())
        return QString();
    return own + QStringLiteral("/" PRESSGATE_PRINTING_SUBFOLDER);
}

void SetFolder(const QString &folder)
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.folder = folder;
}

printing::Module *Module(QString *error)
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.tried) {
        state.tried = true;
        const QString folder = state.folder.isEmpty() ? DefaultFolder() : state.folder;
        // Kept loaded for the process: engines and devices it made may outlive any caller.
        auto *library = new QLibrary(folder + QStringLiteral("/pressgate_printing"));
        state.library = library;
        auto entry = reinterpret_cast<PressgatePrintingEntry>(
            library->resolve(PRESSGATE_PRINTING_ENTRY_NAME));
        if (!entry)
            state.error = library->errorString();
        else if (!(state.module = entry(printing::InterfaceVersion)))
            state.error = library->fileName()
                + QStringLiteral(" is of another version of the print library");
    }
    if (!state.module && error)
        *error = state.error;
    return state.module;
}

printing::Module *Loaded()
{
    State &state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.module;
}

} // namespace printingloader

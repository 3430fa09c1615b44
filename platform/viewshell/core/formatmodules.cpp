#include "formatmodules.h"

#include "frameworklog.h"

#include <QtCore/QHash>
#include <QtCore/QLibrary>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace viewshell {

namespace {

OpenDocumentEntry ModuleEntry(const QString &moduleName)
{
    // Kept, never destroyed, for the life of the process: the documents a module opened run
    // its code, up to the last static destructor.
    static QMutex mutex;
    static auto *const libraries = new QHash<QString, QLibrary *>;
    static auto *const entries = new QHash<QString, OpenDocumentEntry>;
    // Held while the library loads, so threads that ask for the same module at once load it only
    // once; requests for other modules wait meanwhile.
    QMutexLocker lock(&mutex);
    // A null entry counts as known too: it records an earlier failure and is returned without
    // another attempt or log message.
    const auto known = entries->constFind(moduleName);
    if (known != entries->constEnd())
        return *known;
    auto *library
        = new QLibrary(CoreLibraryFolder() + QStringLiteral("/viewshell-formats/") + moduleName);
    libraries->insert(moduleName, library);
    // resolve loads the library if needed and gives null when either the library or the symbol
    // cannot be found.
    auto entry = reinterpret_cast<OpenDocumentEntry>(library->resolve(VIEWSHELL_MODULE_ENTRY_NAME));
    if (!entry)
        FrameworkLog(LogLevel::Error,
            QStringLiteral("Cannot load the format module %1: %2")
                .arg(moduleName, library->errorString()));
    // A module that failed stays failed: trying again on every document would only repeat it.
    entries->insert(moduleName, entry);
    return entry;
}

} // namespace

std::unique_ptr<G_Document> OpenWithFormatModule(
    const QString &moduleName, const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error)
{
    G_OpenError why = G_OpenError::None;
    std::unique_ptr<G_Document> document;
    if (OpenDocumentEntry entry = ModuleEntry(moduleName))
        document.reset(entry(path, keys, &why));
    // Covers a module that fails without giving a reason as well as one that could not be loaded,
    // so a null result always comes with an error.
    if (!document && why == G_OpenError::None)
        why = G_OpenError::Damaged;
    // On success this overrides any reason the module may have left behind.
    if (error)
        *error = document ? G_OpenError::None : why;
    return document;
}

std::unique_ptr<G_Document> OpenPdfDocument(
    const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error)
{
    return OpenWithFormatModule(QStringLiteral("viewshell_pdf"), path, keys, error);
}

std::unique_ptr<G_Document> OpenPdfForPrinting(
    const QString &path, IG_SecretKeyProvider *keys, G_OpenError *error)
{
    const QString printModule = QStringLiteral("viewshell_pdfprint");
    if (!ModuleEntry(printModule))
        return OpenPdfDocument(path, keys, error);
    return OpenWithFormatModule(printModule, path, keys, error);
}

std::unique_ptr<G_Document> OpenXpsDocument(const QString &path, G_OpenError *error)
{
    // The module gets no key provider; the same holds for OFD.
    return OpenWithFormatModule(QStringLiteral("viewshell_xps"), path, nullptr, error);
}

std::unique_ptr<G_Document> OpenOfdDocument(const QString &path, G_OpenError *error)
{
    return OpenWithFormatModule(QStringLiteral("viewshell_ofd"), path, nullptr, error);
}

} // namespace viewshell

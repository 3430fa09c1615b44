#include "g_document.h"

#include "ofddocument.h"
#include "ofdlog.h"

// Exported beyond the framework's own callers so that the reader can be tested directly.
VIEWSHELL_API std::unique_ptr<viewshell::G_Document> viewshell::OpenOfdDocument(const QString &path)
{
    QString error;
    std::unique_ptr<OfdDocument> doc = OfdDocument::open(path, &error);
    if (!doc) {
        ofdWarning(QStringLiteral("cannot open %1: %2").arg(path, error));
        return nullptr;
    }
    return doc;
}

#include "thumbnail.h"

#include <viewshell.h>

#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

#include <algorithm>
#include <cmath>

namespace {

// The page is first drawn this coarsely to learn its size, then at the resolution that
// gives the requested size, so a large page never costs a full-size image.
constexpr double ProbeDpi = 9.0;
constexpr int ThumbnailOpenOptions = 2;

} // namespace

QImage RenderThumbnail(G_Application *framework, const QString &path, int size, QString *error)
{
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: no such file").arg(path);
        return QImage();
    }
    // Options of its own: the print options (kind 0) open a PDF for printing, which would read
    // it with qpdf before poppler draws the one page wanted here.
    IG_Document *document = framework->OpenDocument(
        path, framework->DocumentService()->OpenOptions(ThumbnailOpenOptions));
    if (!document) {
        *error = QStringLiteral("%1: not an OFD, PDF or XPS document, or damaged").arg(path);
        return QImage();
    }
    const auto close = qScopeGuard([&] { framework->CloseDocument(document); });
    if (document->PageCount() < 1) {
        *error = QStringLiteral("%1: the document has no pages").arg(path);
        return QImage();
    }
    const QImage probe = document->RenderPage(0, ProbeDpi);
    if (probe.isNull()) {
        *error = QStringLiteral("%1: page 1 cannot be drawn").arg(path);
        return QImage();
    }
    const int longer = std::max(probe.width(), probe.height());
    // A little more than needed, so the final scaling only ever shrinks.
    const double dpi = ProbeDpi * (size + 2) / longer;
    QImage page = document->RenderPage(0, dpi);
    if (page.isNull()) {
        *error = QStringLiteral("%1: page 1 cannot be drawn").arg(path);
        return QImage();
    }
    return page.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

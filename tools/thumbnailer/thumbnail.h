#ifndef THUMBNAILER_THUMBNAIL_H
#define THUMBNAILER_THUMBNAIL_H

#include <QtCore/QString>
#include <QtGui/QImage>

class G_Application;

// Page 1 of a document, scaled so that its longer side is `size` pixels and its shape is kept.
// A null image when the file cannot be opened as a document, has no pages or page 1 cannot be
// drawn; `error` then says which.
QImage RenderThumbnail(G_Application *framework, const QString &path, int size, QString *error);

#endif // THUMBNAILER_THUMBNAIL_H

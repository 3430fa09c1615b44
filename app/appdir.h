#ifndef APP_APPDIR_H
#define APP_APPDIR_H

#include <QtCore/QString>

// The identifier of the single-instance group and the title of the launcher's messages.
QString ApplicationId();

// The canonical path of the folder holding the executable: "/" separators, symbolic links
// resolved, no trailing "/". Empty when the folder cannot be resolved.
QString CanonicalAppDir();

#endif // APP_APPDIR_H

#ifndef APP_USERSETTINGS_H
#define APP_USERSETTINGS_H

#include <QtCore/QString>

class QSettings;

// The per-user settings file "folioapp.ini" in the context's data folder. None of these
// report failures: a folder or copy that fails leaves a settings object that reads what it
// can.

// Makes INI the default settings format and hands UserSettings() to the plug-in manager,
// which keeps it for the rest of the process.
void InstallSettings();
// A new settings object for the file; on a first start (no file yet) the entry "folioapp"
// (any case) of the sibling folder ".../norvale/norvale" is copied beside it first.
QSettings *UserSettings();
// A new settings object for the file, without any copy.
QSettings *CreateUserSettings();
// Copies a file or a folder tree; false at the first entry that fails. Existing files are
// not overwritten and existing folders not merged into.
bool CopyRecursively(const QString &source, const QString &target);

#endif // APP_USERSETTINGS_H

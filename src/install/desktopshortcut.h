#ifndef DESKTOPSHORTCUT_H
#define DESKTOPSHORTCUT_H

#include "winshell.h"

#include <QString>

// Puts a shell link to targetPath on the desktop of all users, named by linkName (which
// starts with a separator; none is added). True when the link was created, whatever the
// link's own save said; false when the desktop folder could not be found or the link
// path would not fit in MAX_PATH characters. Without SHGetFolderPathW in shell32 the
// process ends with exit code 9 after an error box.
bool createDesktopShortcut(const QString &targetPath, const QString &linkName, const QString &description);

// Creates a shell link object, sets its target and description and saves it to
// linkFile. Returns the COM result of the first step that failed, else of the save.
HRESULT createShellLink(const WCHAR *targetPath, const WCHAR *linkFile, const WCHAR *description);

#endif // DESKTOPSHORTCUT_H

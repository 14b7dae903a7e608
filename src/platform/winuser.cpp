/*
 * FindWindowW finds nothing yet succeeds; the window calls always return FALSE.
 */
#include "winuser.h"

HWND FindWindowW(const WCHAR *, const WCHAR *)
{
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

BOOL ShowWindow(HWND, int)
{
    return FALSE;
}

BOOL SetForegroundWindow(HWND)
{
    return FALSE;
}

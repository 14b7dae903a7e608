#ifndef WINUSER_H
#define WINUSER_H

// Top-level windows of other programs. This machine shows none to the setup: FindWindowW
// finds nothing, and the calls that would act on a found window fail harmlessly.

#include "winapi.h"

const int SW_RESTORE = 9;

HWND FindWindowW(const WCHAR *className, const WCHAR *windowName);
BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);

#endif // WINUSER_H

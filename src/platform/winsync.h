#ifndef WINSYNC_H
#define WINSYNC_H

// Named mutexes of the machine. A named mutex exists while a process holds a handle to
// it; here that is a lock on a file under the machine root ("Objects/<name>.lock") held
// by the process that created it, which the system lets go when that process ends,
// however it ends.

#include "winapi.h"

// Creates or opens the named mutex. GetLastError() is ERROR_ALREADY_EXISTS when it
// existed already (in this or another process); the handle is valid either way. Null
// (with the error) when the lock file cannot be made.
HANDLE CreateMutexW(void *securityAttributes, BOOL initialOwner, const WCHAR *name);
BOOL ReleaseMutex(HANDLE mutex);
// Closes a handle from CreateMutexW (CloseHandle in winapi.h closes tokens only); the
// mutex ends with the last handle of the process that created it.
BOOL CloseMutexHandle(HANDLE mutex);
// What the end of the process does to its named mutexes: every handle of this process
// closes. For tests that play several runs of a program in one process.
void CloseProcessMutexHandles();

#endif // WINSYNC_H

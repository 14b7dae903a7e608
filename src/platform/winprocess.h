#ifndef WINPROCESS_H
#define WINPROCESS_H

// Starting programs of the machine. A program in the machine's system folder
// ("Windows/System32/msiexec.exe") is the stand-in command of the same name without
// ".exe" (msiexec) next to the running program; any other path runs as it is.

#include "winapi.h"

#include <QString>

typedef unsigned int UINT;

// The system folder (native separators, no trailing separator); its length in
// characters, or the size needed (terminating zero included) when size is too small.
UINT GetSystemDirectoryW(WCHAR *buffer, UINT size);

// CreateProcessW with the program and its full command line (whose first word names the
// program), then WaitForSingleObject without a time limit and CloseHandle of the
// process and thread handles. FALSE (GetLastError ERROR_FILE_NOT_FOUND) when the
// program cannot be started; exitCode, when given, receives the program's exit code.
BOOL CreateProcessAndWaitW(const WCHAR *applicationName, const WCHAR *commandLine, DWORD *exitCode);

// The program that runs for a Windows program path.
QString standInProgram(const QString &applicationPath);

#endif // WINPROCESS_H

#ifndef WINMESSAGE_H
#define WINMESSAGE_H

// FormatMessageW for system error codes, answered from a table of the codes the setup
// and the Windows Installer stand-in meet, worded as Windows words them (each text ends
// with a line break, as there). Any other code fails with ERROR_MR_MID_NOT_FOUND.

#include "winapi.h"

#include <QString>
#include <cstdarg>

const DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
const DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
const DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
const DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
const DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
const DWORD LANG_NEUTRAL = 0x00;
const DWORD SUBLANG_DEFAULT = 0x01;
const LONG ERROR_MR_MID_NOT_FOUND = 317;

inline DWORD MAKELANGID(DWORD primary, DWORD sub) { return (sub << 10) | primary; }

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really a WCHAR** that receives a buffer
// of at least size characters, to be freed with LocalFree. Returns the text's length in
// characters, 0 on failure (GetLastError tells why). Only FORMAT_MESSAGE_FROM_SYSTEM is
// supported; inserts are never expanded.
DWORD FormatMessageW(DWORD flags, const void *source, DWORD messageId, DWORD languageId,
                     WCHAR *buffer, DWORD size, va_list *arguments);
void *LocalFree(void *memory);

// The same table for Qt code: the system text of a code, empty when there is none.
QString systemMessageText(DWORD messageId);

#endif // WINMESSAGE_H

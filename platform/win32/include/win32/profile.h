// Win32 stand-in: private profile (INI) files, read and written for real. Sections and keys
// match without regard to case, blanks around names and values are ignored, '\' in a path is
// read as '/'. A write replaces the file as a whole (a crash leaves the old or the new file).
#pragma once

#include "win32/base.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

// The key's value read as a decimal integer (leading digits, an optional '-'); nDefault when the
// file, the section or the key is missing or the value starts with no digit.
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
// Copies the value (or lpDefault) into the buffer, cut to nSize - 1 characters; the characters
// copied.
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize, LPCSTR lpFileName);
// Sets the key (creating the file and section as needed); a null value removes the key, a null
// key the whole section. FALSE when the file cannot be written.
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);

#pragma GCC visibility pop

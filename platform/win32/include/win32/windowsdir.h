// Win32 stand-in: the Windows folder, for readers of files that Windows programs keep there.
#pragma once

#include "win32/base.h"

#pragma GCC visibility push(default)

// QEV_FOLDER_WINDOWS when set, else the system folder (GetSystemDirectory). Returns the length
// copied; a buffer too small gets nothing and the result is the size needed including the NUL.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

#pragma GCC visibility pop

#ifndef UNICODE
#define GetWindowsDirectory GetWindowsDirectoryA
#endif

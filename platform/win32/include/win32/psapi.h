// Win32 stand-in: module information ("psapi" through kernel32's K32 names).
#pragma once

#include "win32/base.h"
#include "win32/process.h"

#pragma GCC visibility push(default)

typedef struct _MODULEINFO {
  LPVOID lpBaseOfDll;
  DWORD SizeOfImage;
  LPVOID EntryPoint;
} MODULEINFO, *LPMODULEINFO;

// The image's base (the module handle) and the span of its loaded segments from there. Only the
// calling process (GetCurrentProcess()) is served; a handle that is no loaded image fails with
// ERROR_INVALID_HANDLE, a size other than sizeof(MODULEINFO) with ERROR_INSUFFICIENT_BUFFER.
BOOL K32GetModuleInformation(HANDLE hProcess, HMODULE hModule, LPMODULEINFO lpmodinfo, DWORD cb);
#define GetModuleInformation K32GetModuleInformation

#pragma GCC visibility pop

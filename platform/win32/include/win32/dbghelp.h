// Win32 stand-in: MiniDumpWriteDump, writing a dump of this stand-in's own text format with
// async-signal-safe calls only (no allocation, no lock):
//   "QEVDUMP 1", "process <pid>", "thread <tid>", with exception information
//   "exception <code> flags <flags>" and "registers" (the general registers of the failing
//   context), "stack <module+0xoffset;...>" (the failing context's stack, else the calling
//   thread's), then "maps" and a copy of /proc/self/maps.
#pragma once

#include <cstddef>

#include "win32/base.h"
#include "win32/process.h"

#pragma GCC visibility push(default)

typedef enum _MINIDUMP_TYPE { MiniDumpNormal = 0x00000000 } MINIDUMP_TYPE;

typedef struct _MINIDUMP_EXCEPTION_INFORMATION {
  DWORD ThreadId;
  PEXCEPTION_POINTERS ExceptionPointers;
  BOOL ClientPointers;
} MINIDUMP_EXCEPTION_INFORMATION, *PMINIDUMP_EXCEPTION_INFORMATION;

// Only the current process. FALSE with ERROR_INVALID_HANDLE for a handle that is no file.
BOOL MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam, PVOID UserStreamParam, PVOID CallbackParam);

namespace qev::win32::crash {
// Reads the loaded modules again (after libraries were loaded); done when the unhandled-exception
// filter is first set.
void refreshModules();
// Async-signal-safe: the stack of a signal handler's ucontext (null: the calling thread's) as
// "module+0xoffset;" per frame, NUL-terminated in out; answers its length.
std::size_t formatStack(const void* ucontext, char* out, std::size_t cap);
}  // namespace qev::win32::crash

#pragma GCC visibility pop

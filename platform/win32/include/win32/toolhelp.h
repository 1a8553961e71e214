// Win32 stand-in: the process list (Toolhelp snapshots over the real /proc) and thread times.
// A process's name is its executable's file name; the list also holds the kernel process
// "System" with kSystemProcessId, an id no Linux process can take.
#pragma once

#include "win32/base.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

#define TH32CS_SNAPPROCESS 0x00000002
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_QUERY_LIMITED_INFORMATION 0x0800

typedef struct tagPROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *PPROCESSENTRY32W, *LPPROCESSENTRY32W;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

// Only TH32CS_SNAPPROCESS; the list is taken when the snapshot is made.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);  // FALSE, ERROR_NO_MORE_FILES at the end
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);

// A thread of any process of the user, by its id.
HANDLE OpenThread(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwThreadId);
// Creation time (100 ns since 1601, from the thread's start in /proc); the other times are zero.
BOOL GetThreadTimes(HANDLE hThread, LPFILETIME lpCreationTime, LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                    LPFILETIME lpUserTime);

namespace qev::win32 {
constexpr DWORD kSystemProcessId = 0x40000004;  // above every Linux pid (PID_MAX_LIMIT is 2^22)
}

#pragma GCC visibility pop

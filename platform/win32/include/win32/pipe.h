// Win32 stand-in: anonymous pipes and blocking reads and writes on their handles.
//
// A pipe end is a handle over a Linux pipe descriptor, closed with CloseHandle. An end created
// inheritable (SECURITY_ATTRIBUTES.bInheritHandle) can be given to a child as a standard handle
// through STARTUPINFO (STARTF_USESTDHANDLES with bInheritHandles); no other descriptor reaches a
// child.
#pragma once

#include "win32/base.h"

#pragma GCC visibility push(default)

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// nSize is a hint (0: the default size).
BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize);
// Blocks until at least one byte is there; FALSE with ERROR_BROKEN_PIPE once every write end is
// closed and nothing is left. Overlapped reads are not supported.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
// Never blocks: how many bytes can be read now (lpBuffer and the message counts are not supported
// and must be null).
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);

#pragma GCC visibility pop

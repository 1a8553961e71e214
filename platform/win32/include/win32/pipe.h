// Win32 stand-in: anonymous pipes, files, and blocking reads and writes on their handles.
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

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#ifndef ERROR_CANT_RESOLVE_FILENAME
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#endif

// A file by path ('\' read as '/'). Sharing modes are not enforced. A new file is created owner-only
// (0600); FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, here: refuses a link
// (ERROR_CANT_RESOLVE_FILENAME). INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

namespace qev::win32 {
// The descriptor behind a file or pipe handle (-1 when h is neither); valid while h is open.
int fileDescriptor(HANDLE h);
}  // namespace qev::win32

#pragma GCC visibility pop

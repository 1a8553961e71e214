// Win32 stand-in: moving files, making folders and the process's current folder. Paths of the A
// form are UTF-8 bytes (the file system's own), the W form wide text; '\' is read as '/'.
#pragma once

#include "win32/base.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif

// Renames; across file systems a file is copied (data and permission bits) and the source then
// deleted, as Windows moves a file to another volume. An existing target fails with
// ERROR_ALREADY_EXISTS; a folder cannot cross file systems (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// As MoveFile; MOVEFILE_REPLACE_EXISTING replaces an existing file (a folder as the target fails
// with ERROR_ACCESS_DENIED), in one step on one file system, and across file systems by a copy
// beside the target that then replaces it; without MOVEFILE_COPY_ALLOWED a move to another file
// system fails with ERROR_NOT_SAME_DEVICE.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
// One folder (its parent must exist: else ERROR_PATH_NOT_FOUND); an existing path gives
// ERROR_ALREADY_EXISTS. Security attributes are ignored.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// The length copied without the NUL; a buffer too small (or null) gets nothing and the result is
// the size needed including the NUL. No trailing separator.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);

#ifdef UNICODE
#define MoveFile MoveFileW
#define CreateDirectory CreateDirectoryW
#define GetCurrentDirectory GetCurrentDirectoryW
#define SetCurrentDirectory SetCurrentDirectoryW
#else
#define MoveFile MoveFileA
#define CreateDirectory CreateDirectoryA
#define GetCurrentDirectory GetCurrentDirectoryA
#define SetCurrentDirectory SetCurrentDirectoryA
#endif

#pragma GCC visibility pop

// Win32 stand-in: the shell's launcher (ShellExecuteW).
//
// One launcher: a program (an executable file) is started with its parameters split by
// CommandLineToArgvW's rules, by posix_spawn, never through a shell; anything else (a document, a
// folder, a URL) is opened with the desktop's default application through "xdg-open" and the
// path as its one argument. Children are reaped.
//
// Recorder: when the environment variable QEV_WIN32_SHELL_RECORD names a file, nothing is
// started; each call appends one line "<verb>\t<file>\t<parameters>\t<show>\n" (UTF-8, verb
// "open" for null) to that file, so that child processes of a test record too.
#pragma once

#include "win32/base.h"

#pragma GCC visibility push(default)

// Above 32 on success; 2 (ERROR_FILE_NOT_FOUND) when the file does not exist or cannot be
// started.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd);

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_FLAG_LOG_USAGE 0x04000000

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  void* hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

// The same launcher. hInstApp carries ShellExecuteW's answer. With SEE_MASK_NOCLOSEPROCESS,
// hProcess is the started program's process (the caller closes it); null when no program of ours
// was started (a document handed to xdg-open, the recorder) or it already ended.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);

#ifdef UNICODE
#define SHELLEXECUTEINFO SHELLEXECUTEINFOW
#define ShellExecuteEx ShellExecuteExW
#endif

#pragma GCC visibility pop

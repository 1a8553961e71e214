// Win32 stand-in: the shell's launcher (ShellExecuteW) and file associations (AssocQueryStringA).
//
// One launcher: a program (an executable file) is started with its parameters split by
// CommandLineToArgvW's rules, by posix_spawn, never through a shell; anything else (a document, a
// folder, an address) is opened with the desktop's default application as Linux keeps it (XDG):
// the MIME type of a file from shared-mime-info's globs ("inode/directory" for a folder), of an
// address "x-scheme-handler/<scheme>"; the default entry from the mimeapps.list and defaults.list
// files of the XDG config and data folders; its Exec program (absolute, or found on PATH, and
// executable) started with the argument vector of its Exec line, field codes %f %F %u %U replaced
// by the target (appended when the line has none). Children are reaped.
//
// Recorder: when the environment variable QEV_WIN32_SHELL_RECORD names a file, nothing is
// started; each call appends one line "<verb>\t<file>\t<parameters>\t<show>\n" (UTF-8, verb
// "open" for null) to that file, so that child processes of a test record too.
#pragma once

#include "win32/base.h"

#pragma GCC visibility push(default)

#define ERROR_NO_ASSOCIATION 1155L
#define SE_ERR_NOASSOC 31

// Above 32 on success; 2 (ERROR_FILE_NOT_FOUND) when the file does not exist or cannot be
// started; 31 (SE_ERR_NOASSOC, last error ERROR_NO_ASSOCIATION) when no program opens it.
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

typedef DWORD ASSOCF;
#define ASSOCF_NONE 0x00000000
#define ASSOCF_VERIFY 0x00000040
typedef enum { ASSOCSTR_COMMAND = 1, ASSOCSTR_EXECUTABLE = 2 } ASSOCSTR;

// ASSOCSTR_EXECUTABLE: the full path of the program that opens pszAssoc (".ext" for a file type,
// else a scheme such as "http"); the program is always verified to exist. *pcchOut counts the
// terminating zero: S_FALSE with the size when pszOut is null, E_POINTER with the size when it is
// too small. No program: HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION). Other strings: E_INVALIDARG.
HRESULT AssocQueryStringA(ASSOCF flags, ASSOCSTR str, LPCSTR pszAssoc, LPCSTR pszExtra, LPSTR pszOut,
                          DWORD* pcchOut);

// TRUE when something (file or folder) is at the path ('\\' or '/').
BOOL PathFileExistsA(LPCSTR pszPath);
// The last element of the path: after the last '\\' or '/' that is not at its end.
LPSTR PathFindFileNameA(LPCSTR pszPath);

#ifdef UNICODE
#define SHELLEXECUTEINFO SHELLEXECUTEINFOW
#define ShellExecuteEx ShellExecuteExW
#endif

#pragma GCC visibility pop

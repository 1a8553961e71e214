// Win32 stand-in: module file names, the temporary folder and the special folders, mapped to Linux
// places. Paths use '/', and folder paths returned here end with '/' where Windows' end with '\'.
//
// Overrides for tests (environment variables): the temporary folder follows TMPDIR (then TMP,
// TEMP, /tmp); each special folder follows QEV_FOLDER_<NAME> when set (QEV_FOLDER_APPDATA,
// QEV_FOLDER_LOCAL_APPDATA, QEV_FOLDER_COMMON_APPDATA, QEV_FOLDER_PERSONAL, QEV_FOLDER_DESKTOP,
// QEV_FOLDER_PROFILE, QEV_FOLDER_PROGRAM_FILES), else the XDG place:
//   CSIDL_APPDATA         $XDG_CONFIG_HOME or ~/.config
//   CSIDL_LOCAL_APPDATA   $XDG_DATA_HOME or ~/.local/share
//   CSIDL_COMMON_APPDATA  $XDG_STATE_HOME or ~/.local/state
//   CSIDL_PERSONAL        ~/Documents
//   CSIDL_DESKTOPDIRECTORY ~/Desktop
//   CSIDL_PROFILE         $HOME
//   CSIDL_PROGRAM_FILES   the folder of the running program
//   FOLDERID_Downloads    QEV_FOLDER_DOWNLOADS, else $XDG_DOWNLOAD_DIR, else ~/Downloads
#pragma once

#include "win32/base.h"
#include "win32/sysinfo.h"

#include <string>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

// Null hModule: the program. Returns the length copied; a buffer too small gets the name cut to
// nSize - 1 characters plus NUL, the result nSize and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The temporary folder with a trailing '/'. Returns its length; a buffer too small gets nothing
// and the result is the size needed including the NUL.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

// The system folder is the program's folder (where the stand-in system libraries are built),
// without a trailing separator. Returns its length; a buffer too small gets nothing and the result
// is the size needed including the NUL.
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// pszPath: MAX_PATH characters, the folder without a trailing separator (as Windows answers).
// CSIDL_FLAG_CREATE creates a missing folder. Unknown CSIDL: E_INVALIDARG; a missing folder
// without the create flag: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
HRESULT SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;
// {374DE290-123F-4565-9164-39C4925E467B}
extern const KNOWNFOLDERID FOLDERID_Downloads;
#define KF_FLAG_CREATE 0x00008000

// *ppszPath: the folder without a trailing separator, to be freed with CoTaskMemFree (also on
// failure, when it is null). Only FOLDERID_Downloads is known: others give E_INVALIDARG. A missing
// folder without KF_FLAG_CREATE: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, LPWSTR* ppszPath);
void CoTaskMemFree(LPVOID pv);

BOOL SHGetSpecialFolderPathA(HWND hwnd, LPSTR pszPath, int csidl, BOOL fCreate);
BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);

#ifdef UNICODE
#define GetModuleFileName GetModuleFileNameW
#define GetTempPath GetTempPathW
#define GetSystemDirectory GetSystemDirectoryW
#define SHGetFolderPath SHGetFolderPathW
#define SHGetSpecialFolderPath SHGetSpecialFolderPathW
#else
#define GetModuleFileName GetModuleFileNameA
#define GetTempPath GetTempPathA
#define GetSystemDirectory GetSystemDirectoryA
#define SHGetFolderPath SHGetFolderPathA
#define SHGetSpecialFolderPath SHGetSpecialFolderPathA
#endif

namespace qev::win32 {

// The folder of the running program, with a trailing '/'.
std::string programFolder();
// A special folder's path (without trailing '/'), empty for an unknown CSIDL.
std::string specialFolder(int csidl);

}  // namespace qev::win32

#pragma GCC visibility pop

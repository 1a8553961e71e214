// Module file names, the temporary folder and the special folders.
#include "win32/folders.h"
#include "win32/windowsdir.h"

#include "win32/process.h"
#include "win32/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qev::win32 {
namespace {

std::string selfExe() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

std::string home() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

std::string stripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Creates every missing level of path.
bool makeDirs(const std::string& path) {
  std::string cur;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file of the loaded image whose base address is base (the program for null).
std::string moduleFile(HMODULE module) {
  if (!module) return selfExe();
  struct Search {
    std::uintptr_t base;
    std::string name;
    bool found;
  } s{reinterpret_cast<std::uintptr_t>(module), {}, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        // The image's lowest loaded address is what GetModuleHandleEx hands out.
        std::uintptr_t lowest = UINTPTR_MAX;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            lowest = std::min<std::uintptr_t>(lowest, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          }
        }
        if (lowest != s->base && info->dlpi_addr != s->base) return 0;
        s->found = true;
        s->name = info->dlpi_name ? info->dlpi_name : "";
        return 1;
      },
      &s);
  if (!s.found) return {};
  if (s.name.empty()) return selfExe();  // the program itself has no name in the list
  char real[4096];
  if (realpath(s.name.c_str(), real)) return real;
  return s.name;
}

template <typename Ch>
DWORD copyOut(const std::basic_string<Ch>& text, Ch* buf, DWORD size, bool truncate) {
  if (!buf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (text.size() < size) {
    std::copy(text.begin(), text.end(), buf);
    buf[text.size()] = 0;
    return static_cast<DWORD>(text.size());
  }
  if (truncate && size > 0) {
    std::copy(text.begin(), text.begin() + (size - 1), buf);
    buf[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(text.size() + 1);
}

}  // namespace

std::string programFolder() {
  std::string exe = selfExe();
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

std::string specialFolder(int csidl) {
  struct Place {
    int csidl;
    const char* override;
  };
  static const Place places[] = {
      {CSIDL_APPDATA, "QEV_FOLDER_APPDATA"},
      {CSIDL_LOCAL_APPDATA, "QEV_FOLDER_LOCAL_APPDATA"},
      {CSIDL_COMMON_APPDATA, "QEV_FOLDER_COMMON_APPDATA"},
      {CSIDL_PERSONAL, "QEV_FOLDER_PERSONAL"},
      {CSIDL_DESKTOPDIRECTORY, "QEV_FOLDER_DESKTOP"},
      {CSIDL_DESKTOP, "QEV_FOLDER_DESKTOP"},
      {CSIDL_PROFILE, "QEV_FOLDER_PROFILE"},
      {CSIDL_PROGRAM_FILES, "QEV_FOLDER_PROGRAM_FILES"},
  };
  const int id = csidl & ~CSIDL_FLAG_MASK;
  for (const Place& p : places) {
    if (p.csidl != id) continue;
    const std::string o = env(p.override);
    if (!o.empty()) return stripSlash(o);
    switch (id) {
      case CSIDL_APPDATA: {
        const std::string x = env("XDG_CONFIG_HOME");
        return stripSlash(x.empty() ? home() + "/.config" : x);
      }
      case CSIDL_LOCAL_APPDATA: {
        const std::string x = env("XDG_DATA_HOME");
        return stripSlash(x.empty() ? home() + "/.local/share" : x);
      }
      case CSIDL_COMMON_APPDATA: {
        const std::string x = env("XDG_STATE_HOME");
        return stripSlash(x.empty() ? home() + "/.local/state" : x);
      }
      case CSIDL_PERSONAL: return stripSlash(home()) + "/Documents";
      case CSIDL_DESKTOP:
      case CSIDL_DESKTOPDIRECTORY: return stripSlash(home()) + "/Desktop";
      case CSIDL_PROFILE: return stripSlash(home());
      case CSIDL_PROGRAM_FILES: return stripSlash(programFolder());
    }
  }
  return {};
}

}  // namespace qev::win32

using qev::win32::specialFolder;

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  const std::string name = qev::win32::moduleFile(hModule);
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return qev::win32::copyOut(name, lpFilename, nSize, true);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  const std::string name = qev::win32::moduleFile(hModule);
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return qev::win32::copyOut(qev::text::toWide(name), lpFilename, nSize, true);
}

namespace {
std::string tempFolder() {
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::string p = v;
      if (p.back() != '/') p += '/';
      return p;
    }
  }
  return "/tmp/";
}
}  // namespace

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  const std::string t = tempFolder();
  if (!lpBuffer && nBufferLength == 0) return static_cast<DWORD>(t.size() + 1);
  return qev::win32::copyOut(t, lpBuffer, nBufferLength, false);
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const std::wstring t = qev::text::toWide(tempFolder());
  if (!lpBuffer && nBufferLength == 0) return static_cast<DWORD>(t.size() + 1);
  return qev::win32::copyOut(t, lpBuffer, nBufferLength, false);
}

namespace {
std::string systemFolder() {
  std::string f = qev::win32::programFolder();
  if (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}
}  // namespace

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  const std::string f = systemFolder();
  if (!lpBuffer && uSize == 0) return static_cast<UINT>(f.size() + 1);
  return qev::win32::copyOut(f, lpBuffer, uSize, false);
}

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  const std::wstring f = qev::text::toWide(systemFolder());
  if (!lpBuffer && uSize == 0) return static_cast<UINT>(f.size() + 1);
  return qev::win32::copyOut(f, lpBuffer, uSize, false);
}

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  std::string f = qev::win32::env("QEV_FOLDER_WINDOWS");
  f = f.empty() ? systemFolder() : qev::win32::stripSlash(f);
  if (!lpBuffer && uSize == 0) return static_cast<UINT>(f.size() + 1);
  return qev::win32::copyOut(f, lpBuffer, uSize, false);
}

namespace {
HRESULT folderPath(int csidl, std::string* out) {
  const std::string path = specialFolder(csidl);
  if (path.empty()) return E_INVALIDARG;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (!(csidl & CSIDL_FLAG_CREATE)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (!qev::win32::makeDirs(path)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  if (path.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  *out = path;
  return S_OK;
}
}  // namespace

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  std::string path;
  const HRESULT hr = folderPath(csidl, &path);
  if (FAILED(hr)) {
    pszPath[0] = 0;
    return hr;
  }
  std::memcpy(pszPath, path.c_str(), path.size() + 1);
  return S_OK;
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  std::string path;
  HRESULT hr = folderPath(csidl, &path);
  const std::wstring w = qev::text::toWide(path);
  if (SUCCEEDED(hr) && w.size() >= MAX_PATH) hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  if (FAILED(hr)) {
    pszPath[0] = 0;
    return hr;
  }
  std::copy(w.begin(), w.end(), pszPath);
  pszPath[w.size()] = 0;
  return S_OK;
}

const KNOWNFOLDERID FOLDERID_Downloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE, LPWSTR* ppszPath) {
  if (!ppszPath) return E_INVALIDARG;
  *ppszPath = nullptr;
  if (!(rfid == FOLDERID_Downloads)) return E_INVALIDARG;
  std::string path = qev::win32::env("QEV_FOLDER_DOWNLOADS");
  if (path.empty()) path = qev::win32::env("XDG_DOWNLOAD_DIR");
  if (path.empty()) path = qev::win32::home() + "/Downloads";
  path = qev::win32::stripSlash(path);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (!(dwFlags & KF_FLAG_CREATE)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (!qev::win32::makeDirs(path)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  const std::wstring w = qev::text::toWide(path);
  auto* out = static_cast<wchar_t*>(std::malloc((w.size() + 1) * sizeof(wchar_t)));
  if (!out) return E_OUTOFMEMORY;
  std::copy(w.begin(), w.end(), out);
  out[w.size()] = 0;
  *ppszPath = out;
  return S_OK;
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

BOOL SHGetSpecialFolderPathA(HWND hwnd, LPSTR pszPath, int csidl, BOOL fCreate) {
  return SUCCEEDED(SHGetFolderPathA(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, pszPath));
}

BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
  return SUCCEEDED(SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, pszPath));
}

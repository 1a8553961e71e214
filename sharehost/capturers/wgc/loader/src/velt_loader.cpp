#include "jix/velt_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "jix/host_log.h"

namespace jix {

namespace {

struct Loaded {
  std::mutex mu;
  VeltExports exports;
};
Loaded& loaded() {
  static auto* l = new Loaded;  // never freed, as the library it names
  return *l;
}

std::string programFolder() {
  HMODULE self = nullptr;
  char name[2048] = {};
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&programFolder), &self) &&
      GetModuleFileNameA(self, name, sizeof name) > 0) {
    const std::string path = name;
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos) cut = path.rfind('/');
    if (cut != std::string::npos) return path.substr(0, cut);
  }
  return ".";
}

// The files LoadLibrary may open for dir/name ("velt.dll" also as "libvelt.so" and "velt.so").
std::vector<std::string> candidates(const std::string& dir, const std::string& name) {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".dll") == 0) key.resize(key.size() - 4);
  return {dir + "/" + name, dir + "/lib" + key + ".so", dir + "/" + key + ".so"};
}

// Empty when every file that exists is a regular file (no link) of this user or root that only
// its owner may write; else what is wrong with the first one that is not.
std::string untrusted(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    struct stat st {};
    if (lstat(f.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) return f + " is not a regular file";
    if (st.st_uid != geteuid() && st.st_uid != 0) return f + " has another owner";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return f + " is writable by others";
  }
  return {};
}

HMODULE loadTrusted(const std::string& dir, const std::string& name) {
  const std::string why = untrusted(candidates(dir, name));
  if (!why.empty()) {
    JIX_LOG(2, "load_velt, refused: " + why);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return LoadLibraryA((dir + "/" + name).c_str());
}

template <typename F>
F bind(HMODULE m, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(m, name));
}

bool complete(const VeltExports& e) {
  return e.create != nullptr && e.supported != nullptr && e.capturable != nullptr && e.cursorSupported != nullptr &&
         e.borderSupported != nullptr;
}

}  // namespace

bool load_velt() {
  Loaded& l = loaded();
  std::lock_guard lock(l.mu);
  VeltExports& e = l.exports;
  if (e.module == nullptr) {
    const std::string dir = programFolder();
    HMODULE m = loadTrusted(dir, "velt.dll");
    if (m == nullptr) {
      const DWORD err1 = GetLastError();
      m = loadTrusted(dir, "OrvoVelt.dll");
      if (m == nullptr) {
        JIX_LOG(2, "load_velt failed, err1=" + std::to_string(err1) + ", err2=" + std::to_string(GetLastError()));
        return false;
      }
    }
    e.module = m;
    e.create = bind<velt::CreateFn>(m, "wgc_create");
    e.supported = bind<velt::BoolFn>(m, "wgc_supported");
    e.cursorSupported = bind<velt::BoolFn>(m, "wgc_cursor_supported");
    e.borderSupported = bind<velt::BoolFn>(m, "wgc_border_supported");
    e.capturable = bind<velt::CapturableFn>(m, "wgc_capturable");
    e.logfunc = bind<velt::LogFuncFn>(m, "wgc_logfunc");
    if (e.logfunc != nullptr) e.logfunc(&veltLogCallback);
  }
  return complete(e);
}

VeltExports veltExports() {
  Loaded& l = loaded();
  std::lock_guard lock(l.mu);
  return l.exports;
}

void veltLogCallback(int level, const char* text, size_t length) {
  const int at = level >= 1 && level <= 4 ? level : level == 5 ? 4 : 3;
  if (!hostLogEnabled(at)) return;
  hostLog(at, text != nullptr ? std::string(text, length) : std::string());
}

velt::Capture* wgcCreate() { return load_velt() ? veltExports().create() : nullptr; }
bool wgcSupported() { return load_velt() && veltExports().supported(); }
bool wgcBorderSupported() { return load_velt() && veltExports().borderSupported(); }
bool wgcCapturable(HWND window) { return load_velt() && veltExports().capturable(window); }

}  // namespace jix

#include "ukey_config.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace ukey {
namespace {

std::mutex g_mutex;
UkeySettings g_settings;
bool g_loaded = false;

uint32_t Number(const char* name, uint32_t def, uint32_t lo, uint32_t hi) {
  const char* v = std::getenv(name);
  if (!v || !*v) return def;
  char* end = nullptr;
  unsigned long n = std::strtoul(v, &end, 10);
  if (*end || n < lo || n > hi) return def;
  return static_cast<uint32_t>(n);
}

std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || path[0] != '/') {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return {};
    path = real;
    std::free(real);
    slash = path.rfind('/');
  }
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

UkeySettings Load() {
  UkeySettings s;
  if (const char* pin = std::getenv("PLOVK_UKEY_PIN"); pin && *pin) s.pin = pin;
  s.minPinTries = Number("PLOVK_UKEY_MIN_TRIES", 2, 1, 255);
  s.lockWaitMs = Number("PLOVK_UKEY_LOCK_WAIT_MS", 30000, 1, 3600000);
  if (const char* lib = std::getenv("PLOVK_UKEY_VENDOR_LIB"); lib && *lib) {
    if (lib[0] == '/') s.vendorLibrary = lib;
  } else {
    std::string folder = OwnFolder();
    if (!folder.empty()) s.vendorLibrary = folder + "/libSKF_usb.so";
  }
  return s;
}

}  // namespace

const UkeySettings& Settings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded) {
    g_settings = Load();
    g_loaded = true;
  }
  return g_settings;
}

void ReloadSettingsForTest() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = Load();
  g_loaded = true;
}

}  // namespace ukey

// Stand-in for the key vendor's SKF library: devices from the drive catalogue, applications and
// their files in memory, a device-event queue, and a record of every call.
#include <openssl/rand.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "skf_sim.h"
#include "skf_types.h"
#include "ukeydev.h"

#define SKF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct VFile {
  std::vector<BYTE> data;
  ULONG readRights = 0;
  ULONG writeRights = 0;
};

struct App {
  std::map<std::string, VFile> files;
};

struct Device {
  std::string image;
  std::map<std::string, App> apps;  // kept for the process's life, like data on the key
};

struct State {
  std::mutex mutex;
  std::map<std::string, Device> devices;               // by name
  std::map<uintptr_t, std::string> devHandles;         // handle -> device name
  std::map<uintptr_t, std::pair<std::string, std::string>> appHandles;  // handle -> device, app
  uintptr_t nextHandle = 0x1000;
  std::map<std::string, uint32_t> forced;
  std::map<std::string, int> calls;
  std::map<std::string, std::vector<uint64_t>> lastArgs;
  std::deque<std::pair<std::string, ULONG>> events;
  bool cancelled = false;
  std::condition_variable eventCv;
};

State& S() {
  static State* s = new State;
  return *s;
}

template <typename T>
uint64_t Bits(const T& v) {
  if constexpr (std::is_pointer_v<T>) return reinterpret_cast<uintptr_t>(v);
  else if constexpr (std::is_integral_v<T>) return static_cast<uint64_t>(v);
  else if constexpr (std::is_same_v<T, BLOCKCIPHERPARAM>) return v.IVLen;
  else return 0;
}

template <typename... A>
bool Enter(const char* name, ULONG* forced, const A&... a) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls[name]++;
  s.lastArgs[name] = std::vector<uint64_t>{Bits(a)...};
  auto it = s.forced.find(name);
  if (it == s.forced.end()) return false;
  *forced = it->second;
  return true;
}

void RefreshDevices(State& s) {
  for (const ukeydev::DriveEntry& d : ukeydev::ListDrives()) {
    if (d.image.empty()) continue;
    std::string name = std::string(1, d.letter) + ":";
    Device& dev = s.devices[name];
    dev.image = d.image;
  }
}

uintptr_t NewHandle(State& s) {
  s.nextHandle += 0x10;
  return s.nextHandle;
}

App* FindApp(State& s, HAPPLICATION h, std::string* devName = nullptr) {
  auto it = s.appHandles.find(reinterpret_cast<uintptr_t>(h));
  if (it == s.appHandles.end()) return nullptr;
  auto dev = s.devices.find(it->second.first);
  if (dev == s.devices.end()) return nullptr;
  auto app = dev->second.apps.find(it->second.second);
  if (app == dev->second.apps.end()) return nullptr;
  if (devName) *devName = it->second.first;
  return &app->second;
}

Device* FindDev(State& s, DEVHANDLE h) {
  auto it = s.devHandles.find(reinterpret_cast<uintptr_t>(h));
  if (it == s.devHandles.end()) return nullptr;
  auto dev = s.devices.find(it->second);
  return dev == s.devices.end() ? nullptr : &dev->second;
}

ULONG PutList(const std::vector<std::string>& names, LPSTR out, ULONG* size) {
  std::string list;
  for (const std::string& n : names) {
    list += n;
    list.push_back('\0');
  }
  list.push_back('\0');
  if (!size) return SAR_INVALIDPARAMERR;
  if (!out) {
    *size = static_cast<ULONG>(list.size());
    return SAR_OK;
  }
  if (*size < list.size()) {
    *size = static_cast<ULONG>(list.size());
    return SAR_BUFFER_TOO_SMALL;
  }
  std::memcpy(out, list.data(), list.size());
  *size = static_cast<ULONG>(list.size());
  return SAR_OK;
}

// Behaviour of the functions that have one; the rest answer SAR_OK.
template <auto F>
struct Behave {
  template <typename... A>
  static ULONG Run(A...) {
    return SAR_OK;
  }
};

}  // namespace

#define SKF_FUNCTION(name, params, args) SKF_EXPORT ULONG name params;
#include "skf_functions.def"
#undef SKF_FUNCTION

namespace {

template <>
struct Behave<&SKF_EnumDev> {
  static ULONG Run(BOOL, LPSTR list, ULONG* size) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    RefreshDevices(s);
    std::vector<std::string> names;
    for (const ukeydev::DriveEntry& d : ukeydev::ListDrives()) {
      if (!d.image.empty()) names.push_back(std::string(1, d.letter) + ":");
    }
    return PutList(names, list, size);
  }
};

template <>
struct Behave<&SKF_ConnectDev> {
  static ULONG Run(LPSTR name, DEVHANDLE* ph) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    RefreshDevices(s);
    if (!name || !ph) return SAR_INVALIDPARAMERR;
    if (!s.devices.count(name)) return SAR_DEVICE_REMOVED;
    uintptr_t h = NewHandle(s);
    s.devHandles[h] = name;
    *ph = reinterpret_cast<DEVHANDLE>(h);
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_DisConnectDev> {
  static ULONG Run(DEVHANDLE h) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.devHandles.erase(reinterpret_cast<uintptr_t>(h)) ? SAR_OK : SAR_INVALIDHANDLEERR;
  }
};

template <>
struct Behave<&SKF_GetDevInfo> {
  static ULONG Run(DEVHANDLE h, DEVINFO* info) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.devHandles.find(reinterpret_cast<uintptr_t>(h));
    if (it == s.devHandles.end() || !info) return SAR_INVALIDHANDLEERR;
    std::memset(info, 0, sizeof *info);
    info->Version = {1, 0};
    std::strncpy(info->Manufacturer, "QEV simulated key", sizeof info->Manufacturer - 1);
    std::strncpy(info->Label, "QEVKEY", sizeof info->Label - 1);
    std::snprintf(info->SerialNumber, sizeof info->SerialNumber, "QEVSN-%c-%08zx", it->second[0],
                  std::hash<std::string>{}(s.devices[it->second].image) & 0xFFFFFFFF);
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_EnumApplication> {
  static ULONG Run(DEVHANDLE h, LPSTR list, ULONG* size) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Device* dev = FindDev(s, h);
    if (!dev) return SAR_INVALIDHANDLEERR;
    std::vector<std::string> names;
    for (const auto& [n, a] : dev->apps) names.push_back(n);
    return PutList(names, list, size);
  }
};

template <>
struct Behave<&SKF_CreateApplication> {
  static ULONG Run(DEVHANDLE h, LPSTR name, LPSTR, DWORD, LPSTR, DWORD, DWORD, HAPPLICATION* ph) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Device* dev = FindDev(s, h);
    if (!dev || !name) return SAR_INVALIDHANDLEERR;
    if (dev->apps.count(name)) return SAR_APPLICATION_EXISTS;
    dev->apps[name];
    uintptr_t ha = NewHandle(s);
    s.appHandles[ha] = {s.devHandles[reinterpret_cast<uintptr_t>(h)], name};
    if (ph) *ph = reinterpret_cast<HAPPLICATION>(ha);
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_OpenApplication> {
  static ULONG Run(DEVHANDLE h, LPSTR name, HAPPLICATION* ph) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Device* dev = FindDev(s, h);
    if (!dev || !name) return SAR_INVALIDHANDLEERR;
    if (!dev->apps.count(name)) return SAR_APPLICATION_NOT_EXISTS;
    uintptr_t ha = NewHandle(s);
    s.appHandles[ha] = {s.devHandles[reinterpret_cast<uintptr_t>(h)], name};
    if (ph) *ph = reinterpret_cast<HAPPLICATION>(ha);
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_CloseApplication> {
  static ULONG Run(HAPPLICATION h) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.appHandles.erase(reinterpret_cast<uintptr_t>(h)) ? SAR_OK : SAR_INVALIDHANDLEERR;
  }
};

template <>
struct Behave<&SKF_DeleteApplication> {
  static ULONG Run(DEVHANDLE h, LPSTR name) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Device* dev = FindDev(s, h);
    if (!dev || !name) return SAR_INVALIDHANDLEERR;
    return dev->apps.erase(name) ? SAR_OK : SAR_APPLICATION_NOT_EXISTS;
  }
};

template <>
struct Behave<&SKF_CreateFile> {
  static ULONG Run(HAPPLICATION h, LPSTR name, ULONG size, ULONG rd, ULONG wr) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    App* app = FindApp(s, h);
    if (!app || !name) return SAR_INVALIDHANDLEERR;
    if (app->files.count(name)) return SAR_FILE_ALREADY_EXIST;
    VFile& f = app->files[name];
    f.data.assign(size, 0);
    f.readRights = rd;
    f.writeRights = wr;
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_DeleteFile> {
  static ULONG Run(HAPPLICATION h, LPSTR name) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    App* app = FindApp(s, h);
    if (!app || !name) return SAR_INVALIDHANDLEERR;
    return app->files.erase(name) ? SAR_OK : SAR_FILE_NOT_EXIST;
  }
};

template <>
struct Behave<&SKF_ReadFile> {
  static ULONG Run(HAPPLICATION h, LPSTR name, ULONG ofs, ULONG size, BYTE* out, ULONG* outLen) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    App* app = FindApp(s, h);
    if (!app || !name) return SAR_INVALIDHANDLEERR;
    auto it = app->files.find(name);
    if (it == app->files.end()) return SAR_FILE_NOT_EXIST;
    const std::vector<BYTE>& d = it->second.data;
    ULONG n = ofs >= d.size() ? 0 : static_cast<ULONG>(std::min<size_t>(size, d.size() - ofs));
    if (outLen && *outLen < n) n = *outLen;
    if (n && out) std::memcpy(out, d.data() + ofs, n);
    if (outLen) *outLen = n;
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_WriteFile> {
  static ULONG Run(HAPPLICATION h, LPSTR name, ULONG ofs, BYTE* data, ULONG size) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    App* app = FindApp(s, h);
    if (!app || !name) return SAR_INVALIDHANDLEERR;
    auto it = app->files.find(name);
    if (it == app->files.end()) return SAR_FILE_NOT_EXIST;
    std::vector<BYTE>& d = it->second.data;
    if (static_cast<size_t>(ofs) + size > d.size()) return SAR_INDATALENERR_STANDIN;
    if (size && data) std::memcpy(d.data() + ofs, data, size);
    return SAR_OK;
  }
  static constexpr ULONG SAR_INDATALENERR_STANDIN = 0x0A000010;  // data beyond the file's size
};

template <>
struct Behave<&SKF_GetFileInfo> {
  static ULONG Run(HAPPLICATION h, LPSTR name, FILEATTRIBUTE* info) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    App* app = FindApp(s, h);
    if (!app || !name || !info) return SAR_INVALIDHANDLEERR;
    auto it = app->files.find(name);
    if (it == app->files.end()) return SAR_FILE_NOT_EXIST;
    std::memset(info, 0, sizeof *info);
    std::strncpy(info->FileName, name, sizeof info->FileName - 1);
    info->FileSize = static_cast<ULONG>(it->second.data.size());
    info->ReadRights = it->second.readRights;
    info->WriteRights = it->second.writeRights;
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_EnumFiles> {
  static ULONG Run(HAPPLICATION h, LPSTR list, ULONG* size) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    App* app = FindApp(s, h);
    if (!app) return SAR_INVALIDHANDLEERR;
    std::vector<std::string> names;
    for (const auto& [n, f] : app->files) names.push_back(n);
    return PutList(names, list, size);
  }
};

template <>
struct Behave<&SKF_WaitForDevEvent> {
  static ULONG Run(LPSTR name, ULONG* nameLen, ULONG* event) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.cancelled = false;
    s.eventCv.wait(lock, [&] { return s.cancelled || !s.events.empty(); });
    if (s.events.empty()) return SAR_FAIL;  // cancelled
    auto [dev, ev] = s.events.front();
    s.events.pop_front();
    if (nameLen && *nameLen > dev.size() && name) {
      std::memcpy(name, dev.c_str(), dev.size() + 1);
      *nameLen = static_cast<ULONG>(dev.size() + 1);
    }
    if (event) *event = ev;
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_CancelWaitForDevEvent> {
  static ULONG Run() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cancelled = true;
    s.eventCv.notify_all();
    return SAR_OK;
  }
};

template <>
struct Behave<&SKF_GenRandom> {
  static ULONG Run(DEVHANDLE, BYTE* out, ULONG len) {
    return RAND_bytes(out, static_cast<int>(len)) == 1 ? SAR_OK : SAR_FAIL;
  }
};

}  // namespace

#define SKF_FUNCTION(name, params, args)       \
  SKF_EXPORT ULONG name params {               \
    ULONG forced = 0;                          \
    if (Enter(#name, &forced EXTRA_ARGS args)) \
      return forced;                           \
    return Behave<&name>::Run args;            \
  }
#define EXTRA_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#include "skf_functions.def"
#undef SKF_FUNCTION

SKF_EXPORT void SKFSIM_Reset() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices.clear();
  s.devHandles.clear();
  s.appHandles.clear();
  s.forced.clear();
  s.calls.clear();
  s.lastArgs.clear();
  s.events.clear();
  s.cancelled = false;
}

SKF_EXPORT void SKFSIM_SetResult(const char* function, uint32_t rv) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (rv == 0xFFFFFFFF) s.forced.erase(function);
  else s.forced[function] = rv;
}

SKF_EXPORT int SKFSIM_CallCount(const char* function) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.calls.find(function);
  return it == s.calls.end() ? 0 : it->second;
}

SKF_EXPORT int SKFSIM_LastArgs(const char* function, uint64_t* out, int max) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.lastArgs.find(function);
  if (it == s.lastArgs.end()) return -1;
  int n = static_cast<int>(it->second.size());
  for (int i = 0; i < n && i < max; i++) out[i] = it->second[i];
  return n;
}

SKF_EXPORT void SKFSIM_PostDevEvent(const char* device, uint32_t event) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.events.emplace_back(device, event);
  s.eventCv.notify_all();
}

// Driver settings over an in-memory store. Sessions work on a copy that SaveSettings writes back.
#include "nvapi.h"
#include "nvapi_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

using nvapi::testing::Profile;
using nvapi::testing::Setting;
using nvapi::testing::Store;

struct Session {
  bool loaded = false;
  Store store;
  // Profile handles: index into store.profiles, or -1 for the global profile.
  std::map<std::uintptr_t, long> handles;
};

struct Driver {
  std::mutex mu;
  bool present = false;
  bool initialized = false;
  Store saved;
  int saves = 0;
  std::map<std::string, std::pair<NvAPI_Status, int>> failures;
  std::map<std::uintptr_t, std::unique_ptr<Session>> sessions;
  int created = 0;
  std::uintptr_t next = 0xA0010;
};

Driver& drv() {
  static auto* d = new Driver;
  return *d;
}

// The configured failure of a call, consuming its allowance (mu held).
bool failing(const char* fn, NvAPI_Status& status) {
  auto it = drv().failures.find(fn);
  if (it == drv().failures.end()) return false;
  if (it->second.second > 0) {
    --it->second.second;
    return false;
  }
  status = it->second.first;
  return true;
}

#define CHECK_FAIL(name)                       \
  do {                                         \
    NvAPI_Status failed_ = NVAPI_OK;           \
    if (failing(name, failed_)) return failed_; \
  } while (0)

std::u16string fromUnicode(const NvU16* s) {
  std::u16string out;
  for (std::size_t i = 0; i < NVAPI_UNICODE_STRING_MAX && s[i] != 0; ++i) out.push_back(static_cast<char16_t>(s[i]));
  return out;
}

void toUnicode(const std::u16string& s, NvU16* out) {
  const std::size_t n = std::min<std::size_t>(s.size(), NVAPI_UNICODE_STRING_MAX - 1);
  for (std::size_t i = 0; i < n; ++i) out[i] = s[i];
  out[n] = 0;
}

std::u16string lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

Session* sessionOf(NvDRSSessionHandle h) {
  auto it = drv().sessions.find(reinterpret_cast<std::uintptr_t>(h));
  return it == drv().sessions.end() ? nullptr : it->second.get();
}

NvDRSProfileHandle handleFor(Session& s, long index) {
  for (auto& [h, i] : s.handles)
    if (i == index) return reinterpret_cast<NvDRSProfileHandle>(h);
  const std::uintptr_t h = drv().next;
  drv().next += 4;
  s.handles[h] = index;
  return reinterpret_cast<NvDRSProfileHandle>(h);
}

Profile* profileOf(Session& s, NvDRSProfileHandle h) {
  auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == s.handles.end()) return nullptr;
  if (it->second == -1) return &s.store.global;
  if (it->second < 0 || static_cast<std::size_t>(it->second) >= s.store.profiles.size()) return nullptr;
  return &s.store.profiles[static_cast<std::size_t>(it->second)];
}

bool appVersionOk(NvU32 v) { return v == NVDRS_APPLICATION_VER || v == NVDRS_APPLICATION_VER_V4; }

void fillApp(const std::u16string& name, NVDRS_APPLICATION* out) {
  const NvU32 version = out->version;
  std::memset(out, 0, sizeof *out);
  out->version = version;
  toUnicode(name, out->appName);
  toUnicode(name, out->userFriendlyName);
}

void fillProfile(const Profile& p, NVDRS_PROFILE* out) {
  toUnicode(p.name, out->profileName);
  out->gpuSupport = 0;
  out->isPredefined = 0;
  out->numOfApps = static_cast<NvU32>(p.apps.size());
  out->numOfSettings = static_cast<NvU32>(p.settings.size());
}

// Session checks common to the profile calls (mu held).
#define SESSION(s, h)                                    \
  Session* s = sessionOf(h);                             \
  if (s == nullptr) return NVAPI_INVALID_HANDLE;         \
  if (!s->loaded) return NVAPI_ERROR

}  // namespace

NvAPI_Status NvAPI_Initialize() {
  std::lock_guard lock(drv().mu);
  CHECK_FAIL("NvAPI_Initialize");
  if (!drv().present) return NVAPI_LIBRARY_NOT_FOUND;
  drv().initialized = true;
  return NVAPI_OK;
}

NvAPI_Status NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle handles[NVAPI_MAX_PHYSICAL_GPUS], NvU32* count) {
  std::lock_guard lock(drv().mu);
  if (!drv().initialized) return NVAPI_API_NOT_INITIALIZED;
  if (handles == nullptr || count == nullptr) return NVAPI_INVALID_ARGUMENT;
  CHECK_FAIL("NvAPI_EnumPhysicalGPUs");
  const auto& gpus = drv().saved.gpus;
  if (gpus.empty()) return NVAPI_NVIDIA_DEVICE_NOT_FOUND;
  *count = static_cast<NvU32>(std::min<std::size_t>(gpus.size(), NVAPI_MAX_PHYSICAL_GPUS));
  for (NvU32 i = 0; i < *count; ++i) handles[i] = reinterpret_cast<NvPhysicalGpuHandle>(0xB000 + 0x10 * i);
  return NVAPI_OK;
}

namespace {
const nvapi::testing::Gpu* gpuOf(NvPhysicalGpuHandle h) {
  const auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v < 0xB000 || (v - 0xB000) % 0x10 != 0) return nullptr;
  const std::size_t i = (v - 0xB000) / 0x10;
  return i < drv().saved.gpus.size() ? &drv().saved.gpus[i] : nullptr;
}
}  // namespace

NvAPI_Status NvAPI_GPU_GetSystemType(NvPhysicalGpuHandle gpu, NV_SYSTEM_TYPE* type) {
  std::lock_guard lock(drv().mu);
  CHECK_FAIL("NvAPI_GPU_GetSystemType");
  const auto* g = gpuOf(gpu);
  if (g == nullptr || type == nullptr) return NVAPI_INVALID_ARGUMENT;
  *type = g->systemType;
  return NVAPI_OK;
}

NvAPI_Status NvAPI_GPU_GetGPUType(NvPhysicalGpuHandle gpu, NV_GPU_TYPE* type) {
  std::lock_guard lock(drv().mu);
  CHECK_FAIL("NvAPI_GPU_GetGPUType");
  const auto* g = gpuOf(gpu);
  if (g == nullptr || type == nullptr) return NVAPI_INVALID_ARGUMENT;
  *type = g->gpuType;
  return NVAPI_OK;
}

NvAPI_Status NvAPI_GetErrorMessage(NvAPI_Status status, NvAPI_ShortString text) {
  if (text == nullptr) return NVAPI_INVALID_ARGUMENT;
  const char* name = "NVAPI_ERROR";
  switch (status) {
    case NVAPI_OK: name = "NVAPI_OK"; break;
    case NVAPI_LIBRARY_NOT_FOUND: name = "NVAPI_LIBRARY_NOT_FOUND"; break;
    case NVAPI_API_NOT_INITIALIZED: name = "NVAPI_API_NOT_INITIALIZED"; break;
    case NVAPI_INVALID_ARGUMENT: name = "NVAPI_INVALID_ARGUMENT"; break;
    case NVAPI_NVIDIA_DEVICE_NOT_FOUND: name = "NVAPI_NVIDIA_DEVICE_NOT_FOUND"; break;
    case NVAPI_END_ENUMERATION: name = "NVAPI_END_ENUMERATION"; break;
    case NVAPI_INVALID_HANDLE: name = "NVAPI_INVALID_HANDLE"; break;
    case NVAPI_INCOMPATIBLE_STRUCT_VERSION: name = "NVAPI_INCOMPATIBLE_STRUCT_VERSION"; break;
    case NVAPI_SETTING_NOT_FOUND: name = "NVAPI_SETTING_NOT_FOUND"; break;
    case NVAPI_PROFILE_NOT_FOUND: name = "NVAPI_PROFILE_NOT_FOUND"; break;
    case NVAPI_PROFILE_NAME_IN_USE: name = "NVAPI_PROFILE_NAME_IN_USE"; break;
    case NVAPI_EXECUTABLE_NOT_FOUND: name = "NVAPI_EXECUTABLE_NOT_FOUND"; break;
    case NVAPI_EXECUTABLE_ALREADY_IN_USE: name = "NVAPI_EXECUTABLE_ALREADY_IN_USE"; break;
    default: break;
  }
  std::snprintf(text, NVAPI_SHORT_STRING_MAX, "%s", name);
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_CreateSession(NvDRSSessionHandle* session) {
  std::lock_guard lock(drv().mu);
  if (session == nullptr) return NVAPI_INVALID_ARGUMENT;
  CHECK_FAIL("NvAPI_DRS_CreateSession");
  const std::uintptr_t h = drv().next;
  drv().next += 4;
  drv().sessions[h] = std::make_unique<Session>();
  ++drv().created;
  *session = reinterpret_cast<NvDRSSessionHandle>(h);
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_DestroySession(NvDRSSessionHandle session) {
  std::lock_guard lock(drv().mu);
  return drv().sessions.erase(reinterpret_cast<std::uintptr_t>(session)) != 0 ? NVAPI_OK : NVAPI_INVALID_HANDLE;
}

NvAPI_Status NvAPI_DRS_LoadSettings(NvDRSSessionHandle session) {
  std::lock_guard lock(drv().mu);
  Session* s = sessionOf(session);
  if (s == nullptr) return NVAPI_INVALID_HANDLE;
  CHECK_FAIL("NvAPI_DRS_LoadSettings");
  s->store = drv().saved;
  s->handles.clear();
  s->loaded = true;
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_SaveSettings(NvDRSSessionHandle session) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_SaveSettings");
  const auto gpus = drv().saved.gpus;
  drv().saved = s->store;
  drv().saved.gpus = gpus;
  ++drv().saves;
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_GetCurrentGlobalProfile(NvDRSSessionHandle session, NvDRSProfileHandle* profile) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  if (profile == nullptr) return NVAPI_INVALID_ARGUMENT;
  CHECK_FAIL("NvAPI_DRS_GetCurrentGlobalProfile");
  *profile = handleFor(*s, -1);
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_GetProfileInfo(NvDRSSessionHandle session, NvDRSProfileHandle profile, NVDRS_PROFILE* info) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_GetProfileInfo");
  Profile* p = profileOf(*s, profile);
  if (p == nullptr) return NVAPI_INVALID_HANDLE;
  if (info == nullptr) return NVAPI_INVALID_ARGUMENT;
  if (info->version != NVDRS_PROFILE_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
  fillProfile(*p, info);
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_EnumSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 start, NvU32* count,
                                    NVDRS_SETTING* settings) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_EnumSettings");
  Profile* p = profileOf(*s, profile);
  if (p == nullptr) return NVAPI_INVALID_HANDLE;
  if (count == nullptr || settings == nullptr) return NVAPI_INVALID_ARGUMENT;
  if (start >= p->settings.size()) return NVAPI_END_ENUMERATION;
  NvU32 n = 0;
  for (NvU32 i = start; i < p->settings.size() && n < *count; ++i, ++n) {
    NVDRS_SETTING& out = settings[n];
    if (out.version != NVDRS_SETTING_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    const Setting& in = p->settings[i];
    std::memset(reinterpret_cast<char*>(&out) + sizeof out.version, 0, sizeof out - sizeof out.version);
    toUnicode(in.name, out.settingName);
    out.settingId = in.id;
    out.settingType = in.type;
    out.settingLocation = in.location;
    switch (in.type) {
      case NVDRS_DWORD_TYPE: out.u32CurrentValue = in.value; break;
      case NVDRS_BINARY_TYPE:
        out.binaryCurrentValue.valueLength = static_cast<NvU32>(std::min<std::size_t>(in.binary.size(), NVAPI_BINARY_DATA_MAX));
        std::memcpy(out.binaryCurrentValue.valueData, in.binary.data(), out.binaryCurrentValue.valueLength);
        break;
      default: toUnicode(in.text, out.wszCurrentValue); break;
    }
  }
  *count = n;
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_FindApplicationByName(NvDRSSessionHandle session, NvAPI_UnicodeString appName,
                                             NvDRSProfileHandle* profile, NVDRS_APPLICATION* application) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_FindApplicationByName");
  if (appName == nullptr || profile == nullptr || application == nullptr) return NVAPI_INVALID_ARGUMENT;
  if (!appVersionOk(application->version)) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
  const std::u16string wanted = lower(fromUnicode(appName));
  for (std::size_t i = 0; i < s->store.profiles.size(); ++i)
    for (const auto& app : s->store.profiles[i].apps)
      if (lower(app) == wanted) {
        *profile = handleFor(*s, static_cast<long>(i));
        fillApp(app, application);
        return NVAPI_OK;
      }
  return NVAPI_EXECUTABLE_NOT_FOUND;
}

NvAPI_Status NvAPI_DRS_FindProfileByName(NvDRSSessionHandle session, NvAPI_UnicodeString profileName,
                                         NvDRSProfileHandle* profile) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_FindProfileByName");
  if (profileName == nullptr || profile == nullptr) return NVAPI_INVALID_ARGUMENT;
  const std::u16string wanted = fromUnicode(profileName);
  for (std::size_t i = 0; i < s->store.profiles.size(); ++i)
    if (s->store.profiles[i].name == wanted) {
      *profile = handleFor(*s, static_cast<long>(i));
      return NVAPI_OK;
    }
  return NVAPI_PROFILE_NOT_FOUND;
}

NvAPI_Status NvAPI_DRS_CreateProfile(NvDRSSessionHandle session, NVDRS_PROFILE* info, NvDRSProfileHandle* profile) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_CreateProfile");
  if (info == nullptr || profile == nullptr) return NVAPI_INVALID_ARGUMENT;
  if (info->version != NVDRS_PROFILE_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
  const std::u16string name = fromUnicode(info->profileName);
  if (name.empty()) return NVAPI_INVALID_ARGUMENT;
  for (const auto& p : s->store.profiles)
    if (p.name == name) return NVAPI_PROFILE_NAME_IN_USE;
  s->store.profiles.push_back(Profile{name, {}, {}});
  *profile = handleFor(*s, static_cast<long>(s->store.profiles.size() - 1));
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_GetApplicationInfo(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                          NvAPI_UnicodeString appName, NVDRS_APPLICATION* application) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_GetApplicationInfo");
  Profile* p = profileOf(*s, profile);
  if (p == nullptr) return NVAPI_INVALID_HANDLE;
  if (appName == nullptr || application == nullptr) return NVAPI_INVALID_ARGUMENT;
  if (!appVersionOk(application->version)) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
  const std::u16string wanted = lower(fromUnicode(appName));
  for (const auto& app : p->apps)
    if (lower(app) == wanted) {
      fillApp(app, application);
      return NVAPI_OK;
    }
  return NVAPI_EXECUTABLE_NOT_FOUND;
}

NvAPI_Status NvAPI_DRS_EnumApplications(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 start,
                                        NvU32* count, NVDRS_APPLICATION* applications) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_EnumApplications");
  Profile* p = profileOf(*s, profile);
  if (p == nullptr) return NVAPI_INVALID_HANDLE;
  if (count == nullptr || applications == nullptr) return NVAPI_INVALID_ARGUMENT;
  if (start >= p->apps.size()) return NVAPI_END_ENUMERATION;
  NvU32 n = 0;
  for (NvU32 i = start; i < p->apps.size() && n < *count; ++i, ++n) {
    if (!appVersionOk(applications[n].version)) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    fillApp(p->apps[i], &applications[n]);
  }
  *count = n;
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_DeleteApplication(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                         NvAPI_UnicodeString appName) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_DeleteApplication");
  Profile* p = profileOf(*s, profile);
  if (p == nullptr) return NVAPI_INVALID_HANDLE;
  if (appName == nullptr) return NVAPI_INVALID_ARGUMENT;
  const std::u16string wanted = lower(fromUnicode(appName));
  for (auto it = p->apps.begin(); it != p->apps.end(); ++it)
    if (lower(*it) == wanted) {
      p->apps.erase(it);
      return NVAPI_OK;
    }
  return NVAPI_EXECUTABLE_NOT_FOUND;
}

NvAPI_Status NvAPI_DRS_CreateApplication(NvDRSSessionHandle session, NvDRSProfileHandle profile,
                                         NVDRS_APPLICATION* application) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_CreateApplication");
  Profile* p = profileOf(*s, profile);
  if (p == nullptr) return NVAPI_INVALID_HANDLE;
  if (application == nullptr) return NVAPI_INVALID_ARGUMENT;
  if (!appVersionOk(application->version)) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
  const std::u16string name = fromUnicode(application->appName);
  if (name.empty()) return NVAPI_INVALID_ARGUMENT;
  for (const auto& other : s->store.profiles)
    for (const auto& app : other.apps)
      if (lower(app) == lower(name)) return NVAPI_EXECUTABLE_ALREADY_IN_USE;
  p->apps.push_back(name);
  return NVAPI_OK;
}

NvAPI_Status NvAPI_DRS_SetSetting(NvDRSSessionHandle session, NvDRSProfileHandle profile, NVDRS_SETTING* setting) {
  std::lock_guard lock(drv().mu);
  SESSION(s, session);
  CHECK_FAIL("NvAPI_DRS_SetSetting");
  Profile* p = profileOf(*s, profile);
  if (p == nullptr) return NVAPI_INVALID_HANDLE;
  if (setting == nullptr) return NVAPI_INVALID_ARGUMENT;
  if (setting->version != NVDRS_SETTING_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
  Setting in;
  in.id = setting->settingId;
  in.name = fromUnicode(setting->settingName);
  in.type = setting->settingType;
  in.location = NVDRS_CURRENT_PROFILE_LOCATION;
  if (in.type == NVDRS_DWORD_TYPE) in.value = setting->u32CurrentValue;
  else if (in.type == NVDRS_BINARY_TYPE)
    in.binary.assign(setting->binaryCurrentValue.valueData,
                     setting->binaryCurrentValue.valueData +
                         std::min<NvU32>(setting->binaryCurrentValue.valueLength, NVAPI_BINARY_DATA_MAX));
  else in.text = fromUnicode(setting->wszCurrentValue);
  for (auto& existing : p->settings)
    if (existing.id == in.id) {
      existing = in;
      return NVAPI_OK;
    }
  p->settings.push_back(in);
  return NVAPI_OK;
}

namespace nvapi::testing {

void installDriver(const Store& store) {
  std::lock_guard lock(drv().mu);
  drv().present = true;
  drv().initialized = false;
  drv().saved = store;
  drv().saves = 0;
  drv().failures.clear();
  drv().sessions.clear();
  drv().created = 0;
}

void removeDriver() {
  std::lock_guard lock(drv().mu);
  drv().present = false;
  drv().initialized = false;
  drv().saved = Store{};
  drv().failures.clear();
  drv().sessions.clear();
  drv().created = 0;
}

Store savedStore() {
  std::lock_guard lock(drv().mu);
  return drv().saved;
}

int saveCount() {
  std::lock_guard lock(drv().mu);
  return drv().saves;
}

void failCall(const std::string& function, NvAPI_Status status, int after) {
  std::lock_guard lock(drv().mu);
  if (status == NVAPI_OK) drv().failures.erase(function);
  else drv().failures[function] = {status, after};
}

int sessionsCreated() {
  std::lock_guard lock(drv().mu);
  return drv().created;
}

int sessionsOpen() {
  std::lock_guard lock(drv().mu);
  return static_cast<int>(drv().sessions.size());
}

}  // namespace nvapi::testing

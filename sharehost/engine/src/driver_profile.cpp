#include "jix/driver_profile.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/win_sys_api.h"
#include "win32/text.h"

namespace jix {

namespace {

constexpr NvU32 kOptimusFlagsId = 0x10F9DC80;
constexpr NvU32 kEnableOptimusId = 0x10F9DC81;
constexpr char16_t kOptimusFlagsName[] = u"Optimus flags for enabled applications";
constexpr char16_t kEnableOptimusName[] = u"Enable application for Optimus";

std::atomic<int32_t> g_action{0};
std::atomic<DxgiSupportQuery> g_dxgiQuery{nullptr};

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

std::string utf8(const std::u16string& s) { return qev::text::toUtf8(qev::text::utf16ToWide(s)); }

bool equalsIgnoringCase(const std::u16string& a, const char16_t* b) {
  const std::u16string bb(b);
  if (a.size() != bb.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    if (low(a[i]) != low(bb[i])) return false;
  }
  return true;
}

std::string pointerText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

bool readProfile(NvDRSSessionHandle session, NvDRSProfileHandle profile, NVDRS_PROFILE& info) {
  info = NVDRS_PROFILE{};
  info.version = NVDRS_PROFILE_VER;
  return NvAPI_DRS_GetProfileInfo(session, profile, &info) == NVAPI_OK;
}

bool readSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 n, std::vector<NVDRS_SETTING>& out) {
  out.assign(n, NVDRS_SETTING{});
  for (auto& s : out) s.version = NVDRS_SETTING_VER;
  NvU32 count = n;
  if (NvAPI_DRS_EnumSettings(session, profile, 0, &count, out.data()) != NVAPI_OK) return false;
  out.resize(count);
  return true;
}

NvAPI_Status setDword(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 id, const char16_t* name) {
  auto setting = std::make_unique<NVDRS_SETTING>();
  *setting = NVDRS_SETTING{};
  setting->version = NVDRS_SETTING_VER;
  setting->settingId = id;
  toUnicode(name, setting->settingName);
  setting->settingType = NVDRS_DWORD_TYPE;
  setting->settingLocation = NVDRS_CURRENT_PROFILE_LOCATION;
  setting->isCurrentPredefined = 0;
  setting->u32CurrentValue = 0;
  return NvAPI_DRS_SetSetting(session, profile, setting.get());
}

// Drops the profile's applications whose executables are gone.
void pruneApplications(NvDRSSessionHandle session, NvDRSProfileHandle profile) {
  NVDRS_PROFILE info;
  if (!readProfile(session, profile, info) || info.numOfApps == 0) return;
  std::vector<NVDRS_APPLICATION> apps(info.numOfApps);
  for (auto& a : apps) a.version = NVDRS_APPLICATION_VER_V4;
  NvU32 count = info.numOfApps;
  if (NvAPI_DRS_EnumApplications(session, profile, 0, &count, apps.data()) != NVAPI_OK) return;
  for (NvU32 i = 0; i < count && i < apps.size(); ++i) {
    std::u16string name = fromUnicode(apps[i].appName);
    if (name.size() > 2047) name.resize(2047);
    const std::wstring path = qev::text::utf16ToWide(name);
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      NvAPI_UnicodeString n{};
      toUnicode(name, n);
      NvAPI_DRS_DeleteApplication(session, profile, n);
    }
  }
}

int32_t checkWithSession(NvDRSSessionHandle session);

}  // namespace

void setDxgiSupportQuery(DxgiSupportQuery query) { g_dxgiQuery.store(query); }

bool isDxgiSupported() {
  if (DxgiSupportQuery q = g_dxgiQuery.load()) return q();
  return qev::win32::desktopDuplicationAvailable();
}

void logNvapiStatus(NvAPI_Status status, const char* step) {
  if (status == NVAPI_OK) return;
  NvAPI_ShortString text{};
  NvAPI_GetErrorMessage(status, text);
  JIX_LOG(2, std::string(step) + ", status=" + std::to_string(status) + ", desc=" + text);
}

void PrintProfileSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile) {
  NVDRS_PROFILE info;
  if (!readProfile(session, profile, info)) return;
  JIX_LOG(3, "[NVAPI] PrintProfileSettings, profile: " + utf8(fromUnicode(info.profileName)) +
                 ", num=" + std::to_string(info.numOfSettings));
  if (info.numOfSettings == 0) return;
  std::vector<NVDRS_SETTING> settings;
  if (!readSettings(session, profile, info.numOfSettings, settings)) return;
  JIX_LOG(3, "[NVAPI] PrintProfileSettings, count=" + std::to_string(settings.size()));
  for (const NVDRS_SETTING& s : settings) {
    if (s.settingLocation != NVDRS_CURRENT_PROFILE_LOCATION) continue;
    JIX_LOG(3, "[NVAPI] PrintProfileSettings, id=" + std::to_string(s.settingId) + ", type=" +
                   std::to_string(s.settingType) + ", name: " + utf8(fromUnicode(s.settingName)));
    switch (s.settingType) {
      case NVDRS_DWORD_TYPE:
        JIX_LOG(3, "[NVAPI] PrintProfileSettings, Setting Value: " + std::to_string(s.u32CurrentValue));
        break;
      case NVDRS_BINARY_TYPE:
        JIX_LOG(3, "[NVAPI] PrintProfileSettings, Setting Binary length :" +
                       std::to_string(s.binaryCurrentValue.valueLength));
        for (NvU32 i = 0; i < s.binaryCurrentValue.valueLength && i < NVAPI_BINARY_DATA_MAX; ++i)
          std::printf(" %02x", s.binaryCurrentValue.valueData[i]);
        std::printf("\n");
        break;
      case NVDRS_WSTRING_TYPE:
        JIX_LOG(3, "[NVAPI] PrintProfileSettings, settingValue: " + utf8(fromUnicode(s.wszCurrentValue)));
        break;
      default:
        JIX_LOG(3, "[NVAPI] PrintProfileSettings, unknown settingType: " + std::to_string(s.settingType));
        break;
    }
  }
}

bool checkOptimusSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32* count) {
  NVDRS_PROFILE info;
  if (!readProfile(session, profile, info)) return false;
  JIX_LOG(3, "[NVAPI] profile: " + utf8(fromUnicode(info.profileName)) + ", num=" + std::to_string(info.numOfSettings));
  if (count != nullptr) *count = info.numOfSettings;
  if (info.numOfSettings == 0) return false;
  std::vector<NVDRS_SETTING> settings;
  if (!readSettings(session, profile, info.numOfSettings, settings)) return false;
  for (const NVDRS_SETTING& s : settings) {
    if (s.settingLocation != NVDRS_CURRENT_PROFILE_LOCATION) continue;  // inherited
    const std::u16string name = fromUnicode(s.settingName);
    JIX_LOG(3, "[NVAPI] id=" + std::to_string(s.settingId) + ", type=" + std::to_string(s.settingType) +
                   ", name: " + utf8(name));
    bool optimus = false;
    if (equalsIgnoringCase(name, kOptimusFlagsName)) {
      JIX_LOG(3, "[NVAPI] Optimus flags for enabled applications: " + std::to_string(s.u32CurrentValue));
      optimus = true;
    } else if (equalsIgnoringCase(name, kEnableOptimusName)) {
      JIX_LOG(3, "[NVAPI] Enable application for Optimus: " + std::to_string(s.u32CurrentValue));
      optimus = true;
    }
    if (optimus && s.u32CurrentValue == 1) return true;
  }
  return false;
}

bool UpdateAppProfileSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile) {
  if (NvAPI_Status st = setDword(session, profile, kOptimusFlagsId, kOptimusFlagsName); st != NVAPI_OK) {
    logNvapiStatus(st, "UpdateAppProfileSettings=>NvAPI_DRS_SetSetting 1");
    return false;
  }
  if (NvAPI_Status st = setDword(session, profile, kEnableOptimusId, kEnableOptimusName); st != NVAPI_OK) {
    logNvapiStatus(st, "UpdateAppProfileSettings=>NvAPI_DRS_SetSetting 2");
    return false;
  }
  const NvAPI_Status saved = NvAPI_DRS_SaveSettings(session);
  if (saved != NVAPI_OK) {
    logNvapiStatus(saved, "UpdateAppProfileSettings=>NvAPI_DRS_SaveSettings");
    return false;
  }
  return true;
}

bool UpdateAppProfile(NvDRSSessionHandle session, const std::u16string& profileName, const std::u16string& appPath) {
  if (profileName.empty()) return false;
  NvAPI_UnicodeString name{};
  toUnicode(profileName, name);
  NvDRSProfileHandle profile = nullptr;
  const NvAPI_Status found = NvAPI_DRS_FindProfileByName(session, name, &profile);
  if (found == NVAPI_PROFILE_NOT_FOUND) {
    auto info = std::make_unique<NVDRS_PROFILE>();
    *info = NVDRS_PROFILE{};
    info->version = NVDRS_PROFILE_VER;
    toUnicode(profileName, info->profileName);
    const NvAPI_Status created = NvAPI_DRS_CreateProfile(session, info.get(), &profile);
    if (created != NVAPI_OK) {
      logNvapiStatus(created, "UpdateAppProfile=>NvAPI_DRS_CreateProfile");
      return false;
    }
  } else if (found == NVAPI_OK) {
    NVDRS_PROFILE ignored;
    readProfile(session, profile, ignored);
  } else {
    logNvapiStatus(found, "UpdateAppProfile=>NvAPI_DRS_FindProfileByName");
    return false;
  }
  auto app = std::make_unique<NVDRS_APPLICATION>();
  *app = NVDRS_APPLICATION{};
  app->version = NVDRS_APPLICATION_VER;
  NvAPI_UnicodeString path{};
  toUnicode(appPath, path);
  const NvAPI_Status info = NvAPI_DRS_GetApplicationInfo(session, profile, path, app.get());
  if (info == NVAPI_OK) return UpdateAppProfileSettings(session, profile);
  if (info != NVAPI_EXECUTABLE_NOT_FOUND) {
    logNvapiStatus(info, "UpdateAppProfile=>NvAPI_DRS_GetApplicationInfo");
    return false;
  }
  pruneApplications(session, profile);
  *app = NVDRS_APPLICATION{};
  app->version = NVDRS_APPLICATION_VER;
  toUnicode(appPath, app->appName);
  toUnicode(appPath, app->userFriendlyName);
  const NvAPI_Status created = NvAPI_DRS_CreateApplication(session, profile, app.get());
  if (created != NVAPI_OK) {
    logNvapiStatus(created, "UpdateAppProfile=>NvAPI_DRS_CreateApplication");
    return false;
  }
  return UpdateAppProfileSettings(session, profile);
}

namespace {

int32_t checkWithSession(NvDRSSessionHandle session) {
  if (NvAPI_DRS_LoadSettings(session) != NVAPI_OK) return 0;
  NvDRSProfileHandle global = nullptr;
  if (NvAPI_DRS_GetCurrentGlobalProfile(session, &global) != NVAPI_OK) return 0;
  PrintProfileSettings(session, global);
  const bool globalPrefersNvidia = checkOptimusSettings(session, global, nullptr);

  wchar_t exe[2048] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exe, 2048);
  const std::wstring fullPath(exe, std::min<DWORD>(n, 2047));
  // The program's name after the last separator ('/' on this platform, '\' on Windows).
  const std::size_t sep = fullPath.find_last_of(L"\\/");
  if (sep != std::wstring::npos) JIX_LOG(3, "[NVAPI] app: " + toUtf8(fullPath.substr(sep + 1)));
  const std::u16string appPath = qev::text::wideToUtf16(fullPath);

  NvAPI_UnicodeString path{};
  toUnicode(appPath, path);
  NvDRSProfileHandle appProfile = nullptr;
  auto app = std::make_unique<NVDRS_APPLICATION>();
  *app = NVDRS_APPLICATION{};
  app->version = NVDRS_APPLICATION_VER;
  if (NvAPI_DRS_FindApplicationByName(session, path, &appProfile, app.get()) == NVAPI_OK) {
    NvU32 count = 0;
    const bool appPrefersNvidia = checkOptimusSettings(session, appProfile, &count);
    if (count > 0) {
      if (appPrefersNvidia) return UpdateAppProfileSettings(session, appProfile) ? 2 : 3;
      return globalPrefersNvidia ? 1 : 0;
    }
  }
  if (!globalPrefersNvidia) return 0;
  return UpdateAppProfile(session, u"Corvane Host", appPath) ? 2 : 3;
}

}  // namespace

int32_t checkNvidiaAppProfile() {
  if (NvAPI_Initialize() != NVAPI_OK) {
    if (isWindowsVersionOrGreater(2) && !isDxgiSupported()) {
      JIX_LOG(2, "[NVAPI] Not NVIDIA and DXGI is not supported");
      return 3;
    }
    return 0;
  }
  NvPhysicalGpuHandle gpus[NVAPI_MAX_PHYSICAL_GPUS] = {};
  NvU32 count = 0;
  if (NvAPI_EnumPhysicalGPUs(gpus, &count) != NVAPI_OK) return 0;
  JIX_LOG(3, "[NVAPI] NVIDIA GPU, count: " + std::to_string(count));
  if (count == 0) return 0;
  for (NvU32 i = 0; i < count; ++i) {
    NV_SYSTEM_TYPE sys = NV_SYSTEM_TYPE_UNKNOWN;
    NV_GPU_TYPE type = NV_SYSTEM_TYPE_GPU_UNKNOWN;
    if (NvAPI_GPU_GetSystemType(gpus[i], &sys) != NVAPI_OK) return 0;
    if (NvAPI_GPU_GetGPUType(gpus[i], &type) != NVAPI_OK) return 0;
    JIX_LOG(3, "[NVAPI] gpu=" + pointerText(gpus[i]) + ", sys=" + std::to_string(sys) + ", type=" + std::to_string(type));
  }
  NvDRSSessionHandle session = nullptr;
  if (NvAPI_DRS_CreateSession(&session) != NVAPI_OK) return 0;
  const int32_t action = checkWithSession(session);
  // Each check ends its session (one would otherwise leak per check).
  NvAPI_DRS_DestroySession(session);
  return action;
}

void checkNvidiaSettings() {
  JIX_LOG(3, "[NVAPI] checking settings...");
  const int32_t action = checkNvidiaAppProfile();
  g_action.store(action);
  JIX_LOG(3, "[NVAPI] done to check settings, action=" + std::to_string(action));
}

int32_t nvidiaCheckAction() { return g_action.load(); }

}  // namespace jix

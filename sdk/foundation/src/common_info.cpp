#include "qevsdk/common_info.h"

#include <cpuid.h>

#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include <windows.h>

#include "effect/bef_effect_ai_api.h"
#include "qevsdk/config_files.h"
#include "qevsdk/gl_api.h"
#include "qevsdk/helpers.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/sdk_log.h"
#include "tracekit/trace_kit.h"

namespace {

std::mutex& InstanceMutex() {
  static std::mutex m;
  return m;
}

std::string DefaultProcessorBrand() {
  unsigned int regs[12] = {};
  unsigned int maxLeaf = __get_cpuid_max(0x80000000, nullptr);
  if (maxLeaf < 0x80000004) return {};
  for (unsigned i = 0; i < 3; ++i)
    __get_cpuid(0x80000002 + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
  char brand[49] = {};
  std::memcpy(brand, regs, 48);
  return std::string(brand);  // up to its first zero byte
}

}  // namespace

std::shared_ptr<CommonInfo> CommonInfo::GetInstance() {
  static std::shared_ptr<CommonInfo> instance;
  std::lock_guard lk(InstanceMutex());
  if (!instance) instance.reset(new CommonInfo());
  return instance;
}

CommonInfo::CommonInfo() : lang_(std::make_unique<qevLanguageManager>()) {
  qevlog::SetTailProvider([] { return std::string(); });
}

CommonInfo::~CommonInfo() {
  // The deleter was taken with the worker: the hook registry may already be gone at exit.
  beautyMade_.store(nullptr);
  if (beauty_ && beautyDestroy_) beautyDestroy_(beauty_);
  beauty_ = nullptr;
}

// ---- records ----

void CommonInfo::SetJoinUserInfo(const JoinUserInfo& v) {
  std::lock_guard lk(mu_);
  joinUser_ = v;
}
JoinUserInfo CommonInfo::GetJoinUserInfo() const {
  std::lock_guard lk(mu_);
  return joinUser_;
}
JoinMeetingInfo CommonInfo::GetMeetingInfo() const {
  std::lock_guard lk(mu_);
  return meeting_;
}
void CommonInfo::ModifyMeetingInfo(const std::function<void(JoinMeetingInfo&)>& change) {
  std::lock_guard lk(mu_);
  change(meeting_);
}

void CommonInfo::SetMeetingInfo(const JoinMeetingInfo& v) {
  std::lock_guard lk(mu_);
  meeting_ = v;
}
std::string CommonInfo::GetMeetingId() const {
  std::lock_guard lk(mu_);
  return meeting_.meetingId;
}

std::string CommonInfo::GetFormattedMeetingId() const {
  std::string id = GetMeetingId();
  if (id.size() <= 3) return id;
  std::string out = id.substr(0, 3);
  if (id.size() < 6) return out + " " + id.substr(3);
  for (size_t i = 3; i < id.size(); i += 4) out += " " + id.substr(i, 4);
  return out;
}

int64_t CommonInfo::GetRemainingMeetingSeconds(uint64_t nowTick) const {
  std::lock_guard lk(mu_);
  uint64_t passed = (nowTick - meeting_.joinTick) / 1000;
  return meeting_.endTime - meeting_.beginTime - meeting_.elapsedAtJoin -
         static_cast<int64_t>(passed);
}

void CommonInfo::SetSelfUserInfo(const JoinMediaOptions& v) {
  std::lock_guard lk(mu_);
  self_ = v;
}
JoinMediaOptions CommonInfo::GetSelfUserInfo() const {
  std::lock_guard lk(mu_);
  return self_;
}
void CommonInfo::SetMeetingCreatorInfo(MeetingCreatorInfo v) {
  std::lock_guard lk(mu_);
  creator_ = std::move(v);
}
MeetingCreatorInfo CommonInfo::GetMeetingCreatorInfo() const {
  std::lock_guard lk(mu_);
  return creator_;
}
void CommonInfo::SetProxyInfo(std::shared_ptr<ProxyInfo> v) {
  std::lock_guard lk(mu_);
  proxy_ = std::move(v);
}
std::shared_ptr<ProxyInfo> CommonInfo::GetProxyInfo() const {
  std::lock_guard lk(mu_);
  return proxy_;
}
void CommonInfo::SetServerOptions(const std::string& appId, const std::string& domain) {
  std::lock_guard lk(mu_);
  server_ = {appId, domain};
}
ServerOptions CommonInfo::GetServerOptions() const {
  std::lock_guard lk(mu_);
  return server_;
}
void CommonInfo::SetQuantumInfo(int flag, const std::string& key) {
  std::lock_guard lk(mu_);
  quantum_ = {flag, key};
}
QuantumInfo CommonInfo::GetQuantumInfo() const {
  std::lock_guard lk(mu_);
  return quantum_;
}
void CommonInfo::SetShareWindowInfo(ShareSourceInfo v) {
  std::lock_guard lk(mu_);
  shareSource_ = std::move(v);
}
ShareSourceInfo CommonInfo::GetShareWindowInfo() const {
  std::lock_guard lk(mu_);
  return shareSource_;
}
void CommonInfo::SetSelfHandUpState(const HandUpState& v) {
  std::lock_guard lk(mu_);
  handUp_ = v;
}
HandUpState CommonInfo::GetSelfHandUpState() const {
  std::lock_guard lk(mu_);
  return handUp_;
}

// ---- ids and roles ----

uint64_t CommonInfo::GetSelfUserId() const {
  std::lock_guard lk(mu_);
  return self_.userId;
}
// Without a local user (id 0) nobody is host: an unset host id must not match an unset self.
bool CommonInfo::IsHost() const { return GetSelfUserId() != 0 && GetHostId() == GetSelfUserId(); }
bool CommonInfo::IsSelfSpeakerViewUser() const { return GetSpeakerViewUserId() == GetSelfUserId(); }
void CommonInfo::SetMainViewUserId(uint64_t v) {
  mainViewUserId_ = v;
  LOGI << " MainViewUserId:" << v;
}

// ---- local media ----

bool CommonInfo::IsSelfMicOpen() const {
  std::lock_guard lk(mu_);
  return !self_.micMuted;
}
bool CommonInfo::IsSelfCameraOpen() const {
  std::lock_guard lk(mu_);
  return !self_.cameraOff;
}
bool CommonInfo::IsSelfSpeakerOpen() const {
  std::lock_guard lk(mu_);
  return !self_.speakerOff;
}
void CommonInfo::SetSelfMicOpen(bool open) {
  std::lock_guard lk(mu_);
  self_.micMuted = !open;
}
void CommonInfo::SetSelfCameraOpen(bool open) {
  std::lock_guard lk(mu_);
  self_.cameraOff = !open;
}
void CommonInfo::SetSelfSpeakerOpen(bool open) {
  std::lock_guard lk(mu_);
  self_.speakerOff = !open;
}
std::string CommonInfo::GetDefaultVideoDevice() const {
  std::lock_guard lk(mu_);
  return defaultVideoDevice_;
}
void CommonInfo::SetDefaultVideoDevice(const std::string& id) {
  {
    std::lock_guard lk(mu_);
    defaultVideoDevice_ = id;
  }
  LOGI << ", data:{ m_deviceId:" << id;
}

// ---- share ----

int32_t CommonInfo::GetUserShareState(uint64_t userId) const {
  return userId != 0 && userId == GetShareUserId() ? GetShareState() : 4;
}
bool CommonInfo::IsSelfSharing() const {
  return GetShareState() != 4 && GetShareUserId() == GetSelfUserId();
}
bool CommonInfo::IsOtherSharing() const {
  return GetShareState() != 4 && GetShareUserId() != GetSelfUserId();
}
void CommonInfo::SetContentShareText(const std::string& v) {
  std::lock_guard lk(mu_);
  contentShareText_ = v;
}
std::string CommonInfo::GetContentShareText() const {
  std::lock_guard lk(mu_);
  return contentShareText_;
}
int32_t CommonInfo::GetShareValue1() const {
  std::lock_guard lk(mu_);
  return joinUser_.shareClearLevel;
}
int32_t CommonInfo::GetShareValue2() const {
  std::lock_guard lk(mu_);
  return joinUser_.shareClearFps;
}
int32_t CommonInfo::GetShareValue3() const {
  std::lock_guard lk(mu_);
  return joinUser_.shareSmoothLevel;
}
int32_t CommonInfo::GetShareValue4() const {
  std::lock_guard lk(mu_);
  return joinUser_.shareSmoothFps;
}

void CommonInfo::GetShareableWindows(orvortc::OrvoMeeting* meeting,
                                     std::map<intptr_t, std::string>& out) {
  if (!meeting || !meeting->getSharing()) return;
  orvortc::IScreenSource* src = meeting->getSharing()->getCaptureController();
  if (!src) return;
  src->enumWindows(
      [](void* ctx, intptr_t id, const char* name) {
        (*static_cast<std::map<intptr_t, std::string>*>(ctx))[id] = name ? name : "";
        return true;
      },
      &out);
}

// ---- view ----

int32_t CommonInfo::GetVideoSubscribeProfile(uint64_t userId) const {
  const int32_t c = UiConfig::GetInstance().GetInt("ui", "VideoSubscribeProfile", 4, 1, 9999);
  auto byList = [&]() -> int32_t {
    std::lock_guard lk(mu_);
    if (userProfiles_.empty()) return c;
    auto it = userProfiles_.find(userId);
    return it == userProfiles_.end() ? 1 : it->second;
  };
  if (!GetViewFlag() && GetVideoViewMode() != 3) {
    if (GetVideoViewMode() == 1) {
      int n = GetGalleryPageNum();
      if (n <= 2) return c;
      if (n <= 4) return 3;
      if (n <= 9) return 2;
      return 1;
    }
    if (GetShareState() != 4 && !IsDualDisplay()) return userId == GetMainViewUserId() ? c : 1;
    if (userId == GetMainViewUserId() || userId == GetSpeakerViewUserId()) return c;
  }
  return byList();
}

void CommonInfo::SetUserProfileList(std::map<uint64_t, int32_t> list) {
  std::lock_guard lk(mu_);
  userProfiles_ = std::move(list);
}

int CommonInfo::GetMaxSimulcastLayerNum() const {
  int type = profileType_;
  LOGI << " m_profileType:" << type;
  return type != 0 ? 3 : 2;
}

void CommonInfo::SetGlobalProfileType(const std::string& text) {
  int type = -1;
  if (text == "low") type = 0;
  else if (text == "medium") type = 1;
  else if (text == "high") type = 2;
  if (type >= 0) profileType_ = type;
  LOGI << " profile:" << text << " result:" << profileType_.load();
}

// ---- recording ----

int CommonInfo::GetCloudRecordStatus() const {
  auto hooks = qev::sdk::GetHooks();
  if (!hooks.recordInfoJson) return 0;
  nlohmann::json j = nlohmann::json::parse(hooks.recordInfoJson(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("Status") || !j["Status"].is_string())
    return 0;
  std::string s = j["Status"].get<std::string>();
  if (s == "recording") return 1;
  if (s == "pause") return 2;
  return 0;
}

std::string CommonInfo::GetRecordOperatorId() const {
  std::lock_guard lk(mu_);
  return recordOperatorId_;
}
std::string CommonInfo::GetRecordOperatorName() const {
  std::lock_guard lk(mu_);
  return recordOperatorName_;
}
void CommonInfo::SetRecordOperatorId(const std::string& v) {
  std::lock_guard lk(mu_);
  recordOperatorId_ = v;
}
void CommonInfo::SetRecordOperatorName(const std::string& v) {
  std::lock_guard lk(mu_);
  recordOperatorName_ = v;
}

// ---- flags ----

uint32_t CommonInfo::GetNativeSessionValue() const {
  std::lock_guard lk(mu_);
  return meeting_.meetingNumber;
}

bool CommonInfo::IsDebugMode() {
  int v = debugMode_.load();
  if (v < 0) {
    v = AppConfig::GetInstance().GetInt("debugMode", 0);
    debugMode_ = v;
  }
  return v == 1;
}

bool CommonInfo::IsAudioDumpEnabled() {
  int v = audioDump_.load();
  if (v < 0) {
    v = AppConfig::GetInstance().GetInt("enableAudioDump", 0);
    audioDump_ = v;
  }
  return v == 1;
}

void CommonInfo::SetDialCode(const std::string& v) {
  std::lock_guard lk(mu_);
  dialCode_ = v;
}
std::string CommonInfo::GetDialCode() const {
  std::lock_guard lk(mu_);
  return dialCode_;
}
void CommonInfo::SetBaseUrl(const std::string& v) {
  std::string t = v;
  TrimLeft(t);
  TrimRight(t);
  std::lock_guard lk(mu_);
  baseUrl_ = t;
}
std::string CommonInfo::GetBaseUrl() const {
  std::lock_guard lk(mu_);
  return baseUrl_;
}
void CommonInfo::SetLoginToken(const std::string& v) {
  std::lock_guard lk(mu_);
  loginToken_ = v;
}
std::string CommonInfo::GetToken() const {
  std::lock_guard lk(mu_);
  return loginToken_;
}

// ---- language ----

void CommonInfo::SetLanguageRoot(const std::string& root) {
  std::lock_guard lk(mu_);
  lang_->SetRoot(root);
}

void CommonInfo::SetLanguage(const std::string& code) {
  std::string resolved;
  {
    std::lock_guard lk(mu_);
    lang_->SetLanguage(code, false);
    if (!lang_->IsLanguagePackageLoadingSuccess()) {
      LOGW << " language loading failed, try again";
      lang_->SetLanguage(code, true);
      LOGI << " try again result: " << lang_->IsLanguagePackageLoadingSuccess();
    }
    resolved = lang_->ResolvedCode();
    languageCode_ = resolved;
  }
  TraceKit::SetLanguage(resolved);
}

std::wstring CommonInfo::GetLangText(int id) const {
  std::lock_guard lk(mu_);
  return lang_->GetText(id);
}
std::wstring CommonInfo::GetLangToolTip(int id) const {
  std::lock_guard lk(mu_);
  return lang_->GetToolTip(id);
}
std::wstring CommonInfo::GetLangTipValue(int id) const {
  std::lock_guard lk(mu_);
  return lang_->GetTipValue(id);
}
std::wstring CommonInfo::FormatLangText(int id, const std::vector<qev::FormatArg>& args) const {
  return qev::FormatPattern(GetLangText(id), args);
}

// ---- statistics ----

void CommonInfo::InitStatsLog(const std::string& config) {
  std::lock_guard lk(statsMu_);
  if (!statsConfigOn_) {
    LOGI << " stats log disabled by configuration";
    return;
  }
  int rc = TraceKit::Init(config);
  statsOn_ = rc == 0;
  LOGI << " result:" << rc;
}

void CommonInfo::CloseStatsLog() {
  std::lock_guard lk(statsMu_);
  if (!statsOn_) return;
  TraceKit::Shutdown();
  statsOn_ = false;
}

void CommonInfo::H5StatsEvent(const std::string& json) {
  std::lock_guard lk(statsMu_);
  if (!statsOn_) return;
  TraceKit::AddH5Event(json);
}

bool CommonInfo::AddEvent(const std::string& name, const trace_kit::utils::ObjectNode& node) {
  std::lock_guard lk(statsMu_);
  if (!statsOn_) return false;
  return TraceKit::AddEvent(name, node) == 0;
}

bool CommonInfo::AddStatsEventInt(const std::string& event, const std::string& field,
                                  int32_t value) {
  trace_kit::utils::ObjectNode n;
  n.SetInt32(field, value);
  return AddEvent(event, n);
}

bool CommonInfo::AddStatsEventText(const std::string& event, const std::string& field,
                                   const std::string& text) {
  trace_kit::utils::ObjectNode n;
  n.SetString(field, text);
  return AddEvent(event, n);
}

bool CommonInfo::AddStatsEventTextInt(const std::string& event, const std::string& textField,
                                      const std::string& text, const std::string& intField,
                                      int64_t value) {
  trace_kit::utils::ObjectNode n;
  n.SetString(textField, text);
  n.SetInt64(intField, value);
  return AddEvent(event, n);
}

void CommonInfo::ReportPerfData(const PerfData& d) {
  trace_kit::utils::ObjectNode cpu, mem, gpu, bat, n;
  cpu.SetInt32("app_cpu_usage", d.appCpu);
  cpu.SetInt32("total_cpu_usage", d.totalCpu);
  mem.SetInt64("app_memory_usage", d.appMemory);
  mem.SetInt64("total_memory_usage", d.totalMemory);
  gpu.SetInt32("total_gpu_usage", d.totalGpu);
  bat.SetInt32("battery_left_percent", d.batteryLeft);
  n.SetObject("cpu_usage", cpu);
  n.SetObject("memory_usage", mem);
  n.SetObject("gpu_usage", gpu);
  n.SetObject("battery_usage", bat);
  AddEvent("perf_data_report", n);
}

void CommonInfo::AddShareStatsEvent(const std::string& name) {
  AddEvent(name, trace_kit::utils::ObjectNode{});
}

// ---- devices ----

void CommonInfo::AppendDevice(std::vector<MediaDeviceInfo> CommonInfo::*list, const char* name,
                              const char* id) {
  std::lock_guard lk(mu_);
  (this->*list).push_back(MediaDeviceInfo{id ? id : "", name ? name : ""});
}

void CommonInfo::ClearDevices(std::vector<MediaDeviceInfo> CommonInfo::*list) {
  std::lock_guard lk(mu_);
  (this->*list).clear();
}

void CommonInfo::AddVideoCaptureDevice(const std::string& name, const std::string& id) {
  AppendDevice(&CommonInfo::captureDevices_, name.c_str(), id.c_str());
}
std::vector<MediaDeviceInfo> CommonInfo::GetAudioRecordDevices() const {
  std::lock_guard lk(mu_);
  return recordDevices_;
}
std::vector<MediaDeviceInfo> CommonInfo::GetAudioPlayoutDevices() const {
  std::lock_guard lk(mu_);
  return playoutDevices_;
}
std::vector<MediaDeviceInfo> CommonInfo::GetVideoCaptureDevices() const {
  std::lock_guard lk(mu_);
  return captureDevices_;
}

// ---- whiteboard ----

void CommonInfo::ResetWhiteboardTools() {
  wbColor1_ = wbColor2_ = wbColor3_ = 0xFE0078FF;
  wbShapeTag_ = 1;
  wbPenWidth_ = 5;
  wbGraphWidth_ = 5;
  wbTextSize_ = 5;
  wbFontStyle_ = 0;
  wbStamp_ = 0;
}

// ---- engine, beauty, graphics, client ----

BeautyEffectWorker* CommonInfo::GetBeautyEffectWorker() {
  std::call_once(beautyOnce_, [this] {
    auto hooks = qev::sdk::GetHooks();
    if (hooks.createBeautyWorker) {
      beauty_ = hooks.createBeautyWorker();
      beautyDestroy_ = hooks.destroyBeautyWorker;
      beautyMade_.store(beauty_);
    }
  });
  return beauty_;
}

bool CommonInfo::LoadGLLibraries() {
  std::lock_guard lk(mu_);
  if (qev::gl::LibrariesLoaded()) return true;
  if (!qev::gl::LoadLibraries(eglLibraryName_, glesLibraryName_))
    LOGE << " load failed, egl=" << eglLibraryName_ << " complete=" << qev::gl::EglComplete()
         << " gles=" << glesLibraryName_ << " complete=" << qev::gl::GlesComplete();
  int r = bef_effect_ai_load_egl_library_with_func(&qev::gl::EglLookup);
  if (r != 0) {
    LOGE << " egl hand-over failed, ret=" << r;
    return false;
  }
  r = bef_effect_ai_load_glesv2_library_with_func(&qev::gl::GlesLookup);
  if (r != 0) LOGE << " gles hand-over failed, ret=" << r;
  return r == 0;
}

void CommonInfo::SetGLLibraryNames(std::string egl, std::string gles) {
  std::lock_guard lk(mu_);
  eglLibraryName_ = std::move(egl);
  glesLibraryName_ = std::move(gles);
  qev::gl::UnloadLibraries();
}

void CommonInfo::SetClientInfoSources(ClientInfoSources s) {
  std::lock_guard lk(mu_);
  sources_ = std::move(s);
}

std::string CommonInfo::OsNameOf(int major, int minor) {
  static const struct {
    int major, minor;
    const char* name;
  } kNames[] = {{10, 0, "Windows 10"},   {6, 3, "Windows 8.1"},   {6, 2, "Windows 8"},
                {6, 1, "Windows 7"},     {6, 0, "Windows Vista"}, {5, 2, "Windows 2003"},
                {5, 1, "Windows XP"},    {5, 0, "Windows 2000"}};
  for (auto& n : kNames)
    if (n.major == major && n.minor == minor) return n.name;
  return "";
}

int CommonInfo::TimeZoneHoursAt(std::time_t at) {
  std::tm local{};
  if (!localtime_r(&at, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff / 3600);
}

int CommonInfo::NormaliseTimeZone(int d) {
  if (d < -12) return d + 24;
  if (d > 12) return d - 24;
  return d;
}

ClientInfo CommonInfo::GetClientInfo() const {
  ClientInfoSources s;
  std::string code;
  {
    std::lock_guard lk(mu_);
    s = sources_;
    code = languageCode_;
  }
  ClientInfo ci;
  ci.platform = "windows";
  ci.language = code;
  ci.edition = qev::text::toCodePage(code == "zh-CN" ? "local-国内版" : "intl-国际版", 936);
  ci.timeZone = std::to_string(s.timeZoneHours ? NormaliseTimeZone(s.timeZoneHours())
                                                : TimeZoneHoursAt(std::time(nullptr)));
  int major = 0, minor = 0;
  bool readable = s.osVersion && s.osVersion(&major, &minor);
  bool is64 = s.is64bit ? s.is64bit() : sizeof(void*) == 8;
  std::string brand = s.processorBrand ? s.processorBrand() : DefaultProcessorBrand();
  ci.device = (readable ? OsNameOf(major, minor) : std::string()) + (is64 ? " 64bit" : " 32bit") +
              "  |  " + brand;
  ci.version = ReadClientVersion(s.moduleFolder.empty() ? GetModuleDirectory(false) : s.moduleFolder);
  return ci;
}

// ---- resets ----

void CommonInfo::ResetMeetingState() {
  mainVideoUserId_ = 0;
  speakerViewUserId_ = 0;
  localStreamId_ = -1;
  shareUserId_ = 0;
  shareState_ = 4;
  whiteboardShare_ = false;
  shareActive_ = false;
  bigPictureUserId_ = 0;
  viewFlag_ = false;
  viewModeFlag_ = false;
  std::lock_guard lk(mu_);
  meeting_.meetingNumber = 0;
  userProfiles_.clear();
}

void CommonInfo::ResetSessionState() {
  std::lock_guard lk(mu_);
  session_ = SessionBlock{};
}

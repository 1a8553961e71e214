// The fifteen exports. The global API object is not locked: the exports belong to the thread that
// called InitSDK. No exception leaves an export: a failure the API object did not answer itself
// is logged and answered -1.
#include "qevsdk/qev_sdk.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <exception>
#include <string>

#include "qevapi/qev_api_impl.h"
#include "qevbeauty/beauty_effect_worker.h"
#include "helpers/text.h"
#include "qevsdk/common_info.h"
#include "qevsdk/sdk_log.h"

namespace {
qevApiImpl* g_api = nullptr;

// The host's callbacks running on this thread. The SDK is on the stack beneath each of them, so
// the exports that build or tear it down are refused there.
thread_local int t_callbacks = 0;

// Stands between the SDK and the host's sink. It counts the callbacks, and it calls the host's
// object without the sanitizer's type check: the host's class (or a C host's table of functions)
// carries no type information the library can know.
class HostSink final : public qevSdkEventCallBack {
 public:
  explicit HostSink(qevSdkEventCallBack* host) : host_(host) {}
  __attribute__((no_sanitize("vptr"))) void OnJoinedMeeting() override {
    Running r;
    host_->OnJoinedMeeting();
  }
  __attribute__((no_sanitize("vptr"))) void OnMeetingEvent(int code, void* data) override {
    Running r;
    host_->OnMeetingEvent(code, data);
  }
  __attribute__((no_sanitize("vptr"))) void OnLeaveMeeting() override {
    Running r;
    host_->OnLeaveMeeting();
  }
  __attribute__((no_sanitize("vptr"))) void OnError(int code, const char* text) override {
    Running r;
    host_->OnError(code, text);
  }
  __attribute__((no_sanitize("vptr"))) void OnVideoStart(int width, int height, int size, void* frame) override {
    Running r;
    host_->OnVideoStart(width, height, size, frame);
  }
  __attribute__((no_sanitize("vptr"))) void OnToolbarRequest() override {
    Running r;
    host_->OnToolbarRequest();
  }
  __attribute__((no_sanitize("vptr"))) void OnMeetingControlRequest() override {
    Running r;
    host_->OnMeetingControlRequest();
  }

 private:
  struct Running {
    Running() { ++t_callbacks; }
    ~Running() { --t_callbacks; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  };
  qevSdkEventCallBack* host_;
};

HostSink* g_sink = nullptr;

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LibraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&InitSDK), &info) || !info.dli_fname) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder whose "skin" the windows load: beside this library first, then beside the host
// program, where atom mode also unpacks "skin.pak". Empty when neither has them; `searched` lists
// where it looked.
std::string ResourceFolder(std::string& searched) {
  const std::string library = LibraryFolder(), host = GetModuleDirectory(false);
  searched = library + " " + host;
  if (!library.empty() && IsFolder(library + "skin")) return library;
  if (IsFolder(host + "skin") || IsFile(host + "skin.pak")) return host;
  return {};
}

bool RefusedInCallback(const char* what) {
  if (t_callbacks == 0) return false;
  LOGW << "[" << what << "] called from inside a callback of the SDK: refused, call it after the callback returns";
  return true;
}

template <typename F>
int Guarded(const char* what, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    LOGE << "[" << what << "] failed: " << e.what();
  } catch (...) {
    LOGE << "[" << what << "] failed";
  }
  return -1;
}

// What a failed InitSDK made goes again: the engines and windows it reached let go of the object,
// which is deleted with the sink, so that a later InitSDK starts afresh.
void DropHalfBuilt() {
  if (g_api) {
    Guarded("InitSDK undoing", [] {
      g_api->ClearSDK();
      return 0;
    });
    delete g_api;
    g_api = nullptr;
  }
  delete g_sink;
  g_sink = nullptr;
}

template <typename F>
void GuardedVoid(const char* what, F&& body) {
  Guarded(what, [&] {
    body();
    return 0;
  });
}

}  // namespace

int InitSDK(qevSdkEventCallBack* sink, const char* appId, const char* serverUrl) {
  if (RefusedInCallback("InitSDK")) return kQevSdkInCallback;
  if (g_api) return -1;
  bool built = false;
  const int result = Guarded("InitSDK", [&] {
    std::string searched;
    const std::string resources = ResourceFolder(searched);
    if (resources.empty()) {
      // Without them the meeting would have no window and could never be left.
      qevlog::StartSdkLog();
      const std::string text = "no SDK resources: no skin folder in " + searched;
      LOGE << "[InitSDK] " << text;
      if (sink) HostSink(sink).OnError(kQevSdkNoResources, text.c_str());
      return static_cast<int>(kQevSdkNoResources);
    }
    g_sink = sink ? new HostSink(sink) : nullptr;
    g_api = new qevApiImpl(g_sink, Text(appId), Text(serverUrl));
    g_api->SetResourceFolder(resources);
    g_api->InitSDK();
    built = true;
    return 0;
  });
  if (!built) DropHalfBuilt();
  return result;
}

int ReleaseSDK() {
  if (!g_api) return 0;
  if (RefusedInCallback("ReleaseSDK")) return kQevSdkInCallback;
  return Guarded("ReleaseSDK", [] {
    if (!g_api->CanReleaseSDK()) return -1;
    g_api->ClearSDK();
    delete g_api;
    g_api = nullptr;
    delete g_sink;
    g_sink = nullptr;
    // The beauty worker lives on for a later InitSDK; a host that exits next must not do so while
    // the worker is still loading the graphics driver.
    if (BeautyEffectWorker* beauty = CommonInfo::GetInstance()->BeautyWorkerIfMade()) beauty->waitUntilStarted();
    return 0;
  });
}

int JoinMeeting(const char* joinJson) {
  if (!g_api) return -1;
  if (RefusedInCallback("JoinMeeting")) return kQevSdkInCallback;
  return Guarded("JoinMeeting", [&] {
    g_api->JoinMeeting(Text(joinJson));
    return 0;
  });
}

int InvokeNativeCmd(const char* cmd, void* param, bool) {
  if (!g_api) return -1;
  const std::string c = Text(cmd);
  if (c == "notify_leave_meeting" && RefusedInCallback("InvokeNativeCmd notify_leave_meeting")) return kQevSdkInCallback;
  return Guarded("InvokeNativeCmd", [&] { return g_api->InvokeNativeCmd(c, param); });
}

int RunSettingCommond(const char* command, void* param) {
  if (!g_api) return -1;
  return Guarded("RunSettingCommond", [&] { return g_api->RunSettingCommond(command, static_cast<char*>(param)); });
}

int SetLanguage(const char* language) {
  if (!g_api) return -1;
  return Guarded("SetLanguage", [&] {
    g_api->SetLanguage(Text(language));
    return 0;
  });
}

int PopupMeetingWidget() {
  if (!g_api) return -1;
  return Guarded("PopupMeetingWidget", [] { return g_api->PopupMeetingWidget(); });
}

int WirelessScreen(const char* joinJson) {
  if (!g_api) return -1;
  // A join like JoinMeeting's.
  if (RefusedInCallback("WirelessScreen")) return kQevSdkInCallback;
  return Guarded("WirelessScreen", [&] { return g_api->WirelessScreen(Text(joinJson)); });
}

int EnableAtomSdkMode() {
  if (!g_api) return -1;
  return Guarded("EnableAtomSdkMode", [] {
    g_api->EnableAtomSdkMode();
    return 0;
  });
}

int FlushLog() {
  return Guarded("FlushLog", [] { return qevlog::CurrentFile().empty() ? 0 : qevlog::FlushAndBackup(); });
}

void InitStatsLog(const char* config) {
  GuardedVoid("InitStatsLog", [&] { CommonInfo::GetInstance()->InitStatsLog(Text(config)); });
}

void EnableConfigStatsLog(bool enable) {
  GuardedVoid("EnableConfigStatsLog", [&] { CommonInfo::GetInstance()->SetConfigStatsLog(enable); });
}

void OnStatsEvent(const char* eventJson) {
  GuardedVoid("OnStatsEvent", [&] { CommonInfo::GetInstance()->H5StatsEvent(Text(eventJson)); });
}

void SetStatsEvent(const char* event, const char* field, int value) {
  GuardedVoid("SetStatsEvent", [&] {
    const std::string e = Text(event), f = Text(field);
    CommonInfo::GetInstance()->AddStatsEventInt(e, f, value);
    if (e == "error" && f == "crash_error_code") {
      LOGI << "[SetStatsEvent] event:" << e << " field:" << f << " closes the event log";
      CommonInfo::GetInstance()->CloseStatsLog();
    }
  });
}

void ShutdownStatsEvent() {
  GuardedVoid("ShutdownStatsEvent", [] { CommonInfo::GetInstance()->CloseStatsLog(); });
}

#include "sdk_double.h"

#include "qevsdk/qev_sdk.h"
#include "win32/wininet_test.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<sdk_double::Call> g_calls;
std::atomic<int> g_popup_answer{-1};
std::function<int(const char*, void*)> g_setting_hook;
std::function<void(const char*)> g_join_hook;
std::function<int(const char*, void*)> g_command_hook;
qevSdkEventCallBack* g_sink = nullptr;
std::map<std::string, int> g_native_answers;

// The main window's network detection resolves public host names when the machine looks
// connected; the browser tests never reach past loopback, so their machine is offline unless a
// test installs a probe of its own.
const bool g_offline = [] {
  qev::win32::net::setConnectedProbe([] { return false; });
  return true;
}();

void Record(std::string name, std::string arg = {}, const char* text = nullptr, bool flag = false) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back({std::move(name), std::move(arg), text ? text : "", flag, text == nullptr});
}
std::string Text(const char* s) { return s ? s : ""; }
}  // namespace

namespace sdk_double {
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> out;
  for (const Call& c : g_calls) {
    const bool bare = c.name == "ReleaseSDK" || c.name == "PopupMeetingWidget" || c.name == "ShutdownStatsEvent" ||
                      c.name == "FlushLog";
    out.push_back(bare ? c.name : c.name + " " + c.arg);
  }
  return out;
}
std::vector<Call> Detailed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_calls;
}
void Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
  g_setting_hook = nullptr;
  g_join_hook = nullptr;
  g_command_hook = nullptr;
  g_sink = nullptr;
  g_native_answers.clear();
}
void SetPopupAnswer(int answer) { g_popup_answer = answer; }
void SetSettingHook(std::function<int(const char*, void*)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_setting_hook = std::move(hook);
}
void SetJoinHook(std::function<void(const char*)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_join_hook = std::move(hook);
}
qevSdkEventCallBack* Sink() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_sink;
}
}  // namespace sdk_double

extern "C" __attribute__((weak)) int ReleaseSDK() {
  Record("ReleaseSDK");
  return 0;
}
extern "C" __attribute__((weak)) int PopupMeetingWidget() {
  Record("PopupMeetingWidget");
  return g_popup_answer;
}
extern "C" __attribute__((weak)) int InvokeNativeCmd(const char* cmd, void* param, bool flag) {
  Record("InvokeNativeCmd", Text(cmd), static_cast<const char*>(param), flag);
  std::function<int(const char*, void*)> hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_command_hook;
    if (!hook) {
      auto it = g_native_answers.find(Text(cmd));
      return it == g_native_answers.end() ? 0 : it->second;
    }
  }
  return hook(cmd, param);
}
extern "C" __attribute__((weak)) int RunSettingCommond(const char* name, void* buffer) {
  Record("RunSettingCommond", Text(name), static_cast<const char*>(buffer));
  std::function<int(const char*, void*)> hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_setting_hook;
  }
  return hook ? hook(name, buffer) : 0;
}
extern "C" __attribute__((weak)) int InitSDK(qevSdkEventCallBack* sink, const char* appId, const char* url) {
  Record("InitSDK", Text(appId) + " " + Text(url));
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) return -1;
  g_sink = sink;
  return 0;
}
extern "C" __attribute__((weak)) int JoinMeeting(const char* text) {
  Record("JoinMeeting", Text(text), text);
  std::function<void(const char*)> hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_join_hook;
  }
  if (hook) hook(text);
  return 0;
}
extern "C" __attribute__((weak)) int SetLanguage(const char* language) {
  Record("SetLanguage", Text(language));
  return 0;
}

// ---- Meeting page actions ----
void sdk_double::SetCommandHook(std::function<int(const char*, void*)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_command_hook = std::move(hook);
}
extern "C" __attribute__((weak)) void OnStatsEvent(const char* text) { Record("OnStatsEvent", {}, text); }

// ---- Window, application and tray actions ----
void sdk_double::SetNativeAnswer(const std::string& command, int answer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_native_answers[command] = answer;
}
extern "C" __attribute__((weak)) void ShutdownStatsEvent() { Record("ShutdownStatsEvent"); }
extern "C" __attribute__((weak)) int FlushLog() {
  Record("FlushLog");
  return 0;
}

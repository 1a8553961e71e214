#include "sdk_double.h"

#include "qevsdk/qev_sdk.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<std::string> g_calls;
std::atomic<int> g_popup_answer{-1};
void Record(std::string call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back(std::move(call));
}
}  // namespace

namespace sdk_double {
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_calls;
}
void Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
}
void SetPopupAnswer(int answer) { g_popup_answer = answer; }
}  // namespace sdk_double

extern "C" __attribute__((weak)) int ReleaseSDK() {
  Record("ReleaseSDK");
  return 0;
}
extern "C" __attribute__((weak)) int PopupMeetingWidget() {
  Record("PopupMeetingWidget");
  return g_popup_answer;
}
extern "C" __attribute__((weak)) int InvokeNativeCmd(const char* cmd, void*, bool) {
  Record(std::string("InvokeNativeCmd ") + (cmd ? cmd : ""));
  return 0;
}
extern "C" __attribute__((weak)) int RunSettingCommond(const char* json, void*) {
  Record(std::string("RunSettingCommond ") + (json ? json : ""));
  return 0;
}

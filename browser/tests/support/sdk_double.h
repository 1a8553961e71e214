// The meeting SDK's exports as the browser host calls them, recorded (tests and benchmarks link
// this instead of the SDK). Definitions are weak: a test that defines an export itself wins.
#pragma once

#include <functional>
#include <string>
#include <vector>

class qevSdkEventCallBack;

namespace sdk_double {
// "ReleaseSDK", "PopupMeetingWidget", "InvokeNativeCmd <cmd>", "RunSettingCommond <name>",
// "InitSDK <appId> <url>", "JoinMeeting <text>", "SetLanguage <lang>", in order.
std::vector<std::string> Calls();
// The same calls with their text argument (InvokeNativeCmd's payload as text, RunSettingCommond's
// buffer as text) and flag; `null_text` when the pointer was null.
struct Call {
  std::string name;
  std::string arg;
  std::string text;
  bool flag = false;
  bool null_text = false;
};
std::vector<Call> Detailed();
void Clear();
// What PopupMeetingWidget answers (default -1: no SDK).
void SetPopupAnswer(int answer);
// Runs inside RunSettingCommond after it is recorded, with the command name and the buffer (as the
// SDK would: write a level, send events); its result is the answer. Empty: 0. Also cleared by Clear.
void SetSettingHook(std::function<int(const char* name, void* buffer)> hook);
// Runs inside JoinMeeting after it is recorded.
void SetJoinHook(std::function<void(const char* text)> hook);
// The sink of the first InitSDK (later ones answer -1, as the SDK does); null after Clear.
qevSdkEventCallBack* Sink();

// Meeting page actions: what InvokeNativeCmd answers, by command (runs after it is recorded; the
// payload as given). Empty: 0. Also cleared by Clear. OnStatsEvent is recorded as
// "OnStatsEvent" with its text.
void SetCommandHook(std::function<int(const char* command, void* payload)> hook);

// ---- Window, application and tray actions ----
// What InvokeNativeCmd answers for this command from now on (default 0); also cleared by Clear.
// "ShutdownStatsEvent" and "FlushLog" are recorded bare, as "ReleaseSDK".
void SetNativeAnswer(const std::string& command, int answer);
}  // namespace sdk_double

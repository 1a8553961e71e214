// Page actions that talk to the meeting SDK, the quantum-key manager and the application's stores:
// crash server, statistics, the signed-in user, login state, meeting dispatch, language, quantum
// information, volumes, the device-list call, closing the settings page and the dual screen.
//
// The page's text is read through page_json: a member of the wrong type counts as absent, and no
// reader exception can reach the window procedure.
#include "app/app_base_info.h"
#include "app/proxy_setting.h"
#include "app/quantum_manager.h"
#include "browser/page_json.h"
#include "browser/root_window_win.h"
#include "helpers/log.h"
#include "qevsdk/qev_sdk.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace client {

namespace {

// Setting commands get a private, writable copy of the text: the SDK may write into its buffer
// (a 4-byte level), and the page's text may be shorter than that.
int RunSetting(const char* name, const std::string& text) {
  std::vector<char> buffer(std::max<size_t>(text.size() + 1, 8), '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
  return RunSettingCommond(name, buffer.data());
}

int InvokeCommand(const char* command, const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return InvokeNativeCmd(command, buffer.data(), true);
}

// An answer to the page call: the text under the call's id; `named` answers carry its name.
void Answer(RootWindowWin& window, const JsCallRecord& call, std::string text, bool named) {
  JsCallRecord answer;
  answer.function_name = named ? call.function_name : std::string();
  answer.parameters = std::move(text);
  answer.call_id = call.call_id;
  window.ExecuteJsCallBack(answer);
}

// Scalars as text, as jsoncpp converts them; arrays and objects are no address.
bool UrlText(const Json::Value& value, std::string* out) {
  if (value.isArray() || value.isObject()) return false;
  *out = value.asString();
  return true;
}

}  // namespace

void RootWindowWin::H5ActionServerConfig(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) return;
  if (!root.isArray()) {
    LOGE << "server config data is not array";
    return;
  }
  for (const Json::Value& item : root) {
    if (page_json::Text(item, "id") != "crash") continue;
    CrashServerEntry entry;
    entry.id = "crash";
    entry.status = page_json::Text(item, "status");
    const Json::Value& server = page_json::Member(item, "server");
    if (!server.isObject()) {
      LOGE << "crash server is not object";
      return;
    }
    const Json::Value& urls = page_json::Member(server, "urls");
    if (!urls.isArray()) {
      LOGE << "crash server urls is not ready";
      return;
    }
    if (urls.empty()) {
      LOGE << "crash server url is empty";
      return;
    }
    entry.accessMode = page_json::Text(server, "accessMode");
    entry.appId = page_json::Text(server, "appId");
    entry.appSecretKey = page_json::Text(server, "appSecretKey");
    for (const Json::Value& url : urls) {
      std::string text;
      if (UrlText(url, &text)) entry.urls.push_back(text);
    }
    AppBaseInfo::GetInstance().SetCrashServers({entry});
  }
}

void RootWindowWin::H5ActionStatsEvent(const JsCallRecord& call) {
  // Statistics never travel while the user has a proxy in use.
  if (qevProxySetting::GetInstance()->GetCurrentProxy()) return;
  OnStatsEvent(call.parameters.c_str());
}

void RootWindowWin::H5ActionUserInfo(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) {
    LOGE << " parse json err";
    return;
  }
  AppBaseInfo::GetInstance().SetNid(page_json::Text(root, "nid"));
  RunSetting("h5.userInfo", call.parameters);
  if (page_json::Bool(root, "lzEnabled")) QuantumManager::GetInstance()->Init();
}

void RootWindowWin::H5ActionLoginState(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) return;
  const Json::Value& is_login = page_json::Member(root, "isLogin");
  if (!is_login.isBool()) return;
  AppBaseInfo::GetInstance().SetLoginState(is_login.asBool());
  if (!is_login.asBool()) {
    Json::Value metrics;
    metrics["enabledMetricsFlag"] = 0;
    InvokeCommand("notify_doc_configinfo", metrics.toStyledString());
  }
}

void RootWindowWin::H5NotifyDispatchCommand(const JsCallRecord& call) {
  if (call.parameters == pending_dispatch_text_) {
    LOGI << "had dispatch,need to wait";
    return;
  }
  LOGI << "begin dispatch meeting";
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root) || !root.isObject()) {
    LOGE << "json param error";
    return;
  }
  root["hwnd"] = static_cast<Json::Int64>(reinterpret_cast<intptr_t>(hwnd_));
  const std::string text = root.toStyledString();
  if (text.empty()) {
    LOGE << "write params error";
    return;
  }
  // Kept before the prompt: a repeat while the user decides only waits.
  pending_dispatch_text_ = call.parameters;
  const int result = InvokeCommand("meeting_scheduling", text);
  // 2: joins once the current meeting is left (event 20 then answers).
  if (result == 2) return;
  pending_dispatch_text_.clear();
  NotifyDispatchMeetingResult(result == 0);
}

void RootWindowWin::H5ActionSwitchLanguage(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) return;
  const std::string lang = page_json::Text(root, "lang");
  AppBaseInfo::GetInstance().SetAppLanguage(lang);
  SetLanguage(lang.c_str());
}

void RootWindowWin::H5ActionQuantumGetConditions(const JsCallRecord& call) {
  QuantumCondition condition;
  QuantumManager::GetInstance()->GetQuantumCondition(condition);
  Json::Value root;
  Json::Value& data = root["data"];
  data["status"] = condition.status;
  data["phone"] = condition.phone;
  data["totalKeySize"] = condition.totalKeySize;
  data["remainKeySize"] = condition.remainKeySize;
  Answer(*this, call, root.toStyledString(), false);
}

void RootWindowWin::H5ActionQuantumGetGroupId(const JsCallRecord& call) {
  std::string group_id;
  QuantumManager::GetInstance()->GetGroupId(group_id);
  Json::Value root;
  root["data"]["groupId"] = group_id;
  Answer(*this, call, root.toStyledString(), false);
}

void RootWindowWin::H5GetPlayoutVolume(const JsCallRecord& call) {
  // The SDK reports the volume (event 9) inside the call; the answer carries it, not an event.
  volume_events_ = false;
  RunSetting("get.playoutVolume", call.parameters);
  Answer(*this, call, std::to_string(static_cast<uint32_t>(speaker_volume_)), true);
  volume_events_ = true;
}

void RootWindowWin::H5GetRecordVolume(const JsCallRecord& call) {
  volume_events_ = false;
  RunSetting("get.recordVolume", call.parameters);
  Answer(*this, call, std::to_string(static_cast<uint32_t>(mic_volume_)), true);
  volume_events_ = true;
}

void RootWindowWin::H5GetDeviceList(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) {
    LOGE << " parse json error ";
    return;
  }
  const int type = page_json::Int(root, "type");
  // Event 5 inside the call refreshes the lists.
  RunSetting("deviceList", std::to_string(type));
  Answer(*this, call, BuildDeviceListAnswer(type), true);
}

void RootWindowWin::H5ActionWndClose(const JsCallRecord&) {
  if (playout_test_) RunSetting("stop.playoutTest", std::string());
  if (record_test_) RunSetting("stop.recordTest", std::string());
  if (camera_open_) RunSetting("close.camera", std::string());
  Close(true);
}

void RootWindowWin::H5ActionEnableDoubleScreen(const JsCallRecord& call) {
  RunSetting("setting.enableDoubleScreen", call.parameters);
}

}  // namespace client

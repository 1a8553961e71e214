// Page calls reaching the main window (message 9011): dispatch by name, the answers, and the
// native side's page events and scripts.
#include "app/app_base_info.h"
#include "browser/main_context.h"
#include "browser/native_call_record.h"
#include "browser/page_json.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "helpers/log.h"
#include "qevsdk/qev_sdk.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <vector>

namespace client {

namespace {

using Handler = void (*)(RootWindowWin&, const JsCallRecord&);
struct Entry {
  const char* name;
  Handler handler;
};

// Page calls that are only handed on to the SDK as notifications.
void Forward(const char* command, const JsCallRecord& call) {
  InvokeNativeCmd(command, const_cast<char*>(call.parameters.c_str()), true);
}

#define ACTION(member) [](RootWindowWin& w, const JsCallRecord& c) { w.member(c); }
#define FORWARD(command) [](RootWindowWin&, const JsCallRecord& c) { Forward(command, c); }

// Compared in this order; the first equal name decides.
const Entry kDispatch[] = {
    {"h5.switchLanguage", ACTION(H5ActionSwitchLanguage)},
    {"h5.wnd.quit", ACTION(H5ActionWndQuit)},
    {"h5.app.cancelDownload", nullptr},  // the dispatcher's own
    {"h5.wnd.min", ACTION(H5ActionWndMin)},
    {"h5.wnd.max", ACTION(H5ActionWndMax)},
    {"h5.wnd.normal", ACTION(H5ActionWndNormal)},
    {"h5.app.exit", ACTION(H5ActionAppExit)},
    {"h5.app.update", ACTION(H5ActionAppUpdate)},
    {"h5.get.devmodel", ACTION(H5ActionGetDevModel)},
    {"h5.delcookies", ACTION(H5ActionDelCookies)},
    {"h5.loadweb", nullptr},
    {"h5.calendar.permissions", ACTION(H5ActionCalendarPermissions)},
    {"h5.getVersion", ACTION(H5ActionGetVersion)},
    {"h5.getGuid", ACTION(H5ActionGetGuid)},
    {"h5.sdkinit", ACTION(H5ActionSdkInit)},
    {"h5.app.serverConfig", ACTION(H5ActionServerConfig)},
    {"h5.joinmeeting", ACTION(H5ActionJoinMeeting)},
    {"h5.statsEvent", ACTION(H5ActionStatsEvent)},
    {"h5.openUrl", ACTION(H5ActionOpenUrl)},
    {"deviceList", ACTION(H5GetDeviceList)},
    {"wnd.close", ACTION(H5ActionWndClose)},
    {"get.playoutVolume", ACTION(H5GetPlayoutVolume)},
    {"get.recordVolume", ACTION(H5GetRecordVolume)},
    {"h5.calendar.call", ACTION(H5ActionCalendarCall)},
    {"h5.calendar.meeting", ACTION(H5ActionCalendarMeeting)},
    {"h5.http.feedback.request", ACTION(H5ActionHttpFeedbackRequest)},
    {"h5OpenGreenEnergy", ACTION(H5OpenGreenEnergy)},
    {"h5ClosePage", ACTION(H5ClosePage)},
    {"h5.notify.dispatch.command", ACTION(H5NotifyDispatchCommand)},
    {"h5.loginfo", ACTION(H5LogInfo)},
    {"h5.get.cpu", ACTION(H5ActionGetCPUModelString)},
    {"h5.get.log", ACTION(H5ActionGetLog)},
    {"h5.set.configInfo", nullptr},
    {"h5.notify.open.doc", FORWARD("notify_opendoc")},
    {"h5.notify.doclist.opened", FORWARD("notify_doclist_opened")},
    {"h5.notify.doc.deleted", FORWARD("notify_doc_deleted")},
    {"h5.meeting.invite", FORWARD("notify_invite_notification")},
    {"h5.meeting.record.complete", FORWARD("notify_record_notification")},
    {"h5.meeting.info.update", FORWARD("notify_meetingupdate_notification")},
    {"h5.meeting.transfer.remind", FORWARD("notify_transfer_reminder")},
    {"h5.login.state", ACTION(H5ActionLoginState)},
    {"h5.userInfo", ACTION(H5ActionUserInfo)},
    {"h5.quantum.getConditions", ACTION(H5ActionQuantumGetConditions)},
    {"h5.quantum.getGroupId", ACTION(H5ActionQuantumGetGroupId)},
    {"h5.start.proxy", ACTION(H5StartProxy)},
    {"h5.stop.proxy", [](RootWindowWin& w, const JsCallRecord&) { w.H5StopProxy(); }},
};
static_assert(sizeof kDispatch / sizeof kDispatch[0] == 46);

#undef ACTION
#undef FORWARD

bool IsUnlogged(const std::string& name) {
  return name == "h5.adjustPageWH" || name == "h5.meeting.info.update" || name == "h5.meeting.invite" ||
         name == "h5.loginfo";
}

// The SDK's setting commands get a buffer of their own: some write a 4-byte level into it, and
// the page's text may be shorter than that.
int RunSettingCommand(const std::string& name, const std::string& parameters) {
  std::vector<char> buffer(std::max<size_t>(parameters.size() + 1, 8), '\0');
  std::memcpy(buffer.data(), parameters.data(), parameters.size());
  return RunSettingCommond(name.c_str(), buffer.data());
}

}  // namespace

void RootWindowWin::OnNativeCall(WPARAM wparam, LPARAM lparam) {
  if (!lparam) return;
  // Posted to this window alone, so it is deleted here also when it does not match.
  std::unique_ptr<NativeCallRecord> owned(reinterpret_cast<NativeCallRecord*>(lparam));
  if (owned->call_id != static_cast<int>(wparam)) return;
  // The record's texts are already UTF-8.
  JsCallRecord call;
  call.function_name = owned->function_name;
  call.parameters = owned->parameters;
  call.call_id = owned->call_id;
  try {
    HandleJsCallFunction(call);
  } catch (const std::exception& e) {
    // No page text may end the window procedure.
    LOGE << "page call " << call.function_name << " failed: " << e.what();
  }
}

void RootWindowWin::HandleJsCallFunction(const JsCallRecord& call) {
  const std::string& name = call.function_name;
  if (!IsUnlogged(name)) LOGI << " func:" << name << "  params:" << page_json::MaskedForLog(call.parameters);

  for (const Entry& entry : kDispatch) {
    if (name != entry.name) continue;
    // These two are too frequent or too personal for the line above: the name alone.
    if (name == "h5.meeting.invite" || name == "h5.meeting.info.update") LOGI << name;
    if (entry.handler) {
      entry.handler(*this, call);
    } else if (name == "h5.app.cancelDownload") {
      CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("cancelDownload");
      msg->GetArgumentList()->SetString(0, "cancelDownload");
      if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, msg);
    } else if (name == "h5.loadweb") {
      SendEventToPage("joinMeetingByWeb", AppBaseInfo::GetInstance().GetProtocolArgument());
      Json::Value status;
      status["status"] = network_status_;
      SendEventToPage("OnNetWorkChanged", status.toStyledString());
    } else if (name == "h5.set.configInfo") {
      Json::Value root;
      if (!page_json::Parse(call.parameters, &root) || root.isNull()) {
        LOGE << "parse param error";
        return;
      }
      const std::string base_url = page_json::Text(root, "baseUrl");
      if (!base_url.empty()) AppBaseInfo::GetInstance().SetBaseUrl(base_url);
      Forward("notify_doc_configinfo", call);
    }
    return;
  }

  RunSettingCommand(name, call.parameters);
  if (name == "start.recordTest") {
    record_test_ = true;
    SetTimer(hwnd_, kRecordLevelTimer, 100, nullptr);
  } else if (name == "stop.recordTest") {
    record_test_ = false;
    KillTimer(hwnd_, kRecordLevelTimer);
  } else if (name == "start.playoutTest") {
    playout_test_ = true;
    SetTimer(hwnd_, kPlayoutLevelTimer, 100, nullptr);
  } else if (name == "stop.playoutTest") {
    playout_test_ = false;
    KillTimer(hwnd_, kPlayoutLevelTimer);
  } else if (name == "open.camera") {
    camera_open_ = true;
  } else if (name == "close.camera") {
    camera_open_ = false;
  } else if (name == "h5.setting.enableDoubleScreen") {
    H5ActionEnableDoubleScreen(call);
  }
}

void RootWindowWin::ExecuteJsCallBack(const JsCallRecord& answer) {
  CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("ExecuteJsCallBackMessage");
  CefRefPtr<CefListValue> args = msg->GetArgumentList();
  args->SetInt(0, answer.call_id);
  args->SetString(1, answer.parameters);
  args->SetString(2, answer.function_name);
  CefRefPtr<CefBrowser> browser = GetBrowser();
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (frame) frame->SendProcessMessage(PID_RENDERER, msg);
}

void RootWindowWin::CallJsFunction(const std::string& name, const std::string& text) {
  if (browser_window_) browser_window_->SendExecuteJsFunction(name, text);
}

void RootWindowWin::CallJsFunctionWithData(const std::string& name, const std::string& text, const void* data,
                                           size_t size) {
  if (!browser_window_) return;
  if (!data) {
    browser_window_->SendExecuteJsFunction(name, text);
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  browser_window_->SendExecuteJsFunctionWithData(name, text, std::vector<unsigned char>(bytes, bytes + size));
}

namespace {
RootWindowWin* InMeetingWindow() {
  MainContext* context = MainContext::Get();
  RootWindowManager* manager = context ? context->GetRootWindowManager() : nullptr;
  return manager ? dynamic_cast<RootWindowWin*>(manager->GetInMeetingWindow()) : nullptr;
}
}  // namespace

void RootWindowWin::SendEventToPage(const std::string& name, const std::string& text) {
  if (name != "meetingCtrol") {
    if (RootWindowWin* in = InMeetingWindow()) {
      in->CallJsFunction(name, text);
      return;
    }
  }
  CallJsFunction(name, text);
}

void RootWindowWin::SendEventWithDataToPage(const std::string& name, const std::string& text, const void* data,
                                            size_t size) {
  RootWindowWin* target = InMeetingWindow();
  (target ? target : this)->CallJsFunctionWithData(name, text, data, size);
}

void RootWindowWin::NotifyKickoff() { SendEventWithDataToPage("kickoff", std::string(), nullptr, 0); }

void RootWindowWin::NotifyMeetingEventToJs(const std::string& method, int code, const std::string& msg) {
  Json::Value event;
  event["method"] = method;
  event["params"]["code"] = code;
  event["params"]["msg"] = msg;
  const std::string script = "if(halvora.meeting_event) halvora.meeting_event(" + event.toStyledString() + ");";
  std::cout << "notifyJs:" << script << std::endl;
  ExecuteJavaScript(script);
}

void RootWindowWin::ExecuteJavaScript(const std::string& script) { ExecuteJavaScriptInMainFrame(CefString(script)); }

void RootWindowWin::ExecuteJavaScriptInMainFrame(const CefString& script) {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser) return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (frame) frame->ExecuteJavaScript(script, frame->GetURL(), 0);
}

}  // namespace client

// The meeting SDK from the page: start, join with its quantum key, and the SDK's events.
#include "app/app_base_info.h"
#include "app/client_app_config.h"
#include "app/proxy_setting.h"
#include "app/quantum_manager.h"
#include "browser/main_context.h"
#include "browser/meeting_sdk_sink.h"
#include "browser/page_json.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "browser/url_decode.h"
#include "helpers/log.h"
#include "helpers/window.h"
#include "qevsdk/qev_sdk.h"
#include "shared/browser/main_message_loop.h"
#include "win32/text.h"

#include <json/json.h>

#include <cstring>
#include <iostream>
#include <vector>

namespace client {

namespace {

// The key service takes group ids shorter than this.
constexpr size_t kMaxKeyGroupId = 128;

RootWindowManager* Manager() {
  MainContext* context = MainContext::Get();
  return context ? context->GetRootWindowManager() : nullptr;
}

std::string EventText(void* data) { return data ? static_cast<const char*>(data) : std::string(); }

struct InMeetingPage {
  const char* name;
  int width, height;
};

}  // namespace

void RootWindowWin::H5ActionSdkInit(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) return;
  const std::string app_id = page_json::Text(root, "appId");
  const std::string sdk_url = page_json::Text(root, "sdkUrl");
  const std::string lang = page_json::Text(root, "lang");
  ClientAppConfig& config = ClientAppConfig::GetInstance();
  const std::string configured_id = config.GetString("meidaAppId");
  const std::string configured_url = config.GetString("meidaUrl");

  // The SDK keeps the sink for the rest of the run: the application's, pointed at this window.
  MeetingSdkSink& sink = MeetingSdkSink::Get();
  if (!sink.window()) sink.SetWindow(this);
  InitSDK(&sink, (configured_id.empty() ? app_id : configured_id).c_str(),
          (configured_url.empty() ? sdk_url : configured_url).c_str());

  if (lang.empty()) {
    SetLanguage("zh-CN");
  } else {
    SetLanguage(lang.c_str());
    AppBaseInfo::GetInstance().SetAppLanguage(lang);
  }
  if (std::shared_ptr<ProxyInfo> proxy = qevProxySetting::GetInstance()->GetCurrentProxy()) {
    std::string text = BuildProxyInfoText(*proxy);
    InvokeNativeCmd("setProxyInfo", text.data(), true);
  }
  if (config.GetGpuDoNotSupportWhiteBoard()) InvokeNativeCmd("setGpuDoNotSupportWhiteBoard", nullptr, true);
}

void RootWindowWin::H5ActionJoinMeeting(const JsCallRecord& call) {
  pending_join_call_.call_id = call.call_id;
  pending_join_call_.function_name = call.function_name;
  SetQuantumInfo(call);
  JoinMeeting(call.parameters.c_str());
}

void RootWindowWin::SetQuantumInfo(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) return;
  const Json::Value& options = page_json::Member(root, "meetingOptions");
  if (!options.isObject()) return;
  if (page_json::Int(options, "lzFlag") != 1) return;
  const std::string group_id = page_json::Text(options, "lzKeyId");
  std::string key;
  if (group_id.size() < kMaxKeyGroupId)
    QuantumManager::GetInstance()->GetQMKeyWithGroupId(group_id, key);
  else
    LOGW << "quantum key group id too long: " << group_id.size();
  InvokeNativeCmd("set_quantum_info", key.data(), true);
}

void RootWindowWin::NotifyDispatchMeetingResult(bool joined) {
  LOGI << "notify h5 dispatch res:" << joined;
  Json::Value v;
  v["join"] = joined;
  SendEventToPage("dispatchResult", v.toStyledString());
}

void RootWindowWin::OnJoinedMeeting() {
  if (RootWindowManager* manager = Manager()) manager->HideOutMeetingWindow();
  ExecuteJsCallBack(pending_join_call_);
}

void RootWindowWin::OnLeaveMeeting() {
  SendEventToPage("leaveMeetingNotify", std::string());
  if (RootWindowManager* manager = Manager()) manager->ShowOutMeetingWindow();
}

void RootWindowWin::OnError(int code, const char* msg) {
  const std::string text = msg ? msg : "";
  std::cout << "[client::RootWindowWin::OnError]line:" << __LINE__ << " errorCode:" << code << "  msg:" << text
            << std::endl;
  LOGI << " errorCode:" << code << "  msg:" << text;
  NotifyMeetingEventToJs("OnError", code, text);
  Show(ShowNormal);
}

void RootWindowWin::OnVideoStart(int width, int height, int size, void* frame) {
  if (size < 0) size = 0;
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (!loop) return;  // the program's loop has ended
  if (!loop->RunsTasksOnCurrentThread()) {
    // The SDK's frame thread: the frame is the SDK's only during this call.
    const auto* bytes = static_cast<const unsigned char*>(frame);
    auto copy = std::make_shared<std::vector<unsigned char>>();
    if (bytes) copy->assign(bytes, bytes + size);
    std::weak_ptr<RootWindow> weak = weak_from_this();
    const bool has_frame = bytes != nullptr;
    loop->PostClosure([weak, width, height, copy, has_frame] {
      if (auto self = weak.lock())
        static_cast<RootWindowWin*>(self.get())
            ->OnVideoStart(width, height, static_cast<int>(copy->size()), has_frame ? copy->data() : nullptr);
    });
    return;
  }
  Json::Value v;
  v["size"] = size;
  v["width"] = width;
  v["height"] = height;
  SendEventWithDataToPage("onVideoStart", v.toStyledString(), frame, frame ? static_cast<size_t>(size) : 0);
}

void RootWindowWin::OnMeetingEvent(int code, void* data) {
  LOGI << "event:" << code;
  RootWindowManager* manager = Manager();
  if (IsNamed("OutMeetingWindow") && manager && code != kQevEventMeetingControlPage) {
    if (auto* in = dynamic_cast<RootWindowWin*>(manager->GetInMeetingWindow())) {
      in->OnMeetingEvent(code, data);
      return;
    }
  }
  static const InMeetingPage kPages[] = {{"InMeetingWindow", 640, 557},
                                         {"InMeetingWindow", 480, 555},
                                         {"InMeetingWindow_setting", 720, 510},
                                         {"InMeetingWindow", 480, 420}};
  switch (code) {
    case kQevEventInit:
      Hide();
      break;
    case kQevEventHostPage:
    case kQevEventVotePage:
    case kQevEventSettingPage:
    case kQevEventFeedbackPage:
      if (data) OpenInMeetingWindow(*static_cast<const MeetingWindowRequest*>(data), kPages[code - 1].name,
                                    kPages[code - 1].width, kPages[code - 1].height, code == kQevEventHostPage);
      break;
    case kQevEventDeviceList:
      OnDeviceListEvent(static_cast<const char*>(data));
      break;
    case kQevEventMicrophoneChanged:
      UpdateRecordDeviceList();
      break;
    case kQevEventSpeakerChanged:
      UpdatePlayoutDeviceList();
      break;
    case kQevEventCameraChanged:
      UpdateCameraSelection();
      break;
    case kQevEventPlayoutVolume:
      if (data) UpdateSpeakerVolume(static_cast<const DeviceVolumeReport*>(data));
      break;
    case kQevEventRecordVolume:
      if (data) UpdateMicVolume(static_cast<const DeviceVolumeReport*>(data));
      break;
    case kQevEventKickedOff:
      NotifyKickoff();
      break;
    case kQevEventMeetingControlPage:
      SendEventToPage("meetingCtrol", EventText(data));
      break;
    case kQevEventCameraState:
      if (data) {
        int32_t state;
        std::memcpy(&state, data, sizeof state);
        LOGI << " state " << state;
        SendEventToPage("updateCameraState", std::to_string(state));
      }
      break;
    case kQevEventWaitingRoom:
      SendEventToPage("moveMemberToWaitingroom", EventText(data));
      break;
    case kQevEventJoined:
      SendEventToPage("onUserHasJoinedMeeting", std::string());
      break;
    case kQevEventLeftForDispatch:
      pending_dispatch_text_.clear();
      NotifyDispatchMeetingResult(true);
      break;
    case kQevEventDocOpenResult:
      SendEventToPage("notifyOpenDocState", EventText(data));
      break;
    case kQevEventDocDownloadProgress:
      SendEventToPage("notifyDocDownloadInfo", EventText(data));
      break;
    case kQevEventLeftForRejoin:
      if (hwnd_) BringWindowToTop(hwnd_);
      SendEventToPage("joinMeeting", EventText(data));
      break;
    case kQevEventLeftForDetail:
      if (hwnd_) BringWindowToTop(hwnd_);
      SendEventToPage("gotoMeetingDetail", EventText(data));
      break;
    case kQevEventLeftNoWindow:
      if (hwnd_ && IsIconic(hwnd_))
        ForceForegroundWindow(hwnd_, false);
      else if (hwnd_ && !IsWindowVisible(hwnd_))
        ShowHidedInOrOutMeetingWindowToTop();
      break;
    case kQevEventProjectionEnded:
      SendEventToPage("outMeetingToastMessage", EventText(data));
      break;
    case kQevEventMetrics:
      SendEventToPage("sendMetricsData", EventText(data));
      break;
    default:
      break;
  }
}

void RootWindowWin::OpenInMeetingWindow(const MeetingWindowRequest& request, const char* name, int width, int height,
                                        bool to_top) {
  RootWindowManager* manager = Manager();
  if (!manager) return;
  manager->CloseInMeetingWindow();
  const RECT rc = manager->GetCenteredWindowRect(request, width, height);
  // The SDK's text may lack its end: read within the record only.
  size_t length = 0;
  while (length < std::size(request.url) && request.url[length]) ++length;
  const std::u16string url = UrlDecodeWide(std::u16string(request.url, length));
  auto config = std::make_unique<RootWindowConfig>();
  config->bounds = CefRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
  config->with_controls = false;
  config->url = qev::text::fromUtf16(url);
  config->window_name = name;
  config->owner_window = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.videoViewWindow));
  std::shared_ptr<RootWindow> window = manager->CreateRootWindow(std::move(config));
  if (to_top && window && window->GetWindowHandle()) BringWindowToTop(window->GetWindowHandle());
}

MeetingSdkSink& MeetingSdkSink::Get() {
  static auto* sink = new MeetingSdkSink();
  return *sink;
}

namespace {
bool Dropped(RootWindowWin* window, const char* what) {
  if (window) return false;
  LOGW << "meeting SDK " << what << " dropped: its window is gone";
  return true;
}
}  // namespace

void MeetingSdkSink::OnJoinedMeeting() {
  if (!Dropped(window_, "join")) window_->OnJoinedMeeting();
}

void MeetingSdkSink::OnMeetingEvent(int code, void* data) {
  if (!Dropped(window_, "event")) window_->OnMeetingEvent(code, data);
}

void MeetingSdkSink::OnLeaveMeeting() {
  if (!Dropped(window_, "leave")) window_->OnLeaveMeeting();
}

void MeetingSdkSink::OnError(int code, const char* msg) {
  if (!Dropped(window_, "error")) window_->OnError(code, msg);
}

void MeetingSdkSink::OnVideoStart(int width, int height, int size, void* frame) {
  // Any thread: the window is looked up only on the main thread.
  const auto* bytes = static_cast<const unsigned char*>(frame);
  auto copy = std::make_shared<std::vector<unsigned char>>();
  if (bytes && size > 0) copy->assign(bytes, bytes + size);
  const bool has_frame = bytes != nullptr;
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (!loop) return;  // the program's loop has ended
  loop->PostClosure([this, width, height, copy, has_frame] {
    if (!Dropped(window_, "video frame"))
      window_->OnVideoStart(width, height, static_cast<int>(copy->size()), has_frame ? copy->data() : nullptr);
  });
}

}  // namespace client

// The application's native top-level window: frameless, one browser view inside a resize band,
// the page's drag strip, the destruction handshake with the browser, and the messages other
// threads and processes send it. Also the meeting SDK's host event sink.
//
// Threading: main thread, apart from construction.
#pragma once

#include "browser/browser_window.h"
#include "browser/js_call_record.h"
#include "browser/page_devices.h"
#include "browser/root_window.h"
#include "qevsdk/qev_sdk_event.h"
#include "win32/gdi_min.h"
#include "win32/tray.h"

#include <memory>
#include <string>
#include <vector>

struct ProxyInfo;

namespace DuiLib {
class CPaintManagerUI;
}

namespace client {

// Application messages of the root windows.
constexpr UINT kTrayIconMessage = 2524;
constexpr UINT kPopupMeetingMessage = 3028;
constexpr UINT kProxyStartResultMessage = 3037;
constexpr UINT kLoadFinishedMessage = 3038;
// Timers of the device tests' level reports.
constexpr UINT_PTR kPlayoutLevelTimer = 10008;
constexpr UINT_PTR kRecordLevelTimer = 10009;

// Percent-decoding of the SDK's page addresses: "%" and two hex digits is one UTF-16 unit; a "%"
// with fewer than two units after it makes the whole result empty.
std::u16string UrlDecodeWide(const std::u16string& text);

class RootWindowWin : public RootWindow, public BrowserWindow::Delegate, public qevSdkEventCallBack {
 public:
  RootWindowWin();
  ~RootWindowWin() override;

  // RootWindow
  void Init(RootWindow::Delegate* delegate, std::unique_ptr<RootWindowConfig> config,
            const CefBrowserSettings& settings) override;
  void InitAsPopup(RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                   const CefPopupFeatures& popup_features, CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                   CefBrowserSettings& settings) override;
  void Show(ShowMode mode) override;
  void Hide() override;
  void SetBounds(int x, int y, size_t width, size_t height) override;
  void Close(bool force) override;
  void SetDeviceScaleFactor(float device_scale_factor) override;
  float GetDeviceScaleFactor() const override;
  CefRefPtr<CefBrowser> GetBrowser() const override;
  HWND GetWindowHandle() const override { return hwnd_; }
  bool WithWindowlessRendering() const override { return with_osr_; }
  bool WithExtension() const override { return with_extension_; }
  std::string GetWindowName() const override { return window_name_; }

  // Application messages (always 0); the window procedure calls it for every message.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // ---- Page calls: dispatch by name and answers (root_window_dispatch.cpp) ----
  virtual void HandleJsCallFunction(const JsCallRecord& call);
  // The answer text (`parameters`) to the page's callback of `call_id`; dropped without a browser.
  void ExecuteJsCallBack(const JsCallRecord& answer);

  // ---- Native-to-page calls (root_window_dispatch.cpp) ----
  // A page event: to the in-meeting window's page while one is open ("meetingCtrol" excepted),
  // else to this window's page. Dropped without a browser.
  void SendEventToPage(const std::string& name, const std::string& text);
  // The same with a copy of `size` bytes as the page function's second argument (none when null),
  // and without the "meetingCtrol" exception.
  void SendEventWithDataToPage(const std::string& name, const std::string& text, const void* data, size_t size);
  void CallJsFunction(const std::string& name, const std::string& text);
  void CallJsFunctionWithData(const std::string& name, const std::string& text, const void* data, size_t size);
  void NotifyKickoff();
  void NotifyMeetingEventToJs(const std::string& method, int code, const std::string& msg);
  void ExecuteJavaScript(const std::string& script);
  void ExecuteJavaScriptInMainFrame(const CefString& script);
  // The stored proxy (enabled or not) to the page as "OnProxyInfo".
  void SendProxyInfoToPage();
  static std::string BuildProxyInfoText(const ProxyInfo& info);

  // ---- Meeting SDK start and join (root_window_sdk.cpp) ----
  void H5ActionSdkInit(const JsCallRecord& call);
  void H5ActionJoinMeeting(const JsCallRecord& call);
  void SetQuantumInfo(const JsCallRecord& call);
  // "dispatchResult" {"join": joined} to the page.
  void NotifyDispatchMeetingResult(bool joined);

  // ---- Meeting page actions (root_window_meeting_actions.cpp) ----
  void H5ActionSwitchLanguage(const JsCallRecord& call);
  void H5ActionServerConfig(const JsCallRecord& call);
  void H5ActionStatsEvent(const JsCallRecord& call);
  void H5GetDeviceList(const JsCallRecord& call);
  void H5ActionWndClose(const JsCallRecord& call);
  void H5GetPlayoutVolume(const JsCallRecord& call);
  void H5GetRecordVolume(const JsCallRecord& call);
  void H5NotifyDispatchCommand(const JsCallRecord& call);
  void H5ActionLoginState(const JsCallRecord& call);
  void H5ActionUserInfo(const JsCallRecord& call);
  void H5ActionQuantumGetConditions(const JsCallRecord& call);
  void H5ActionQuantumGetGroupId(const JsCallRecord& call);
  // The second hand-over of "h5.setting.enableDoubleScreen", after the dispatcher's own.
  void H5ActionEnableDoubleScreen(const JsCallRecord& call);

  // ---- Device lists and level reports (root_window_devices.cpp) ----
  // Meeting events 5 to 10 (the reports may be null: nothing then).
  void OnDeviceListEvent(const char* json);
  void UpdateRecordDeviceList();
  void UpdatePlayoutDeviceList();
  void UpdateCameraSelection();
  void UpdateSpeakerVolume(const DeviceVolumeReport* report);
  void UpdateMicVolume(const DeviceVolumeReport* report);
  // Timers 10008 and 10009.
  void UpdateSpeakerLevel();
  void UpdateMicLevel();
  // Meeting page actions and device lists: the kept lists and the texts built from them.
  // Event 5's text (null or not JSON: nothing changes).
  void ParseDeviceList(const char* json);
  // "updateRecordList" / "updatePlayoutList" text for type 3 or 2; empty for other types.
  void BuildDeviceSelectText(int type, std::string& out) const;
  // The answer of the page call "deviceList"; empty for a type other than 1, 2 or 3.
  std::string BuildDeviceListAnswer(int type) const;
  const page_devices::Lists& device_lists() const { return devices_; }
  int32_t speaker_volume() const { return speaker_volume_; }
  int32_t mic_volume() const { return mic_volume_; }

  // ---- Window and application page actions (root_window_app_actions.cpp) ----
  void H5ActionWndQuit(const JsCallRecord& call);
  void H5ActionWndMin(const JsCallRecord& call);
  void H5ActionWndMax(const JsCallRecord& call);
  void H5ActionWndNormal(const JsCallRecord& call);
  void H5ActionAppExit(const JsCallRecord& call);
  void H5ActionAppUpdate(const JsCallRecord& call);
  void H5ActionGetDevModel(const JsCallRecord& call);
  void H5ActionDelCookies(const JsCallRecord& call);
  void H5ActionCalendarPermissions(const JsCallRecord& call);
  void H5ActionGetVersion(const JsCallRecord& call);
  void H5ActionGetGuid(const JsCallRecord& call);
  void H5ActionOpenUrl(const JsCallRecord& call);
  void H5ActionCalendarCall(const JsCallRecord& call);
  void H5ActionCalendarMeeting(const JsCallRecord& call);
  void H5ActionHttpFeedbackRequest(const JsCallRecord& call);
  void H5OpenGreenEnergy(const JsCallRecord& call);
  void H5ClosePage(const JsCallRecord& call);
  void H5LogInfo(const JsCallRecord& call);
  void H5ActionGetCPUModelString(const JsCallRecord& call);
  void H5ActionGetLog(const JsCallRecord& call);

  // ---- Network detection and proxy (root_window_network.cpp) ----
  void StartNetWorkDetection();
  void StopNetWorkDeteciton();
  void UpdateNetworkStatus(bool connected);
  void H5StartProxy(const JsCallRecord& call);
  void H5StopProxy();
  // Message 3037: ok = (wParam is 1); lParam the test's sequence number.
  void OnProxyStartResult(bool ok, LPARAM sequence);
  // At creation: the enabled current proxy to this window's request context.
  void ApplyCurrentProxy();
  // -- network and proxy group: additions --
  // The browser's proxy rule for the record; empty (with an error line) for no record, an address
  // that is neither an IP literal nor a host name, or a port outside 1-65535.
  static std::string GetProxyUrl(const std::shared_ptr<ProxyInfo>& proxy);
  // The context's "proxy" preference: {"mode": "fixed_servers", "server": url} or {"mode": "direct"}.
  static void ApplyProxyPreference(CefRefPtr<CefRequestContext> context, const std::string& url);
  static void ClearProxyPreference(CefRefPtr<CefRequestContext> context);
  CefRefPtr<CefRequestContext> request_context() const { return request_context_; }

 private:
  struct NetworkDetection;
  std::shared_ptr<NetworkDetection> detection_;  // null while no detection runs
  // The proxy of the last "h5.start.proxy" that reached this window, its call text and the number
  // of its test; empty and 0 while no test is awaited.
  std::shared_ptr<ProxyInfo> pending_proxy_;
  std::string pending_proxy_text_;
  LPARAM pending_proxy_test_ = 0;

 public:
  // -- end of the network and proxy group --

  // ---- Tray icon and window switching (root_window_tray.cpp) ----
  void AddTrayIcon();
  LRESULT OnTrayIcon(UINT message, WPARAM wparam, LPARAM lparam);
  void ShowHidedInOrOutMeetingWindowToTop();

  // The page's update action stops size saving.
  void set_update_mode(bool on) { update_mode_ = on; }
  // Device tests still running when the browser closes are stopped then.
  void set_device_tests(bool playout, bool record, bool camera) {
    playout_test_ = playout, record_test_ = record, camera_open_ = camera;
  }
  int network_status() const { return network_status_; }
  bool visible() const { return visible_; }
  // The drop shadow's window while the window lives.
  HWND shadow_window() const;
  SIZE min_track_size() const { return min_track_; }

  // Brings a window to the front; with force it borrows the foreground thread's input.
  static void BringWindowToFront(HWND hwnd, bool force);
  // The window's DPI / 96 when the process is per-monitor aware, else the screen's scale.
  static float GetWindowScaleFactor(HWND hwnd);
  static bool IsProcessPerMonitorDpiAware();

  // BrowserWindow::Delegate
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserWindowClosing() override {}
  void OnBrowserWindowDestroyed() override;
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string& title) override;
  void OnSetFullscreen(bool fullscreen) override;
  void OnAutoResize(const CefSize& new_size) override;
  void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) override;

  // qevSdkEventCallBack (root_window_sdk.cpp). The SDK itself holds the application's sink
  // (MeetingSdkSink), which forwards here while this window lives.
  void OnJoinedMeeting() override;
  void OnMeetingEvent(int code, void* data) override;
  void OnLeaveMeeting() override;
  void OnError(int code, const char* msg) override;
  void OnVideoStart(int width, int height, int size, void* frame) override;
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}

 private:
  static LRESULT CALLBACK RootWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void CreateBrowserWindow(const std::string& startup_url);
  void CreateRootWindow(const CefBrowserSettings& settings, bool initially_hidden);
  void OnCreate();
  void OnSize(int size_type);
  void OnFocus();
  bool OnClose();  // true keeps the window
  void OnDestroyed();
  void NotifyDestroyedIfDone();
  LRESULT OnHitTest(LPARAM lparam, LRESULT default_answer);
  void OnSuspend();
  void OnResume();
  void OnCopyData(const COPYDATASTRUCT* data);
  // Meeting events 1 to 4: the one in-meeting page window, centred on the SDK's window.
  void OpenInMeetingWindow(const MeetingWindowRequest& request, const char* name, int width, int height,
                           bool to_top);
  // Message 9011: the client handler's record becomes a page call.
  void OnNativeCall(WPARAM wparam, LPARAM lparam);
  bool IsNamed(const char* name) const { return window_name_ == name; }

  bool with_controls_ = false, always_on_top_ = false, with_osr_ = false, with_extension_ = false;
  bool is_popup_ = false;
  bool initialized_ = false;
  RECT start_rect_{};
  std::unique_ptr<BrowserWindow> browser_window_;
  CefBrowserSettings browser_settings_;
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  HRGN draggable_region_ = nullptr;
  bool window_destroyed_ = false, browser_destroyed_ = false;
  bool called_enable_non_client_dpi_scaling_ = false;
  bool visible_ = true;
  void* power_notify_ = nullptr;
  std::string window_name_;
  int border_width_ = 0, border_height_ = 0;
  SIZE min_track_{0, 0};
  int last_size_type_ = 0;
  bool update_mode_ = false;
  CefRefPtr<CefRequestContext> request_context_;
  bool proxy_info_sent_ = false;
  int network_status_ = -1;
  // Only for the kit's drop shadow: it follows the window from a window of its own.
  std::unique_ptr<DuiLib::CPaintManagerUI> shadow_;
  bool playout_test_ = false, record_test_ = false, camera_open_ = false;

  // ---- State of the page calls and the meeting SDK ----
  JsCallRecord pending_join_call_;
  // The "h5.notify.dispatch.command" text waiting for the meeting to end (event 20 clears it).
  std::string pending_dispatch_text_;

  // ---- State of the meeting page actions ----

  // ---- State of the device lists and level reports ----
  page_devices::Lists devices_;
  // Written by events 9 and 10.
  int32_t speaker_volume_ = 0, mic_volume_ = 0;
  // Off until the page has asked for a volume once: events 9 and 10 then only store the volume.
  bool volume_events_ = false;

  // ---- State of the window and application page actions ----

  // ---- State of the network detection and proxy ----

  // ---- State of the tray icon ----

  // ---- Window and application actions, tray icon: members of their own ----
  // The energy-saving page window, centred on this one (cut at its bottom); an open one is only
  // brought to the top.
  void OpenGreenEnergyWindow(const std::string& url);
  // The icon's record, as added (removed with the same record).
  NOTIFYICONDATAW tray_icon_{};
};

}  // namespace client

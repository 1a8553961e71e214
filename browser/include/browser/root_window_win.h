// The application's native top-level window: frameless, one browser view inside a resize band,
// the page's drag strip, the destruction handshake with the browser, and the messages other
// threads and processes send it. Also the meeting SDK's host event sink.
//
// Threading: main thread, apart from construction.
#pragma once

#include "browser/browser_window.h"
#include "browser/root_window.h"
#include "qevsdk/qev_sdk_event.h"
#include "win32/gdi_min.h"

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

  // A page event: to the in-meeting window's page while one is open ("meetingCtrol" excepted),
  // else to this window's page. Dropped without a browser.
  void SendEventToPage(const std::string& name, const std::string& text);
  void CallJsFunction(const std::string& name, const std::string& text);
  // The stored proxy (enabled or not) to the page as "OnProxyInfo".
  void SendProxyInfoToPage();
  static std::string BuildProxyInfoText(const ProxyInfo& info);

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

  // qevSdkEventCallBack: the meeting events reach the pages through the page actions.
  void OnJoinedMeeting() override {}
  void OnMeetingEvent(int, void*) override {}
  void OnLeaveMeeting() override {}
  void OnError(int, const char*) override {}
  void OnVideoStart(int, int, int, void*) override {}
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
};

}  // namespace client

// The one owner of the root windows: creation (also of popups), lookups by name, the active
// window, request contexts, and the end of the main loop when the last window has gone.
#pragma once

#include "browser/root_window.h"
#include "qevsdk/qev_sdk_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace client {

class TempWindowWin;

class RootWindowManager : public RootWindow::Delegate {
 public:
  explicit RootWindowManager(bool terminate_when_all_windows_closed);
  ~RootWindowManager() override;

  std::shared_ptr<RootWindow> CreateRootWindow(std::unique_ptr<RootWindowConfig> config);
  // Browser UI thread. Empty when the runtime is to make the popup window itself.
  std::shared_ptr<RootWindow> CreateRootWindowAsPopup(bool with_controls, bool with_osr,
                                                      const CefPopupFeatures& popup_features,
                                                      CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                                                      CefBrowserSettings& settings);
  void CloseAllWindows(bool force);

  // First window (in set order) whose name contains text; case-sensitive.
  std::shared_ptr<RootWindow> GetRootWindowByName(const std::string& text) const;
  // Valid while the window stays open.
  RootWindow* GetInMeetingWindow() const;
  RootWindow* GetOutMeetingWindow() const;
  bool HasInMeetingWindow() const { return GetInMeetingWindow() != nullptr; }
  std::shared_ptr<RootWindow> GetWindowForBrowser(int browser_id) const;
  std::shared_ptr<RootWindow> GetActiveRootWindow() const { return active_root_window_; }

  // The "proxy" preference of every window's request context: the proxy rule, or direct.
  void SetProxyOnAllWindows(const std::string& url);
  void ClearProxyOnAllWindows();

  void HideOutMeetingWindow();
  void CloseInMeetingWindow();
  void ShowOutMeetingWindow();

  // The rectangle of the logical size, scaled, centred on the request's main window.
  RECT GetCenteredWindowRect(const MeetingWindowRequest& request, int width, int height) const;

  // RootWindow::Delegate
  CefRefPtr<CefRequestContext> GetRequestContext(RootWindow* root_window) override;
  void OnRootWindowDestroyed(RootWindow* root_window) override;
  void OnRootWindowActivated(RootWindow* root_window) override;
  void OnBrowserCreated(RootWindow* root_window, CefRefPtr<CefBrowser> browser) override;
  void OnExit(RootWindow* root_window) override;

  // Seconds since 1970 for per-browser cache folders (replaceable in tests).
  void SetClockForTesting(std::function<int64_t()> clock) { clock_ = std::move(clock); }

 private:
  void OnRootWindowCreated(std::shared_ptr<RootWindow> root_window);

  const bool terminate_when_all_windows_closed_;
  bool request_context_per_browser_ = false;
  bool request_context_shared_cache_ = false;
  std::set<std::shared_ptr<RootWindow>> root_windows_;
  std::shared_ptr<RootWindow> active_root_window_;
  std::unique_ptr<TempWindowWin> temp_window_;
  CefRefPtr<CefRequestContext> shared_request_context_;
  std::function<int64_t()> clock_;
};

}  // namespace client

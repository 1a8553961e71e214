// The base of every root window (a native top-level window that hosts one browser), its
// delegate (the root window manager's side) and the creation record.
#pragma once

#include "cef/cef_browser.h"
#include "win32/user.h"

#include <memory>
#include <set>
#include <string>

namespace client {

// One record for every creator; the window reads what it needs.
struct RootWindowConfig {
  RootWindowConfig();

  bool always_on_top = false;
  bool with_controls = true;
  bool with_osr = false;
  bool with_extension = false;
  bool initially_hidden = false;
  CefRect bounds;
  std::string url;  // the main context's main URL when the record is made
  std::string window_name;
  HWND owner_window = nullptr;
  int border_width = 0;
  int border_height = 0;
};

class RootWindow : public std::enable_shared_from_this<RootWindow> {
 public:
  enum ShowMode { ShowNormal = 0, ShowMinimized, ShowMaximized, ShowNoActivate };

  // The root window manager, as the windows see it.
  class Delegate {
   public:
    virtual CefRefPtr<CefRequestContext> GetRequestContext(RootWindow* root_window) = 0;
    virtual void OnRootWindowDestroyed(RootWindow* root_window) = 0;
    virtual void OnRootWindowActivated(RootWindow* root_window) = 0;
    virtual void OnBrowserCreated(RootWindow* root_window, CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnExit(RootWindow* root_window) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // The platform window (use_views is accepted and ignored: no views variant exists here).
  static std::shared_ptr<RootWindow> Create(bool use_views);
  // The window that hosts the browser with this identifier; null when none does.
  static std::shared_ptr<RootWindow> GetForBrowser(int browser_id);

  virtual void Init(Delegate* delegate, std::unique_ptr<RootWindowConfig> config,
                    const CefBrowserSettings& settings) = 0;
  // Fills window_info, client and settings for the popup browser the runtime creates.
  virtual void InitAsPopup(Delegate* delegate, bool with_controls, bool with_osr,
                           const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                           CefRefPtr<CefClient>& client, CefBrowserSettings& settings) = 0;
  virtual void Show(ShowMode mode) = 0;
  virtual void Hide() = 0;
  virtual void SetBounds(int x, int y, size_t width, size_t height) = 0;
  virtual void Close(bool force) = 0;
  virtual void SetDeviceScaleFactor(float device_scale_factor) = 0;
  virtual float GetDeviceScaleFactor() const = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() const = 0;
  virtual HWND GetWindowHandle() const = 0;
  virtual bool WithWindowlessRendering() const = 0;
  virtual bool WithExtension() const = 0;
  // Browser extensions are never loaded here: nothing to open.
  virtual void OnExtensionsChanged(const std::set<std::string>& extensions);
  virtual std::string GetWindowName() const = 0;

  virtual ~RootWindow();

 protected:
  RootWindow() = default;

  Delegate* delegate_ = nullptr;

 private:
  RootWindow(const RootWindow&) = delete;
  RootWindow& operator=(const RootWindow&) = delete;
};

// How Create makes the platform window (default: the application's native window).
using RootWindowFactory = std::shared_ptr<RootWindow> (*)();
void SetRootWindowFactory(RootWindowFactory factory);

}  // namespace client

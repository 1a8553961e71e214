// The view that owns one browser inside a root window: creation as a child window, placement,
// the handler's notifications passed on to the root window, and the page-function senders.
#pragma once

#include "browser/client_handler.h"

#include <string>
#include <vector>

namespace client {

class BrowserWindow : public ClientHandler::Delegate {
 public:
  // The root window, as its browser view sees it (main thread).
  class Delegate {
   public:
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnBrowserWindowClosing() = 0;
    virtual void OnBrowserWindowDestroyed() = 0;
    virtual void OnSetAddress(const std::string& url) = 0;
    virtual void OnSetTitle(const std::string& title) = 0;
    virtual void OnSetFullscreen(bool fullscreen) = 0;
    virtual void OnAutoResize(const CefSize& new_size) = 0;
    virtual void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
    virtual void OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // ClientHandler::Delegate
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override;
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnSetFavicon(CefRefPtr<CefBaseRefCounted>) override {}
  void OnSetFullscreen(bool fullscreen) override;
  void OnAutoResize(const CefSize& new_size) override;
  void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) override;
  void OnTakeFocus(bool) override {}

  ~BrowserWindow() override;

  virtual void CreateBrowser(HWND parent_handle, const RECT& rect, const CefBrowserSettings& settings,
                             CefRefPtr<CefDictionaryValue> extra_info,
                             CefRefPtr<CefRequestContext> request_context) = 0;
  virtual void GetPopupConfig(HWND temp_handle, CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                              CefBrowserSettings& settings) = 0;
  virtual void ShowPopup(HWND parent_handle, int x, int y, size_t width, size_t height) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetBounds(int x, int y, size_t width, size_t height) = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual void SetDeviceScaleFactor(float) {}
  CefRefPtr<ClientHandler> client_handler() const { return client_handler_; }
  virtual float GetDeviceScaleFactor() const { return 1.0f; }
  virtual HWND GetWindowHandle() const = 0;

  CefRefPtr<CefBrowser> GetBrowser() const { return browser_; }
  bool IsClosing() const { return is_closing_; }

  // Calls a function the page registered ("ExecuteJsFuctionMessage"); dropped without a browser.
  void SendExecuteJsFunction(const std::string& name, const std::string& json);
  void SendExecuteJsFunctionWithData(const std::string& name, const std::string& json,
                                     const std::vector<unsigned char>& data);

 protected:
  explicit BrowserWindow(Delegate* delegate) : delegate_(delegate) {}

  Delegate* const delegate_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<ClientHandler> client_handler_;
  bool is_closing_ = false;

 private:
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;
};

// A windowed child browser.
class BrowserWindowStdWin : public BrowserWindow {
 public:
  BrowserWindowStdWin(Delegate* delegate, bool with_controls, const std::string& startup_url);

  void CreateBrowser(HWND parent_handle, const RECT& rect, const CefBrowserSettings& settings,
                     CefRefPtr<CefDictionaryValue> extra_info, CefRefPtr<CefRequestContext> request_context) override;
  void GetPopupConfig(HWND temp_handle, CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                      CefBrowserSettings& settings) override;
  void ShowPopup(HWND parent_handle, int x, int y, size_t width, size_t height) override;
  void Show() override;
  void Hide() override {}
  void SetBounds(int x, int y, size_t width, size_t height) override;
  void SetFocus(bool focus) override;
  HWND GetWindowHandle() const override;
};

}  // namespace client

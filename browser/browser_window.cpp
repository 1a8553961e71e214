#include "browser/browser_window.h"

namespace client {

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  browser_ = browser;
  delegate_->OnBrowserCreated(browser);
}

void BrowserWindow::OnBrowserClosing(CefRefPtr<CefBrowser>) {
  is_closing_ = true;
  delegate_->OnBrowserWindowClosing();
}

void BrowserWindow::OnBrowserClosed(CefRefPtr<CefBrowser>) {
  if (browser_) browser_ = nullptr;
  client_handler_->DetachDelegate();
  client_handler_ = nullptr;
  // The root window may delete this object now.
  delegate_->OnBrowserWindowDestroyed();
}

void BrowserWindow::OnSetAddress(const std::string& url) { delegate_->OnSetAddress(url); }
void BrowserWindow::OnSetTitle(const std::string& title) { delegate_->OnSetTitle(title); }
void BrowserWindow::OnSetFullscreen(bool fullscreen) { delegate_->OnSetFullscreen(fullscreen); }
void BrowserWindow::OnAutoResize(const CefSize& new_size) { delegate_->OnAutoResize(new_size); }
void BrowserWindow::OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) {
  delegate_->OnSetLoadingState(is_loading, can_go_back, can_go_forward);
}
void BrowserWindow::OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) {
  delegate_->OnSetDraggableRegions(regions);
}

void BrowserWindow::SendExecuteJsFunction(const std::string& name, const std::string& json) {
  CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("ExecuteJsFuctionMessage");
  msg->GetArgumentList()->SetString(0, name);
  msg->GetArgumentList()->SetString(1, json);
  if (browser_) browser_->GetMainFrame()->SendProcessMessage(PID_RENDERER, msg);
}

void BrowserWindow::SendExecuteJsFunctionWithData(const std::string& name, const std::string& json,
                                                  const std::vector<unsigned char>& data) {
  CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create("ExecuteJsFuctionMessage");
  CefRefPtr<CefListValue> args = msg->GetArgumentList();
  args->SetString(0, name);
  args->SetString(1, json);
  args->SetBinary(2, CefBinaryValue::Create(data.data(), data.size()));
  if (browser_) browser_->GetMainFrame()->SendProcessMessage(PID_RENDERER, msg);
}

BrowserWindowStdWin::BrowserWindowStdWin(Delegate* delegate, bool with_controls, const std::string& startup_url)
    : BrowserWindow(delegate) {
  client_handler_ = new ClientHandlerStd(this, with_controls, startup_url);
}

void BrowserWindowStdWin::CreateBrowser(HWND parent_handle, const RECT& rect, const CefBrowserSettings& settings,
                                        CefRefPtr<CefDictionaryValue> extra_info,
                                        CefRefPtr<CefRequestContext> request_context) {
  CefWindowInfo window_info;
  window_info.SetAsChild(parent_handle, rect);
  if (GetWindowLongPtrW(parent_handle, GWL_EXSTYLE) & WS_EX_NOACTIVATE) window_info.ex_style |= WS_EX_NOACTIVATE;
  client_handler_->SetParentHwnd(parent_handle);
  CefBrowserHost::CreateBrowser(window_info, client_handler_, client_handler_->startup_url(), settings, extra_info,
                                request_context);
}

void BrowserWindowStdWin::GetPopupConfig(HWND temp_handle, CefWindowInfo& window_info, CefRefPtr<CefClient>& client,
                                         CefBrowserSettings&) {
  window_info.SetAsChild(temp_handle, RECT{});
  window_info.ex_style |= WS_EX_NOACTIVATE;
  client = client_handler_.get();
}

void BrowserWindowStdWin::ShowPopup(HWND parent_handle, int x, int y, size_t width, size_t height) {
  HWND hwnd = GetWindowHandle();
  if (!hwnd) return;
  SetParent(hwnd, parent_handle);
  SetWindowPos(hwnd, nullptr, x, y, static_cast<int>(width), static_cast<int>(height), SWP_NOZORDER | SWP_NOACTIVATE);
  const bool no_activate = GetWindowLongPtrW(parent_handle, GWL_EXSTYLE) & WS_EX_NOACTIVATE;
  ShowWindow(hwnd, no_activate ? SW_SHOWNOACTIVATE : SW_SHOW);
}

void BrowserWindowStdWin::Show() {
  HWND hwnd = GetWindowHandle();
  if (hwnd && !IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOW);
}

void BrowserWindowStdWin::SetBounds(int x, int y, size_t width, size_t height) {
  HWND hwnd = GetWindowHandle();
  if (!hwnd) return;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER);
  if (HWND child = GetWindow(hwnd, GW_CHILD)) SetWindowPos(child, nullptr, x, y, w, h, SWP_NOZORDER);
}

void BrowserWindowStdWin::SetFocus(bool focus) {
  if (browser_) browser_->GetHost()->SetFocus(focus);
}

HWND BrowserWindowStdWin::GetWindowHandle() const {
  return browser_ ? browser_->GetHost()->GetWindowHandle() : nullptr;
}

}  // namespace client

#include "browser/root_window_win.h"

#include "app/outside_meeting_setting.h"
#include "app/proxy_setting.h"
#include "browser/main_context.h"
#include "browser/native_call_record.h"
#include "browser/root_window_manager.h"
#include "browser/temp_window_win.h"
#include "duilib/UIDisplayScale.h"
#include "duilib/UIManager.h"
#include "helpers/log.h"
#include "qevsdk/qev_sdk.h"
#include "shared/browser/main_message_loop.h"
#include "shared/browser/util_win.h"
#include "win32/gdi.h"
#include "win32/gdi_draw.h"
#include "win32/power.h"
#include "win32/process.h"
#include "win32/text.h"
#include "win32/window_props.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace client {

namespace {

const wchar_t kWindowClass[] = L"briskomeeting";
const wchar_t kParentWndProc[] = L"CefParentWndProc";
const wchar_t kDraggableRegion[] = L"CefDraggableRegion";
constexpr int kCornerLength = 28;
// WM_GETOBJECT: an accessibility client asks for the window's object.
constexpr UINT kGetObjectMessage = 0x003D;
const char kAdjustPageScript[] =
    "CefWebInstance.call('h5.adjustPageWH',{width:document.body.scrollWidth,height:document.body.scrollHeight,"
    "outerWidth:document.body.scrollWidth,outerHeight:document.body.scrollHeight})";

int Ceil(double v) { return static_cast<int>(std::ceil(v)); }

std::string StatusText(int status) {
  Json::Value v;
  v["status"] = status;
  return v.toStyledString();
}

// Looked up once per process by name; null when the system lacks it.
template <typename Fn>
Fn LookUp(const char* module, const char* name) {
  HMODULE lib = LoadLibraryA(module);
  return lib ? reinterpret_cast<Fn>(GetProcAddress(lib, name)) : nullptr;
}

LRESULT CALLBACK SubclassedWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kParentWndProc));
  auto region = reinterpret_cast<HRGN>(GetPropW(hwnd, kDraggableRegion));
  if (!previous) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCHITTEST) {
    LRESULT hit = CallWindowProcW(previous, hwnd, message, wparam, lparam);
    if (hit == HTCLIENT && region) {
      POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      ScreenToClient(hwnd, &p);
      // The root window underneath answers HTCAPTION for it.
      if (PtInRegion(region, p.x, p.y)) return HTTRANSPARENT;
    }
    return hit;
  }
  return CallWindowProcW(previous, hwnd, message, wparam, lparam);
}

BOOL CALLBACK SubclassChild(HWND child, LPARAM lparam) {
  if (GetPropW(child, kParentWndProc)) return TRUE;
  SetLastError(0);
  LONG_PTR previous = SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassedWindowProc));
  if (previous == 0 && GetLastError() != 0) return TRUE;
  SetPropW(child, kParentWndProc, reinterpret_cast<HANDLE>(previous));
  SetPropW(child, kDraggableRegion, reinterpret_cast<HANDLE>(lparam));
  return TRUE;
}

BOOL CALLBACK UnsubclassChild(HWND child, LPARAM) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(child, kParentWndProc));
  if (!previous) return TRUE;
  SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  RemovePropW(child, kParentWndProc);
  RemovePropW(child, kDraggableRegion);
  return TRUE;
}

// Every direct child of the window.
template <typename Fn>
void ForEachChild(HWND parent, Fn fn) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) fn(child);
}

}  // namespace

RootWindowWin::RootWindowWin() : draggable_region_(CreateRectRgn(0, 0, 0, 0)) {}

RootWindowWin::~RootWindowWin() {
  DeleteObject(draggable_region_);
}

void RootWindowWin::Init(RootWindow::Delegate* delegate, std::unique_ptr<RootWindowConfig> config,
                         const CefBrowserSettings& settings) {
  delegate_ = delegate;
  always_on_top_ = config->always_on_top;
  with_controls_ = config->with_controls;
  with_osr_ = config->with_osr;
  with_extension_ = config->with_extension;
  owner_ = config->owner_window;
  border_width_ = config->border_width;
  border_height_ = config->border_height;
  start_rect_ = RECT{config->bounds.x, config->bounds.y, config->bounds.x + config->bounds.width,
                     config->bounds.y + config->bounds.height};
  window_name_ = config->window_name;
  CreateBrowserWindow(config->url);
  initialized_ = true;
  const bool hidden = config->initially_hidden;
  if (CURRENTLY_ON_MAIN_THREAD()) {
    CreateRootWindow(settings, hidden);
  } else {
    std::weak_ptr<RootWindow> weak = weak_from_this();
    MAIN_POST_CLOSURE([this, weak, settings, hidden] {
      if (auto self = weak.lock()) CreateRootWindow(settings, hidden);
    });
  }
}

void RootWindowWin::InitAsPopup(RootWindow::Delegate* delegate, bool with_controls, bool with_osr,
                                const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                                CefRefPtr<CefClient>& client, CefBrowserSettings& settings) {
  delegate_ = delegate;
  with_controls_ = with_controls;
  with_osr_ = with_osr;
  is_popup_ = true;
  if (popup_features.xSet) start_rect_.left = popup_features.x;
  if (popup_features.ySet) start_rect_.top = popup_features.y;
  if (popup_features.widthSet) start_rect_.right = start_rect_.left + popup_features.width;
  if (popup_features.heightSet) start_rect_.bottom = start_rect_.top + popup_features.height;
  CreateBrowserWindow(std::string());
  initialized_ = true;
  if (browser_window_) browser_window_->GetPopupConfig(TempWindowWin::GetWindowHandle(), window_info, client, settings);
}

void RootWindowWin::CreateBrowserWindow(const std::string& startup_url) {
  if (with_osr_) {
    // Windowless rendering has no browser view here.
    OsrRendererSettings osr;
    if (MainContext* context = MainContext::Get()) context->PopulateOsrSettings(&osr);
    return;
  }
  browser_window_ = std::make_unique<BrowserWindowStdWin>(this, with_controls_, startup_url);
}

void RootWindowWin::Show(ShowMode mode) {
  if (!hwnd_) return;
  int command = SW_SHOWNORMAL;
  switch (mode) {
    case ShowMinimized: command = SW_SHOWMINIMIZED; break;
    case ShowMaximized: command = SW_SHOWMAXIMIZED; break;
    case ShowNoActivate: command = SW_SHOWNOACTIVATE; break;
    default: BringWindowToTop(hwnd_); break;
  }
  ShowWindow(hwnd_, command);
  visible_ = true;
  UpdateWindow(hwnd_);
}

void RootWindowWin::Hide() {
  visible_ = false;
  // Hiding any root window ends an open energy-saving window (this one included).
  MainContext* context = MainContext::Get();
  RootWindowManager* manager = context ? context->GetRootWindowManager() : nullptr;
  if (manager) {
    if (std::shared_ptr<RootWindow> green = manager->GetRootWindowByName("GreenEnergyWindow")) green->Close(true);
  }
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

void RootWindowWin::SetBounds(int x, int y, size_t width, size_t height) {
  if (hwnd_)
    SetWindowPos(hwnd_, nullptr, x, y, static_cast<int>(width), static_cast<int>(height), SWP_NOZORDER);
}

void RootWindowWin::Close(bool force) {
  visible_ = false;
  if (!hwnd_) return;
  if (force) {
    HWND hwnd = hwnd_;
    hwnd_ = nullptr;
    DestroyWindow(hwnd);
  } else {
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }
}

void RootWindowWin::SetDeviceScaleFactor(float device_scale_factor) {
  if (browser_window_ && with_osr_) browser_window_->SetDeviceScaleFactor(device_scale_factor);
}

float RootWindowWin::GetDeviceScaleFactor() const {
  return browser_window_ && with_osr_ ? browser_window_->GetDeviceScaleFactor() : 0.0f;
}

CefRefPtr<CefBrowser> RootWindowWin::GetBrowser() const {
  return browser_window_ ? browser_window_->GetBrowser() : nullptr;
}

bool RootWindowWin::IsProcessPerMonitorDpiAware() {
  static const bool aware = [] {
    using Fn = HRESULT (*)(HANDLE, PROCESS_DPI_AWARENESS*);
    Fn get = LookUp<Fn>("shcore.dll", "GetProcessDpiAwareness");
    PROCESS_DPI_AWARENESS value{};
    return get && SUCCEEDED(get(nullptr, &value)) && value == PROCESS_PER_MONITOR_DPI_AWARE;
  }();
  return aware;
}

float RootWindowWin::GetWindowScaleFactor(HWND hwnd) {
  if (hwnd && IsProcessPerMonitorDpiAware()) {
    using Fn = UINT (*)(HWND);
    static const Fn get_dpi = LookUp<Fn>("user32.dll", "GetDpiForWindow");
    if (get_dpi) return static_cast<float>(get_dpi(hwnd)) / 96.0f;
  }
  return client::GetDeviceScaleFactor();
}

void RootWindowWin::BringWindowToFront(HWND hwnd, bool force) {
  if (!hwnd) return;
  if (!IsWindowVisible(hwnd)) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) return;
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  HWND foreground = GetForegroundWindow();
  const DWORD own_thread = GetCurrentThreadId();
  const DWORD foreground_thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  if (force && foreground && foreground_thread != own_thread) {
    const BOOL attached = AttachThreadInput(own_thread, foreground_thread, TRUE);
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
    if (attached) AttachThreadInput(own_thread, foreground_thread, FALSE);
  } else {
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
  }
}

void RootWindowWin::CreateRootWindow(const CefBrowserSettings& settings, bool initially_hidden) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RootWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = CreateSolidBrush(RGB(255, 255, 255));
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  const bool no_activate = CefCommandLine::GetGlobalCommandLine()->HasSwitch("no-activate");
  DWORD ex_style = 0;
  if (always_on_top_) ex_style |= WS_EX_TOPMOST;
  if (no_activate) ex_style |= WS_EX_NOACTIVATE;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  if (!IsRectEmpty(&start_rect_)) {
    x = start_rect_.left, y = start_rect_.top;
    width = start_rect_.right - start_rect_.left, height = start_rect_.bottom - start_rect_.top;
  }
  browser_settings_ = settings;
  if (owner_ && !IsWindow(owner_)) {
    LOGE << "owner window is invalid";
    return;
  }
  CreateWindowExW(ex_style, kWindowClass, kWindowClass, WS_CLIPCHILDREN, x, y, width, height, owner_, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (!hwnd_) {
    LOGE << "create root window failed:" << GetLastError() << "," << owner_;
    return;
  }
  if (!called_enable_non_client_dpi_scaling_ && IsProcessPerMonitorDpiAware()) {
    using Fn = BOOL (*)(HWND, BOOL);
    static const Fn enable = LookUp<Fn>("user32.dll", "EnableChildWindowDpiMessage");
    if (enable) enable(hwnd_, TRUE);
  }
  if (!initially_hidden) Show(no_activate ? ShowNoActivate : ShowNormal);
  // The tray icon of the window outside meetings comes with the tray's part.
}

LRESULT CALLBACK RootWindowWin::RootWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  RootWindowWin* self = nullptr;
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    self = static_cast<RootWindowWin*>(cs->lpCreateParams);
    SetUserDataPtr(hwnd, self);
    self->hwnd_ = hwnd;
    if (IsProcessPerMonitorDpiAware()) {
      using Fn = BOOL (*)(HWND);
      static const Fn enable = LookUp<Fn>("user32.dll", "EnableNonClientDpiScaling");
      self->called_enable_non_client_dpi_scaling_ = enable && enable(hwnd);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  self = GetUserDataPtr<RootWindowWin*>(hwnd);
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  // The manager may drop its reference while a message runs (the end of the handshake).
  std::shared_ptr<RootWindow> keep = self->weak_from_this().lock();
  self->HandleMessage(message, wparam, lparam);
  if (self->shadow_ &&
      (message == WM_SIZE || message == WM_MOVE || message == WM_SHOWWINDOW || message == WM_WINDOWPOSCHANGED))
    self->shadow_->GetShadow()->OnParentMessage(message, wparam, lparam);

  switch (message) {
    case WM_CREATE: {
      self->OnCreate();
      const double scale = DuiLib::DisplayScaleForDpi(GetDpiForWindow(hwnd));
      if (self->border_width_ != 0) self->min_track_.cx = static_cast<int>(scale * 960 + self->border_width_);
      if (self->border_height_ != 0) self->min_track_.cy = static_cast<int>(scale * 640 + self->border_height_);
      break;
    }
    case WM_NCCALCSIZE:
      return 0;  // the whole window is client area
    case WM_MOVE:
      return 0;
    case WM_SIZE:
      self->OnSize(static_cast<int>(wparam));
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && self->delegate_) self->delegate_->OnRootWindowActivated(self);
      break;
    case WM_SETFOCUS:
      self->OnFocus();
      return 0;
    case WM_ENABLE:
      if (wparam == TRUE) {
        self->OnFocus();
        return 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      if (self->OnClose()) return 0;
      break;
    case WM_ERASEBKGND:
      if (self->border_width_ >= 1 && self->border_height_ >= 1) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(RGB(212, 212, 212));
        FillRect(reinterpret_cast<HDC>(wparam), &rc, brush);
        DeleteObject(brush);
        return 1;
      }
      if (self->GetBrowser()) return 0;
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMaxTrackSize = POINT{10000, 10000};
      info->ptMinTrackSize = POINT{self->min_track_.cx, self->min_track_.cy};
      break;
    }
    case kGetObjectMessage:
      if (static_cast<LONG>(lparam) == OBJID_CLIENT) {
        if (CefRefPtr<CefBrowser> browser = self->GetBrowser()) browser->GetHost()->SetAccessibilityState(STATE_ENABLED);
      }
      break;
    case WM_NCHITTEST:
      return self->OnHitTest(lparam, DefWindowProcW(hwnd, message, wparam, lparam));
    case WM_NCDESTROY: {
      // Page calls still queued would go with the window's queue: their records are ours.
      MSG pending;
      while (PeekMessageW(&pending, hwnd, kNativeCallMessage, kNativeCallMessage, PM_REMOVE))
        delete reinterpret_cast<NativeCallRecord*>(pending.lParam);
      SetUserDataPtr(hwnd, nullptr);
      self->shadow_.reset();
      self->hwnd_ = nullptr;
      self->OnDestroyed();
      break;
    }
    case WM_ENTERMENULOOP:
      if (!wparam) CefSetOSModalLoop(true);
      break;
    case WM_EXITMENULOOP:
      if (!wparam) CefSetOSModalLoop(false);
      break;
    case WM_EXITSIZEMOVE:
      if (CefRefPtr<CefBrowser> browser = self->GetBrowser()) {
        if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->ExecuteJavaScript(kAdjustPageScript, "", 0);
      }
      return 0;
    case WM_DPICHANGED:
      if (LOWORD(wparam) == HIWORD(wparam)) {
        if (self->browser_window_ && self->with_osr_)
          self->browser_window_->SetDeviceScaleFactor(static_cast<float>(LOWORD(wparam)) / 96.0f);
        const RECT* r = reinterpret_cast<const RECT*>(lparam);
        if (r) self->SetBounds(r->left, r->top, r->right - r->left, r->bottom - r->top);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT RootWindowWin::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COPYDATA:
      OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
      break;
    case WM_TIMER:
      // The device tests' level reports (10008, 10009) come with the device actions.
      break;
    case WM_POWERBROADCAST:
      if (wparam == PBT_APMRESUMESUSPEND) {
        LOGI << "system resume";
        OnResume();
      } else if (wparam == PBT_APMSUSPEND) {
        LOGI << "system suspend";
        OnSuspend();
      } else if (wparam == PBT_POWERSETTINGCHANGE && lparam) {
        const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lparam);
        if (IsEqualGUID(setting->PowerSetting, GUID_LIDSWITCH_STATE_CHANGE) &&
            setting->DataLength >= sizeof(DWORD)) {
          DWORD value;
          std::memcpy(&value, setting->Data, sizeof value);
          if (value == 1) {
            LOGI << "system resume";
            OnResume();
          } else {
            LOGI << "system suspend";
            OnSuspend();
          }
        }
      }
      break;
    case WM_DPICHANGED:
      LOGI << "WM_DPICHANGED";
      break;
    case kPopupMeetingMessage:
      if (PopupMeetingWidget() != 0) BringWindowToFront(hwnd_, true);
      break;
    case kLoadFinishedMessage:
      // Counts as sent once a browser could take it (with the runtime on a thread of its own, a
      // load may end before the window has heard of its browser).
      if (IsNamed("OutMeetingWindow") && !proxy_info_sent_ && GetBrowser()) {
        SendProxyInfoToPage();
        proxy_info_sent_ = true;
      }
      break;
    case kNativeCallMessage: {
      // The page-call dispatcher comes with the page actions; the record is ours to delete.
      std::unique_ptr<NativeCallRecord> record(reinterpret_cast<NativeCallRecord*>(lparam));
      break;
    }
    default:
      break;
  }
  return 0;
}

void RootWindowWin::OnCopyData(const COPYDATASTRUCT* data) {
  if (!data || data->dwData != 1) return;
  LOGI << "WM_COPYDATA";
  if (!data->lpData) return;
  // Another process wrote it: read within its stated size only, and only a terminated text.
  const auto* bytes = static_cast<const char*>(data->lpData);
  const size_t size = std::min<size_t>(data->cbData, 512);
  const void* end = std::memchr(bytes, '\0', size);
  if (!end) {
    LOGW << "WM_COPYDATA text without an end, ignored";
    return;
  }
  SendEventToPage("joinMeetingByWeb", std::string(bytes, static_cast<const char*>(end)));
  SendEventToPage("OnNetWorkChanged", StatusText(network_status_));
}

void RootWindowWin::OnSuspend() {
  // Network detection comes with the network part; the page hears the loss now.
  network_status_ = -1;
  SendEventToPage("OnNetWorkChanged", StatusText(0));
}

void RootWindowWin::OnResume() {
  // Network detection starts again with the network part (window outside meetings only).
}

void RootWindowWin::OnCreate() {
  RECT rc;
  GetClientRect(hwnd_, &rc);
  if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)))
    PostMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  shadow_ = std::make_unique<DuiLib::CPaintManagerUI>();
  shadow_->Init(hwnd_);
  DuiLib::CShadowUI* shadow = shadow_->GetShadow();
  shadow->ShowShadow(true);
  shadow->DisableShadow(false);
  shadow->SetDarkness(15);
  shadow->SetShadowCorner(RECT{10, 10, 10, 10});
  shadow->SetSize(8);
  shadow->Create(shadow_.get());
  const float scale = GetWindowScaleFactor(hwnd_);
  if (with_osr_ && browser_window_) browser_window_->SetDeviceScaleFactor(scale);
  if (IsNamed("OutMeetingWindow"))
    power_notify_ = RegisterPowerSettingNotification(hwnd_, &GUID_LIDSWITCH_STATE_CHANGE, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (!browser_window_) return;
  if (is_popup_) {
    browser_window_->ShowPopup(hwnd_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    return;
  }
  if (delegate_) request_context_ = delegate_->GetRequestContext(this);
  // The stored proxy goes on the request context with the network part.
  browser_window_->CreateBrowser(hwnd_, rc, browser_settings_, nullptr, request_context_);
}

HWND RootWindowWin::shadow_window() const { return shadow_ ? shadow_->GetShadow()->GetHWND() : nullptr; }

void RootWindowWin::OnSize(int size_type) {
  if (last_size_type_ == SIZE_MAXIMIZED && size_type == SIZE_RESTORED) SendEventToPage("wndMaxIcon", StatusText(0));
  last_size_type_ = size_type;
  if (size_type == SIZE_MINIMIZED) {
    if (browser_window_) browser_window_->Hide();
    return;
  }
  if (browser_window_) browser_window_->Show();
  if (IsNamed("GreenEnergyWindow")) {
    const int w = start_rect_.right - start_rect_.left, h = start_rect_.bottom - start_rect_.top;
    SetBounds(start_rect_.left, start_rect_.top, w, h);
    if (browser_window_) browser_window_->SetBounds(0, 0, w, h);
    return;
  }
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (IsNamed("OutMeetingWindow") && size_type != SIZE_MAXIMIZED && !update_mode_) {
    auto settings = qevOutsideMeetingSetting::GetInstance();
    settings->SetWidth(width);
    settings->SetHeight(height);
  }
  if (browser_window_)
    browser_window_->SetBounds(border_width_, border_height_, std::max(0, width - 2 * border_width_),
                               std::max(0, height - 2 * border_height_));
}

void RootWindowWin::OnFocus() {
  if (browser_window_ && hwnd_ && IsWindowEnabled(hwnd_)) browser_window_->SetFocus(true);
}

bool RootWindowWin::OnClose() {
  LOGI << "close root wnd";
  // Only the window outside meetings ends the application: the SDK's event log and the SDK
  // itself end with it, not under a running meeting when a popup or a meeting page closes.
  if (IsNamed("OutMeetingWindow")) {
    InvokeNativeCmd("shutdownTRACEKIT", const_cast<char*>(""), true);
    ReleaseSDK();
  }
  if (browser_window_ && !browser_window_->IsClosing()) {
    if (CefRefPtr<CefBrowser> browser = browser_window_->GetBrowser()) {
      browser->GetHost()->CloseBrowser(false);
      LOGI << "begin close browser";
      return true;
    }
  }
  if (IsNamed("OutMeetingWindow") && power_notify_) {
    LOGI << "UnregisterPowerSettingNotification";
    UnregisterPowerSettingNotification(power_notify_);
    power_notify_ = nullptr;
  }
  return false;
}

void RootWindowWin::OnDestroyed() {
  window_destroyed_ = true;
  NotifyDestroyedIfDone();
}

void RootWindowWin::OnBrowserWindowDestroyed() {
  char empty[] = "";
  if (playout_test_) RunSettingCommond("stop.playoutTest", empty);
  if (record_test_) RunSettingCommond("stop.recordTest", empty);
  if (camera_open_) RunSettingCommond("close.camera", empty);
  browser_window_.reset();
  // The browser went first (a page's window.close, a forced close): the window follows.
  if (!window_destroyed_) Close(true);
  browser_destroyed_ = true;
  NotifyDestroyedIfDone();
}

void RootWindowWin::NotifyDestroyedIfDone() {
  if (window_destroyed_ && browser_destroyed_ && delegate_) delegate_->OnRootWindowDestroyed(this);
}

void RootWindowWin::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  if (is_popup_) {
    CreateRootWindow(CefBrowserSettings(), false);
  } else {
    OnSize(SIZE_RESTORED);
  }
  if (delegate_) delegate_->OnBrowserCreated(this, browser);
}

void RootWindowWin::OnSetTitle(const std::string& title) {
  if (hwnd_) SetWindowTextW(hwnd_, qev::text::toWide(title).c_str());
}

void RootWindowWin::OnSetFullscreen(bool fullscreen) {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser) return;
  HWND top = GetAncestor(browser->GetHost()->GetWindowHandle(), GA_ROOT);
  if (!top) return;
  if (!fullscreen) {
    ShowWindow(top, SW_RESTORE);
    return;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(top, &placement);
  ShowWindow(top, placement.showCmd == SW_SHOWMAXIMIZED ? SW_RESTORE : SW_MAXIMIZE);
}

void RootWindowWin::OnAutoResize(const CefSize& new_size) {
  if (!hwnd_) return;
  const float scale = GetWindowScaleFactor(hwnd_);
  RECT rect{0, 0, LogicalToDevice(std::max(new_size.width, 200), scale), LogicalToDevice(new_size.height, scale)};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  // Root windows never have a menu.
  AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void RootWindowWin::OnSetLoadingState(bool is_loading, bool, bool) {
  if (is_loading || !hwnd_) return;
  const LONG_PTR ex_style = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
  if (!(ex_style & WS_EX_NOACTIVATE)) return;
  // Clicks activate the window from now on.
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ex_style & ~WS_EX_NOACTIVATE);
  if (browser_window_) {
    if (HWND view = browser_window_->GetWindowHandle())
      SetWindowLongPtrW(view, GWL_EXSTYLE, GetWindowLongPtrW(view, GWL_EXSTYLE) & ~WS_EX_NOACTIVATE);
  }
}

void RootWindowWin::OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) {
  SetRectRgn(draggable_region_, 0, 0, 0, 0);
  RECT window{};
  if (hwnd_) GetWindowRect(hwnd_, &window);
  const double s = DuiLib::GetDisplayScale();
  int x0 = 0, margin = Ceil(180 * s);
  if (IsNamed("GreenEnergyWindow")) {
    x0 = Ceil(60 * s);
    margin = Ceil(100 * s);
  } else if (IsNamed("InMeetingWindow") || IsNamed("InMeetingWindow_setting")) {
    margin = Ceil(60 * s);
  }
  // The page's title bar strip; the regions' own rectangles are not used.
  HRGN strip = CreateRectRgn(x0, 0, (window.right - window.left) - margin, Ceil(48 * s));
  for (const CefDraggableRegion& region : regions)
    CombineRgn(draggable_region_, draggable_region_, strip, region.draggable ? RGN_OR : RGN_DIFF);
  DeleteObject(strip);
  if (!hwnd_) return;
  if (regions.empty()) {
    ForEachChild(hwnd_, [](HWND child) { UnsubclassChild(child, 0); });
  } else {
    const LPARAM region = reinterpret_cast<LPARAM>(draggable_region_);
    ForEachChild(hwnd_, [region](HWND child) { SubclassChild(child, region); });
  }
}

LRESULT RootWindowWin::OnHitTest(LPARAM lparam, LRESULT default_answer) {
  POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  ScreenToClient(hwnd_, &p);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int bx = border_width_, by = border_height_, c = kCornerLength;
  if (p.y < rc.top + by) {
    if (p.x < rc.left + bx + c) return HTTOPLEFT;
    if (p.x > rc.right - bx - c) return HTTOPRIGHT;
    return HTTOP;
  }
  if (p.y > rc.bottom - by) {
    if (p.x < rc.left + bx + c) return HTBOTTOMLEFT;
    if (p.x > rc.right - bx - c) return HTBOTTOMRIGHT;
    return HTBOTTOM;
  }
  if (p.x < rc.left + bx) {
    if (p.y < rc.top + by + c) return HTTOPLEFT;
    if (p.y > rc.bottom - by - c) return HTBOTTOMLEFT;
    return HTLEFT;
  }
  if (p.x > rc.right - bx) {
    if (p.y < rc.top + by + c) return HTTOPRIGHT;
    if (p.y > rc.bottom - by - c) return HTBOTTOMRIGHT;
    return HTRIGHT;
  }
  if (default_answer == HTCLIENT && PtInRegion(draggable_region_, p.x, p.y)) return HTCAPTION;
  return default_answer;
}

void RootWindowWin::CallJsFunction(const std::string& name, const std::string& text) {
  if (browser_window_) browser_window_->SendExecuteJsFunction(name, text);
}

void RootWindowWin::SendEventToPage(const std::string& name, const std::string& text) {
  MainContext* context = MainContext::Get();
  RootWindowManager* manager = context ? context->GetRootWindowManager() : nullptr;
  if (manager && name != "meetingCtrol") {
    if (auto* in = dynamic_cast<RootWindowWin*>(manager->GetInMeetingWindow())) {
      in->CallJsFunction(name, text);
      return;
    }
  }
  CallJsFunction(name, text);
}

std::string RootWindowWin::BuildProxyInfoText(const ProxyInfo& info) {
  Json::Value v;
  v["ip"] = info.ip;
  v["port"] = info.port;
  v["username"] = info.username;
  v["password"] = info.password;
  v["type"] = info.type;
  v["enabled"] = info.enabled;
  return v.toStyledString();
}

void RootWindowWin::SendProxyInfoToPage() {
  std::shared_ptr<ProxyInfo> stored = qevProxySetting::GetInstance()->GetCacheProxy();
  if (stored) SendEventToPage("OnProxyInfo", BuildProxyInfoText(*stored));
}

std::shared_ptr<RootWindow> CreateRootWindowWin() { return std::make_shared<RootWindowWin>(); }

}  // namespace client

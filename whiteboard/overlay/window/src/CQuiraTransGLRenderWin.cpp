#include "quira/CQuiraTransGLRenderWin.h"

#include <GL/glew.h>

#include <algorithm>
#include <sstream>

#include "mediaplayer/atlhost.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/IQuiraWbController.h"
#include "quira/QuiraHookMgr.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbMessages.h"
#include "quira/QzGLShader.h"
#include "quira/SelectedObjectManager.h"
#include "win32/gdi_draw.h"
#include "win32/power.h"

namespace quira {

namespace {

// The class counts of both kinds and the overlays holding the hook, process-wide.
std::mutex g_mutex;
int g_transCount = 0;
int g_annoCount = 0;
int g_hookCount = 0;

// {6FE69556-704A-47A0-8F24-C28D936FDA47}
const GUID kConsoleDisplayState = {0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};

BYTE channel(float v) { return static_cast<BYTE>(static_cast<int>(v * 255.0f) & 0xFF); }

bool isWindow(HWND w) { return w != nullptr && IsWindow(w); }

}  // namespace

int CQuiraTransGLRenderWin::classCount(bool withTarget) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return withTarget ? g_transCount : g_annoCount;
}

int CQuiraTransGLRenderWin::hookCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hookCount;
}

CQuiraTransGLRenderWin::CQuiraTransGLRenderWin() = default;

COLORREF CQuiraTransGLRenderWin::colorKey() const {
  return RGB(channel(bgColor_[0]), channel(bgColor_[1]), channel(bgColor_[2]));
}

int CQuiraTransGLRenderWin::initialize(HWND target, Callback* callback) {
  hwndBg_ = target;
  if (target != nullptr && !IsWindow(target)) return -4;
  callback_ = callback;
  QUIRA_LOG(3, "CQuiraTransGLRenderWin::initialize window=" << target << ", this = " << this);
  DwmIsCompositionEnabled(&composition_);
  thread_.reset();
  thread_ = std::make_unique<QuiraMsgThread>();
  thread_->setOnThreadInit([this] {
    if (createTransparentWindow()) return true;
    undoFailedStart();
    return false;
  });
  thread_->setOnThreadCleanup([this] { closeAllViews(); });
  // The selection manager exists before the windows do: the start step attaches it.
  selection_ = std::make_shared<SelectedObjectManager>();
  if (externalCtr_) selection_->setExternalController(externalCtr_);
  if (controller_) selection_->setUserRole(static_cast<std::int32_t>(controller_->getUserRole()));
  selection_->setCursorPosSync(cursorPosSync_);
  thread_->init();
  thread_->schedule_timer(3000, [this] { pollMediaViews(); });
  return 0;
}

CQuiraTransGLRenderWin::~CQuiraTransGLRenderWin() {
  {
    std::lock_guard<std::mutex> lock(filterLock_);
    for (const auto& [window, owner] : filterOwners_)
      if (IsWindow(window)) SetWindowLongPtrW(window, GWLP_HWNDPARENT, owner);
    filterOwners_.clear();
    filterWindows_.clear();
  }
  if (thread_) {
    thread_->cancel_timer();
    thread_->stop();  // runs destroyTransparentWindow on the overlay thread
  }
  if (auto impl = std::dynamic_pointer_cast<CQuiraWbExternalControllerImpl>(externalCtr_)) impl->setCallback(nullptr);
  if (selection_) {
    selection_->setController(nullptr);
    selection_->detachWindow();
    selection_.reset();
  }
  if (controller_) controller_->setRenderCallback({});
  controller_.reset();
  externalCtr_.reset();
  thread_.reset();
}

// ---- Overlay thread: windows ----

bool CQuiraTransGLRenderWin::createTransparentWindow() {
  setCompositionEnabled(false);
  comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  AtlAxWinInit();
  const bool withTarget = hwndBg_ != nullptr;
  HINSTANCE module = GetModuleHandleW(nullptr);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    int& count = withTarget ? g_transCount : g_annoCount;
    if (count == 0) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
      wc.lpfnWndProc = &CQuiraTransGLRenderWin::windowProc;
      wc.hInstance = module;
      wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
      wc.hIconSm = wc.hIcon;
      wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = className();
      if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        QUIRA_LOG(1, (withTarget ? "CQuiraTransGLRenderWin::createTransparentWindow register trans class fail"
                                 : "CQuiraTransGLRenderWin::createTransparentWindow register anno class fail")
                         << ", this = " << this);
        return false;
      }
    }
    ++count;
    countedClass_ = true;
  }
  RECT r{0, 0, 0, 0};
  if (withTarget) {
    GetClientRect(hwndBg_, &r);
    QUIRA_LOG(3, "CQuiraTransGLRenderWin::createTransparentWindow rect:" << r.left << "," << r.top << "," << r.right
                                                                      << "," << r.bottom << ", this = " << this);
    MapWindowPoints(hwndBg_, nullptr, reinterpret_cast<POINT*>(&r), 2);
  } else {
    r = RECT{1, 1, GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1};
  }
  const DWORD ex = WS_EX_LAYERED | WS_EX_NOACTIVATE;
  const DWORD style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  HWND msg = CreateWindowExW(ex, className(), L"Trans4Msg", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             hwndBg_, nullptr, module, nullptr);
  hWnd4Msg_ = msg;
  HWND render = CreateWindowExW(ex, className(), L"Trans4Render", style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, msg, nullptr, module, nullptr);
  hWnd4Render_ = render;
  if (controller_) {
    const QzColor c = controller_->getBgColor();
    bgColor_[0] = c.r;
    bgColor_[1] = c.g;
    bgColor_[2] = c.b;
    bgColor_[3] = c.a;
    QUIRA_LOG(3, "CQuiraTransGLRenderWin::createTransparentWindow r:" << c.r << " g:" << c.g << " b:" << c.b
                                                                     << " a:" << c.a << ", this = " << this);
  }
  if (render != nullptr) SetLayeredWindowAttributes(render, colorKey(), 0, LWA_COLORKEY);
  if (msg != nullptr) SetLayeredWindowAttributes(msg, 0, 1, LWA_ALPHA);
  if (withTarget) {
    ownerWnd_ = msg != nullptr ? GetParent(msg) : nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_hookCount == 0) QuiraHookMgr::instance().installHooks();
    ++g_hookCount;
    heldHook_ = true;
    const QuiraHookRecord record{render, msg, hwndBg_};
    if (ownerWnd_ != nullptr) QuiraHookMgr::instance().addWindow(ownerWnd_, record);
    if (hwndBg_ != ownerWnd_) QuiraHookMgr::instance().addWindow(hwndBg_, record);
  } else if (msg != nullptr) {
    SetWindowPos(msg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (callback_) callback_->onMessageWindowCreated(msg);
  }
  if (callback_ && render != nullptr) callback_->onRenderWindowCreated(render);
  for (HWND w : {render, msg}) {
    QUIRA_LOG(3, "CQuiraTransGLRenderWin::createTransparentWindow hwnd=" << w << ",hwndBg_=" << hwndBg_ << ",parent="
                                                                      << GetParent(w) << ",owner="
                                                                      << GetWindow(w, GW_OWNER) << ",ancestor="
                                                                      << GetAncestor(w, GA_ROOT));
  }
  if (!isWindow(render) || !isWindow(msg) || initGLContext() == 0) return false;
  savedRenderUserData_ = SetWindowLongPtrW(render, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  savedMsgUserData_ = SetWindowLongPtrW(msg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(render, SW_SHOW);
  ShowWindow(msg, SW_SHOW);
  QUIRA_LOG(3, "CQuiraTransGLRenderWin::createTransparentWindow hWnd4Render_=" << render << ",hWnd4Msg_=" << msg);
  powerNotify_ = RegisterPowerSettingNotification(render, &kConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
  applyViewSize();
  selection_->attachWindow(render, static_cast<std::uint8_t>(0));
  if (auto impl = std::dynamic_pointer_cast<CQuiraWbExternalControllerImpl>(externalCtr_))
    opaque_ = impl->getDrawType() != 0;
  std::lock_guard<std::mutex> lock(filterLock_);
  for (HWND f : filterWindows_) {
    if (filterOwners_.count(f) != 0) continue;
    filterOwners_[f] = SetWindowLongPtrW(f, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(render));
  }
  if (!filterWindows_.empty()) SetFocus(filterWindows_.front());
  return true;
}

// A start step that failed gives back what it took: windows, class count, hook, COM.
void CQuiraTransGLRenderWin::undoFailedStart() {
  glContext_.clear();
  HWND render = hWnd4Render_.exchange(nullptr), msg = hWnd4Msg_.exchange(nullptr);
  if (isWindow(render)) DestroyWindow(render);
  if (isWindow(msg)) DestroyWindow(msg);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (countedClass_) {
    int& count = hwndBg_ != nullptr ? g_transCount : g_annoCount;
    if (--count == 0) UnregisterClassW(className(), GetModuleHandleW(nullptr));
    countedClass_ = false;
  }
  if (heldHook_) {
    if (ownerWnd_ != nullptr) QuiraHookMgr::instance().removeWindow(ownerWnd_, render);
    if (hwndBg_ != ownerWnd_) QuiraHookMgr::instance().removeWindow(hwndBg_, render);
    ownerWnd_ = nullptr;
    if (--g_hookCount == 0) QuiraHookMgr::instance().uninstallHooks();
    heldHook_ = false;
  }
  setCompositionEnabled(true);
  if (comStarted_) CoUninitialize();
  comStarted_ = false;
}

int CQuiraTransGLRenderWin::initGLContext() {
  HWND render = hWnd4Render_;
  HDC dc = GetDC(render);
  const int made = glContext_.init(dc, 4);
  ReleaseDC(render, dc);
  if (made != 1) return 0;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  GetClientRect(render, &rect_);
  glViewport(rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top);
  QUIRA_LOG(3, "CQuiraTransGLRenderWin::initGLContext rect_:" << rect_.left << "," << rect_.top << "," << rect_.right
                                                              << "," << rect_.bottom << ", this = " << this);
  glClearColor(bgColor_[0], bgColor_[1], bgColor_[2], bgColor_[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  wglMakeCurrent(nullptr, nullptr);
  InvalidateRect(render, &rect_, TRUE);
  return 1;
}

void CQuiraTransGLRenderWin::applyViewSize() {
  if (controller_) {
    RECT c{0, 0, 0, 0};
    GetClientRect(hWnd4Render_, &c);
    controller_->setWhiteboardViewSize(static_cast<float>(c.right - c.left), static_cast<float>(c.bottom - c.top));
  }
  if (thread_ && thread_->isCurrentThread()) {
    refitPdfViews();
  } else {
    postTask([this] { refitPdfViews(); });
  }
}

void CQuiraTransGLRenderWin::destroyTransparentWindow() {
  HWND render = hWnd4Render_, msg = hWnd4Msg_;
  QUIRA_LOG(3, "CQuiraTransGLRenderWin::destroyTransparentWindow hWnd4Render_=" << render << ",hWnd4Msg_=" << msg);
  setCompositionEnabled(true);
  HDC dc = GetDC(render);
  if (glContext_.valid() && glContext_.makeCurrent(dc) > 0) {
    if (controller_) controller_->releaseRenderResources();
    shader_.reset();
  }
  (void)shader_.release();  // without a current context the program goes with the context
  ReleaseDC(render, dc);
  glContext_.clear();
  if (powerNotify_ != nullptr) UnregisterPowerSettingNotification(powerNotify_);
  powerNotify_ = nullptr;
  if (isWindow(render)) SetWindowLongPtrW(render, GWLP_USERDATA, savedRenderUserData_);
  if (isWindow(msg)) SetWindowLongPtrW(msg, GWLP_USERDATA, savedMsgUserData_);
  if (isWindow(render)) {
    if (callback_) callback_->onRenderWindowDestroyed(render);
    selection_->dropSelection();
    DestroyWindow(render);
  }
  hWnd4Render_ = nullptr;
  if (isWindow(msg)) {
    if (hwndBg_ == nullptr && callback_) callback_->onMessageWindowDestroyed(msg);
    DestroyWindow(msg);
  }
  hWnd4Msg_ = nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (countedClass_) {
    int& count = hwndBg_ != nullptr ? g_transCount : g_annoCount;
    if (--count == 0) UnregisterClassW(className(), GetModuleHandleW(nullptr));
    countedClass_ = false;
  }
  if (ownerWnd_ != hwndBg_ && hwndBg_ != nullptr) QuiraHookMgr::instance().removeWindow(hwndBg_, render);
  if (ownerWnd_ != nullptr) {
    QuiraHookMgr::instance().removeWindow(ownerWnd_, render);
    ownerWnd_ = nullptr;
  }
  if (heldHook_) {
    if (--g_hookCount == 0) QuiraHookMgr::instance().uninstallHooks();
    heldHook_ = false;
  }
  UnregisterClassW(ATLAXWIN_CLASS, GetModuleHandleW(nullptr));
  UnregisterClassW(ATLAXWINLIC_CLASS, GetModuleHandleW(nullptr));
  if (comStarted_) CoUninitialize();
  comStarted_ = false;
  QUIRA_LOG(3, "CQuiraTransGLRenderWin::destroyTransparentWindow end");
}

void CQuiraTransGLRenderWin::setCompositionEnabled(bool enable) {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = 6;
  v.dwMinorVersion = 2;
  v.wServicePackMajor = 0;
  ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  if (VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask)) return;
  if (!composition_) return;
  HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
  if (dwm == nullptr) return;
  using EnableFn = HRESULT (*)(UINT);
  if (auto fn = reinterpret_cast<EnableFn>(GetProcAddress(dwm, "DwmEnableComposition"))) fn(enable ? 1 : 0);
  FreeLibrary(dwm);
}

// ---- Caller's thread ----

int CQuiraTransGLRenderWin::setController(const std::shared_ptr<IQuiraWbController>& controller) {
  if (controller_) {
    controller_->setRenderCallback({});
    controller_.reset();
  }
  controller_ = controller;
  if (controller_) {
    controller_->setRenderCallback([this] {
      HWND render = hWnd4Render_;
      if (isWindow(render)) PostMessageW(render, QUIRA_WB_MSG_RENDER, 0, 0);
    });
    HWND render = hWnd4Render_;
    if (isWindow(render)) {
      GetClientRect(render, &rect_);
      applyViewSize();
    }
    if (selection_) selection_->setUserRole(static_cast<std::int32_t>(controller_->getUserRole()));
  }
  return 0;
}

int CQuiraTransGLRenderWin::setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) {
  externalCtr_ = controller;
  if (externalCtr_) {
    if (auto impl = std::dynamic_pointer_cast<CQuiraWbExternalControllerImpl>(externalCtr_))
      setOpaque(impl->getDrawType() != 0);
    if (selection_) selection_->setExternalController(externalCtr_);
  }
  return 0;
}

void CQuiraTransGLRenderWin::setInitVision(int width, int height) {
  visionSize_[0] = width;
  visionSize_[1] = height;
}

void CQuiraTransGLRenderWin::setUIResponse(bool on) {
  uiResponse_ = on;
  HWND render = hWnd4Render_;
  if (isWindow(render)) {
    PostMessageW(render, QUIRA_WB_MSG_RENDER, 2, 0);
    PostMessageW(render, QUIRA_WB_MSG_RENDER, 3, on ? 1 : 0);
  }
}

void CQuiraTransGLRenderWin::setOpaque(bool on) {
  if (on == opaque_) return;
  opaque_ = on;
  QUIRA_LOG(3, "CQuiraTransGLRenderWin::setOpaque opaque=" << on << ", this = " << this);
  HWND render = hWnd4Render_;
  if (isWindow(render)) PostMessageW(render, QUIRA_WB_MSG_RENDER, 3, on ? 1 : 0);
}

void CQuiraTransGLRenderWin::setWindowPos(const float rect[4]) {
  HWND render = hWnd4Render_, msg = hWnd4Msg_;
  if (!isWindow(render) || !isWindow(msg)) return;
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  RECT r;
  if (static_cast<int>(rect[2]) == cx && static_cast<int>(rect[3]) == cy) {
    r = RECT{1, 1, cx - 1, cy - 1};
  } else {
    r = RECT{static_cast<LONG>(rect[0]), static_cast<LONG>(rect[1]), static_cast<LONG>(rect[0] + rect[2]),
             static_cast<LONG>(rect[1] + rect[3])};
  }
  SetWindowPos(render, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  SetWindowPos(msg, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
}

void CQuiraTransGLRenderWin::setCursorPosSync(bool on) {
  cursorPosSync_ = on;
  if (selection_) selection_->setCursorPosSync(on);
}

int CQuiraTransGLRenderWin::redraw() {
  HWND render = hWnd4Render_;
  if (!isWindow(render)) return -5;
  PostMessageW(render, QUIRA_WB_MSG_RENDER, 1, 0);
  return 0;
}

int CQuiraTransGLRenderWin::addFilterWindow(HWND hwnd) {
  if (hwnd == nullptr) return -4;
  HWND render = hWnd4Render_;
  {
    std::lock_guard<std::mutex> lock(filterLock_);
    if (isWindow(render))
      filterOwners_[hwnd] = SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(render));
    filterWindows_.push_back(hwnd);
  }
  QUIRA_LOG(3, "CQuiraTransGLRenderWin::addFilterWindow window=" << hwnd);
  return 0;
}

int CQuiraTransGLRenderWin::removeFilterWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(filterLock_);
    auto it = std::find(filterWindows_.begin(), filterWindows_.end(), hwnd);
    if (it == filterWindows_.end()) return 0;
    filterWindows_.erase(it);
    auto owner = filterOwners_.find(hwnd);
    if (owner != filterOwners_.end()) SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, owner->second);  // the entry stays
  }
  QUIRA_LOG(3, "CQuiraTransGLRenderWin::removeFilterWindow window=" << hwnd);
  return 0;
}

// ---- Overlay thread: messages ----

LRESULT CALLBACK CQuiraTransGLRenderWin::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CQuiraTransGLRenderWin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->HookTransWindowProc(hwnd, msg, wParam, lParam);
}

void CQuiraTransGLRenderWin::forward(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (uiEventForward_ && hwndBg_ != nullptr) PostMessageW(hwndBg_, msg, wParam, lParam);
}

LRESULT CQuiraTransGLRenderWin::HookTransWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND render = hWnd4Render_;
  const bool isRender = hwnd == render;
  const int sx = GET_X_LPARAM(lParam), sy = GET_Y_LPARAM(lParam);
  const int ux = LOWORD(lParam), uy = HIWORD(lParam);
  switch (msg) {
    case WM_DESTROY:
      if (isRender) selection_->dropSelection();
      break;
    case WM_MOVE:
      if (isRender) syncLaserViews();
      break;
    case WM_SIZE:
      if (!isRender) break;
      {
        GetClientRect(hwnd, &rect_);
        HDC dc = GetDC(hwnd);
        if (glContext_.makeCurrent(dc) == 1)
          glViewport(rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top);
        applyViewSize();
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        ReleaseDC(hwnd, dc);
      }
      break;
    case WM_PAINT:
      if (!isRender) break;
      paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      if (!isRender) break;
      selection_->onEraseBackground(render, reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_SETCURSOR:
      if (uiResponse_) {
        bool handled = false;
        selection_->onSetCursor(render, static_cast<UINT>(LOWORD(lParam)), static_cast<UINT>(HIWORD(lParam)),
                                handled);
        if (handled) return 1;
      }
      break;
    case WM_MOUSEMOVE:
      if (!uiResponse_) break;
      selection_->onMouseMove(render, sx, sy);
      forward(msg, wParam, lParam);
      break;
    case WM_LBUTTONDOWN:
      if (!uiResponse_) break;
      forward(msg, wParam, lParam);
      if (selection_) {
        SetForegroundWindow(render);
        selection_->onLButtonDown(render, ux, uy);
      }
      break;
    case WM_LBUTTONUP:
      if (!uiResponse_) break;
      selection_->onLButtonUp(render, ux, uy);
      forward(msg, wParam, lParam);
      break;
    case WM_LBUTTONDBLCLK:
      if (!uiResponse_) break;
      selection_->onLButtonDblClk(render, ux, uy);
      forward(msg, wParam, lParam);
      break;
    case WM_RBUTTONDOWN:
      if (!uiResponse_) break;
      forward(msg, wParam, lParam);
      pan(lParam);
      break;
    case WM_MOUSEWHEEL:
      if (!uiResponse_) break;
      wheel(wParam, lParam);
      forward(msg, wParam, lParam);
      break;
    case WM_PARENTNOTIFY:
      if (LOWORD(wParam) == WM_LBUTTONDOWN) PostMessageW(render, WM_LBUTTONDOWN, MK_LBUTTON, lParam);
      break;
    case WM_POWERBROADCAST:
      if (wParam == PBT_POWERSETTINGCHANGE && lParam != 0) {
        const auto* s = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        if (s->Data[0] == 1) {
          QUIRA_LOG(3, "CQuiraTransGLRenderWin::HookTransWindowProc " << static_cast<int>(s->Data[0])
                                                                      << ", this = " << this);
          PostMessageW(render, QUIRA_WB_MSG_RENDER, 0, 0);
        }
      }
      break;
    case QUIRA_WB_MSG_RENDER:
      onRenderMessage(wParam, lParam);
      return 1;
    case QUIRA_WB_MSG_LABEL_SHOW:
    case QUIRA_WB_MSG_LABEL_UPDATE:
    case QUIRA_WB_MSG_LABEL_CLOSE:
      if (!isRender) break;
      onLabelMessage(msg, wParam, lParam);
      return 1;
    case QUIRA_WB_MSG_SELECT_MANAGER:
      if (wParam == 2) {
        setOpaque(lParam != 0);
        QUIRA_LOG(3, "CQuiraTransGLRenderWin::HookTransWindowProc QUIRA_WB_MSG_SELECT_MANAGER opaque="
                         << opaque_.load() << ",type=" << lParam << ", this = " << this);
      }
      selection_->onSelectManagerMessage(hwnd, wParam, lParam);
      return 1;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void CQuiraTransGLRenderWin::onLabelMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const std::uint64_t id = (static_cast<std::uint64_t>(wParam) << 32) | (static_cast<std::uint64_t>(lParam) & 0xFFFFFFFFu);
  if (msg == QUIRA_WB_MSG_LABEL_CLOSE) {
    auto it = labelViews_.find(id);
    if (it == labelViews_.end()) return;
    it->second->destroyWindow();
    labelViews_.erase(it);
    return;
  }
  QuiraCursorLabel label;
  if (!selection_ || !selection_->getLabel(id, label)) return;
  auto it = labelViews_.find(id);
  if (msg == QUIRA_WB_MSG_LABEL_UPDATE && it != labelViews_.end()) {
    it->second->updateLabel(std::move(label));
    return;
  }
  labelViews_[id] = std::make_shared<CQuiraLabelViewWin>(hWnd4Render_.load(), std::move(label));
}

CQuiraLabelViewWin* CQuiraTransGLRenderWin::labelView(std::uint64_t id) const {
  auto it = labelViews_.find(id);
  return it == labelViews_.end() ? nullptr : it->second.get();
}

// The overlay thread's clean-up step.
void CQuiraTransGLRenderWin::closeAllViews() {
  destroyTransparentWindow();
  {
    std::lock_guard<std::mutex> lock(mediaLock_);
    for (auto& [key, view] : mediaViews_) view->closePlayer();
    mediaViews_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(laserLock_);
    for (auto& [key, view] : laserViews_) view->destroyWindow();
    laserViews_.clear();
  }
  for (auto& [id, view] : labelViews_) view->destroyWindow();
  labelViews_.clear();
  std::lock_guard<std::mutex> lock(pdfLock_);
  for (auto& [id, view] : pdfViews_) view->close();
  pdfViews_.clear();
}

// ---- View registry ----

std::string CQuiraTransGLRenderWin::makeViewKey(const IQzShapeObj& shape) {
  const shapeId id = shape.getShapeId();
  return std::to_string(id.first) + "+" + std::to_string(id.second);
}

std::string CQuiraTransGLRenderWin::fileNameOfId(const std::string& id) {
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (c == '/' || c == '\\' || c == ':') {
      out += '_';
    } else if (c == '.' && i + 1 < id.size() && id[i + 1] == '.') {
      out += "__";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string CQuiraTransGLRenderWin::snapshotPath(const std::string& folder, const std::string& id) {
  return folder + "/whiteboard_snapshot_" + fileNameOfId(id) + ".bmp";
}

std::string CQuiraTransGLRenderWin::backgroundPath(const std::string& folder, const std::string& id, int page) {
  return folder + "/whiteboard_bg_" + fileNameOfId(id) + "_" + std::to_string(static_cast<unsigned>(page)) + ".bmp";
}

bool CQuiraTransGLRenderWin::postTask(std::function<void()> task) {
  if (!thread_) return false;
  return thread_->post(std::move(task), true);
}

// Local media may come from the whiteboard's resource cache only.
std::string CQuiraTransGLRenderWin::mediaFolder() const {
  auto impl = std::dynamic_pointer_cast<CQuiraWbControllerImpl>(controller_);
  if (!impl || impl->imageManager() == nullptr) return {};
  return impl->imageManager()->getLocalTempPath();
}

// Only the first kMaxMediaViews shapes of the list (the page's draw order) hold a view: a view of a
// later shape goes like that of a shape that left the page.
void CQuiraTransGLRenderWin::syncMediaViews(const std::vector<IQzShapeObjPtr>& shapes) {
  std::vector<IQzShapeObjPtr> shown;
  for (const auto& shape : shapes) {
    if (!shape) continue;
    if (shown.size() == kMaxMediaViews) {
      // Once per count, not on every paint.
      if (shapes.size() != mediaShapesOverBound_) {
        QUIRA_LOG(2, "CQuiraTransGLRenderWin::syncMediaViews too many media shapes, " << shapes.size()
                         << " on the page, views for the first " << kMaxMediaViews << ", this = " << this);
      }
      mediaShapesOverBound_ = shapes.size();
      break;
    }
    shown.push_back(shape);
  }
  std::vector<std::string> gone;
  for (auto& [key, view] : mediaViews_) {
    if (std::find(shown.begin(), shown.end(), view->object()) != shown.end()) continue;
    view->removePlayer();
    gone.push_back(key);
  }
  for (const auto& key : gone) mediaViews_.erase(key);
  for (const auto& shape : shown) {
    const std::string key = makeViewKey(*shape);
    auto it = mediaViews_.find(key);
    if (it != mediaViews_.end()) {
      it->second->updatePlayerFrame();
      continue;
    }
    auto view = std::make_shared<CQuiraMediaPlayerViewWin>(this, key, shape, hWnd4Render_.load(), mediaFolder());
    view->updatePlayerFrame();
    mediaViews_[key] = view;
    view->updatePlayerStatus();
  }
}

void CQuiraTransGLRenderWin::syncLaserViews() {
  std::lock_guard<std::mutex> lock(laserLock_);
  if (!controller_) return;
  std::vector<IQzShapeObjPtr> shapes;
  controller_->getExtraShapes(shapes);
  std::vector<std::string> gone;
  for (auto& [key, view] : laserViews_) {
    if (std::find(shapes.begin(), shapes.end(), view->object()) != shapes.end()) continue;
    view->destroyWindow();
    gone.push_back(key);
  }
  for (const auto& key : gone) laserViews_.erase(key);
  for (const auto& shape : shapes) {
    if (!shape) continue;
    const std::string key = makeViewKey(*shape);
    auto it = laserViews_.find(key);
    if (it != laserViews_.end()) {
      it->second->updateLaserFrame();
      continue;
    }
    auto view = std::make_shared<CQuiraLaserViewWin>(key, shape, hWnd4Render_.load());
    view->updateLaserFrame();
    laserViews_[key] = view;
  }
}

void CQuiraTransGLRenderWin::pollMediaViews() {
  std::lock_guard<std::mutex> lock(mediaLock_);
  for (auto& [key, view] : mediaViews_) view->syncMediaPlayerStatus();
}

void CQuiraTransGLRenderWin::refitPdfViews() {
  std::lock_guard<std::mutex> lock(pdfLock_);
  for (auto& [id, view] : pdfViews_) view->updateFrame();
}

void CQuiraTransGLRenderWin::refreshPdfViews() {
  std::lock_guard<std::mutex> lock(pdfLock_);
  for (auto& [id, view] : pdfViews_) view->refresh();
}

void CQuiraTransGLRenderWin::onPlayerStatusUpdated(const std::string& key, std::int64_t playing,
                                                   std::int64_t positionMs, int loop) {
  if (!externalCtr_) {
    QUIRA_LOG(1, "quira::CQuiraTransGLRenderWin::onPlayerStatusUpdated, externalCtr_ is Null, this = " << this);
    return;
  }
  auto impl = std::dynamic_pointer_cast<CQuiraWbExternalControllerImpl>(externalCtr_);
  auto it = mediaViews_.find(key);
  if (!impl || it == mediaViews_.end() || !it->second->object()) return;
  QuiraMediaState state;
  state.playing = playing != 0;
  state.position = mediaPositionFromReport(positionMs);
  state.repeat = loop != 0;
  impl->setMediaState(it->second->object(), state);
}

void CQuiraTransGLRenderWin::updatePlayerStatus(const std::shared_ptr<void>& shape) {
  if (!thread_ || !shape) return;
  const std::string key = makeViewKey(*std::static_pointer_cast<IQzShapeObj>(shape));
  postTask([this, key] {
    std::lock_guard<std::mutex> lock(mediaLock_);
    auto it = mediaViews_.find(key);
    if (it != mediaViews_.end()) it->second->updatePlayerStatus();
  });
}

void CQuiraTransGLRenderWin::openPdfView(const std::string& id, const std::shared_ptr<void>& document) {
  if (!thread_ || !document) return;
  auto pdf = std::static_pointer_cast<QuiraPdfFile>(document);
  postTask([this, id, pdf] {
    std::lock_guard<std::mutex> lock(pdfLock_);
    auto it = pdfViews_.find(id);
    if (it != pdfViews_.end()) {
      it->second->updateFrame();
      return;
    }
    pdfViews_[id] = std::make_shared<CQuiraPdfViewWin>(pdf, hwndBg_, visionSize_[0], visionSize_[1]);
  });
}

void CQuiraTransGLRenderWin::closePdfView(const std::string& id) {
  postTask([this, id] {
    std::lock_guard<std::mutex> lock(pdfLock_);
    auto it = pdfViews_.find(id);
    if (it == pdfViews_.end()) return;
    it->second->close();
    pdfViews_.erase(it);
  });
}

void CQuiraTransGLRenderWin::showPdfView(const std::string& id) {
  postTask([this, id] {
    std::lock_guard<std::mutex> lock(pdfLock_);
    auto it = pdfViews_.find(id);
    if (it != pdfViews_.end()) it->second->setVisible(true);
  });
}

void CQuiraTransGLRenderWin::hidePdfView(const std::string& id) {
  postTask([this, id] {
    std::lock_guard<std::mutex> lock(pdfLock_);
    auto it = pdfViews_.find(id);
    if (it != pdfViews_.end()) it->second->setVisible(false);
  });
}

void CQuiraTransGLRenderWin::snapshotPdfView(const std::string& id, int documentImage, const std::string& folder) {
  postTask([this, id, documentImage, folder] {
    std::lock_guard<std::mutex> lock(pdfLock_);
    auto it = pdfViews_.find(id);
    if (it != pdfViews_.end()) it->second->snapshot(documentImage, snapshotPath(folder, id));
  });
}

void CQuiraTransGLRenderWin::savePdfBackground(const std::string& id, int page, const std::string& folder) {
  postTask([this, id, page, folder] {
    std::lock_guard<std::mutex> lock(pdfLock_);
    auto it = pdfViews_.find(id);
    if (it != pdfViews_.end()) it->second->savePageImage(page, backgroundPath(folder, id, page));
  });
}

CQuiraMediaPlayerViewWin* CQuiraTransGLRenderWin::mediaView(const std::string& key) const {
  auto it = mediaViews_.find(key);
  return it == mediaViews_.end() ? nullptr : it->second.get();
}

CQuiraLaserViewWin* CQuiraTransGLRenderWin::laserView(const std::string& key) const {
  auto it = laserViews_.find(key);
  return it == laserViews_.end() ? nullptr : it->second.get();
}

CQuiraPdfViewWin* CQuiraTransGLRenderWin::pdfView(const std::string& id) const {
  auto it = pdfViews_.find(id);
  return it == pdfViews_.end() ? nullptr : it->second.get();
}

bool CQuiraTransGLRenderWin::wheelOverPdf(int notches) {
  std::lock_guard<std::mutex> lock(pdfLock_);
  for (auto& [id, view] : pdfViews_) {
    if (!view->isVisible()) continue;
    if (controller_) controller_->updateWhiteboardViewWithOffset(0, -10 * notches);
    return true;
  }
  return false;
}

void CQuiraTransGLRenderWin::paint(HWND hwnd) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  refreshPdfViews();
  if (glContext_.makeCurrent(dc) == 1) {
    if (controller_) {
      if (!shader_) shader_.reset(QzGLShaderManager::getInstance()->createShader());
      if (shader_) controller_->drawFrame(shader_.get());
    }
    SwapBuffers(dc);
    wglMakeCurrent(nullptr, nullptr);
  }
  selection_->onPaint(hwnd, dc);
  EndPaint(hwnd, &ps);
}

void CQuiraTransGLRenderWin::onRenderMessage(WPARAM code, LPARAM value) {
  HWND render = hWnd4Render_;
  switch (code) {
    case 0:
    case 1:  // an engine render request paints like an update
      InvalidateRect(render, nullptr, FALSE);
      UpdateWindow(render);
      {
        std::lock_guard<std::mutex> lock(mediaLock_);
        if (controller_) {
          std::vector<IQzShapeObjPtr> shapes;
          controller_->getFileShapeObjs(shapes);
          syncMediaViews(shapes);
        }
      }
      syncLaserViews();
      break;
    case 3:
      QUIRA_LOG(3, "CQuiraTransGLRenderWin::onRenderMessage opaque=" << value << ", this = " << this);
      SetLayeredWindowAttributes(hWnd4Msg_, 0, value != 0 ? 1 : 0, LWA_ALPHA);
      break;
    default:
      break;
  }
}

void CQuiraTransGLRenderWin::pan(LPARAM lParam) {
  HWND render = hWnd4Render_;
  if (GetCapture() != nullptr) return;
  SetCapture(render);
  if (GetCapture() != render) return;
  UpdateWindow(render);
  int lastX = GET_X_LPARAM(lParam), lastY = GET_Y_LPARAM(lParam);
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the thread's own loop ends too
      break;
    }
    if (got == -1) break;
    if (GetCapture() != render) break;
    if (msg.message == WM_KEYDOWN) {
      if (msg.wParam == VK_ESCAPE) break;
      continue;
    }
    if (msg.message == WM_MOUSEMOVE) {
      const int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
      if (controller_) controller_->updateWhiteboardViewWithOffset(lastX - x, lastY - y);
      lastX = x;
      lastY = y;
      continue;
    }
    if (msg.message == WM_RBUTTONUP) break;
    DispatchMessageW(&msg);
  }
  ReleaseCapture();
  PostMessageW(render, WM_CANCELMODE, 0, 0);
}

void CQuiraTransGLRenderWin::wheel(WPARAM wParam, LPARAM lParam) {
  const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / 120;
  if (wheelOverPdf(notches)) return;
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(hWnd4Render_, &pt);
  if (!controller_) return;
  QzPoint offset;
  QzSize size;
  float scale = 1.f;
  controller_->getWhiteboardViewInfo(offset, size, scale);
  if (scale == 0.f) return;
  controller_->updateWhiteboardViewWithScale((scale + 0.1f * static_cast<float>(notches)) / scale,
                                             static_cast<float>(pt.x), static_cast<float>(pt.y));
}

// ---- The window renders' editing side ----

void installQuiraWbOverlay() {
  QuiraWbOverlayFactory f;
  f.createTransRender = [] { return new CQuiraTransGLRenderWin(); };
  f.createSelectedObjectManager = [] { return std::make_shared<SelectedObjectManager>(); };
  f.clearObserver = [](const std::shared_ptr<IQuiraWbExternalController>& c) {
    if (auto impl = std::dynamic_pointer_cast<CQuiraWbExternalControllerImpl>(c)) impl->setCallback(nullptr);
  };
  setQuiraWbOverlayFactory(std::move(f));
}

}  // namespace quira

#include "quira/CQuiraWbGLRenderWin.h"

#include <GL/glew.h>

#include <mutex>

#include "quira/IQuiraWbController.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QzGLShader.h"

namespace quira {

namespace {
std::mutex g_overlayMutex;
QuiraWbOverlayFactory g_overlay;

QuiraWbOverlayFactory overlay() {
  std::lock_guard<std::mutex> lock(g_overlayMutex);
  return g_overlay;
}
}  // namespace

void setQuiraWbOverlayFactory(QuiraWbOverlayFactory factory) {
  std::lock_guard<std::mutex> lock(g_overlayMutex);
  g_overlay = std::move(factory);
}

IQuiraWbRender* createQuiraWbRender(HWND host, bool /*opaque*/, IQuiraWbRender::Callback* sink) {
  const QuiraWbOverlayFactory f = overlay();
  IQuiraWbTransRender* render = f.createTransRender ? f.createTransRender() : nullptr;
  if (!render) {
    QUIRA_LOG(1, "createQuiraWbRender fail");
    return nullptr;
  }
  if (render->initialize(host, sink) != 0) {
    QUIRA_LOG(1, "createQuiraWbRender initialize render failed");
    delete render;
    return nullptr;
  }
  return render;
}

int destroyQuiraWbRender(IQuiraWbRender** render) {
  if (render && *render) {
    delete *render;
    *render = nullptr;
  }
  return 0;
}

CQuiraWbGLRenderWin::CQuiraWbGLRenderWin() = default;

CQuiraWbGLRenderWin::~CQuiraWbGLRenderWin() {
  if (external_) {
    const QuiraWbOverlayFactory f = overlay();
    if (f.clearObserver) f.clearObserver(external_);
  }
  if (selection_) {
    selection_->setExternalController(nullptr);
    selection_->detachWindow();
    selection_.reset();
  }
  if (host_ && IsWindow(host_) && glContext_.valid()) {
    HDC dc = GetDC(host_);
    if (glContext_.makeCurrent(dc) > 0) {
      if (controller_) controller_->releaseRenderResources();
      shader_.reset();  // deletes its program
    }
    ReleaseDC(host_, dc);
  }
  // Without a current context the program goes with the context.
  (void)shader_.release();
  glContext_.clear();
  if (subclassed_ && IsWindow(host_)) {
    SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
    SetWindowLongPtrW(host_, GWLP_USERDATA, oldUserData_);
  }
  if (controller_) controller_->setRenderCallback({});
  controller_.reset();
  external_.reset();
}

int CQuiraWbGLRenderWin::initialize(HWND host, Callback* sink) {
  host_ = host;
  if (!host || !IsWindow(host)) return -4;
  QUIRA_LOG(3, "CQuiraWbGLRenderWin::initialize window=" << host << ", this = " << this);
  sink_ = sink;
  HDC dc = GetDC(host);
  if (glContext_.init(dc, 4) != 1) {
    ReleaseDC(host, dc);
    return -2;
  }
  ReleaseDC(host, dc);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  GetClientRect(host, &client_);
  glViewport(0, 0, client_.right - client_.left, client_.bottom - client_.top);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  wglMakeCurrent(nullptr, nullptr);
  InvalidateRect(host, &client_, TRUE);

  oldUserData_ = SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  oldProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CQuiraWbGLRenderWin::windowProc)));
  subclassed_ = true;

  const QuiraWbOverlayFactory f = overlay();
  if (f.createSelectedObjectManager) selection_ = f.createSelectedObjectManager();
  if (selection_) selection_->attachWindow(host, 0);
  return 0;
}

int CQuiraWbGLRenderWin::setController(const std::shared_ptr<IQuiraWbController>& controller) {
  if (controller_) {
    controller_->setRenderCallback({});
    controller_.reset();
  }
  controller_ = controller;
  if (controller_) {
    HWND host = host_;
    controller_->setRenderCallback([host] {
      if (IsWindow(host)) PostMessageW(host, QUIRA_WB_MSG_RENDER, 0, 0);
    });
    controller_->setWhiteboardViewSize(static_cast<float>(client_.right - client_.left),
                                       static_cast<float>(client_.bottom - client_.top));
    if (selection_) selection_->setUserRole(controller_->getUserRole());
  }
  return 0;
}

int CQuiraWbGLRenderWin::setExternalController(const std::shared_ptr<IQuiraWbExternalController>& controller) {
  external_ = controller;
  if (selection_) selection_->setExternalController(controller);
  return 0;
}

void CQuiraWbGLRenderWin::setUIResponse(bool on) {
  uiResponse_ = on;
  if (host_ && IsWindow(host_)) PostMessageW(host_, QUIRA_WB_MSG_RENDER, 2, 0);
}

int CQuiraWbGLRenderWin::redraw() {
  if (!host_ || !IsWindow(host_)) return -5;
  PostMessageW(host_, QUIRA_WB_MSG_RENDER, 1, 0);
  return 0;
}

void CQuiraWbGLRenderWin::drawOn(HDC dc) {
  if (glContext_.makeCurrent(dc) > 0) {
    if (!shader_) shader_.reset(QzGLShaderManager::getInstance()->createShader());
    if (controller_ && shader_) controller_->drawFrame(shader_.get());
    SwapBuffers(dc);
    wglMakeCurrent(nullptr, nullptr);
  }
  if (selection_) selection_->onPaint(dc);
}

void CQuiraWbGLRenderWin::panLoop(LPARAM lParam) {
  SetCapture(host_);
  int lastX = GET_X_LPARAM(lParam), lastY = GET_Y_LPARAM(lParam);
  if (GetCapture() == host_) UpdateWindow(host_);
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // the caller's loop ends too
      break;
    }
    if (GetCapture() != host_) break;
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
  PostMessageW(host_, WM_CANCELMODE, 0, 0);
}

void CQuiraWbGLRenderWin::zoomStep(WPARAM wParam, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(host_, &pt);
  if (!controller_) return;
  QzPoint offset;
  QzSize size;
  float scale = 1.f;
  controller_->getWhiteboardViewInfo(offset, size, scale);
  if (scale == 0.f) return;
  const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / 120;
  // Not clamped here: the view clamps the scale it is asked for.
  controller_->updateWhiteboardViewWithScale((scale + static_cast<float>(notches) * 0.1f) / scale,
                                             static_cast<float>(pt.x), static_cast<float>(pt.y));
}

LRESULT CALLBACK CQuiraWbGLRenderWin::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CQuiraWbGLRenderWin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (hwnd != self->host_) return CallWindowProcW(self->oldProc_, hwnd, msg, wParam, lParam);
  bool handled = false;
  const LRESULT r = self->handle(hwnd, msg, wParam, lParam, handled);
  if (handled) return r;
  return CallWindowProcW(self->oldProc_, hwnd, msg, wParam, lParam);
}

LRESULT CQuiraWbGLRenderWin::handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (msg) {
    case WM_DESTROY:
      if (selection_) selection_->onWindowDestroyed();
      break;
    case WM_SIZE: {
      GetClientRect(hwnd, &client_);
      HDC dc = GetDC(hwnd);
      if (glContext_.makeCurrent(dc) > 0) {
        glViewport(0, 0, client_.right - client_.left, client_.bottom - client_.top);
        wglMakeCurrent(nullptr, nullptr);
      }
      if (controller_) {
        controller_->setWhiteboardViewSize(static_cast<float>(client_.right - client_.left),
                                           static_cast<float>(client_.bottom - client_.top));
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      UpdateWindow(hwnd);
      ReleaseDC(hwnd, dc);
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(hwnd, &ps);
      drawOn(dc);
      EndPaint(hwnd, &ps);
      break;
    }
    case WM_ERASEBKGND:
      if (selection_) selection_->onEraseBackground(reinterpret_cast<HDC>(wParam));
      handled = true;
      return 1;
    case WM_SETCURSOR: {
      bool done = false;
      if (selection_) selection_->onSetCursor(hwnd, LOWORD(lParam), HIWORD(lParam), done);
      if (done) {
        handled = true;
        return 1;
      }
      break;
    }
    case WM_MOUSEMOVE:
      if (uiResponse_ && selection_) selection_->onMouseMove(x, y);
      break;
    case WM_LBUTTONDOWN:
      if (uiResponse_ && selection_) selection_->onLButtonDown(x, y);
      break;
    case WM_LBUTTONUP:
      if (uiResponse_ && selection_) selection_->onLButtonUp(x, y);
      break;
    case WM_LBUTTONDBLCLK:
      if (uiResponse_ && selection_) selection_->onLButtonDblClk(x, y);
      break;
    case WM_RBUTTONDOWN:
      if (uiResponse_ && !GetCapture()) panLoop(lParam);
      break;
    case WM_MOUSEWHEEL:
      if (uiResponse_) zoomStep(wParam, lParam);
      break;
    case QUIRA_WB_MSG_RENDER:
      if (wParam == 0) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
      } else if (wParam == 1) {
        HDC dc = GetDC(hwnd);
        drawOn(dc);
        ReleaseDC(hwnd, dc);
      } else if (wParam == 2 && selection_) {
        selection_->clearSelection();
      }
      handled = true;
      return 1;
    case QUIRA_WB_MSG_SELECT_MANAGER:
      if (selection_) selection_->onSelectManagerMessage(hwnd, wParam, lParam);
      handled = true;
      return 1;
    default:
      break;
  }
  return 0;
}

}  // namespace quira

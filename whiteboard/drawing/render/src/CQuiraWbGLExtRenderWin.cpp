#include "quira/CQuiraWbGLExtRenderWin.h"

#include <GL/glew.h>

#include <cstring>
#include <limits>
#include <new>

#include "quira/IQuiraWbController.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QzGLShader.h"

namespace quira {

namespace {
std::mutex g_classLock;
int g_classCount = 0;
const wchar_t kClassName[] = L"quira_trans_window_class";

LRESULT CALLBACK transWndProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
}  // namespace

IQuiraWbExternalRender* createQuiraWbExternalRender(IQuiraWbRender::Callback* sink) {
  auto* render = new (std::nothrow) CQuiraWbGLExtRenderWin();
  if (!render) {
    QUIRA_LOG(1, "createQuiraWbExternalRender fail");
    return nullptr;
  }
  if (render->initialize(sink) != 0) {
    QUIRA_LOG(1, "createQuiraWbExternalRender initialize render failed");
    delete render;
    return nullptr;
  }
  return render;
}

CQuiraWbGLExtRenderWin::~CQuiraWbGLExtRenderWin() { uninitialize(); }

int CQuiraWbGLExtRenderWin::initialize(IQuiraWbRender::Callback* sink) {
  if (sink) sink_ = sink;
  msgThread_ = std::make_unique<QuiraMsgThread>();
  auto started = std::make_shared<cond_variable<std::mutex>>();
  msgThread_->setOnThreadInit([this, started] {
    const bool ok = createTransparentWindow();
    started->notify();
    return ok;
  });
  msgThread_->setOnThreadCleanup([this] { destroyTransparentWindow(); });
  if (!msgThread_->init()) {
    // The thread's own window could not be made: the start-up step never runs.
    msgThread_.reset();
    return -1;
  }
  started->wait();
  QUIRA_LOG(3, "CQuiraWbGLExtRenderWin::initialize sink = " << sink << ", this = " << this);
  return 0;
}

bool CQuiraWbGLExtRenderWin::createTransparentWindow() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  {
    std::lock_guard<std::mutex> lock(g_classLock);
    if (g_classCount == 0) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
      wc.lpfnWndProc = transWndProc;
      wc.hInstance = inst;
      wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
      wc.hIconSm = wc.hIcon;
      wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = kClassName;
      if (!RegisterClassExW(&wc)) {
        QUIRA_LOG(1, "CQuiraWbGLExtRenderWin::createTransparentWindow register trans class fail" << ", this = " << this);
        return false;
      }
    }
    ++g_classCount;
  }
  hWnd4Render_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED, kClassName, L"Trans4ExtRender",
                                 WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 100, nullptr, nullptr, inst,
                                 nullptr);
  if (!hWnd4Render_) return false;
  SetLayeredWindowAttributes(hWnd4Render_, 0, 0, LWA_ALPHA);
  if (!initGLContext()) return false;
  ShowWindow(hWnd4Render_, SW_HIDE);
  return true;
}

bool CQuiraWbGLExtRenderWin::initGLContext() {
  deviceContext_ = GetDC(hWnd4Render_);
  if (glContext_.init(deviceContext_, 0) != 1) return false;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  QUIRA_LOG(3, "CQuiraWbGLExtRenderWin::initGLContext" << ", this = " << this);
  wglMakeCurrent(nullptr, nullptr);
  return true;
}

int CQuiraWbGLExtRenderWin::setController(const std::shared_ptr<IQuiraWbController>& controller) {
  if (controller_) {
    controller_->setRenderCallback({});
    controller_.reset();
  }
  controller_ = controller;
  if (controller_) {
    controller_->setWhiteboardViewSize(static_cast<float>(width_), static_cast<float>(height_));
    controller_->setRenderCallback([this] { dirty_ = true; });
  }
  return 0;
}

int CQuiraWbGLExtRenderWin::setExternalController(const std::shared_ptr<IQuiraWbExternalController>&) { return -7; }

void CQuiraWbGLExtRenderWin::setWhiteboardViewSize(int width, int height) {
  if (width == width_ && height == height_) return;
  if (controller_) controller_->setWhiteboardViewSize(static_cast<float>(width), static_cast<float>(height));
}

int CQuiraWbGLExtRenderWin::onPullRenderData(const QuiraWbDecoderFrameDesc& desc, std::uint8_t* buffer,
                                             std::size_t* length) {
  if (!dirty_) return 1;
  if (desc.format != 4 || !buffer || !length) return -4;
  // Sizes in 64 bits; the buffer must hold every row at its stride, the last one packed.
  const std::int64_t w = desc.width, h = desc.height, stride = desc.stride;
  if (w <= 0 || h <= 0 || stride < w * 4) {
    *length = 0;
    return -4;
  }
  const std::int64_t need64 = (h - 1) * stride + w * 4;
  const auto required = static_cast<std::size_t>(need64);
  if (*length < required) {
    QUIRA_LOG(1, "CQuiraWbGLExtRenderObjc::onPullRenderData buffer length should larger than "
                     << required << ", input length = " << *length << ", this = " << this);
    *length = required;
    return -4;
  }
  *length = required;
  dirty_ = false;
  if (drawFrame(buffer, desc.width, desc.height, static_cast<std::size_t>(stride))) return 0;
  // A failed draw leaves the page to draw again at the next pull.
  dirty_ = true;
  return -2;
}

bool CQuiraWbGLExtRenderWin::drawFrame(std::uint8_t* buffer, int w, int h, std::size_t stride) {
  if (glContext_.makeCurrent(deviceContext_) == 0) return false;
  if (w != width_ || h != height_) {
    width_ = w;
    height_ = h;
    pixelBuffer_.clear();
    pixelBuffer_.shrink_to_fit();
    if (renderbuffers_[0]) {
      glDeleteRenderbuffers(2, renderbuffers_);
      renderbuffers_[0] = renderbuffers_[1] = 0;
    }
  }
  glViewport(0, 0, width_, height_);
  if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (!renderbuffers_[0]) {
    glGenRenderbuffers(2, renderbuffers_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA, width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  // An incomplete framebuffer would hand out undefined pixels as a frame.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    wglMakeCurrent(nullptr, nullptr);
    return false;
  }
  bool ok = true;
  if (controller_) {
    if (!shader_) shader_.reset(QzGLShaderManager::getInstance()->createShader());
    if (shader_) controller_->drawFrame(shader_.get());
    else ok = false;
  } else {
    // Nothing to draw yet: an empty frame, not whatever the renderbuffer held.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1.f, 1.f, 1.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  if (pixelBuffer_.empty()) pixelBuffer_.resize(row * static_cast<std::size_t>(height_));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixelBuffer_.data());
  for (int y = 0; y < height_; ++y) {
    std::memcpy(buffer + static_cast<std::size_t>(y) * stride,
                pixelBuffer_.data() + static_cast<std::size_t>(height_ - 1 - y) * row, row);
  }
  wglMakeCurrent(nullptr, nullptr);
  return ok;
}

void CQuiraWbGLExtRenderWin::uninitialize() {
  if (msgThread_) {
    msgThread_->cancel_timer();
    msgThread_->stop();
  }
  if (controller_) {
    controller_->setRenderCallback({});
    controller_.reset();
  }
  QUIRA_LOG(3, "CQuiraWbGLExtRenderWin::uninitialize end" << ", this = " << this);
}

void CQuiraWbGLExtRenderWin::destroyTransparentWindow() {
  QUIRA_LOG(3, "CQuiraWbGLExtRenderWin::destroyTransparentWindow hWnd4Render_=" << hWnd4Render_);
  glContext_.makeCurrent(deviceContext_);
  if (glContext_.valid()) {
    if (controller_) controller_->releaseRenderResources();
    if (renderbuffers_[0]) {
      glDeleteRenderbuffers(2, renderbuffers_);
      renderbuffers_[0] = renderbuffers_[1] = 0;
    }
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
    shader_.reset();  // deletes its program with the context current
  } else {
    shader_.release();  // never made without a context
  }
  glContext_.clear();
  if (hWnd4Render_) {
    ReleaseDC(hWnd4Render_, deviceContext_);
    DestroyWindow(hWnd4Render_);
    hWnd4Render_ = nullptr;
  }
  QUIRA_LOG(3, "CQuiraWbGLExtRenderWin::destroyTransparentWindow end");
}

}  // namespace quira

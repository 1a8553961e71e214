#include "jix/velt_window_capturer.h"

#include "jix/capture_options.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"

#include <cstddef>
#include <type_traits>

namespace jix {

// The library writes the frame's record through its own description of it: both must agree.
static_assert(std::is_standard_layout_v<FrameData> && std::is_standard_layout_v<velt::Picture>);
static_assert(sizeof(velt::Picture) == sizeof(FrameData));
static_assert(sizeof(velt::PictureFormat) == sizeof(FrameFormat));
static_assert(offsetof(velt::PictureFormat, type) == offsetof(FrameFormat, type));
static_assert(offsetof(velt::PictureFormat, width) == offsetof(FrameFormat, width));
static_assert(offsetof(velt::PictureFormat, height) == offsetof(FrameFormat, height));
static_assert(offsetof(velt::PictureFormat, stride) == offsetof(FrameFormat, stride));
static_assert(offsetof(velt::PictureFormat, offset) == offsetof(FrameFormat, offset));
static_assert(offsetof(velt::Picture, buffer) == offsetof(FrameData, buffer));
static_assert(sizeof(velt::PictureBuffer) == sizeof(FrameBuffer));
static_assert(offsetof(velt::PictureBuffer, chainNode) == offsetof(FrameBuffer, chainNode));
static_assert(offsetof(velt::PictureBuffer, begin) == offsetof(FrameBuffer, begin));
static_assert(offsetof(velt::PictureBuffer, end) == offsetof(FrameBuffer, end));
static_assert(offsetof(velt::PictureBuffer, readPos) == offsetof(FrameBuffer, readPos));
static_assert(offsetof(velt::PictureBuffer, writePos) == offsetof(FrameBuffer, writePos));
static_assert(offsetof(velt::PictureBuffer, ownsChain) == offsetof(FrameBuffer, ownsChain));
static_assert(offsetof(velt::PictureBuffer, shared) == offsetof(FrameBuffer, shared));
static_assert(offsetof(velt::PictureBuffer, prev) == offsetof(FrameBuffer, prev));
static_assert(offsetof(velt::PictureBuffer, next) == offsetof(FrameBuffer, next));

velt::Picture* veltPicture(FrameData& data) { return reinterpret_cast<velt::Picture*>(&data); }

VeltSession::~VeltSession() {
  if (capture != nullptr) capture->release();
}

void installWindowCapture() {
  setWindowCapturerFactory([] { return std::unique_ptr<jix::WindowCapturer>(std::make_unique<::WindowCapturer>()); });
  setSharedTextureFactory([] { return std::unique_ptr<SharedTextureCapture>(std::make_unique<SharedTexture>()); });
  setWgcSessionFactory([]() -> std::unique_ptr<WgcSession> {
    velt::Capture* c = wgcCreate();
    if (c == nullptr) return nullptr;
    return std::make_unique<VeltSession>(c);
  });
}

}  // namespace jix

WindowCapturer::WindowCapturer() : checker(std::make_unique<jix::BlankFrameChecker>()) {}

WindowCapturer::~WindowCapturer() {
  shtex.reset();
  checker.reset();
  pwnd.reset();
  wgcSession.reset();  // releases the library's object
}

velt::Capture* WindowCapturer::wgc() const {
  auto* s = dynamic_cast<jix::VeltSession*>(wgcSession.get());
  return s != nullptr ? s->capture : nullptr;
}

jix::SharedTexture* WindowCapturer::sharedTexture() const { return dynamic_cast<jix::SharedTexture*>(shtex.get()); }

bool WindowCapturer::init(uint32_t target, int32_t type) {
  if (target == 0) return false;
  window = reinterpret_cast<HWND>(static_cast<uintptr_t>(target));
  checker->arm();
  switch (type) {
    case 1: {
      if (!pwnd) pwnd = std::make_unique<jix::PwndCapturer>();
      if (pwnd->maxSize.width != maxWidth || pwnd->maxSize.height != maxHeight) {
        pwnd->maxSize = jix::Size{maxWidth, maxHeight};
        pwnd->dirty = true;
      }
      pwnd->setCaptureWindow(window);
      return true;
    }
    case 2: {
      if (wgc() == nullptr) {
        velt::Capture* c = jix::load_velt() ? jix::veltExports().create() : nullptr;
        if (c == nullptr) return false;
        wgcSession = std::make_unique<jix::VeltSession>(c);
        c->init(1);  // its answer does not matter here
      }
      velt::Capture* c = wgc();
      c->setMaxSize(maxWidth, maxHeight);
      if (jix::GlobalCaptureOptions::instance().dxgiAdapter.load()) c->setUseDxgiAdapter(true);
      if (c->startWindow(window)) {
        if (!c->setCursorEnabled(false)) JIX_LOG(2, "WindowCapturer::init, could not disable wgc cursor");
        return true;
      }
      JIX_LOG(1, "WindowCapturer::init, wgc failed");
      return false;
    }
    case 3: {
      if (sharedTexture() == nullptr) shtex = std::make_unique<jix::SharedTexture>();
      jix::SharedTexture* s = sharedTexture();
      s->setHostWindow(hostWindow);
      if (!s->init(target)) return false;
      // The target is a texture's handle, no window: the frames show the host's window.
      window = reinterpret_cast<HWND>(static_cast<uintptr_t>(hostWindow));
      s->capturer.setMaxSize(maxWidth, maxHeight);
      return true;
    }
    default:
      return false;
  }
}

void WindowCapturer::setMaxSize(int32_t width, int32_t height) {
  if (width == maxWidth && height == maxHeight) return;
  maxWidth = width;
  maxHeight = height;
  if (pwnd && (pwnd->maxSize.width != width || pwnd->maxSize.height != height)) {
    pwnd->maxSize = jix::Size{width, height};
    pwnd->dirty = true;
  }
  if (velt::Capture* c = wgc()) c->setMaxSize(width, height);
  if (jix::SharedTexture* s = sharedTexture()) s->capturer.setMaxSize(width, height);
}

int WindowCapturer::capture(jix::ScreenFrame& frame) {
  velt::Capture* c = wgc();
  jix::SharedTexture* s = sharedTexture();
  if (!pwnd && c == nullptr && s == nullptr) return -2;
  const int64_t t0 = jix::nowMs();
  int r;
  if (pwnd) {
    r = pwnd->prepare() ? pwnd->captureScreen(frame) : -2;
  } else if (c != nullptr) {
    if (c->capture(jix::veltPicture(frame.data))) {
      frame.captureTimeMs = jix::nowMs();
      r = 0;
    } else {
      r = -1;
    }
  } else {
    r = s->capturer.capture(frame);
  }
  if (r == 0) {
    if (!pwnd) {
      const int checked = checker->CheckFrame(frame.pixels(), frame.width(), frame.height(), frame.format().stride[0]);
      if (checked != 0) return checked;
    }
    RECT wr{};
    if (GetWindowRect(window, &wr)) frame.rect = jix::Rect{wr.left, wr.top, wr.right, wr.bottom};
  }
  statistics.update(t0, jix::nowMs(), r);
  return r;
}

void WindowCapturer::setInvertColors(bool on) {
  invertColors = on;
  if (jix::SharedTexture* s = sharedTexture()) s->capturer.invertColors = on;
  else if (velt::Capture* c = wgc()) c->setInvertColors(on);
  else if (pwnd) pwnd->invertColors = on;
}

void WindowCapturer::stop() {
  pwnd.reset();
  if (velt::Capture* c = wgc()) c->stop();
  wgcSession.reset();
  shtex.reset();  // the shared and output textures, then the device
}

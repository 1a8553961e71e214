#include "jix/screen_capturer_gdi.h"

namespace jix {

namespace {

using ScreenBinding = ScreenCapturerSTType<GdiCapturerBase<ScreenFrame>>;
using WindowBinding = ScreenCapturerSTType<GdiWindowCapturerBase<ScreenFrame>>;

// One capture through the binding, made on first need. The binding starts paused while the
// capturer is.
template <typename Binding, typename Capturer>
bool makeBinding(Capturer& c) {
  auto b = std::make_unique<Binding>();
  if (c.paused.load()) b->pause();
  b->init(c.context, 1);  // a binding without a worker answers -6 at each capture
  c.binding = std::move(b);
  return true;
}

}  // namespace

ScreenCapturerGdi::ScreenCapturerGdi(std::shared_ptr<ScreenContext> ctx) : ScreenCapturerWin(std::move(ctx)) {
  JIX_LOG(3, "ScreenCapturerGdi::ScreenCapturerGdi, this=" + hexId(this));
}

ScreenCapturerGdi::~ScreenCapturerGdi() {
  JIX_LOG(3, "ScreenCapturerGdi::~ScreenCapturerGdi, this=" + hexId(this));
  binding.reset();
}

void ScreenCapturerGdi::pause() {
  ScreenCapturer::pause();
  if (binding) binding->pause();
}

void ScreenCapturerGdi::resume() {
  ScreenCapturer::resume();
  if (binding) binding->resume();
}

void ScreenCapturerGdi::stop() {
  JIX_LOG(3, "GdiCapturerBase::stop, this=" + hexId(this));
  if (binding) {
    binding->stop();
    binding.reset();
  }
}

bool ScreenCapturerGdi::initCapturer() {
  if (binding) return true;
  JIX_LOG(3, "ScreenCapturerGdi::initCapturer, mtc=" + std::to_string(mtc ? 1 : 0) +
                 ", mts=" + std::to_string(mts ? 1 : 0) + ", this=" + hexId(this));
  if (!ScreenCapturerWin::initCapturer()) return false;
  return makeBinding<ScreenBinding>(*this);
}

int ScreenCapturerGdi::doCapture(ScreenFrame& frame, CaptureInfo* info) {
  if (!initCapturer()) return KM_ERR_NOT_INITIALIZED;
  return binding->capture(&frame, info);
}

WindowCapturerGdi::WindowCapturerGdi(std::shared_ptr<ScreenContext> ctx) : ScreenCapturerWin(std::move(ctx)) {
  JIX_LOG(3, "WindowCapturerGdi::WindowCapturerGdi, this=" + hexId(this));
}

WindowCapturerGdi::~WindowCapturerGdi() {
  JIX_LOG(3, "WindowCapturerGdi::~WindowCapturerGdi, this=" + hexId(this));
  binding.reset();
}

void WindowCapturerGdi::pause() {
  ScreenCapturer::pause();
  if (binding) binding->pause();
}

void WindowCapturerGdi::resume() {
  ScreenCapturer::resume();
  if (binding) binding->resume();
}

void WindowCapturerGdi::stop() {
  JIX_LOG(3, "GdiWindowCapturerBase::stop, this=" + hexId(this));
  if (binding) {
    binding->stop();
    binding.reset();
  }
}

bool WindowCapturerGdi::initCapturer() {
  if (binding) return true;
  JIX_LOG(3, "WindowCapturerGdi::initCapturer, mtc=" + std::to_string(mtc ? 1 : 0) + ", this=" + hexId(this));
  if (!ScreenCapturerWin::initCapturer()) return false;
  return makeBinding<WindowBinding>(*this);
}

int WindowCapturerGdi::doCapture(ScreenFrame& frame, CaptureInfo* info) {
  if (!initCapturer()) return KM_ERR_NOT_INITIALIZED;
  return binding->capture(&frame, info);
}

}  // namespace jix

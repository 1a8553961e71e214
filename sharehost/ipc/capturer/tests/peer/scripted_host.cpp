// A capture host for the parent side's tests and benchmark: the real host program's start-up,
// channels and engine, with one scripted capturer registered for the magnifier kind. It draws
// numbered BGRA frames (JIX_SCRIPTED_SIZE "WxH", default 1920x1080): the first 16 rows carry the
// frame number as 32 black or white blocks, most significant bit first; the rest is grey.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "jix/capturer_factory.h"
#include "jix/host_helpers.h"
#include "jix/host_program.h"
#include "jix/screen_capturer.h"

namespace {

class NumberedCapturer : public jix::ScreenCapturer {
 public:
  explicit NumberedCapturer(std::shared_ptr<jix::ScreenContext> ctx) : ScreenCapturer(std::move(ctx)) {
    if (const char* size = std::getenv("JIX_SCRIPTED_SIZE")) std::sscanf(size, "%dx%d", &width_, &height_);
  }
  int capture(jix::ScreenFrame& frame) override {
    const uint32_t n = ++count_;
    if (frame.allocate(4, width_, height_) != 0) return -1;
    const int32_t stride = frame.format().stride[0];
    uint8_t* pixels = frame.pixels();
    std::memset(pixels, 0x80, static_cast<size_t>(stride) * height_);
    const int32_t block = width_ / 32;
    for (int32_t row = 0; row < 16 && row < height_; ++row) {
      uint8_t* line = pixels + static_cast<size_t>(row) * stride;
      for (int bit = 0; bit < 32; ++bit)
        std::memset(line + bit * block * 4, ((n >> (31 - bit)) & 1) != 0 ? 0xFF : 0x00, static_cast<size_t>(block) * 4);
    }
    frame.rect = jix::Rect{0, 0, width_, height_};
    frame.captureTimeMs = jix::nowMs();
    return 0;
  }
  int doCapture(jix::ScreenFrame&, jix::CaptureInfo*) override { return 0; }

 private:
  int32_t width_ = 1920;
  int32_t height_ = 1080;
  uint32_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return jix::runHostProgram(argc, argv, [] {
    jix::registerCapturerCreator(jix::CapturerClass::Magnifier, [](std::shared_ptr<jix::ScreenContext> ctx) {
      return std::shared_ptr<jix::ScreenCapturer>(std::make_shared<NumberedCapturer>(std::move(ctx)));
    });
  });
}

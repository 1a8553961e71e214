// A desktop GL context on Mesa's surfaceless EGL platform, current on the constructing thread,
// with a framebuffer of the asked size (RGBA8 colour, depth 24 + stencil 8) bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quira::test {

class GlTestContext {
public:
  // width/height 0: no framebuffer.
  GlTestContext(int width, int height, bool versioned = true);
  ~GlTestContext();
  GlTestContext(const GlTestContext&) = delete;
  GlTestContext& operator=(const GlTestContext&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // RGBA rows, top row first (GL's bottom row last).
  std::vector<std::uint8_t> readTopDown() const;
  std::uint32_t framebuffer() const { return fbo_; }
  int width() const { return width_; }
  int height() const { return height_; }

private:
  void* display_ = nullptr;
  void* context_ = nullptr;
  bool ok_ = false;
  std::string why_;
  int width_ = 0, height_ = 0;
  std::uint32_t fbo_ = 0;
  std::uint32_t rb_[2] = {0, 0};
};

}  // namespace quira::test

// Fails the test with the reason when no surfaceless GL context can be made (tools/packages.txt
// installs Mesa's software GL).
#define QZ_REQUIRE_GL(ctx)                                                           \
  do {                                                                               \
    if (!(ctx).ok()) FAIL() << "no surfaceless GL context: " << (ctx).why() << " (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)"; \
  } while (0)

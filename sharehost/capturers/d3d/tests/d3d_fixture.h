// A device on the graphics stand-in, made through the late-bound libraries, and textures of known
// pixels. Tests skip where no EGL context can be made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "d3d/d3d_test.h"
#include "jix/d3d11_base.h"
#include "log_capture.h"
#include "pattern.h"

namespace jix::testing {

// Opens D3D11Base's fields to the tests.
class OpenBase : public D3D11Base {
 public:
  using D3D11Base::constantBuffer;
  using D3D11Base::d3dContext;
  using D3D11Base::d3dDevice;
  using D3D11Base::initialized;
  using D3D11Base::stagingTexture;
  using D3D11Base::vertexBuffer;
};

class D3DFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib_.D3D11CreateDevice, nullptr);
    ASSERT_TRUE(qev::d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    ASSERT_EQ(lib_.D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                     &device_, nullptr, &context_),
              S_OK);
  }
  void TearDown() override {
    for (auto* t : textures_) t->Release();
    safeRelease(context_);
    safeRelease(device_);
  }

  ID3D11Texture2D* texture(UINT w, UINT h, const std::vector<uint32_t>& pixels, UINT misc = 0) {
    D3D11_TEXTURE2D_DESC d{w, h, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, misc};
    D3D11_SUBRESOURCE_DATA init{pixels.data(), w * 4, 0};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&d, pixels.empty() ? nullptr : &init, &t), S_OK);
    textures_.push_back(t);
    return t;
  }

  D3D11Lib lib_;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  std::vector<ID3D11Texture2D*> textures_;
};

// Rows of a frame as 32-bit pixels.
inline std::vector<uint32_t> framePixels(const jix::FrameData& f) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < f.format.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(f.buffer.readPos + std::size_t(y) * f.format.stride[0]);
    out.insert(out.end(), row, row + f.format.width);
  }
  return out;
}

}  // namespace jix::testing

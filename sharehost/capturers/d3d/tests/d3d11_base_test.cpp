// The GPU pipeline, the read-back and the adapter choice of D3D11Base on the graphics stand-in.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d_fixture.h"

namespace jix::testing {
namespace {

struct PipelineCase {
  UINT w, h;
  bool flip;
  float degrees;
  bool invert;
};

uint32_t inverted(uint32_t p) { return (p & 0xFF000000u) | (~p & 0x00FFFFFFu); }

// Where the quad puts each source texel: the target pixel's centre turned back by the angle,
// then mapped to texture coordinates (v from the top; flipped: from the bottom).
uint32_t expectedPixel(const PipelineCase& c, UINT tw, UINT th, UINT px, UINT py, const std::vector<uint32_t>& src) {
  const double pi = 3.14159265358979323846;
  const double a = c.degrees * pi / 180.0;
  const double qx = (px + 0.5) / tw * 2 - 1;
  const double qy = 1 - (py + 0.5) / th * 2;
  const double x = qx * std::cos(a) + qy * std::sin(a);
  const double y = -qx * std::sin(a) + qy * std::cos(a);
  const double u = (x + 1) / 2;
  const double v = c.flip ? (1 + y) / 2 : (1 - y) / 2;
  const auto sx = static_cast<UINT>(std::lround(u * c.w - 0.5));
  const auto sy = static_cast<UINT>(std::lround(v * c.h - 0.5));
  const uint32_t p = src[sy * c.w + sx];
  return c.invert ? inverted(p) : p;
}

bool near(uint32_t a, uint32_t b) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 1) return false;
  return true;
}

class D3D11BaseTest : public D3DFixture {
 protected:
  void SetUp() override {
    D3DFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(base_.initD3D11(device_, context_));
  }
  void TearDown() override {
    base_.uninitD3D11();
    D3DFixture::TearDown();
  }
  OpenBase base_;
};

TEST_F(D3D11BaseTest, PipelineFlipsRotatesAndInvertsEveryPixel) {
  const PipelineCase cases[] = {
      {4, 4, false, 0, false}, {4, 4, true, 0, false},  {4, 4, false, 90, false}, {4, 4, true, 180, false},
      {4, 4, false, 270, true}, {7, 5, false, 0, false}, {7, 5, true, 0, true},    {7, 5, false, 90, false},
      {7, 5, true, 180, false}, {7, 5, true, 270, false}, {7, 5, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " flip=" << c.flip << " angle=" << c.degrees
                                      << " invert=" << c.invert);
    const auto src = pattern(c.w, c.h, c.w + c.degrees);
    const bool turned = c.degrees == 90 || c.degrees == 270;
    const UINT tw = turned ? c.h : c.w;
    const UINT th = turned ? c.w : c.h;
    ID3D11Texture2D* source = texture(c.w, c.h, src);
    ID3D11Texture2D* target = texture(tw, th, std::vector<uint32_t>(tw * th, 0));
    const D3D11Base::ProcessParams params{c.flip, c.invert, c.degrees};
    ASSERT_EQ(base_.processTexture(target, source, &params), S_OK);
    FrameData frame;
    ASSERT_EQ(base_.texture2ScreenFrame(frame, target, nullptr), S_OK);
    const auto out = framePixels(frame);
    for (UINT y = 0; y < th; ++y)
      for (UINT x = 0; x < tw; ++x)
        EXPECT_PRED2(near, out[y * tw + x], expectedPixel(c, tw, th, x, y, src)) << "pixel " << x << "," << y;
  }
  // Spot checks that do not rely on the model above: flip puts the last row first; 180 degrees
  // without flip reverses the pixel order.
  const auto src = pattern(4, 4, 9);
  ID3D11Texture2D* source = texture(4, 4, src);
  ID3D11Texture2D* target = texture(4, 4, std::vector<uint32_t>(16, 0));
  D3D11Base::ProcessParams flip{true, false, 0};
  ASSERT_EQ(base_.processTexture(target, source, &flip), S_OK);
  FrameData frame;
  ASSERT_EQ(base_.texture2ScreenFrame(frame, target, nullptr), S_OK);
  auto out = framePixels(frame);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, src.begin() + 12));
  D3D11Base::ProcessParams half{false, false, 180};
  ASSERT_EQ(base_.processTexture(target, source, &half), S_OK);
  ASSERT_EQ(base_.texture2ScreenFrame(frame, target, nullptr), S_OK);
  out = framePixels(frame);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), src.rbegin()));
}

TEST_F(D3D11BaseTest, QuadAndConstantBufferHoldTheTablesAndAreRebuiltOnlyForANewKey) {
  const float flipped[30] = {-1, -1, 0, 0, 0, -1, 1, 0, 0, 1, 1, -1, 0, 1, 0,
                             1,  -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1,  0, 1, 1};
  const float upright[30] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, -1, 0, 1, 1,
                             1,  -1, 0, 1, 1, -1, 1, 0, 0, 0, 1, 1,  0, 1, 0};
  const int before = qev::d3d::bufferCount();
  ASSERT_EQ(base_.updateVertexBuffer(true), S_OK);
  auto bytes = qev::d3d::bufferContents(base_.vertexBuffer);
  ASSERT_EQ(bytes.size(), 120u);
  EXPECT_EQ(std::memcmp(bytes.data(), flipped, 120), 0);
  ASSERT_EQ(base_.updateVertexBuffer(true), S_OK);
  EXPECT_EQ(qev::d3d::bufferCount(), before + 1);
  ASSERT_EQ(base_.updateVertexBuffer(false), S_OK);
  EXPECT_EQ(qev::d3d::bufferCount(), before + 2);
  bytes = qev::d3d::bufferContents(base_.vertexBuffer);
  EXPECT_EQ(std::memcmp(bytes.data(), upright, 120), 0);

  ASSERT_EQ(base_.updateConstBuffer(30.0f), S_OK);
  ASSERT_EQ(base_.updateConstBuffer(30.0f), S_OK);
  EXPECT_EQ(qev::d3d::bufferCount(), before + 3);
  bytes = qev::d3d::bufferContents(base_.constantBuffer);
  ASSERT_EQ(bytes.size(), 192u);
  float m[48];
  std::memcpy(m, bytes.data(), 192);
  const float c = std::cos(3.14159265f / 6), s = std::sin(3.14159265f / 6);
  const float model[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], model[i], 1e-6) << i;
  for (int i = 0; i < 32; ++i) EXPECT_EQ(m[16 + i], (i % 16) % 5 == 0 ? 1.0f : 0.0f) << i;
  ASSERT_EQ(base_.updateConstBuffer(-30.0f), S_OK);
  EXPECT_EQ(qev::d3d::bufferCount(), before + 4);
}

TEST_F(D3D11BaseTest, WideTexturesComeBackRowByRowIntoPackedFrames) {
  const auto src = pattern(1366, 4);
  ID3D11Texture2D* t = texture(1366, 4, src);
  FrameData frame;
  ASSERT_EQ(base_.texture2ScreenFrame(frame, t, nullptr), S_OK);
  EXPECT_EQ(frame.format.type, 4);
  EXPECT_EQ(frame.format.stride[0], 5464);
  EXPECT_EQ(frame.buffer.length(), 5464u * 4);
  EXPECT_EQ(framePixels(frame), src);
}

TEST_F(D3D11BaseTest, RectanglePartlyOutsideCopiesTheClippedPartWithMirroredRows) {
  const auto src = pattern(7, 5);
  ID3D11Texture2D* t = texture(7, 5, src);
  FrameData frame;
  const Rect rect{-2, 2, 3, 9};  // clipped to (0, 2)-(3, 5): texture rows 0..2 (mirrored)
  ASSERT_EQ(base_.texture2ScreenFrame(frame, t, &rect), S_OK);
  ASSERT_EQ(frame.format.width, 3);
  ASSERT_EQ(frame.format.height, 3);
  const auto out = framePixels(frame);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out[y * 3 + x], src[y * 7 + x]) << x << "," << y;
  // The staging texture is kept for the same size.
  ID3D11Texture2D* held = base_.stagingTexture;
  ASSERT_EQ(base_.texture2ScreenFrame(frame, t, &rect), S_OK);
  EXPECT_EQ(base_.stagingTexture, held);
}

TEST_F(D3D11BaseTest, UprightFullHdImageComesBackBottomUpByteForByte) {
  const auto src = pattern(1920, 1080, 3);
  ID3D11Texture2D* source = texture(1920, 1080, src);
  ID3D11Texture2D* target = texture(1920, 1080, {});
  const D3D11Base::ProcessParams flip{true, false, 0};
  ASSERT_EQ(base_.processTexture(target, source, &flip), S_OK);
  FrameData frame;
  ASSERT_EQ(base_.texture2ScreenFrame(frame, target, nullptr), S_OK);
  ASSERT_EQ(frame.format.stride[0], 7680);
  for (int y = 0; y < 1080; ++y)
    ASSERT_EQ(std::memcmp(frame.buffer.readPos + std::size_t(y) * 7680, src.data() + std::size_t(1079 - y) * 1920, 7680),
              0)
        << "row " << y;
}

// A buffer the device refuses fails the draw, and the log names the buffer that failed.
TEST_F(D3D11BaseTest, RefusedBuffersFailTheDrawAndAreNamed) {
  ID3D11Texture2D* source = texture(2, 2, pattern(2, 2));
  ID3D11Texture2D* target = texture(2, 2, {});
  struct Case {
    UINT bind;
    const char* line;
  } cases[] = {{D3D11_BIND_VERTEX_BUFFER, "D3D11Base::updateVertexBuffer, Failed to create vertex buffer, hr="},
               {D3D11_BIND_CONSTANT_BUFFER, "D3D11Base::updateConstBuffer, Failed to create constant buffer, hr="}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    OpenBase base;  // no buffers made yet
    ASSERT_TRUE(base.initD3D11(device_, context_));
    LogCapture log;
    qev::d3d::failBuffers(c.bind);
    const D3D11Base::ProcessParams p{};
    const HRESULT hr = base.processTexture(target, source, &p);
    qev::d3d::failBuffers(0);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(log.count(c.line), 1);
    base.uninitD3D11();
  }
}

TEST_F(D3D11BaseTest, ProcessingNeedsAnInitialisedPipelineAndBothTextures) {
  ID3D11Texture2D* t = texture(2, 2, pattern(2, 2));
  const D3D11Base::ProcessParams p{};
  EXPECT_EQ(base_.processTexture(nullptr, t, &p), E_FAIL);
  EXPECT_EQ(base_.processTexture(t, nullptr, &p), E_FAIL);
  LogCapture log;
  FrameData frame;
  EXPECT_EQ(base_.texture2ScreenFrame(frame, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(log.count("D3D11Base::texture2ScreenFrame, srcTexture is null"), 1);
  OpenBase fresh;
  EXPECT_EQ(fresh.processTexture(t, t, &p), E_FAIL);
}

// Without the inverting shader the pipeline still starts, says so once, and inverting draws the
// plain picture.
TEST_F(D3DFixture, MissingInvertShaderLeavesInversionToThePlainShader) {
  qev::d3d::failShadersContaining("1.0 - c.r");
  LogCapture log;
  OpenBase base;
  const bool ok = base.initD3D11(device_, context_);
  qev::d3d::failShadersContaining("");
  ASSERT_TRUE(ok);
  EXPECT_EQ(log.count("D3D11Base::loadShaders, Failed to create invert pixel shader"), 1);
  const auto src = pattern(4, 4, 4);
  ID3D11Texture2D* source = texture(4, 4, src);
  ID3D11Texture2D* target = texture(4, 4, {});
  const D3D11Base::ProcessParams invert{false, true, 0};
  ASSERT_EQ(base.processTexture(target, source, &invert), S_OK);
  FrameData frame;
  ASSERT_EQ(base.texture2ScreenFrame(frame, target, nullptr), S_OK);
  EXPECT_EQ(framePixels(frame), src);
  base.uninitD3D11();
}

// A vertex shader the device rejects stops the start.
TEST_F(D3DFixture, RejectedVertexShaderFailsTheStart) {
  qev::d3d::failShadersContaining("in vec3 POSITION");
  LogCapture log;
  OpenBase base;
  const bool ok = base.initD3D11(device_, context_);
  qev::d3d::failShadersContaining("");
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.count("D3D11Base::loadShaders, Failed to create vertex shader"), 1);
  EXPECT_EQ(log.count("D3D11Base::initD3D11, Failed to load shaders"), 1);
}

class DeviceChoiceTest : public ::testing::Test {
 protected:
  void TearDown() override { qev::d3d::setAdapters({}); }
  bool choose(const std::vector<qev::d3d::AdapterProfile>& adapters) {
    qev::d3d::setAdapters(adapters);
    IDXGIFactory1* factory = nullptr;
    EXPECT_EQ(dxgi_.CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
    OpenBase base;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    const bool ok = base.createD3D11Device(false, factory, d3d11_.D3D11CreateDevice, &device, &context);
    EXPECT_EQ(ok, device != nullptr);
    safeRelease(context);
    safeRelease(device);
    factory->Release();
    return ok;
  }
  D3D11Lib d3d11_;
  DXGILib dxgi_;
};

TEST_F(DeviceChoiceTest, OnlySoftwareAdaptersFailAfterTheSearch) {
  ASSERT_TRUE(qev::d3d::eglAvailable())
      << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  LogCapture log;
  EXPECT_FALSE(choose({{L"Basic Render", DXGI_ADAPTER_FLAG_SOFTWARE, true}}));
  std::vector<std::string> texts;
  for (auto& [level, text] : log.take()) texts.push_back(std::to_string(level) + " " + text.substr(0, text.find(", this=")));
  EXPECT_EQ(texts, (std::vector<std::string>{"3 D3D11Base::createD3D11Device, D2D=0, iGPU=1",
                                             "3 D3D11Base::createD3D11Device, adapter: Basic Render",
                                             "1 D3D11Base::createD3D11Device, failed"}));
}

TEST_F(DeviceChoiceTest, AFailingAdapterIsPassedForTheNextInPowerOrder) {
  ASSERT_TRUE(qev::d3d::eglAvailable())
      << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  LogCapture log;
  EXPECT_TRUE(choose({{L"discrete", 0, false}, {L"integrated", 0, true, true}}));
  std::vector<std::string> texts;
  for (auto& [level, text] : log.take()) texts.push_back(std::to_string(level) + " " + text.substr(0, text.find(", this=")));
  EXPECT_EQ(texts, (std::vector<std::string>{"3 D3D11Base::createD3D11Device, D2D=0, iGPU=1",
                                             "3 D3D11Base::createD3D11Device, adapter: integrated",
                                             "2 D3D11Base::createD3D11Device, D3D11CreateDevice failed with -2147467259",
                                             "3 D3D11Base::createD3D11Device, adapter: discrete"}));
}

}  // namespace
}  // namespace jix::testing

namespace jix::testing {
namespace {

// Catmull-Rom, the stand-in's high-quality cubic, on the CPU: the reference of the scaling tests.
uint32_t bicubic(const std::vector<uint32_t>& src, int w, int h, double sx, double sy) {
  auto weight = [](double x) {
    x = std::fabs(x);
    if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0.0;
  };
  const double fx = std::floor(sx), fy = std::floor(sy);
  double acc[4] = {0, 0, 0, 0};
  for (int j = -1; j <= 2; ++j)
    for (int i = -1; i <= 2; ++i) {
      const int x = std::clamp(static_cast<int>(fx) + i, 0, w - 1), y = std::clamp(static_cast<int>(fy) + j, 0, h - 1);
      const double k = weight(sx - fx - i) * weight(sy - fy - j);
      for (int c = 0; c < 4; ++c) acc[c] += k * ((src[y * w + x] >> (8 * c)) & 0xFF);
    }
  uint32_t out = 0;
  const double alpha = std::clamp(acc[3], 0.0, 255.0);
  for (int c = 0; c < 4; ++c) {
    double v = std::clamp(acc[c], 0.0, 255.0);
    if (c < 3) v = std::min(v, alpha);
    out |= static_cast<uint32_t>(std::lround(v)) << (8 * c);
  }
  return out;
}

bool within(uint32_t a, uint32_t b, int tolerance) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

class D2DTest : public D3DFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(d2d1_.D2D1CreateFactory, nullptr);
    ASSERT_TRUE(qev::d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    ASSERT_EQ(lib_.D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                     nullptr, 0, D3D11_SDK_VERSION, &device_, nullptr, &context_),
              S_OK);
    ASSERT_TRUE(base_.initD3D11(device_, context_));
    ID2D1Factory1* factory = nullptr;
    ASSERT_EQ(d2d1_.D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, nullptr,
                                      reinterpret_cast<void**>(&factory)),
              S_OK);
    IDXGIDevice1* dxgi = nullptr;
    ASSERT_EQ(device_->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgi)), S_OK);
    ID2D1Device* device = nullptr;
    ASSERT_EQ(factory->CreateDevice(dxgi, &device), S_OK);
    ID2D1DeviceContext* context = nullptr;
    ASSERT_EQ(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context), S_OK);
    EXPECT_TRUE(base_.InitD2D1(factory, device, context));
    context->Release();
    device->Release();
    dxgi->Release();
    factory->Release();
  }
  void TearDown() override {
    base_.uninitD3D11();
    D3DFixture::TearDown();
  }
  std::vector<uint32_t> run(UINT sw, UINT sh, UINT tw, UINT th, const std::vector<uint32_t>& src,
                            D3D11Base::ProcessParams params) {
    ID3D11Texture2D* source = texture(sw, sh, src);
    ID3D11Texture2D* target = texture(tw, th, {});
    EXPECT_EQ(base_.processTextureD2D(target, source, 96, &params), S_OK);
    FrameData frame;
    EXPECT_EQ(base_.texture2ScreenFrame(frame, target, nullptr), S_OK);
    return framePixels(frame);
  }
  D2D1Lib d2d1_;
  OpenBase base_;
};

TEST_F(D2DTest, ScalesFullHdTo720pLikeTheBicubicReference) {
  // A smooth picture with one hard edge, as screens have.
  std::vector<uint32_t> src(1920 * 1080);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      src[y * 1920 + x] = 0xFF000000u | ((x * 255 / 1919) << 16) | ((y * 255 / 1079) << 8) | (x < 960 ? 0x20 : 0xE0);
  const int before = qev::d3d::d2dDrawCount();
  const auto out = run(1920, 1080, 1280, 720, src, {false, false, 0});
  EXPECT_EQ(qev::d3d::d2dDrawCount(), before + 1);
  int bad = 0;
  for (int y = 0; y < 720; y += 7)
    for (int x = 0; x < 1280; x += 5) {
      const uint32_t want = bicubic(src, 1920, 1080, (x + 0.5) * 1.5 - 0.5, (y + 0.5) * 1.5 - 0.5);
      if (!within(out[y * 1280 + x], want, 2) && ++bad < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(bad, 0);
}

TEST_F(D2DTest, InversionAtAnotherSizeGoesThroughBothEffectsAndFlipFollows) {
  const auto src = pattern(8, 6, 11);
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flip" : "no flip");
    const int before = qev::d3d::d2dDrawCount();
    const auto out = run(8, 6, 4, 3, src, {flip, true, 0});
    EXPECT_EQ(qev::d3d::d2dDrawCount(), before + 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const int row = flip ? 2 - y : y;
        const uint32_t want = inverted(bicubic(src, 8, 6, (x + 0.5) * 2 - 0.5, (row + 0.5) * 2 - 0.5));
        EXPECT_PRED3(within, out[y * 4 + x], want, 2) << x << "," << y;
      }
  }
}

TEST_F(D2DTest, InversionAtEqualSizeNeverTouchesDirect2D) {
  const auto src = pattern(6, 4, 12);
  const int before = qev::d3d::d2dDrawCount();
  const auto out = run(6, 4, 6, 4, src, {false, true, 0});
  EXPECT_EQ(qev::d3d::d2dDrawCount(), before);
  for (std::size_t i = 0; i < src.size(); ++i) EXPECT_PRED3(within, out[i], inverted(src[i]), 1) << i;
}

TEST_F(D2DTest, NeedsADeviceContextAndBothTextures) {
  ID3D11Texture2D* t = texture(2, 2, pattern(2, 2));
  const D3D11Base::ProcessParams p{};
  EXPECT_EQ(base_.processTextureD2D(nullptr, t, 96, &p), E_FAIL);
  OpenBase plain;
  ASSERT_TRUE(plain.initD3D11(device_, context_));
  EXPECT_EQ(plain.processTextureD2D(t, t, 96, &p), E_FAIL);
  plain.uninitD3D11();
}

}  // namespace
}  // namespace jix::testing

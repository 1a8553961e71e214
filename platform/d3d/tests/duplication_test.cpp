// Desktop outputs and their duplication: over the in-memory desktop (no pixels: unsupported) and
// over a private Xvfb with the fixture windows (damage-driven frames, rotation, the pointer, the
// test switches, the privacy of the shared segment).
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "d3d/d2d1.h"
#include "d3d/d3d_test.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/user_test.h"
#include "win32/x11.h"
#include "xloss/server_loss.h"

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/Xrandr.h>

namespace {

namespace d3d = qev::d3d;

const bool kSurfacelessDisplays = [] {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  return true;
}();

uint32_t gradient(int x, int y) {
  return 0xFF000000u | (static_cast<uint32_t>(y & 0xFF) << 16) | (static_cast<uint32_t>(x & 0xFF) << 8) | 0x40u;
}
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlack = 0xFF000000u;

// (key, perms) of the System V segments this process created.
std::vector<std::pair<long, std::string>> ownSegments() {
  std::vector<std::pair<long, std::string>> out;
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long key = 0, shmid = 0, size = 0, cpid = 0;
    std::string perms;
    f >> key >> shmid >> perms >> size >> cpid;
    if (cpid == getpid()) out.emplace_back(key, perms);
  }
  return out;
}

template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      reset();
      p = o.p;
      o.p = nullptr;
    }
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T** out() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
};

class DuplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::win32::desktop::reset();
    d3d::resetOutputs();
    ASSERT_TRUE(d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    ASSERT_EQ(d3d::createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr,
                                0, D3D11_SDK_VERSION, device_.out(), nullptr, context_.out()),
              S_OK);
    ASSERT_EQ(d3d::createFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(factory_.out())), S_OK);
    ASSERT_EQ(factory_->EnumAdapters1(0, adapter_.out()), S_OK);
  }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    d3d::resetOutputs();
  }
  static void TearDownTestSuite() { stopDisplay(); }

  // Xvfb of w x h with a red window, a gradient and a blue cover over its lower left; the Win32
  // stand-in reads it. The server and the fixture program serve the next cases of the same size
  // (one process); each case finds them as started.
  void startDisplay(int w, int h) {
    SharedDisplay& s = shared();
    if (s.running && (s.width != w || s.height != h)) stopDisplay();
    if (s.running) {
      ASSERT_NO_FATAL_FAILURE(restoreDisplay());
    } else {
      QEV_START_XVFB(xvfb_, w, h);
      ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                                 {"name=red,rect=10,10,100,50,color=ff0000",
                                  "name=grad,rect=200,100,300,200,gradient=1",
                                  "name=cover,class=QevCover,rect=300,250,100,100,color=0000ff"}))
          << fixture_.why();
      s = SharedDisplay{true, w, h};
    }
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  }

  // What a case may have changed, put back: the windows' places, the monitors, the root's cursor,
  // the pointer where the server starts it (the middle).
  void restoreDisplay() {
    for (const char* line : {"move red 10 10", "move grad 200 100", "move cover 300 250"})
      ASSERT_TRUE(fixture_.command(line)) << line;
    Display* d = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, root, False, &n);
    for (int i = 0; i < n; ++i) {
      char* name = XGetAtomName(d, monitors[i].name);
      if (name != nullptr && std::string(name).rfind("QEV-", 0) == 0) XRRDeleteMonitor(d, root, monitors[i].name);
      if (name != nullptr) XFree(name);
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    XUndefineCursor(d, root);
    XTestFakeMotionEvent(d, -1, shared().width / 2, shared().height / 2, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }

  struct SharedDisplay {
    bool running = false;
    int width = 0, height = 0;
  };
  static SharedDisplay& shared() {
    static SharedDisplay state;
    return state;
  }
  static qev::testsupport::Xvfb& sharedXvfb() {
    static auto* xvfb = new qev::testsupport::Xvfb();  // stopped at the end of the suite
    return *xvfb;
  }
  static qev::testsupport::XFixture& sharedFixture() {
    static auto* fixture = new qev::testsupport::XFixture();
    return *fixture;
  }
  static void stopDisplay() {
    sharedFixture().stop();
    sharedXvfb().stop();
    shared() = SharedDisplay{};
  }

  Ref<IDXGIOutput1> output(UINT index) {
    Ref<IDXGIOutput> o;
    Ref<IDXGIOutput1> o1;
    EXPECT_EQ(adapter_->EnumOutputs(index, o.out()), S_OK);
    if (o.p) { EXPECT_EQ(o->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(o1.out())), S_OK); }
    return o1;
  }
  // Output `index` duplicated on this test's device.
  void duplicate(UINT index, Ref<IDXGIOutputDuplication>* dup) {
    Ref<IDXGIOutput1> o = output(index);
    ASSERT_NE(o.p, nullptr);
    ASSERT_EQ(o->DuplicateOutput(device_.p, dup->out()), S_OK);
  }

  // Pixels of a 320x240 picture that differ from the root's (made opaque); -1 when the root can't be read.
  static int differingFromRoot(const std::vector<uint32_t>& px, Display* d) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 320, 240, AllPlanes, ZPixmap);
    if (image == nullptr || px.size() < 320u * 240u) {
      if (image != nullptr) XDestroyImage(image);
      return -1;
    }
    int differing = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x)
        if (px[static_cast<size_t>(y) * 320 + x] != (static_cast<uint32_t>(XGetPixel(image, x, y)) | kBlack)) ++differing;
    XDestroyImage(image);
    return differing;
  }

  std::vector<uint32_t> pixels(IDXGIResource* r, UINT* w = nullptr, UINT* h = nullptr) {
    Ref<ID3D11Texture2D> t;
    EXPECT_EQ(r->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(t.out())), S_OK);
    return pixels(t.p, w, h);
  }
  std::vector<uint32_t> pixels(ID3D11Texture2D* t, UINT* w = nullptr, UINT* h = nullptr) {
    D3D11_TEXTURE2D_DESC d{};
    t->GetDesc(&d);
    if (w) *w = d.Width;
    if (h) *h = d.Height;
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Ref<ID3D11Texture2D> s;
    EXPECT_EQ(device_->CreateTexture2D(&d, nullptr, s.out()), S_OK);
    context_->CopyResource(s.p, t);
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context_->Map(s.p, 0, D3D11_MAP_READ, 0, &m), S_OK);
    std::vector<uint32_t> out;
    for (UINT y = 0; y < d.Height; ++y) {
      auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(m.pData) + y * m.RowPitch);
      out.insert(out.end(), row, row + d.Width);
    }
    context_->Unmap(s.p, 0);
    return out;
  }

  // Moves the pointer through XTest and waits until the server did.
  void movePointer(int x, int y) {
    Display* d = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(d, nullptr);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }

  Ref<ID3D11Device> device_;
  Ref<ID3D11DeviceContext> context_;
  Ref<IDXGIFactory1> factory_;
  Ref<IDXGIAdapter1> adapter_;
  qev::testsupport::Xvfb& xvfb_ = sharedXvfb();
  qev::testsupport::XFixture& fixture_ = sharedFixture();
};

// A texture of the device holding `px` (GL storage, as any texture made with data).
Ref<ID3D11Texture2D> textureWith(ID3D11Device* device, const std::vector<uint32_t>& px, UINT w, UINT h) {
  Ref<ID3D11Texture2D> t;
  const D3D11_TEXTURE2D_DESC d{w, h, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{px.data(), w * 4, 0};
  EXPECT_EQ(device->CreateTexture2D(&d, px.empty() ? nullptr : &data, t.out()), S_OK);
  return t;
}

// The pass capturers run: a quad over the target (flipped or not, scaled by `model`) drawn with
// a pixel shader.
const char* const kQuadVertexShader = R"(#version 300 es
in vec3 POSITION;
in vec2 TEXCOORD;
layout(std140) uniform ConstantBuffer { mat4 model; };
out highp vec2 uv;
void main() { gl_Position = model * vec4(POSITION, 1.0); uv = TEXCOORD; }
)";
const char* const kSamplePixelShader = R"(#version 300 es
precision highp float;
uniform sampler2D tx;
in highp vec2 uv;
out vec4 color;
// Sampling is all it does.
void main() { color = texture(tx, uv); }
)";
const char* const kInvertPixelShader = R"(#version 300 es
precision highp float;
uniform sampler2D tx;
in highp vec2 uv;
out vec4 color;
void main() { vec4 c = texture(tx, uv); color = vec4(1.0 - c.rgb, c.a); }
)";

// The stages of the pass, made once for a test.
struct QuadShaders {
  explicit QuadShaders(ID3D11Device* device) {
    EXPECT_EQ(device->CreateVertexShader(kQuadVertexShader, std::strlen(kQuadVertexShader), nullptr, vs.out()), S_OK);
    EXPECT_EQ(device->CreatePixelShader(kSamplePixelShader, std::strlen(kSamplePixelShader), nullptr, sample.out()),
              S_OK);
    EXPECT_EQ(device->CreatePixelShader(kInvertPixelShader, std::strlen(kInvertPixelShader), nullptr, invert.out()),
              S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    EXPECT_EQ(device->CreateInputLayout(elements, 2, kQuadVertexShader, std::strlen(kQuadVertexShader), layout.out()),
              S_OK);
    D3D11_SAMPLER_DESC sd{};
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    EXPECT_EQ(device->CreateSamplerState(&sd, sampler.out()), S_OK);
  }
  Ref<ID3D11VertexShader> vs;
  Ref<ID3D11PixelShader> sample, invert;
  Ref<ID3D11InputLayout> layout;
  Ref<ID3D11SamplerState> sampler;
};

void drawQuad(ID3D11Device* device, ID3D11DeviceContext* context, const QuadShaders& stages,
              ID3D11Texture2D* source, ID3D11Texture2D* target, bool inverting, bool flip, float scale,
              ID3D11BlendState* blend = nullptr) {
  ASSERT_NE(stages.vs.p, nullptr);
  ASSERT_NE(stages.layout.p, nullptr);
  const float t = flip ? 0.0f : 1.0f, b = flip ? 1.0f : 0.0f;
  const float quad[30] = {-1, -1, 0, 0, t, -1, 1, 0, 0, b, 1, -1, 0, 1, t, 1, -1, 0, 1, t, -1, 1, 0, 0, b, 1, 1, 0, 1, b};
  const float model[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Ref<ID3D11Buffer> vb, cb;
  const D3D11_BUFFER_DESC vd{sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA vdata{quad, 0, 0};
  ASSERT_EQ(device->CreateBuffer(&vd, &vdata, vb.out()), S_OK);
  const D3D11_BUFFER_DESC cd{sizeof model, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  const D3D11_SUBRESOURCE_DATA cdata{model, 0, 0};
  ASSERT_EQ(device->CreateBuffer(&cd, &cdata, cb.out()), S_OK);
  Ref<ID3D11ShaderResourceView> srv;
  Ref<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateShaderResourceView(source, nullptr, srv.out()), S_OK);
  ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, rtv.out()), S_OK);
  D3D11_TEXTURE2D_DESC td{};
  target->GetDesc(&td);
  const UINT stride = 20, offset = 0;
  context->IASetInputLayout(stages.layout.p);
  context->IASetVertexBuffers(0, 1, &vb.p, &stride, &offset);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetConstantBuffers(0, 1, &cb.p);
  context->VSSetShader(stages.vs.p, nullptr, 0);
  context->PSSetShader(inverting ? stages.invert.p : stages.sample.p, nullptr, 0);
  context->PSSetSamplers(0, 1, &stages.sampler.p);
  context->PSSetShaderResources(0, 1, &srv.p);
  context->OMSetBlendState(blend, nullptr, 0xFFFFFFFFu);
  context->OMSetRenderTargets(1, &rtv.p, nullptr);
  const D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(td.Width), static_cast<FLOAT>(td.Height), 0, 1};
  context->RSSetViewports(1, &viewport);
  context->Draw(6, 0);
}

// Direct2D's 1:1 draw of `source` into `target` at `offset`.
void drawBitmap(ID3D11Device* device, ID3D11Texture2D* source, ID3D11Texture2D* target, float offset) {
  Ref<ID2D1Factory1> factory;
  ASSERT_EQ(d3d::createD2DFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, nullptr,
                                  reinterpret_cast<void**>(factory.out())),
            S_OK);
  Ref<IDXGIDevice> dxgi;
  ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(dxgi.out())), S_OK);
  Ref<ID2D1Device> d2d;
  ASSERT_EQ(factory->CreateDevice(dxgi.p, d2d.out()), S_OK);
  Ref<ID2D1DeviceContext> dc;
  ASSERT_EQ(d2d->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, dc.out()), S_OK);
  auto bitmapOf = [&](ID3D11Texture2D* t, D2D1_BITMAP_OPTIONS options) {
    Ref<IDXGISurface> surface;
    EXPECT_EQ(t->QueryInterface(IID_IDXGISurface, reinterpret_cast<void**>(surface.out())), S_OK);
    const D2D1_BITMAP_PROPERTIES1 props{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96, options,
                                        nullptr};
    Ref<ID2D1Bitmap1> b;
    EXPECT_EQ(dc->CreateBitmapFromDxgiSurface(surface.p, &props, b.out()), S_OK);
    return b;
  };
  Ref<ID2D1Bitmap1> in = bitmapOf(source, D2D1_BITMAP_OPTIONS_NONE);
  Ref<ID2D1Bitmap1> out = bitmapOf(target, D2D1_BITMAP_OPTIONS_TARGET);
  ASSERT_NE(in.p, nullptr);
  ASSERT_NE(out.p, nullptr);
  const D2D1_SIZE_F size = in->GetSize();
  dc->BeginDraw();
  dc->SetTarget(out.p);
  const D2D1_RECT_F dest{offset, 0, offset + size.width, size.height};
  const D2D1_RECT_F src{0, 0, size.width, size.height};
  dc->DrawBitmap(in.p, &dest, 1.0f, D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC, &src, nullptr);
  EXPECT_EQ(dc->EndDraw(nullptr, nullptr), S_OK);
  dc->SetTarget(nullptr);
}

TEST_F(DuplicationTest, PassesOverTheAcquiredPictureGiveWhatRenderingGives) {
  startDisplay(320, 240);
  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
  Ref<ID3D11Texture2D> acquired;
  ASSERT_EQ(r->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(acquired.out())), S_OK);
  UINT w = 0, h = 0;
  const std::vector<uint32_t> desktop = pixels(acquired.p, &w, &h);
  // The same pixels in a texture of GL's: each pass must give the same on both.
  Ref<ID3D11Texture2D> rendered = textureWith(device_.p, desktop, w, h);
  const QuadShaders stages(device_.p);
  struct Case {
    const char* name;
    bool inverting;
    bool flip;
    float scale;
    UINT targetW, targetH;
    bool answeredWithoutRendering;
  };
  const Case cases[] = {
      {"copy", false, false, 1.0f, w, h, true},
      {"flip", false, true, 1.0f, w, h, true},
      {"inverting shader", true, true, 1.0f, w, h, false},
      {"quad over the middle", false, true, 0.5f, w, h, false},
      {"smaller target", false, true, 1.0f, w / 2, h / 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<ID3D11Texture2D> fromView = textureWith(device_.p, {}, c.targetW, c.targetH);
    Ref<ID3D11Texture2D> fromGl = textureWith(device_.p, {}, c.targetW, c.targetH);
    const int before = d3d::viewDrawCount();
    drawQuad(device_.p, context_.p, stages, acquired.p, fromView.p, c.inverting, c.flip, c.scale);
    EXPECT_EQ(d3d::viewDrawCount() - before, c.answeredWithoutRendering ? 1 : 0);
    drawQuad(device_.p, context_.p, stages, rendered.p, fromGl.p, c.inverting, c.flip, c.scale);
    const auto got = pixels(fromView.p), want = pixels(fromGl.p);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    if (c.flip && c.scale == 1.0f && c.targetW == w) {
      EXPECT_EQ(got[(h - 1 - 30) * w + 50], c.inverting ? 0xFF00FFFFu : kRed);  // upside down
      EXPECT_EQ(got[(h - 1 - 150) * w + 250], c.inverting ? (~gradient(50, 50) | kBlack) : gradient(50, 50));
    }
    // A pass over the moved picture (a view of a view) still agrees.
    Ref<ID3D11Texture2D> again = textureWith(device_.p, {}, c.targetW, c.targetH);
    Ref<ID3D11Texture2D> againGl = textureWith(device_.p, {}, c.targetW, c.targetH);
    drawQuad(device_.p, context_.p, stages, fromView.p, again.p, false, true, 1.0f);
    drawQuad(device_.p, context_.p, stages, fromGl.p, againGl.p, false, true, 1.0f);
    EXPECT_TRUE(pixels(again.p) == pixels(againGl.p));
  }
  // A small blended draw (a pointer) into a target that shows the picture: only its part goes
  // through the renderer, with the same pixels as a target of GL's.
  {
    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0] = {TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                          D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    Ref<ID3D11BlendState> blend;
    ASSERT_EQ(device_->CreateBlendState(&bd, blend.out()), S_OK);
    std::vector<uint32_t> translucent(32 * 32);
    for (size_t i = 0; i < translucent.size(); ++i) translucent[i] = (static_cast<uint32_t>(i * 7 % 256) << 24) | 0x20C040u;
    Ref<ID3D11Texture2D> pointer = textureWith(device_.p, translucent, 32, 32);
    Ref<ID3D11Texture2D> fromView = textureWith(device_.p, {}, w, h);
    Ref<ID3D11Texture2D> fromGl = textureWith(device_.p, {}, w, h);
    drawQuad(device_.p, context_.p, stages, acquired.p, fromView.p, false, true, 1.0f);
    drawQuad(device_.p, context_.p, stages, rendered.p, fromGl.p, false, true, 1.0f);
    drawQuad(device_.p, context_.p, stages, pointer.p, fromView.p, false, false, 0.1f, blend.p);
    drawQuad(device_.p, context_.p, stages, pointer.p, fromGl.p, false, false, 0.1f, blend.p);
    const auto got = pixels(fromView.p);
    EXPECT_TRUE(got == pixels(fromGl.p));
    EXPECT_NE(got[(h / 2) * w + w / 2], pixels(acquired.p)[(h - 1 - h / 2) * w + w / 2]);  // the pointer is there
    // The picture under it stays the duplication's: the next frame does not reach this texture.
    EXPECT_EQ(got[(h - 1 - 30) * w + 50], kRed);
  }
  // A pointer laid one to one (32 x 24 texels on as many pixels), each texel opaque or wholly
  // transparent, is answered without the renderer, with the same pixels; a translucent one, and
  // one whose texels were rewritten since it was made, are drawn as before.
  {
    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0] = {TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                          D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    Ref<ID3D11BlendState> blend;
    ASSERT_EQ(device_->CreateBlendState(&bd, blend.out()), S_OK);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    const auto sharp = [](size_t i) {
      return i % 3 == 0 ? 0x00FFFFFFu : 0xFF000000u | (static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFFu);
    };
    struct PointerCase {
      const char* name;
      bool translucent;
      bool flip;
      bool rewritten;
      bool answeredWithoutRendering;
    };
    const PointerCase pointerCases[] = {
        {"opaque and clear texels", false, false, false, true},
        {"opaque and clear texels, upside down", false, true, false, true},
        {"translucent texels", true, false, false, false},
        {"texels rewritten since", false, false, true, false},
    };
    for (const PointerCase& c : pointerCases) {
      SCOPED_TRACE(c.name);
      std::vector<uint32_t> texels(32 * 24);
      for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = c.translucent ? (static_cast<uint32_t>(i * 7 % 256) << 24) | 0x20C040u : sharp(i);
      Ref<ID3D11Texture2D> pointer = textureWith(device_.p, texels, 32, 24);
      if (c.rewritten) {
        for (uint32_t& t : texels) t ^= 0x00FF00FFu;
        context_->UpdateSubresource(pointer.p, 0, nullptr, texels.data(), 32 * 4, 0);
      }
      Ref<ID3D11Texture2D> fromView = textureWith(device_.p, {}, w, h);
      Ref<ID3D11Texture2D> fromGl = textureWith(device_.p, {}, w, h);
      drawQuad(device_.p, context_.p, stages, acquired.p, fromView.p, false, true, 1.0f);
      drawQuad(device_.p, context_.p, stages, rendered.p, fromGl.p, false, true, 1.0f);
      const int before = d3d::viewDrawCount();
      drawQuad(device_.p, context_.p, stages, pointer.p, fromView.p, false, c.flip, 0.1f, blend.p);
      EXPECT_EQ(d3d::viewDrawCount() - before, c.answeredWithoutRendering ? 1 : 0);
      drawQuad(device_.p, context_.p, stages, pointer.p, fromGl.p, false, c.flip, 0.1f, blend.p);
      const auto got = pixels(fromView.p), want = pixels(fromGl.p);
      EXPECT_TRUE(got == want);
      // The quad covers pixels [144, 176) x [108, 132): every texel is there, none outside.
      std::multiset<uint32_t> inQuad, opaque;
      for (UINT y = 108; y < 132; ++y)
        for (UINT x = 144; x < 176; ++x) inQuad.insert(got[y * w + x]);
      for (uint32_t t : texels)
        if (t >> 24 == 0xFF) opaque.insert(t);
      if (!c.translucent) {
        EXPECT_TRUE(std::includes(inQuad.begin(), inQuad.end(), opaque.begin(), opaque.end()));
      }
      EXPECT_EQ(got[107 * w + 150], want[107 * w + 150]);
      EXPECT_EQ(got[120 * w + 176] >> 24, 0xFFu);  // beside it: the picture, opaque
      EXPECT_EQ(got[(h - 1 - 30) * w + 50], kRed);
    }
  }
  // Direct2D's 1:1 draw of the opaque picture over the whole target is the picture; one that
  // leaves part of the target keeps what was there.
  for (float offset : {0.0f, 16.0f}) {
    SCOPED_TRACE(offset);
    Ref<ID3D11Texture2D> fromView = textureWith(device_.p, std::vector<uint32_t>(w * h, 0x80402010u), w, h);
    Ref<ID3D11Texture2D> fromGl = textureWith(device_.p, std::vector<uint32_t>(w * h, 0x80402010u), w, h);
    const int before = d3d::viewDrawCount();
    drawBitmap(device_.p, acquired.p, fromView.p, offset);
    EXPECT_EQ(d3d::viewDrawCount() - before, offset == 0 ? 1 : 0);
    drawBitmap(device_.p, rendered.p, fromGl.p, offset);
    const auto got = pixels(fromView.p);
    EXPECT_TRUE(got == pixels(fromGl.p));
    EXPECT_EQ(got[30 * w + 50 + static_cast<UINT>(offset)], kRed);
    if (offset > 0) {
      EXPECT_EQ(got[5 * w], 0x80402010u);
    }
  }
  EXPECT_EQ(dup->ReleaseFrame(), S_OK);
}

TEST_F(DuplicationTest, TexturesKeepTheirPictureWhenLaterFramesCome) {
  startDisplay(320, 240);
  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  // Each frame copied into a texture of its own and kept: more pictures than the duplication
  // keeps buffers for, so the oldest texture must lose nothing when its buffer is written again.
  std::vector<Ref<ID3D11Texture2D>> kept(4);
  std::vector<std::vector<uint32_t>> seen;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      ASSERT_TRUE(fixture_.command("move red " + std::to_string(10 + 40 * i) + " 10"));
    }
    DXGI_OUTDUPL_FRAME_INFO info{};
    Ref<IDXGIResource> r;
    ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
    Ref<ID3D11Texture2D> acquired;
    ASSERT_EQ(r->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(acquired.out())), S_OK);
    kept[static_cast<size_t>(i)] = textureWith(device_.p, {}, 320, 240);
    context_->CopyResource(kept[static_cast<size_t>(i)].p, acquired.p);
    seen.push_back(pixels(acquired.p));
    EXPECT_EQ(seen.back()[30 * 320 + 15 + 40 * i], kRed);
    ASSERT_EQ(dup->ReleaseFrame(), S_OK);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_TRUE(pixels(kept[i].p) == seen[i]) << i;
  }
}

TEST_F(DuplicationTest, DirtyRectanglesAreTheDamageAndThePictureIsTheServers) {
  startDisplay(320, 240);
  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  UINT required = 0;
  RECT rects[16] = {};
  EXPECT_EQ(dup->GetFrameDirtyRects(sizeof rects, rects, &required), DXGI_ERROR_INVALID_CALL);  // no frame held
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
  ASSERT_EQ(dup->GetFrameDirtyRects(sizeof rects, rects, &required), S_OK);
  ASSERT_EQ(required, sizeof(RECT));  // the first frame: the whole output
  EXPECT_EQ(info.TotalMetadataBufferSize, required);
  EXPECT_EQ(rects[0].left, 0);
  EXPECT_EQ(rects[0].top, 0);
  EXPECT_EQ(rects[0].right, 320);
  EXPECT_EQ(rects[0].bottom, 240);
  ASSERT_EQ(dup->GetFrameMoveRects(0, nullptr, &required), S_OK);
  EXPECT_EQ(required, 0u);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);

  // The red window (10, 10, 100 x 50) moves to (150, 120), under the gradient from x 200 on: its
  // old place and the new visible part are dirty (the
  // server may report the damage over more than one frame), the rest is not, and the picture is
  // the server's all over.
  ASSERT_TRUE(fixture_.command("move red 150 120"));
  ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
  EXPECT_EQ(dup->GetFrameDirtyRects(sizeof(RECT) - 1, rects, &required), DXGI_ERROR_MORE_DATA);
  ASSERT_GE(required, sizeof(RECT));
  std::vector<RECT> dirty;
  for (;;) {
    ASSERT_EQ(dup->GetFrameDirtyRects(sizeof rects, rects, &required), S_OK);
    dirty.insert(dirty.end(), rects, rects + required / sizeof(RECT));
    ASSERT_EQ(dup->ReleaseFrame(), S_OK);
    const HRESULT hr = dup->AcquireNextFrame(300, &info, r.out());
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) break;
    ASSERT_EQ(hr, S_OK);
  }
  auto covered = [&](int x, int y) {
    return std::any_of(dirty.begin(), dirty.end(),
                       [&](const RECT& d) { return x >= d.left && x < d.right && y >= d.top && y < d.bottom; });
  };
  EXPECT_TRUE(covered(10, 10) && covered(109, 59) && covered(150, 120) && covered(199, 169));
  EXPECT_FALSE(covered(300, 5));
  EXPECT_FALSE(covered(230, 150));
  EXPECT_FALSE(covered(5, 230));
  // A change of the pointer alone reads nothing: the picture is the one the texture shows.
  movePointer(300, 200);
  ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
  ASSERT_EQ(dup->GetFrameDirtyRects(sizeof rects, rects, &required), S_OK);
  EXPECT_EQ(required, 0u);
  EXPECT_EQ(info.AccumulatedFrames, 0u);
  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(differingFromRoot(pixels(r.p), d), 0);
  XCloseDisplay(d);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);
}

// An output that changed all over is read whole, one that changed in part by its damage: the
// picture is the server's after each change, whichever way it was read and into which buffer.
TEST_F(DuplicationTest, ThePictureIsTheServersAfterChangesAllOverAndInPart) {
  startDisplay(320, 240);
  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);
  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(d, nullptr);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x102030;
  const Window over = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 320, 240, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(d, over);
  GC gc = XCreateGC(d, over, 0, nullptr);
  XSync(d, False);
  const struct {
    int x, y, w, h;
    unsigned long color;
  } steps[] = {{0, 0, 320, 240, 0x204060}, {10, 10, 20, 20, 0xFF00FF}, {0, 0, 320, 240, 0x406080},
               {0, 0, 320, 240, 0x608040}, {100, 50, 30, 10, 0x00FF00}, {200, 200, 50, 30, 0xFFFF00},
               {0, 100, 320, 140, 0x112233}, {5, 5, 300, 10, 0x445566}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << step.w << "x" << step.h << " at " << step.x << "," << step.y);
    XSetForeground(d, gc, step.color);
    XFillRectangle(d, over, gc, step.x, step.y, static_cast<unsigned>(step.w), static_cast<unsigned>(step.h));
    XSync(d, False);
    ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
    EXPECT_EQ(differingFromRoot(pixels(r.p), d), 0);
    ASSERT_EQ(dup->ReleaseFrame(), S_OK);
  }
  XFreeGC(d, gc);
  XDestroyWindow(d, over);
  XCloseDisplay(d);
}

TEST_F(DuplicationTest, OutputsAreTheMonitorsAndTheInMemoryDesktopCannotBeDuplicated) {
  Ref<IDXGIOutput1> o = output(0);
  ASSERT_NE(o.p, nullptr);
  DXGI_OUTPUT_DESC desc{};
  ASSERT_EQ(o->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Monitor, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL));
  EXPECT_EQ(desc.DesktopCoordinates.right, 1920);
  EXPECT_EQ(desc.DesktopCoordinates.bottom, 1080);
  EXPECT_TRUE(desc.AttachedToDesktop);
  EXPECT_EQ(desc.Rotation, DXGI_MODE_ROTATION_IDENTITY);
  Ref<IDXGIOutput> none;
  EXPECT_EQ(adapter_->EnumOutputs(1, none.out()), DXGI_ERROR_NOT_FOUND);
  Ref<IDXGIOutputDuplication> dup;
  EXPECT_EQ(o->DuplicateOutput(device_.p, dup.out()), DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(dup.p, nullptr);
  EXPECT_EQ(o->DuplicateOutput(nullptr, dup.out()), E_INVALIDARG);
}

TEST_F(DuplicationTest, FramesComeWhenTheOutputChangesAndMustBeReleased) {
  startDisplay(640, 480);
  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  // The segment: no key, owner-only, already marked for removal (SHM_DEST).
  for (const auto& s : ownSegments()) {
    EXPECT_EQ(s.first, 0);
    EXPECT_EQ(s.second, "1600");
  }
  DXGI_OUTDUPL_DESC dd{};
  dup->GetDesc(&dd);
  EXPECT_EQ(dd.ModeDesc.Width, 640u);
  EXPECT_EQ(dd.ModeDesc.Height, 480u);
  EXPECT_TRUE(dd.DesktopImageInSystemMemory);  // upright: the segment the server wrote
  // The desktop image of the held frame: top-down rows, colours as the server wrote them (no alpha).
  const auto imageAt = [](const DXGI_MAPPED_RECT& m, int x, int y) {
    return reinterpret_cast<const uint32_t*>(m.pBits + static_cast<std::ptrdiff_t>(y) * m.Pitch)[x] | 0xFF000000u;
  };
  DXGI_MAPPED_RECT image{};
  EXPECT_EQ(dup->MapDesktopSurface(&image), DXGI_ERROR_INVALID_CALL);  // no frame held

  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);  // the first frame is the whole output
  const int maps = d3d::desktopMapCount();
  ASSERT_EQ(dup->MapDesktopSurface(&image), S_OK);
  EXPECT_EQ(d3d::desktopMapCount(), maps + 1);
  ASSERT_GE(image.Pitch, 640 * 4);
  EXPECT_EQ(imageAt(image, 50, 30), kRed);
  EXPECT_EQ(imageAt(image, 5, 5), kBlack);
  EXPECT_EQ(imageAt(image, 250, 150), gradient(50, 50));
  DXGI_MAPPED_RECT twice{};
  EXPECT_EQ(dup->MapDesktopSurface(&twice), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(dup->UnMapDesktopSurface(), S_OK);
  EXPECT_EQ(dup->UnMapDesktopSurface(), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(info.AccumulatedFrames, 1u);
  EXPECT_NE(info.LastPresentTime.QuadPart, 0);
  UINT w = 0, h = 0;
  auto px = pixels(r.p, &w, &h);
  ASSERT_EQ(w, 640u);
  ASSERT_EQ(h, 480u);
  EXPECT_EQ(px[30 * 640 + 50], kRed);
  EXPECT_EQ(px[5 * 640 + 5], kBlack);
  EXPECT_EQ(px[150 * 640 + 250], gradient(50, 50));

  Ref<IDXGIResource> again;
  EXPECT_EQ(dup->AcquireNextFrame(0, &info, again.out()), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(dup->ReleaseFrame(), S_OK);
  EXPECT_EQ(dup->ReleaseFrame(), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(dup->AcquireNextFrame(20, &info, again.out()), DXGI_ERROR_WAIT_TIMEOUT);  // nothing changed

  ASSERT_TRUE(fixture_.command("move red 400 300"));
  ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
  px = pixels(r.p);
  EXPECT_EQ(px[330 * 640 + 450], kRed);
  EXPECT_EQ(px[30 * 640 + 50], kBlack);
  ASSERT_EQ(dup->MapDesktopSurface(&image), S_OK);  // the new picture
  EXPECT_EQ(imageAt(image, 450, 330), kRed);
  EXPECT_EQ(imageAt(image, 50, 30), kBlack);
  EXPECT_EQ(dup->ReleaseFrame(), S_OK);  // unmaps too
  EXPECT_EQ(dup->UnMapDesktopSurface(), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(dup->MapDesktopSurface(&image), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(dup->MapDesktopSurface(nullptr), E_INVALIDARG);
}

TEST_F(DuplicationTest, RotatedPanelsGiveTheImageInPanelOrientation) {
  startDisplay(640, 480);
  const HMONITOR m = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  Ref<IDXGIOutput1> o = output(0);
  ASSERT_NE(o.p, nullptr);
  Ref<IDXGIOutputDuplication> before;
  ASSERT_EQ(o->DuplicateOutput(device_.p, before.out()), S_OK);
  struct Case {
    DXGI_MODE_ROTATION rotation;
    UINT w, h;
    // Panel position of the desktop point (x, y) of a 640 x 480 desktop.
    int (*px)(int x, int y);
    int (*py)(int x, int y);
  };
  const Case cases[] = {
      {DXGI_MODE_ROTATION_ROTATE90, 480, 640, [](int, int y) { return y; }, [](int x, int) { return 639 - x; }},
      {DXGI_MODE_ROTATION_ROTATE180, 640, 480, [](int x, int) { return 639 - x; }, [](int, int y) { return 479 - y; }},
      {DXGI_MODE_ROTATION_ROTATE270, 480, 640, [](int, int y) { return 479 - y; }, [](int x, int) { return x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    d3d::setOutputRotation(m, c.rotation);
    DXGI_OUTPUT_DESC desc{};
    ASSERT_EQ(o->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Rotation, c.rotation);
    Ref<IDXGIOutputDuplication> dup;
    ASSERT_EQ(o->DuplicateOutput(device_.p, dup.out()), S_OK);
    DXGI_OUTDUPL_DESC dd{};
    dup->GetDesc(&dd);
    EXPECT_FALSE(dd.DesktopImageInSystemMemory);  // turned into a texture
    DXGI_OUTDUPL_FRAME_INFO info{};
    Ref<IDXGIResource> r;
    ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
    DXGI_MAPPED_RECT image{};
    EXPECT_EQ(dup->MapDesktopSurface(&image), DXGI_ERROR_UNSUPPORTED);
    UINT w = 0, h = 0;
    const auto px = pixels(r.p, &w, &h);
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    EXPECT_EQ(px[c.py(50, 30) * w + c.px(50, 30)], kRed);
    for (int x : {200, 260, 499})
      for (int y : {100, 177, 299}) EXPECT_EQ(px[c.py(x, y) * w + c.px(x, y)], gradient(x - 200, y - 100)) << x << "," << y;
    EXPECT_EQ(dup->ReleaseFrame(), S_OK);
  }
  // The duplication made before the mode change has lost access.
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  EXPECT_EQ(before->AcquireNextFrame(0, &info, r.out()), DXGI_ERROR_ACCESS_LOST);
}

TEST_F(DuplicationTest, SwitchesMakeDuplicationAndAcquireFail) {
  startDisplay(640, 480);
  const HMONITOR m = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  Ref<IDXGIOutput1> o = output(0);
  ASSERT_NE(o.p, nullptr);
  Ref<IDXGIOutputDuplication> dup;
  d3d::setDuplicateFailure(m, E_ACCESSDENIED);
  EXPECT_EQ(o->DuplicateOutput(device_.p, dup.out()), E_ACCESSDENIED);
  d3d::setDuplicateFailure(m, S_OK);
  ASSERT_EQ(o->DuplicateOutput(device_.p, dup.out()), S_OK);

  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  d3d::setAcquireFailure(m, DXGI_ERROR_WAIT_TIMEOUT);
  EXPECT_EQ(dup->AcquireNextFrame(0, &info, r.out()), DXGI_ERROR_WAIT_TIMEOUT);
  d3d::setAcquireFailure(m, S_OK);
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);
  d3d::setAcquireFailure(m, DXGI_ERROR_ACCESS_LOST);
  EXPECT_EQ(dup->AcquireNextFrame(0, &info, r.out()), DXGI_ERROR_ACCESS_LOST);
  d3d::setAcquireFailure(m, S_OK);
  EXPECT_EQ(dup->AcquireNextFrame(0, &info, r.out()), DXGI_ERROR_ACCESS_LOST);  // lost for good
  Ref<IDXGIOutputDuplication> fresh;
  ASSERT_EQ(o->DuplicateOutput(device_.p, fresh.out()), S_OK);
  EXPECT_EQ(fresh->AcquireNextFrame(500, &info, r.out()), S_OK);
  EXPECT_EQ(fresh->ReleaseFrame(), S_OK);

  // An image kept in video memory: the frames still show it, but it cannot be mapped.
  d3d::setImageInVideoMemory(m, true);
  Ref<IDXGIOutputDuplication> video;
  ASSERT_EQ(o->DuplicateOutput(device_.p, video.out()), S_OK);
  DXGI_OUTDUPL_DESC dd{};
  video->GetDesc(&dd);
  EXPECT_FALSE(dd.DesktopImageInSystemMemory);
  ASSERT_EQ(video->AcquireNextFrame(500, &info, r.out()), S_OK);
  DXGI_MAPPED_RECT image{};
  EXPECT_EQ(video->MapDesktopSurface(&image), DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(pixels(r.p)[30 * 640 + 50], kRed);
  EXPECT_EQ(video->ReleaseFrame(), S_OK);
  fresh->GetDesc(&dd);
  EXPECT_TRUE(dd.DesktopImageInSystemMemory);  // made before the switch
}

// How the duplication's connection meets the loss of its server: at the next acquire, or under an
// acquire on another thread, with the next acquire and the duplication's release on this one.
enum class Loss { AtTheNextAcquire, UnderAnAcquireElsewhere };

class DuplicationLossTest : public DuplicationTest {
 protected:
  void outliveTheServer(Loss loss) {
    startDisplay(640, 480);
    if (HasFatalFailure()) return;
    Ref<IDXGIOutputDuplication> dup;
    ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
    DXGI_OUTDUPL_FRAME_INFO info{};
    Ref<IDXGIResource> r;
    ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
    ASSERT_EQ(dup->ReleaseFrame(), S_OK);
    fixture_.stop();
    HRESULT acquired = S_OK;
    if (loss == Loss::AtTheNextAcquire) {
      xvfb_.stop();
      acquired = dup->AcquireNextFrame(500, &info, r.out());
    } else {
      ASSERT_TRUE(qev::xloss::testing::killUnderACall(
          xvfb_, [&] { acquired = dup->AcquireNextFrame(5000, &info, r.out()); }))
          << "the acquire never waited for the server";
    }
    shared() = SharedDisplay{};
    EXPECT_EQ(acquired, DXGI_ERROR_ACCESS_LOST);
    EXPECT_EQ(dup->AcquireNextFrame(0, &info, r.out()), DXGI_ERROR_ACCESS_LOST);
    dup.reset();
  }
};

// The duplication ends with the error of a lost desktop and the process goes on (Xlib's own way
// with a lost server is to end it), in a child of its own that reaches its end only if it did.
TEST_F(DuplicationLossTest, ALostServerEndsTheDuplicationNotTheProcess) {
  ASSERT_EQ(access(qev::testsupport::xvfbPath().c_str(), X_OK), 0)
      << "Xvfb is not installed (Debian package xvfb, tools/packages.txt)";
  for (const Loss loss : {Loss::AtTheNextAcquire, Loss::UnderAnAcquireElsewhere}) {
    SCOPED_TRACE(loss == Loss::AtTheNextAcquire ? "at the next acquire" : "under an acquire elsewhere");
    qev::xloss::testing::expectTheProcessGoesOn([this, loss] { outliveTheServer(loss); });
  }
}

TEST_F(DuplicationTest, ThePointerComesWithItsPositionVisibilityAndShape) {
  startDisplay(640, 480);
  const HMONITOR m = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  movePointer(300, 200);
  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
  EXPECT_NE(info.LastMouseUpdateTime.QuadPart, 0);
  EXPECT_TRUE(info.PointerPosition.Visible);
  ASSERT_GT(info.PointerShapeBufferSize, 0u);
  std::vector<uint8_t> shape(info.PointerShapeBufferSize);
  UINT required = 0;
  DXGI_OUTDUPL_POINTER_SHAPE_INFO si{};
  EXPECT_EQ(dup->GetFramePointerShape(1, shape.data(), &required, &si), DXGI_ERROR_MORE_DATA);
  EXPECT_EQ(required, info.PointerShapeBufferSize);
  ASSERT_EQ(dup->GetFramePointerShape(UINT(shape.size()), shape.data(), &required, &si), S_OK);
  EXPECT_EQ(si.Type, UINT(DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR));
  EXPECT_EQ(si.Pitch, si.Width * 4);
  EXPECT_EQ(size_t(si.Pitch) * si.Height, shape.size());
  // The position is the shape's top-left corner.
  EXPECT_EQ(info.PointerPosition.Position.x, 300 - si.HotSpot.x);
  EXPECT_EQ(info.PointerPosition.Position.y, 200 - si.HotSpot.y);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);

  movePointer(320, 210);  // only the pointer: no new image
  ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
  EXPECT_EQ(info.AccumulatedFrames, 0u);
  EXPECT_NE(info.LastMouseUpdateTime.QuadPart, 0);
  EXPECT_EQ(info.PointerShapeBufferSize, 0u);
  EXPECT_EQ(info.PointerPosition.Position.x, 320 - si.HotSpot.x);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);
  EXPECT_EQ(dup->AcquireNextFrame(20, &info, r.out()), DXGI_ERROR_WAIT_TIMEOUT);

  d3d::PointerShape mono;
  mono.type = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME;
  mono.width = 8;
  mono.height = 4;
  mono.pitch = 1;
  mono.hotSpot = POINT{1, 1};
  mono.bytes = {0xFF, 0x0F, 0x00, 0xF0};
  d3d::setPointerShape(m, &mono);
  ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
  ASSERT_EQ(info.PointerShapeBufferSize, 4u);
  ASSERT_EQ(dup->GetFramePointerShape(4, shape.data(), &required, &si), S_OK);
  EXPECT_EQ(si.Type, UINT(DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME));
  EXPECT_EQ(std::vector<uint8_t>(shape.begin(), shape.begin() + 4), mono.bytes);
  EXPECT_EQ(info.PointerPosition.Position.x, 319);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);

  d3d::setPointerHidden(m, true);
  ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
  EXPECT_FALSE(info.PointerPosition.Visible);
  EXPECT_EQ(dup->ReleaseFrame(), S_OK);
}

// A wait for a frame sleeps until the server or a switch has news: nothing changing, it looks once
// and once more at its time-out; a move of the pointer or a switch changed meanwhile ends it at
// once (bounded far below its time-out).
TEST_F(DuplicationTest, AWaitSleepsUntilThereIsNews) {
  startDisplay(640, 480);
  const HMONITOR m = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);

  const int looks = d3d::duplicationLookCount();
  EXPECT_EQ(dup->AcquireNextFrame(200, &info, r.out()), DXGI_ERROR_WAIT_TIMEOUT);
  EXPECT_LE(d3d::duplicationLookCount() - looks, 3) << "no look every 10 ms";

  using Clock = std::chrono::steady_clock;
  const std::function<void()> news[] = {[&] { movePointer(100, 120); }, [&] { d3d::setPointerHidden(m, true); }};
  for (const auto& change : news) {
    const int acquires = d3d::acquireCount();
    std::thread other([&] {
      // Once the acquire has begun (whether or not it sleeps yet, the change ends it).
      for (int i = 0; i < 20000 && d3d::acquireCount() == acquires; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      change();
    });
    const auto start = Clock::now();
    const HRESULT hr = dup->AcquireNextFrame(60000, &info, r.out());
    const auto waited = Clock::now() - start;
    other.join();
    ASSERT_EQ(hr, S_OK);
    EXPECT_NE(info.LastMouseUpdateTime.QuadPart, 0);
    EXPECT_LT(waited, std::chrono::seconds(30)) << "woken by the news, not by the time-out";
    ASSERT_EQ(dup->ReleaseFrame(), S_OK);
  }
  EXPECT_FALSE(info.PointerPosition.Visible);
}

TEST_F(DuplicationTest, TheCursorsTranslucentPixelsComeAsStraightAlpha) {
  startDisplay(640, 480);
  // A 2 x 1 cursor on the root: premultiplied 0x80400000 (half-transparent 0x800000) and opaque green.
  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  XRenderPictFormat* argb = XRenderFindStandardFormat(d, PictStandardARGB32);
  ASSERT_NE(argb, nullptr);
  const Pixmap pm = XCreatePixmap(d, root, 2, 1, 32);
  const Picture pic = XRenderCreatePicture(d, pm, argb, 0, nullptr);
  const XRenderColor half{0x4040, 0, 0, 0x8080}, green{0, 0xFFFF, 0, 0xFFFF};
  XRenderFillRectangle(d, PictOpSrc, pic, &half, 0, 0, 1, 1);
  XRenderFillRectangle(d, PictOpSrc, pic, &green, 1, 0, 1, 1);
  const Cursor cursor = XRenderCreateCursor(d, pic, 0, 0);
  XDefineCursor(d, root, cursor);
  XSync(d, False);
  movePointer(600, 450);  // over the root

  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
  ASSERT_EQ(info.PointerShapeBufferSize, 8u);
  std::vector<uint8_t> shape(8);
  UINT required = 0;
  DXGI_OUTDUPL_POINTER_SHAPE_INFO si{};
  ASSERT_EQ(dup->GetFramePointerShape(8, shape.data(), &required, &si), S_OK);
  EXPECT_EQ(si.Type, UINT(DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR));
  uint32_t px[2] = {};
  std::memcpy(px, shape.data(), 8);
  EXPECT_EQ(px[0], 0x80800000u) << std::hex << px[0];
  EXPECT_EQ(px[1], 0xFF00FF00u) << std::hex << px[1];
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);
  XFreeCursor(d, cursor);
  XRenderFreePicture(d, pic);
  XFreePixmap(d, pm);
  XCloseDisplay(d);
}

BOOL CALLBACK collect(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

HWND windowOfClass(const wchar_t* cls) {
  std::vector<HWND> all;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
  for (HWND w : all) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    if (std::wstring(buf) == cls) return w;
  }
  return nullptr;
}

TEST_F(DuplicationTest, WindowsExcludedByAffinityAreLeftOutOfThePicture) {
  startDisplay(640, 480);
  const HWND cover = windowOfClass(L"QevCover");
  ASSERT_NE(cover, nullptr);
  Ref<IDXGIOutputDuplication> dup;
  ASSERT_NO_FATAL_FAILURE(duplicate(0, &dup));
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
  auto px = pixels(r.p);
  EXPECT_EQ(px[260 * 640 + 350], 0xFF0000FFu);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);

  ASSERT_TRUE(SetWindowDisplayAffinity(cover, WDA_EXCLUDEFROMCAPTURE));
  ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);  // no damage, yet a new picture
  px = pixels(r.p);
  EXPECT_EQ(px[260 * 640 + 350], gradient(150, 160));  // the gradient under it
  EXPECT_EQ(px[320 * 640 + 350], kBlack);              // the root below the gradient
  EXPECT_EQ(px[30 * 640 + 50], kRed);                  // the rest as it is
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);

  ASSERT_TRUE(SetWindowDisplayAffinity(cover, WDA_NONE));
  ASSERT_EQ(dup->AcquireNextFrame(5000, &info, r.out()), S_OK);
  EXPECT_EQ(pixels(r.p)[260 * 640 + 350], 0xFF0000FFu);
  ASSERT_EQ(dup->ReleaseFrame(), S_OK);
}

TEST_F(DuplicationTest, EachRandrMonitorIsAnOutputWithItsOwnDamage) {
  startDisplay(640, 480);
  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(d, nullptr);
  XRRMonitorInfo left{}, right{};
  left.name = XInternAtom(d, "QEV-LEFT", False);
  left.primary = True;
  left.width = 320;
  left.height = 480;
  left.mwidth = 100;
  left.mheight = 150;
  right = left;
  right.name = XInternAtom(d, "QEV-RIGHT", False);
  right.primary = False;
  right.x = 320;
  XRRSetMonitor(d, DefaultRootWindow(d), &left);
  XRRSetMonitor(d, DefaultRootWindow(d), &right);
  XSync(d, False);
  XCloseDisplay(d);
  qev::win32::x11::sync();

  Ref<IDXGIOutput1> o0 = output(0), o1 = output(1);
  ASSERT_NE(o1.p, nullptr);
  DXGI_OUTPUT_DESC rightDesc{};
  ASSERT_EQ(o1->GetDesc(&rightDesc), S_OK);
  if (rightDesc.DesktopCoordinates.left == 0) std::swap(o0, o1);
  ASSERT_EQ(o1->GetDesc(&rightDesc), S_OK);
  EXPECT_EQ(rightDesc.DesktopCoordinates.left, 320);
  EXPECT_EQ(rightDesc.Monitor, MonitorFromPoint(POINT{400, 10}, MONITOR_DEFAULTTONULL));

  Ref<IDXGIOutputDuplication> dl, dr;
  ASSERT_EQ(o0->DuplicateOutput(device_.p, dl.out()), S_OK);
  ASSERT_EQ(o1->DuplicateOutput(device_.p, dr.out()), S_OK);
  DXGI_OUTDUPL_FRAME_INFO info{};
  Ref<IDXGIResource> r;
  for (IDXGIOutputDuplication* dup : {dl.p, dr.p}) {
    ASSERT_EQ(dup->AcquireNextFrame(500, &info, r.out()), S_OK);
    ASSERT_EQ(dup->ReleaseFrame(), S_OK);
  }
  ASSERT_TRUE(fixture_.command("move grad 330 100"));  // now wholly on the right
  ASSERT_EQ(dr->AcquireNextFrame(5000, &info, r.out()), S_OK);
  UINT w = 0;
  const auto px = pixels(r.p, &w);
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(px[150 * 320 + 60], gradient(50, 50));  // desktop (380, 150)
  ASSERT_EQ(dr->ReleaseFrame(), S_OK);
  // The gradient left the left output: that is damage there too; after it, nothing.
  ASSERT_EQ(dl->AcquireNextFrame(500, &info, r.out()), S_OK);
  ASSERT_EQ(dl->ReleaseFrame(), S_OK);
  EXPECT_EQ(dl->AcquireNextFrame(20, &info, r.out()), DXGI_ERROR_WAIT_TIMEOUT);
}

}  // namespace

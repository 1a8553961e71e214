// processTexture (flip and 90 degrees) plus texture2ScreenFrame of a 1920x1080 texture through
// D3D11Base on the graphics stand-in (frames per second), beside a bare GL draw of a textured quad
// into a framebuffer and glReadPixels of the same size on a context of its own, in the same run:
// the read-back limit. Ratio d3d_over_gl (aim: 0.5 or more; the stand-in adds the staging copy).
// And 3840x2160 -> 1920x1080 through processTextureD2D (high-quality cubic on the GPU) beside
// libyuv's ARGBScale with the box filter on the CPU: ratio d2d_over_libyuv (aim: 1.0 or more).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "d3d/d3d_test.h"
#include "jix/d3d11_base.h"
#include "libyuv/scale_argb.h"
#include "voz/trace.h"

namespace {

constexpr UINT kW = 1920, kH = 1080;

using qev::bench::Seconds;

class Base : public D3D11Base {};

// The limit: one textured quad drawn into a framebuffer and read back, nothing else.
struct BareGl {
  BareGl() {
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    dpy = get ? get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) return;
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(dpy, want, &config, 1, &n) || n < 1) return;
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, attribs);
    ok = ctx != EGL_NO_CONTEXT;
  }
  void setUp(const std::vector<uint32_t>& pixels) {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
    glGenTextures(2, tex);
    for (int i = 0; i < 2; ++i) {
      glBindTexture(GL_TEXTURE_2D, tex[i]);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kW, kH);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, tex[0]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[1], 0);
    const char* vs = "#version 300 es\nout vec2 uv;\nvoid main(){vec2 p=vec2(float(gl_VertexID&1),float(gl_VertexID>>1));"
                     "uv=p;gl_Position=vec4(p*2.0-1.0,0.0,1.0);}";
    const char* fs = "#version 300 es\nprecision highp float;uniform sampler2D tx;in vec2 uv;out vec4 c;"
                     "void main(){c=texture(tx,uv);}";
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(v, 1, &vs, nullptr);
    glCompileShader(v);
    glShaderSource(f, 1, &fs, nullptr);
    glCompileShader(f);
    program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);
    out.resize(std::size_t{kW} * kH);
  }
  void frame() {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glViewport(0, 0, kW, kH);
    glUseProgram(program);
    glBindTexture(GL_TEXTURE_2D, tex[0]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  }
  ~BareGl() {
    if (ok) {
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
      glDeleteFramebuffers(1, &fb);
      glDeleteTextures(2, tex);
      glDeleteProgram(program);
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(dpy, ctx);
    }
  }
  EGLDisplay dpy = EGL_NO_DISPLAY;
  EGLContext ctx = EGL_NO_CONTEXT;
  GLuint tex[2] = {0, 0};
  GLuint fb = 0;
  GLuint program = 0;
  std::vector<uint32_t> out;
  bool ok = false;
};

void BM_ProcessAndReadBack(benchmark::State& state) {
  voz::setTraceLevel(1);
  D3D11Lib lib;
  BareGl bare;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (!bare.ok || lib.D3D11CreateDevice == nullptr ||
      FAILED(lib.D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                   &device, nullptr, &context))) {
    state.SkipWithError("no EGL context can be made on this machine");
    return;
  }
  std::vector<uint32_t> pixels(std::size_t{kW} * kH);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
  bare.setUp(pixels);
  Base base;
  base.initD3D11(device, context);
  D3D11_TEXTURE2D_DESC d{kW, kH, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  D3D11_SUBRESOURCE_DATA init{pixels.data(), kW * 4, 0};
  ID3D11Texture2D* source = nullptr;
  device->CreateTexture2D(&d, &init, &source);
  d.Width = kH;
  d.Height = kW;
  ID3D11Texture2D* target = nullptr;
  device->CreateTexture2D(&d, nullptr, &target);
  jix::FrameData frame;
  const D3D11Base::ProcessParams params{true, false, 90.0f};
  double oursSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    base.processTexture(target, source, &params);
    base.texture2ScreenFrame(frame, target, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    bare.frame();
    auto t2 = std::chrono::steady_clock::now();
    oursSeconds += Seconds(t0, t1);
    bareSeconds += Seconds(t1, t2);
    benchmark::DoNotOptimize(frame.buffer.readPos);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["d3d_fps"] = n / oursSeconds;
  state.counters["gl_fps"] = n / bareSeconds;
  state.counters["d3d_over_gl"] = bareSeconds / oursSeconds;
  source->Release();
  target->Release();
  base.uninitD3D11();
  context->Release();
  device->Release();
}
BENCHMARK(BM_ProcessAndReadBack)->Unit(benchmark::kMillisecond);

void BM_D2DScaleDown(benchmark::State& state) {
  voz::setTraceLevel(1);
  D3D11Lib d3d11;
  D2D1Lib d2d1;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (d3d11.D3D11CreateDevice == nullptr || d2d1.D2D1CreateFactory == nullptr ||
      FAILED(d3d11.D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                     nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context))) {
    state.SkipWithError("no EGL context can be made on this machine");
    return;
  }
  constexpr UINT sw = 3840, sh = 2160;
  std::vector<uint32_t> pixels(std::size_t{sw} * sh);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
  Base base;
  base.initD3D11(device, context);
  ID2D1Factory1* factory = nullptr;
  IDXGIDevice1* dxgi = nullptr;
  ID2D1Device* device2d = nullptr;
  ID2D1DeviceContext* context2d = nullptr;
  d2d1.D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, nullptr,
                         reinterpret_cast<void**>(&factory));
  device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgi));
  factory->CreateDevice(dxgi, &device2d);
  device2d->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context2d);
  base.InitD2D1(factory, device2d, context2d);
  D3D11_TEXTURE2D_DESC d{sw, sh, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  D3D11_SUBRESOURCE_DATA init{pixels.data(), sw * 4, 0};
  ID3D11Texture2D* source = nullptr;
  device->CreateTexture2D(&d, &init, &source);
  d.Width = kW;
  d.Height = kH;
  ID3D11Texture2D* target = nullptr;
  device->CreateTexture2D(&d, nullptr, &target);
  jix::FrameData frame;
  std::vector<uint8_t> cpu(std::size_t{kW} * kH * 4);
  const D3D11Base::ProcessParams params{false, false, 0.0f};
  double oursSeconds = 0, yuvSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    base.processTextureD2D(target, source, 96, &params);
    base.texture2ScreenFrame(frame, target, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(pixels.data()), sw * 4, sw, sh, cpu.data(), kW * 4, kW, kH,
                      libyuv::kFilterBox);
    auto t2 = std::chrono::steady_clock::now();
    oursSeconds += Seconds(t0, t1);
    yuvSeconds += Seconds(t1, t2);
    benchmark::DoNotOptimize(frame.buffer.readPos);
    benchmark::DoNotOptimize(cpu.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["d2d_fps"] = n / oursSeconds;
  state.counters["libyuv_fps"] = n / yuvSeconds;
  state.counters["d2d_over_libyuv"] = yuvSeconds / oursSeconds;
  source->Release();
  target->Release();
  context2d->Release();
  device2d->Release();
  dxgi->Release();
  factory->Release();
  base.uninitD3D11();
  context->Release();
  device->Release();
}
BENCHMARK(BM_D2DScaleDown)->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()

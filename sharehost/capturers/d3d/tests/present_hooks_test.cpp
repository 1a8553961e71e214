// The present hooks in one process over the stand-in graphics libraries: a presenter window with
// Direct3D 9 devices, the copies read back through the shared-texture capturer.
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cinttypes>
#include <functional>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "log_capture.h"
#include "d3d/d3d9_test.h"
#include "d3d/d3d_test.h"
#include "detours/detours.h"
#include "jix/capture_options.h"
#include "jix/present_hooks.h"
#include "jix/shtex_capturer.h"
#include "win32/clock.h"
#include "win32/psapi.h"
#include "win32/timing.h"
#include "win32/system_test.h"
#include "win32/user_test.h"

namespace jix::testing {
namespace {

constexpr UINT kWidth = 64, kHeight = 48;

// FNV-1a over the executable segments of the loaded "d3d9.dll".
uint64_t d3d9CodeHash() {
  uint64_t hash = 1469598103934665603ull;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libd3d9.so")) return 0;
        auto* h = static_cast<uint64_t*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
          const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
          for (std::size_t k = 0; k < ph.p_memsz; ++k) *h = (*h ^ p[k]) * 1099511628211ull;
        }
        return 1;
      },
      &hash);
  return hash;
}

// The class of the presenters' windows, registered by the fixture (the probes' class is theirs).
constexpr char kPresenterClass[] = "QevPresenterWindow";

// A window and a Direct3D 9 device presenting into it.
struct Presenter {
  explicit Presenter(bool ex = true, D3DFORMAT format = D3DFMT_A8R8G8B8, HWND focus = nullptr, UINT w = kWidth,
                     UINT h = kHeight) {
    window = focus ? focus
                   : CreateWindowExA(0, kPresenterClass, "presenter", WS_POPUP, 0, 0, static_cast<int>(w),
                                     static_cast<int>(h), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ownWindow = focus == nullptr;
    HMODULE module = LoadLibraryA("d3d9.dll");
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.Windowed = TRUE;
    if (ex) {
      auto create = reinterpret_cast<PFN_DIRECT3D_CREATE9_EX>(GetProcAddress(module, "Direct3DCreate9Ex"));
      IDirect3D9Ex* d3dEx = nullptr;
      if (create && SUCCEEDED(create(D3D_SDK_VERSION, &d3dEx))) {
        d3d = d3dEx;
        IDirect3DDevice9Ex* dev = nullptr;
        if (SUCCEEDED(d3dEx->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, 0x840, &pp, nullptr, &dev))) device = dev;
      }
    } else {
      auto create = reinterpret_cast<PFN_DIRECT3D_CREATE9>(GetProcAddress(module, "Direct3DCreate9"));
      d3d = create ? create(D3D_SDK_VERSION) : nullptr;
      if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x840, &pp, &device);
    }
  }
  ~Presenter() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (ownWindow && window) DestroyWindow(window);
  }
  void fill(D3DCOLOR color) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_EQ(device->ColorFill(back, nullptr, color), S_OK);
    back->Release();
  }
  // The project clock moves past two frame intervals first, so that every present is due a copy.
  HRESULT present() {
    qev::win32::clock::advanceMs(100);
    return device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  HRESULT presentEx() {
    qev::win32::clock::advanceMs(100);
    IDirect3DDevice9Ex* ex = nullptr;
    if (FAILED(device->QueryInterface(IID_IDirect3DDevice9Ex, reinterpret_cast<void**>(&ex)))) return E_NOINTERFACE;
    const HRESULT hr = ex->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
    ex->Release();
    return hr;
  }
  HWND window = nullptr;
  bool ownWindow = true;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

std::vector<uint32_t> sharedPixels(HANDLE handle) {
  ShtexCapturer capturer;
  if (!capturer.init(handle)) return {};
  auto frame = makeScreenFrame();
  if (capturer.capture(*frame) != 0) return {};
  // Frame rows are bottom-up; back to top-down.
  std::vector<uint32_t> out;
  for (int32_t y = frame->height() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const uint32_t*>(frame->pixels() + std::size_t(y) * frame->format().stride[0]);
    out.insert(out.end(), row, row + frame->width());
  }
  return out;
}

bool inside(const RECT& r, UINT x, UINT y) {
  return LONG(x) >= r.left && LONG(x) < r.right && LONG(y) >= r.top && LONG(y) < r.bottom;
}

std::vector<std::string> hookLines(LogCapture& log) {
  std::vector<std::string> out;
  for (auto& [level, text] : log.take()) {
    if (text.rfind("[hlog] ", 0) == 0) out.push_back(text.substr(7));
    else if (text.rfind("hdx_handle: ", 0) == 0) out.push_back(text);
  }
  return out;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class PresentHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qev::d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    setHookLogSink(&logHookMessage);
    stopRequested.store(false);
    setHookFrameRate(30);
    if (hideD3d9_) qev::win32::os::setModuleHidden("d3d9", true);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kPresenterClass;
    ASSERT_NE(RegisterClassA(&wc), 0);
    ASSERT_TRUE(initPresentHooks());
    installed_ = installPresentHooks();
    // The probes made and released devices of their own; nothing is captured yet.
    EXPECT_EQ(hdxSharedHandle.load(), nullptr);
  }
  void TearDown() override {
    qev::win32::os::setModuleHidden("d3d9", false);
    hdxTargetWindow.store(nullptr);
    setHdxCoverRects({});
    qev::d3d9::failCreateTexture(false);
    qev::d3d::failSharedHandles(false);
    GlobalCaptureOptions::instance().magRealPresent = true;
    GlobalCaptureOptions::instance().backgroundColor = 0;
    setHookLogSink(nullptr);
    UnregisterClassA(kPresenterClass, GetModuleHandleA(nullptr));
  }

  bool hideD3d9_ = false;
  bool installed_ = false;
  qev::win32::clock::ManualScope clock_;
  LogCapture log_;
};

TEST_F(PresentHooksTest, ProbesFindTheEntriesInsideTheLibrariesAndTheHooksGoIn) {
  ASSERT_TRUE(installed_);
  const PresentHookOffsets& o = presentHookOffsets();
  MODULEINFO d3d9{}, dxgi{};
  ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), LoadLibraryA("d3d9.dll"), &d3d9, sizeof d3d9));
  ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), LoadLibraryA("dxgi.dll"), &dxgi, sizeof dxgi));
  for (uint32_t offset : {o.d3d9Present, o.d3d9PresentEx, o.d3d9SwapPresent}) {
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, d3d9.SizeOfImage);
  }
  for (uint32_t offset : {o.dxgiPresent, o.dxgiResizeBuffers, o.dxgiPresent1, o.dxgiRelease}) {
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, dxgi.SizeOfImage);
  }
  EXPECT_NE(o.d3d9Present, o.d3d9PresentEx);
  const auto lines = hookLines(log_);
  const std::vector<std::string> expected{"Hooked IDirect3DSwapChain9::Present", "Hooked IDirect3DDevice9Ex::PresentEx",
                                          "Hooked IDirect3DDevice9::Present",    "d3d9_init: begin",
                                          "d3d9_init: success",                  "Hooked D3D9"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(installPresentHooks()) << "hooked once, hooked for good";
  // The probes' class went with them: the process may initialise again.
  WNDCLASSEXA probeClass{};
  probeClass.cbSize = sizeof probeClass;
  EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), ProbeWindowClass::kName, &probeClass));
  EXPECT_TRUE(initPresentHooks());
  EXPECT_EQ(presentHookOffsets().d3d9Present, o.d3d9Present) << "the same entries found again";
}

TEST_F(PresentHooksTest, PresentOfAnotherFocusWindowGoesStraightThrough) {
  Presenter target, other;
  ASSERT_NE(other.device, nullptr);
  hdxTargetWindow.store(target.window);
  other.fill(D3DCOLOR_XRGB(1, 2, 3));
  setHdxCoverRects({RECT{0, 0, 8, 8}});
  log_.take();
  EXPECT_EQ(other.present(), S_OK);
  EXPECT_EQ(other.presentEx(), S_OK);
  EXPECT_EQ(qev::d3d9::presentCount(other.device), 2u);
  EXPECT_TRUE(hookLines(log_).empty());
  EXPECT_FALSE(hdxCaptureActive());
  EXPECT_FALSE(hdxFrameCopied.load());
  // The cover rectangles were not painted: the front buffer is the presenter's own colour.
  const auto front = qev::d3d9::frontBuffer(other.device);
  ASSERT_EQ(front.size(), std::size_t(kWidth) * kHeight * 4);
  uint32_t first;
  std::memcpy(&first, front.data(), 4);
  EXPECT_EQ(first, D3DCOLOR_XRGB(1, 2, 3));
  // No target window at all: a device made for no window is no match either.
  hdxTargetWindow.store(nullptr);
  EXPECT_EQ(other.present(), S_OK);
  EXPECT_FALSE(hdxCaptureActive());
}

TEST_F(PresentHooksTest, TargetPresentSharesTheBackBufferWithTheCoversInTheBackgroundColour) {
  Presenter target;
  ASSERT_NE(target.device, nullptr);
  hdxTargetWindow.store(target.window);
  GlobalCaptureOptions::instance().backgroundColor = 0x12405060;  // the top byte is not the alpha
  const std::vector<RECT> covers{RECT{0, 0, 10, 10}, RECT{20, 30, 40, 48}, RECT{60, -5, 80, 4}};
  setHdxCoverRects(covers);
  target.fill(D3DCOLOR_XRGB(0xAA, 0xBB, 0xCC));
  log_.take();
  ASSERT_EQ(target.present(), S_OK);
  EXPECT_EQ(qev::d3d9::presentCount(target.device), 1u);
  ASSERT_TRUE(hdxCaptureActive());
  EXPECT_TRUE(hdxFrameCopied.load());
  const HANDLE handle = hdxSharedHandle.load();
  ASSERT_NE(handle, nullptr);
  const auto lines = hookLines(log_);
  char handleLine[64];
  std::snprintf(handleLine, sizeof handleLine, "hdx_handle: 0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(handle));
  const std::vector<std::string> expected{"d3d9 init", "d3d9 shared texture capture successful", "d3d9 init result 1",
                                          handleLine, "should render: 1"};
  EXPECT_EQ(lines, expected);

  auto pixels = sharedPixels(handle);
  ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x) {
      const bool covered = std::any_of(covers.begin(), covers.end(), [&](const RECT& r) { return inside(r, x, y); });
      ASSERT_EQ(pixels[y * kWidth + x], covered ? 0xFF405060u : 0xFFAABBCCu) << x << "," << y;
    }

  // The next frames follow, through PresentEx and the swap chain's Present too; the covers are
  // the list of the moment.
  setHdxCoverRects({});
  hdxFrameCopied.store(false);
  target.fill(D3DCOLOR_XRGB(1, 2, 3));
  ASSERT_EQ(target.presentEx(), S_OK);
  EXPECT_TRUE(hdxFrameCopied.load());
  pixels = sharedPixels(handle);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels.front(), D3DCOLOR_XRGB(1, 2, 3));
  target.fill(D3DCOLOR_XRGB(4, 5, 6));
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(target.device->GetSwapChain(0, &chain), S_OK);
  qev::win32::clock::advanceMs(100);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), S_OK);
  chain->Release();
  EXPECT_EQ(sharedPixels(handle).front(), D3DCOLOR_XRGB(4, 5, 6));
  EXPECT_EQ(qev::d3d9::presentCount(target.device), 3u);
  EXPECT_EQ(hdxSharedHandle.load(), handle) << "one texture for the capture's life";
}

TEST_F(PresentHooksTest, WithoutRealPresentTheHookAnswersSuccessAndSkipsIt) {
  for (bool real : {false, true}) {
    SCOPED_TRACE(real ? "real present" : "no real present");
    GlobalCaptureOptions::instance().magRealPresent = real;
    Presenter target;
    hdxTargetWindow.store(target.window);
    target.fill(D3DCOLOR_XRGB(9, 8, 7));
    log_.take();
    hdxFrameCopied.store(false);
    EXPECT_EQ(target.present(), S_OK);
    EXPECT_TRUE(hdxFrameCopied.load());
    EXPECT_EQ(hdxShouldRender(), real);
    EXPECT_TRUE(has(hookLines(log_), real ? "should render: 1" : "should render: 0"));
    EXPECT_EQ(qev::d3d9::presentCount(target.device), real ? 1u : 0u);
    EXPECT_EQ(sharedPixels(hdxSharedHandle.load()).front(), D3DCOLOR_XRGB(9, 8, 7));
  }
}

TEST_F(PresentHooksTest, ResetStopAndDeviceChangeFreeTheCaptureAndTheNextPresentStartsAnew) {
  Presenter target;
  hdxTargetWindow.store(target.window);
  ASSERT_EQ(target.present(), S_OK);
  const HANDLE first = hdxSharedHandle.load();
  ASSERT_NE(first, nullptr);

  // Reset, then ResetEx: each frees; the next present makes a new texture of the new size.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 32;
  pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  log_.take();
  ASSERT_EQ(target.device->Reset(&pp), S_OK);
  EXPECT_FALSE(hdxCaptureActive());
  EXPECT_EQ(hdxSharedHandle.load(), nullptr);
  auto lines = hookLines(log_);
  EXPECT_TRUE(has(lines, "d3d9 free"));
  EXPECT_TRUE(has(lines, "hdx_handle: 0x0"));
  EXPECT_TRUE(has(lines, "d3d9 capture freed"));
  target.fill(D3DCOLOR_XRGB(3, 3, 3));
  ASSERT_EQ(target.present(), S_OK);
  const HANDLE second = hdxSharedHandle.load();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(sharedPixels(second).size(), 32u * 16u);
  IDirect3DDevice9Ex* ex = nullptr;
  ASSERT_EQ(target.device->QueryInterface(IID_IDirect3DDevice9Ex, reinterpret_cast<void**>(&ex)), S_OK);
  pp.BackBufferWidth = kWidth;
  pp.BackBufferHeight = kHeight;
  ASSERT_EQ(ex->ResetEx(&pp, nullptr), S_OK);
  ex->Release();
  EXPECT_EQ(hdxSharedHandle.load(), nullptr);
  ASSERT_EQ(target.present(), S_OK);
  EXPECT_NE(hdxSharedHandle.load(), nullptr);

  // A stop request frees at the next present and nothing starts again until sharing restarts.
  stopRequested.store(true);
  log_.take();
  ASSERT_EQ(target.present(), S_OK);
  EXPECT_FALSE(hdxCaptureActive());
  EXPECT_EQ(hdxSharedHandle.load(), nullptr);
  ASSERT_EQ(target.present(), S_OK);
  lines = hookLines(log_);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "d3d9 free"), 1);
  EXPECT_FALSE(has(lines, "d3d9 init"));
  EXPECT_EQ(qev::d3d9::presentCount(target.device), 5u) << "the application's presents go on";
  stopRequested.store(false);
  ASSERT_EQ(target.present(), S_OK);
  const HANDLE third = hdxSharedHandle.load();
  ASSERT_NE(third, nullptr);

  // Another device on the same window: the capture moves to it with its size.
  Presenter next(true, D3DFMT_A8R8G8B8, target.window, 16, 8);
  next.fill(D3DCOLOR_XRGB(7, 7, 7));
  log_.take();
  ASSERT_EQ(next.present(), S_OK);
  lines = hookLines(log_);
  EXPECT_TRUE(has(lines, "d3d9 free"));
  EXPECT_TRUE(has(lines, "d3d9 init result 1"));
  const auto pixels = sharedPixels(hdxSharedHandle.load());
  ASSERT_EQ(pixels.size(), 16u * 8u);
  EXPECT_EQ(pixels.back(), D3DCOLOR_XRGB(7, 7, 7));
}

// A share's end frees the capture at once, with no present after it: the texture can no longer be
// opened by its handle; the next present of a share starts anew.
TEST_F(PresentHooksTest, FreeingWithoutAPresentReleasesTheTextureAndTheNextShareStartsAnew) {
  Presenter target;
  hdxTargetWindow.store(target.window);
  ASSERT_EQ(target.present(), S_OK);
  const HANDLE first = hdxSharedHandle.load();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(sharedPixels(first).size(), std::size_t(kWidth) * kHeight);
  stopRequested.store(true);
  log_.take();
  freeHdxCapture();
  EXPECT_FALSE(hdxCaptureActive());
  EXPECT_EQ(hdxSharedHandle.load(), nullptr);
  EXPECT_TRUE(sharedPixels(first).empty()) << "the texture and its segment are gone";
  EXPECT_TRUE(has(hookLines(log_), "d3d9 capture freed"));
  freeHdxCapture();  // nothing left to free
  EXPECT_FALSE(has(hookLines(log_), "d3d9 free"));
  ASSERT_EQ(target.present(), S_OK);
  EXPECT_FALSE(hdxCaptureActive());
  stopRequested.store(false);
  ASSERT_EQ(target.present(), S_OK);
  ASSERT_TRUE(hdxCaptureActive());
  EXPECT_NE(hdxSharedHandle.load(), nullptr);
}

// Where a device keeps its Direct3D 9 object and where that object keeps its Ex flag: what the
// class-offset scan finds in the system's library.
void knowClassOffsets() {
  Presenter probe;
  ASSERT_NE(probe.device, nullptr);
  uint32_t classOffset = 0, exOffset = 0;
  for (uint32_t at = 8; at < 128 && !classOffset; at += 8) {
    void* p = nullptr;
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(probe.device) + at, sizeof p);
    if (p == static_cast<void*>(probe.d3d)) classOffset = at;
  }
  for (int i = 0; i < 4; ++i) probe.d3d->AddRef();  // the count is no 1 now
  for (uint32_t at = 8; at <= 20 && !exOffset; at += 4) {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(probe.d3d) + at, 4);
    if (v == 1) exOffset = at;
  }
  for (int i = 0; i < 4; ++i) probe.d3d->Release();
  ASSERT_NE(classOffset, 0u);
  ASSERT_NE(exOffset, 0u);
  presentHookOffsets().d3d9ClassOffset = classOffset;
  presentHookOffsets().isD3d9ExClassOffset = exOffset;
}

TEST_F(PresentHooksTest, DevicesThatCannotShareLeaveCaptureInactiveAndTryAgain) {
  const struct {
    const char* name;
    bool ex;
    D3DFORMAT format;
    std::function<void(bool)> fail;
    std::string line;
  } cases[] = {
      {"not Ex", false, D3DFMT_A8R8G8B8, nullptr, ""},
      // Even with the object's flag at a known place nothing sets it to share from a plain device.
      {"not Ex, class offsets known", false, D3DFMT_A8R8G8B8,
       [](bool known) {
         if (known) {
           knowClassOffsets();
         } else {
           presentHookOffsets().d3d9ClassOffset = 0;
           presentHookOffsets().isD3d9ExClassOffset = 0;
         }
       },
       ""},
      {"R5G6B5", true, D3DFMT_R5G6B5, nullptr,
       "d3d9_shtex_init_shtex: Failed to create D3D11 texture (0x80070057): The parameter is incorrect."},
      {"CreateTexture fails", true, D3DFMT_A8R8G8B8, [](bool f) { qev::d3d9::failCreateTexture(f); },
       "d3d9_shtex_init_copytex: Failed to create shared texture (0x8876017C)"},
      {"GetSharedHandle fails", true, D3DFMT_A8R8G8B8, [](bool f) { qev::d3d::failSharedHandles(f); },
       "d3d9_shtex_init_shtex: Failed to get shared handle (0x80004005): Unspecified error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fail) c.fail(true);
    Presenter target(c.ex, c.format);
    ASSERT_NE(target.device, nullptr);
    hdxTargetWindow.store(target.window);
    const uint64_t code = d3d9CodeHash();
    const int32_t flag = qev::d3d9::exFlag(target.d3d);
    log_.take();
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(target.present(), S_OK);
      EXPECT_FALSE(hdxCaptureActive());
      EXPECT_EQ(hdxSharedHandle.load(), nullptr);
      const auto lines = hookLines(log_);
      EXPECT_TRUE(has(lines, "d3d9 init")) << "every present tries again";
      EXPECT_TRUE(has(lines, "d3d9 init result 0"));
      EXPECT_TRUE(has(lines, "d3d9 capture freed"));
      if (!c.line.empty()) { EXPECT_TRUE(has(lines, c.line)) << c.line; }
      if (!c.ex) {
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("d3d9 device is not Ex", 0) == 0; }));
      }
    }
    EXPECT_EQ(qev::d3d9::presentCount(target.device), 2u) << "the application's presents go on";
    // Nothing of the library's code nor of the Direct3D 9 object was written.
    EXPECT_EQ(d3d9CodeHash(), code);
    EXPECT_EQ(qev::d3d9::exFlag(target.d3d), flag);
    if (c.fail) c.fail(false);
  }
}

TEST_F(PresentHooksTest, FrameRateOfTheHostPacesTheCopiesOnTheProjectClock) {
  Presenter target;
  hdxTargetWindow.store(target.window);
  setHookFrameRate(30);  // 33 ms
  ASSERT_EQ(target.present(), S_OK);
  ASSERT_TRUE(hdxCaptureActive());
  int copies = 0;
  uint64_t lastCopy = 0;
  std::vector<uint64_t> gaps;
  for (int i = 0; i < 60; ++i) {  // 600 ms of presents every 10 ms
    hdxFrameCopied.store(false);
    qev::win32::clock::advanceMs(10);
    ASSERT_EQ(target.device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    if (hdxFrameCopied.load()) {
      const uint64_t now = GetTickCount64();
      if (lastCopy) gaps.push_back(now - lastCopy);
      lastCopy = now;
      ++copies;
    }
  }
  EXPECT_GE(copies, 16);
  EXPECT_LE(copies, 19);
  for (uint64_t gap : gaps) EXPECT_TRUE(gap == 30 || gap == 40) << gap;
  EXPECT_EQ(qev::d3d9::presentCount(target.device), 61u);
}

TEST_F(PresentHooksTest, CoverListsReplacedWhilePresentingArePaintedWhole) {
  constexpr UINT w = 32, h = 32;
  Presenter target(true, D3DFMT_A8R8G8B8, nullptr, w, h);
  hdxTargetWindow.store(target.window);
  setHookFrameRate(0);
  GlobalCaptureOptions::instance().backgroundColor = 0x00FF0000;
  // Either list covers the whole back buffer or none of it.
  const std::vector<RECT> quarters{RECT{0, 0, 16, 16}, RECT{16, 0, 32, 16}, RECT{0, 16, 16, 32},
                                   RECT{16, 16, 32, 32}};
  std::atomic<bool> done{false};
  std::thread magnifier([&] {
    for (int i = 0; i < 10000; ++i) setHdxCoverRects(i % 2 ? quarters : std::vector<RECT>{});
    done = true;
  });
  int presents = 0, painted = 0;
  while (!done.load() || presents < 100) {
    target.fill(D3DCOLOR_XRGB(0, 0, 0xFF));
    qev::win32::clock::advanceMs(100);
    ASSERT_EQ(target.device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    ++presents;
    const auto front = qev::d3d9::frontBuffer(target.device);
    ASSERT_EQ(front.size(), std::size_t(w) * h * 4);
    uint32_t first;
    std::memcpy(&first, front.data(), 4);
    for (std::size_t i = 0; i < front.size(); i += 4)
      ASSERT_EQ(std::memcmp(front.data() + i, &first, 4), 0) << "present " << presents << " mixes two lists";
    if (first == 0xFFFF0000u) ++painted;
  }
  magnifier.join();
  EXPECT_GT(presents, 0);
  SUCCEED() << painted << " of " << presents << " presents painted";
}

class PresentHooksDxgiTest : public PresentHooksTest {
 protected:
  void SetUp() override {
    hideD3d9_ = true;
    PresentHooksTest::SetUp();
  }
  IDXGISwapChain* makeChain(HWND window) {
    HMODULE d3d10 = LoadLibraryA("d3d10.dll");
    auto create = reinterpret_cast<PFN_D3D10_CREATE_DEVICE_AND_SWAP_CHAIN>(
        GetProcAddress(d3d10, "D3D10CreateDeviceAndSwapChain"));
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = 8;
    desc.BufferDesc.Height = 8;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    IDXGISwapChain* chain = nullptr;
    ID3D10Device* device = nullptr;
    EXPECT_EQ(create(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &desc, &chain, &device), S_OK);
    if (device) device->Release();  // the chain holds it
    return chain;
  }
};

TEST_F(PresentHooksDxgiTest, WithoutD3d9OneSwapChainIsTrackedAndForgotten) {
  ASSERT_TRUE(installed_);
  const auto debug = qev::win32::desktop::debugOutput();
  EXPECT_NE(std::find(debug.begin(), debug.end(), "[OBS] no D3D9 hook address found!\n"), debug.end());
  const std::vector<std::string> hooked{"Hooked IDXGISwapChain::Present", "Hooked IDXGISwapChain::ResizeBuffers",
                                        "Hooked IDXGISwapChain1::Present1", "Hooked IDXGISwapChain::Release",
                                        "Hooked DXGI"};
  EXPECT_EQ(hookLines(log_), hooked);

  HWND window = CreateWindowExA(0, kPresenterClass, "chains", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  IDXGISwapChain* a = makeChain(window);
  IDXGISwapChain* b = makeChain(window);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Present(0, 0), S_OK);
  EXPECT_EQ(hdxTrackedSwapChain(), a);
  EXPECT_EQ(hookLines(log_), std::vector<std::string>{"Found D3D11 11.0 device on swap chain"});
  // 15 presents of another chain, then the tracked one: the count starts over.
  for (int i = 0; i < 15; ++i) b->Present(0, 0);
  EXPECT_EQ(hdxTrackedSwapChain(), a);
  IDXGISwapChain1* a1 = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_IDXGISwapChain1, reinterpret_cast<void**>(&a1)), S_OK);
  EXPECT_EQ(a1->Present1(0, 0, nullptr), S_OK);
  a1->Release();
  for (int i = 0; i < 15; ++i) b->Present(0, 0);
  EXPECT_EQ(hdxTrackedSwapChain(), a);
  b->Present(0, 0);
  EXPECT_EQ(hdxTrackedSwapChain(), nullptr) << "the 16th mismatch in a row forgets it";
  EXPECT_EQ(qev::d3d::swapChainPresents(b), 31u) << "every call passes through";
  EXPECT_EQ(qev::d3d::swapChainPresents(a), 2u);

  // ResizeBuffers forgets it before resizing.
  a->Present(0, 0);
  ASSERT_EQ(hdxTrackedSwapChain(), a);
  EXPECT_EQ(a->ResizeBuffers(2, 16, 16, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  EXPECT_EQ(hdxTrackedSwapChain(), nullptr);
  EXPECT_EQ(qev::d3d::swapChainResizes(a), 1u);

  // Only the last Release forgets it.
  a->Present(0, 0);
  ASSERT_EQ(hdxTrackedSwapChain(), a);
  a->AddRef();
  EXPECT_EQ(a->Release(), 1u);
  EXPECT_EQ(hdxTrackedSwapChain(), a);
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(hdxTrackedSwapChain(), nullptr);
  b->Release();
  DestroyWindow(window);
}

class PresentHooksCommitFailureTest : public PresentHooksTest {
 protected:
  void SetUp() override {
    qev::detours::failNextCommit(ERROR_NOT_ENOUGH_MEMORY);
    PresentHooksTest::SetUp();
  }
};

TEST_F(PresentHooksCommitFailureTest, AFailedCommitClearsTheTrampolinesAndHooksNothing) {
  const auto lines = hookLines(log_);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Failed to attach Detours hook: 8");
  EXPECT_FALSE(has(lines, "Hooked D3D9"));
  // The DXGI route took over; Direct3D 9 presents of the target go through untouched.
  EXPECT_TRUE(installed_);
  EXPECT_TRUE(has(lines, "Hooked DXGI"));
  Presenter target;
  hdxTargetWindow.store(target.window);
  EXPECT_EQ(target.present(), S_OK);
  EXPECT_EQ(qev::d3d9::presentCount(target.device), 1u);
  EXPECT_FALSE(hdxCaptureActive());
  EXPECT_TRUE(hookLines(log_).empty());
}

}  // namespace
}  // namespace jix::testing

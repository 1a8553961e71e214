// HDX mode: the Direct3D 9 present hooks, their probes, the shared-texture copy and the log.
//
// A device that is not Ex gets no shared texture: making one would mean flipping a private flag
// inside the Direct3D 9 object or writing over the library's code. The class-offset scan and the
// patch-table match still run, and their results are only logged.
#include <sys/uio.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "detours/detours.h"
#include "jix/capture_options.h"
#include "jix/host_log.h"
#include "jix/present_hooks.h"
#include "jix/win_sys_api.h"
#include "win32/psapi.h"
#include "win32/timing.h"

namespace jix {

std::atomic<bool> hdxEnabled{false};
std::atomic<HWND> hdxTargetWindow{nullptr};
std::atomic<bool> hdxFrameCopied{false};
std::atomic<HANDLE> hdxSharedHandle{nullptr};

namespace {

std::mutex g_rectsMutex;
std::shared_ptr<const std::vector<RECT>> g_rects = std::make_shared<const std::vector<RECT>>();

constexpr uint32_t kDxgiB8G8R8A8 = 87, kDxgiB8G8R8X8 = 88, kDxgiR10G10B10A2 = 24;

// Reads memory that may not be mapped: a fault is an answer, not a crash (and not a sanitizer
// report: the kernel does the reading).
bool safeRead(const void* address, void* out, std::size_t size) {
  iovec local{out, size};
  iovec remote{const_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace

void setHdxCoverRects(std::vector<RECT> rects) {
  auto list = std::make_shared<const std::vector<RECT>>(std::move(rects));
  std::lock_guard lock(g_rectsMutex);
  g_rects.swap(list);
}

std::shared_ptr<const std::vector<RECT>> hdxCoverRects() {
  std::lock_guard lock(g_rectsMutex);
  return g_rects;
}

PresentHookOffsets& presentHookOffsets() {
  static PresentHookOffsets offsets;
  return offsets;
}

// ---- log ----------------------------------------------------------------------------------------

int hdxLog(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n <= 0) return 0;
  const int length = std::min<int>(n, static_cast<int>(sizeof text) - 1);
  if (HookLogSink sink = hookLogSink()) {
    sink(text, length);
  } else {
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
  }
  return length;
}

void hdxLogError(const char* text, HRESULT code) {
  char message[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(code), 1033, message, sizeof message, nullptr);
  std::string system(message, n);
  while (!system.empty() && (system.back() == '\n' || system.back() == '\r' || system.back() == ' '))
    system.pop_back();
  if (!system.empty()) {
    hdxLog("%s (0x%08lX): %s", text, static_cast<unsigned long>(static_cast<uint32_t>(code)), system.c_str());
  } else {
    hdxLog("%s (0x%08lX)", text, static_cast<unsigned long>(static_cast<uint32_t>(code)));
  }
}

void enableHdx() {
  JIX_LOG(3, "hdx enabled");
  hdxEnabled.store(true, std::memory_order_relaxed);
}

void setHdxHandle(HANDLE handle) {
  char text[64];
  std::snprintf(text, sizeof text, "hdx_handle: 0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(handle));
  JIX_LOG(3, std::string(text));
  hdxSharedHandle.store(handle, std::memory_order_relaxed);
}

// ---- pure parts ---------------------------------------------------------------------------------

uint32_t dxgiFormatFor(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: return kDxgiB8G8R8A8;
    case D3DFMT_X8R8G8B8: return kDxgiB8G8R8X8;
    case D3DFMT_A2B10G10R10: return kDxgiR10G10B10A2;
    default: return 0;
  }
}

#define QEV_SIG_A {0x8b, 0x89, 0xe8, 0x29, 0x00, 0x00, 0x39, 0xb9, 0x80, 0x4b, 0x00, 0x00}
#define QEV_SIG_B {0x80, 0xe8, 0x29, 0x00, 0x00, 0x83, 0xb8, 0x40, 0x4c, 0x00, 0x00, 0x00}
#define QEV_SIG_C {0x81, 0xe8, 0x29, 0x00, 0x00, 0x83, 0xb8, 0xa0, 0x4c, 0x00, 0x00, 0x00}
#define QEV_SIG_D {0x81, 0x18, 0x2a, 0x00, 0x00, 0x83, 0xb8, 0xa0, 0x4c, 0x00, 0x00, 0x00}
const D3d9PatchRow kD3d9PatchTable[16] = {
    {0x79aa6, QEV_SIG_A, {0xeb}, 1},
    {0x79c9e, QEV_SIG_A, {0xeb}, 1},
    {0x79d96, QEV_SIG_A, {0xeb}, 1},
    {0x7f9bd, {0x8b, 0x80, 0xe8, 0x29, 0x00, 0x00, 0x39, 0xb0, 0x40, 0x4c, 0x00, 0x00}, {0xeb}, 1},
    {0x8a3f4, QEV_SIG_B, {0xeb}, 1},
    {0x8b15f, QEV_SIG_C, {0x90, 0x90}, 2},
    {0x8b19f, QEV_SIG_C, {0x90, 0x90}, 2},
    {0x8b83f, QEV_SIG_C, {0x90, 0x90}, 2},
    {0x8e9f7, QEV_SIG_B, {0xeb}, 1},
    {0x8f00f, QEV_SIG_B, {0xeb}, 1},
    {0x8fbb1, QEV_SIG_B, {0xeb}, 1},
    {0x90264, {0x87, 0xe8, 0x29, 0x00, 0x00, 0x83, 0xb8, 0x40, 0x4c, 0x00, 0x00, 0x00}, {0x90, 0x90}, 2},
    {0x90c3a, QEV_SIG_D, {0x90, 0x90}, 2},
    {0x90c57, QEV_SIG_D, {0x90, 0x90}, 2},
    {0x96673, {0x81, 0x18, 0x2a, 0x00, 0x00, 0x83, 0xb8, 0xa8, 0x4c, 0x00, 0x00, 0x00}, {0x90, 0x90}, 2},
    {0x166a08, {0x8b, 0x80, 0xe8, 0x29, 0x00, 0x00, 0x39, 0x90, 0xb0, 0x4b, 0x00, 0x00}, {0xeb}, 1},
};
#undef QEV_SIG_A
#undef QEV_SIG_B
#undef QEV_SIG_C
#undef QEV_SIG_D

int findD3d9PatchRow(const CodeReader& read) {
  for (int i = 0; i < 16; ++i) {
    uint8_t bytes[12];
    if (!read(kD3d9PatchTable[i].offset, bytes)) continue;
    if (std::memcmp(bytes, kD3d9PatchTable[i].signature, 12) == 0) return i;
  }
  return -1;
}

#define QEV_MASK_A {0xff, 0xc0, 0, 0, 0, 0, 0xff, 0xc0, 0, 0, 0, 0, 0xff, 0, 0xff, 0, 0, 0, 0, 0}
#define QEV_MASK_B {0xff, 0xc0, 0, 0, 0, 0, 0xff, 0xc0, 0, 0, 0, 0, 0xff, 0xff, 0, 0xff, 0, 0, 0, 0}
const ClassOffsetPattern kClassOffsetPatterns[4] = {
    {QEV_MASK_A, {0x8b, 0x80, 0, 0, 0, 0, 0x39, 0x80, 0, 0, 0, 0, 0x75, 0, 0x68, 0, 0, 0, 0, 0}},
    {QEV_MASK_B, {0x8b, 0x80, 0, 0, 0, 0, 0x83, 0x80, 0, 0, 0, 0, 0, 0x75, 0, 0x68, 0, 0, 0, 0}},
    {QEV_MASK_B, {0x8b, 0x80, 0, 0, 0, 0, 0x83, 0x80, 0, 0, 0, 0, 0, 0x75, 0, 0xba, 0, 0, 0, 0}},
    {QEV_MASK_A, {0x8b, 0x80, 0, 0, 0, 0, 0x39, 0x80, 0, 0, 0, 0, 0x75, 0, 0xba, 0, 0, 0, 0, 0}},
};
#undef QEV_MASK_A
#undef QEV_MASK_B

ClassOffsetScan scanClassOffsets(const uint8_t* code, std::size_t available,
                                 const std::function<bool(uint32_t, uint32_t)>& validate) {
  ClassOffsetScan scan;
  for (std::size_t pos = 0; pos < 200; ++pos) {
    if (pos + 20 > available) return scan;  // the read faults: the scan ends
    for (int p = 0; p < 4; ++p) {
      bool match = true;
      for (int i = 0; i < 20 && match; ++i)
        match = (code[pos + i] & kClassOffsetPatterns[p].mask[i]) == kClassOffsetPatterns[p].value[i];
      if (!match) continue;
      int32_t first, second;
      std::memcpy(&first, code + pos + 2, 4);
      std::memcpy(&second, code + pos + 8, 4);
      scan.matched = true;
      scan.pattern = p;
      scan.position = pos;
      const auto a = static_cast<uint32_t>(first), b = static_cast<uint32_t>(second);
      if (a <= 0xFFFF && b <= 0xFFFF && validate && validate(a, b)) {
        scan.classOffset = a;
        scan.exOffset = b;
        scan.valid = true;
      }
      return scan;
    }
  }
  return scan;
}

bool paceHookCopy(uint64_t nowMs, int64_t intervalMs, uint64_t& lastCopyMs) {
  if (intervalMs <= 0) return true;
  const uint64_t interval = static_cast<uint64_t>(intervalMs);
  const uint64_t elapsed = nowMs >= lastCopyMs ? nowMs - lastCopyMs : 0;
  if (elapsed < interval) return false;
  if (elapsed > 2 * interval) {
    lastCopyMs = nowMs;
  } else {
    lastCopyMs += interval;
  }
  return true;
}

// ---- capture state --------------------------------------------------------------------------------

namespace {

struct D3d9CaptureData {
  HMODULE d3d9Module = nullptr;
  IDirect3DDevice9* device = nullptr;
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT d3d9Format = D3DFMT_UNKNOWN;
  uint32_t dxgiFormat = 0;
  bool usingSharedTexture = false;
  IDirect3DSurface9* copySurface = nullptr;
  ID3D11Device* d3d11Device = nullptr;
  ID3D11DeviceContext* d3d11Context = nullptr;
  ID3D11Texture2D* d3d11Texture = nullptr;
  HANDLE sharedHandle = nullptr;
  int patchIndex = -1;
};

// Guards the capture state: the presents use it on the application's threads, a share's end frees
// it on the host's.
std::mutex g_captureMutex;
D3d9CaptureData data;
IDirect3DTexture9* g_copyTexture = nullptr;  // holds copySurface's texture
std::atomic<bool> captureActive{false};
std::atomic<bool> shouldRender{false};
std::atomic<bool> resetHooked{false};
std::atomic<int32_t> presentDepth{0};
std::atomic<uint32_t> fillColor{0xFF000000u};
uint64_t lastCopyMs = 0;
IDirect3DSurface9* g_backbuffer = nullptr;
bool g_d3d9Hooked = false;
bool g_d3d9Tried = false;

using PresentFn = HRESULT (*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using PresentExFn = HRESULT (*)(IDirect3DDevice9Ex*, const RECT*, const RECT*, HWND, const RGNDATA*, DWORD);
using SwapPresentFn = HRESULT (*)(IDirect3DSwapChain9*, const RECT*, const RECT*, HWND, const RGNDATA*, DWORD);
using ResetFn = HRESULT (*)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
using ResetExFn = HRESULT (*)(IDirect3DDevice9Ex*, D3DPRESENT_PARAMETERS*, D3DDISPLAYMODEEX*);

// Trampolines: the hooked functions' originals, filled by the commits.
PresentFn g_realPresent = nullptr;
PresentExFn g_realPresentEx = nullptr;
SwapPresentFn g_realSwapPresent = nullptr;
ResetFn g_realReset = nullptr;
ResetExFn g_realResetEx = nullptr;

bool computeShouldRender() {
  return GlobalCaptureOptions::instance().magRealPresent.load(std::memory_order_relaxed) ||
         static_cast<int>(getWindowsVersion()) > 12;
}

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

void d3d9_free() {
  hdxLog("d3d9 free");
  setHdxHandle(nullptr);
  captureActive.store(false, std::memory_order_relaxed);
  if (data.usingSharedTexture) {
    release(data.d3d11Texture);
    release(data.copySurface);
    release(g_copyTexture);
  }
  const D3d9CaptureData kept = data;
  data = D3d9CaptureData{};
  data.d3d9Module = kept.d3d9Module;
  data.d3d11Device = kept.d3d11Device;
  data.d3d11Context = kept.d3d11Context;
  hdxLog("d3d9 capture freed");
}

bool d3d9_init() {
  if (data.d3d11Device) return true;
  hdxLog("d3d9_init: begin");
  HMODULE d3d11 = LoadLibraryA("d3d11.dll");
  if (!d3d11) {
    hdxLog("d3d9_init: Failed to load D3D11");
    return false;
  }
  HMODULE dxgi = LoadLibraryA("dxgi.dll");
  if (!dxgi) {
    hdxLog("d3d9_init: Failed to load DXGI");
    return false;
  }
  auto createFactory = reinterpret_cast<PFN_CREATE_DXGI_FACTORY1>(GetProcAddress(dxgi, "CreateDXGIFactory1"));
  if (!createFactory) {
    hdxLog("d3d9_init: Failed to get CreateDXGIFactory1 address");
    return false;
  }
  auto createDevice = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(GetProcAddress(d3d11, "D3D11CreateDevice"));
  if (!createDevice) {
    hdxLog("d3d9_init: Failed to get D3D11CreateDevice address");
    return false;
  }
  IDXGIFactory1* factory = nullptr;
  HRESULT hr = createFactory(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    hdxLogError("d3d9_init: Failed to create factory object", hr);
    return false;
  }
  IDXGIAdapter* adapter = nullptr;
  hr = factory->EnumAdapters(0, &adapter);
  factory->Release();
  if (FAILED(hr)) {
    hdxLogError("d3d9_init: Failed to get adapter", hr);
    return false;
  }
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  D3D_FEATURE_LEVEL level{};
  hr = createDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 3, D3D11_SDK_VERSION, &data.d3d11Device,
                    &level, &data.d3d11Context);
  adapter->Release();
  if (FAILED(hr)) {
    hdxLogError("d3d9_init: Failed to create D3D11 device", hr);
    return false;
  }
  hdxLog("d3d9_init: success");
  return true;
}

bool d3d9_get_swap_desc(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS& params) {
  IDirect3DSwapChain9* chain = nullptr;
  HRESULT hr = device->GetSwapChain(0, &chain);
  if (FAILED(hr) || !chain) {
    hdxLogError("d3d9_get_swap_desc: Failed to get swap chain", hr);
    return false;
  }
  hr = chain->GetPresentParameters(&params);
  chain->Release();
  if (FAILED(hr)) {
    hdxLogError("d3d9_get_swap_desc: Failed to get presentation parameters", hr);
    return false;
  }
  return true;
}

bool d3d9_shtex_init_shtex(HWND) {
  data.usingSharedTexture = true;
  if (!d3d9_init()) return false;
  D3D11_TEXTURE2D_DESC desc{data.width, data.height, 1, 1, static_cast<DXGI_FORMAT>(data.dxgiFormat), {1, 0},
                            D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                            D3D11_RESOURCE_MISC_SHARED};
  HRESULT hr = data.d3d11Device->CreateTexture2D(&desc, nullptr, &data.d3d11Texture);
  if (FAILED(hr)) {
    hdxLogError("d3d9_shtex_init_shtex: Failed to create D3D11 texture", hr);
    return false;
  }
  IDXGIResource* resource = nullptr;
  hr = data.d3d11Texture->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&resource));
  if (FAILED(hr)) {
    hdxLogError("d3d9_shtex_init_shtex: Failed to query IDXGIResource", hr);
    return false;
  }
  hr = resource->GetSharedHandle(&data.sharedHandle);
  resource->Release();
  if (FAILED(hr)) {
    hdxLogError("d3d9_shtex_init_shtex: Failed to get shared handle", hr);
    return false;
  }
  // Only an Ex device reaches this point (d3d9_init_capture): nothing of the library or of the
  // Direct3D 9 object is changed to let another device share.
  HANDLE shared = data.sharedHandle;
  hr = data.device->CreateTexture(data.width, data.height, 1, D3DUSAGE_RENDERTARGET, data.d3d9Format,
                                    D3DPOOL_DEFAULT, &g_copyTexture, &shared);
  if (FAILED(hr)) {
    hdxLogError("d3d9_shtex_init_copytex: Failed to create shared texture", hr);
    return false;
  }
  hr = g_copyTexture->GetSurfaceLevel(0, &data.copySurface);
  if (FAILED(hr)) {
    hdxLogError("d3d9_shtex_init_copytex: Failed to get surface level", hr);
    return false;
  }
  captureActive.store(true, std::memory_order_relaxed);
  hdxLog("d3d9 shared texture capture successful");
  return true;
}

// The patch-table row of the loaded d3d9.dll (reads that leave its image count as mismatches).
int d3d9PatchRow(HMODULE module) {
  MODULEINFO info{};
  if (!module || !K32GetModuleInformation(GetCurrentProcess(), module, &info, sizeof info)) return -1;
  const auto* base = static_cast<const uint8_t*>(info.lpBaseOfDll);
  return findD3d9PatchRow([&](uint32_t offset, uint8_t out[12]) {
    return static_cast<uint64_t>(offset) + 12 <= info.SizeOfImage && safeRead(base + offset, out, 12);
  });
}

bool d3d9_init_capture(IDirect3DDevice9* device) {
  hdxLog("d3d9 init");
  if (!data.d3d9Module) data.d3d9Module = LoadLibraryA("d3d9.dll");
  data.device = device;

  IDirect3DDevice9Ex* ex = nullptr;
  const bool isEx = SUCCEEDED(device->QueryInterface(IID_IDirect3DDevice9Ex, reinterpret_cast<void**>(&ex)));
  release(ex);
  data.patchIndex = d3d9PatchRow(data.d3d9Module);
  const PresentHookOffsets& offsets = presentHookOffsets();
  if (!isEx) {
    hdxLog("d3d9 device is not Ex: no shared texture (class offsets 0x%x/0x%x, patch row %d)",
           offsets.d3d9ClassOffset, offsets.isD3d9ExClassOffset, data.patchIndex);
  }
  const bool possible = isEx;

  D3DPRESENT_PARAMETERS params{};
  const bool haveParams = d3d9_get_swap_desc(device, params);
  IDirect3DSurface9* target = nullptr;
  D3DSURFACE_DESC desc{};
  bool haveDesc = false;
  if (SUCCEEDED(device->GetRenderTarget(0, &target)) && target) {
    const HRESULT hr = target->GetDesc(&desc);
    if (FAILED(hr)) {
      hdxLogError("d3d9_init_format_backbuffer: Failed to get backbuffer descriptor", hr);
    } else {
      haveDesc = true;
    }
    target->Release();
  }
  if (!haveParams) return false;
  if (haveDesc) {
    data.width = desc.Width;
    data.height = desc.Height;
    data.d3d9Format = desc.Format;
  } else {
    data.width = params.BackBufferWidth;
    data.height = params.BackBufferHeight;
    data.d3d9Format = params.BackBufferFormat;
  }
  data.dxgiFormat = dxgiFormatFor(data.d3d9Format);

  bool result = false;
  if (possible) result = d3d9_shtex_init_shtex(params.hDeviceWindow);
  hdxLog("d3d9 init result %d", result ? 1 : 0);
  if (result) {
    const auto background = static_cast<uint32_t>(GlobalCaptureOptions::instance().backgroundColor.load());
    fillColor.store((background & 0x00FFFFFFu) | 0xFF000000u, std::memory_order_relaxed);
    setHdxHandle(data.sharedHandle);
    shouldRender.store(computeShouldRender(), std::memory_order_relaxed);
    hdxLog("should render: %d", shouldRender.load() ? 1 : 0);
  } else {
    d3d9_free();
  }
  return result;
}

void d3d9_shtex_capture(IDirect3DDevice9* device, IDirect3DSurface9* backbuffer) {
  std::lock_guard hold(g_captureMutex);
  const bool stop = stopRequested.load(std::memory_order_relaxed);
  if (captureActive.load(std::memory_order_relaxed) && stop) d3d9_free();
  if (!captureActive.load(std::memory_order_relaxed)) {
    if (!stop) d3d9_init_capture(device);
    if (!captureActive.load(std::memory_order_relaxed)) return;
  }
  if (!paceHookCopy(GetTickCount64(), hookFrameIntervalMs(), lastCopyMs)) return;
  if (device != data.device) {
    d3d9_free();
    if (stopRequested.load(std::memory_order_relaxed)) return;
    if (!d3d9_init_capture(device)) return;
  }
  // One list for the whole copy, whatever the magnifier publishes meanwhile.
  const auto rects = hdxCoverRects();
  const D3DCOLOR fill = fillColor.load(std::memory_order_relaxed);
  for (const RECT& r : *rects) device->ColorFill(backbuffer, &r, fill);
  const HRESULT hr = device->StretchRect(backbuffer, nullptr, data.copySurface, nullptr, D3DTEXF_NONE);
  if (FAILED(hr)) {
    hdxLogError("d3d9_shtex_capture: StretchRect failed", hr);
  } else {
    hdxFrameCopied.store(true, std::memory_order_relaxed);
  }
}

// Present begin: the copy, once per outermost present.
void d3d9_shmem_capture(IDirect3DDevice9* device) {
  if (presentDepth.load(std::memory_order_relaxed) > 0) {
    presentDepth.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  IDirect3DSurface9* backbuffer = nullptr;
  const HRESULT hr = device->GetRenderTarget(0, &backbuffer);
  if (FAILED(hr) || !backbuffer) {
    hdxLogError("d3d9_shmem_capture: Failed to get backbuffer", hr);
  } else {
    d3d9_shtex_capture(device, backbuffer);
    g_backbuffer = backbuffer;
  }
  presentDepth.fetch_add(1, std::memory_order_relaxed);
}

void presentEnd() {
  if (presentDepth.fetch_sub(1, std::memory_order_relaxed) == 1) release(g_backbuffer);
}

bool isTarget(IDirect3DDevice9* device) {
  D3DDEVICE_CREATION_PARAMETERS params{};
  if (FAILED(device->GetCreationParameters(&params))) return false;
  // No target window: nothing is captured (a device without a focus window is no match).
  const HWND target = hdxTargetWindow.load(std::memory_order_relaxed);
  return target != nullptr && params.hFocusWindow == target;
}

HRESULT hookReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* params) {
  {
    std::lock_guard hold(g_captureMutex);
    if (captureActive.load(std::memory_order_relaxed)) d3d9_free();
  }
  return g_realReset(device, params);
}

HRESULT hookResetEx(IDirect3DDevice9Ex* device, D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode) {
  {
    std::lock_guard hold(g_captureMutex);
    if (captureActive.load(std::memory_order_relaxed)) d3d9_free();
  }
  return g_realResetEx(device, params, mode);
}

HRESULT hookPresent(IDirect3DDevice9* device, const RECT* s, const RECT* d, HWND w, const RGNDATA* r) {
  if (!isTarget(device)) return g_realPresent(device, s, d, w, r);
  if (!resetHooked.load(std::memory_order_relaxed)) hookD3d9Reset(device);
  d3d9_shmem_capture(device);
  HRESULT hr = S_OK;
  if (shouldRender.load(std::memory_order_relaxed)) hr = g_realPresent(device, s, d, w, r);
  presentEnd();
  return hr;
}

HRESULT hookPresentEx(IDirect3DDevice9Ex* device, const RECT* s, const RECT* d, HWND w, const RGNDATA* r,
                      DWORD flags) {
  if (!isTarget(device)) return g_realPresentEx(device, s, d, w, r, flags);
  if (!resetHooked.load(std::memory_order_relaxed)) hookD3d9Reset(device);
  d3d9_shmem_capture(device);
  HRESULT hr = S_OK;
  if (shouldRender.load(std::memory_order_relaxed)) hr = g_realPresentEx(device, s, d, w, r, flags);
  presentEnd();
  return hr;
}

HRESULT hookSwapPresent(IDirect3DSwapChain9* chain, const RECT* s, const RECT* d, HWND w, const RGNDATA* r,
                        DWORD flags) {
  IDirect3DDevice9* device = nullptr;
  if (presentDepth.load(std::memory_order_relaxed) == 0) chain->GetDevice(&device);
  if (!device || !isTarget(device)) {
    release(device);
    return g_realSwapPresent(chain, s, d, w, r, flags);
  }
  if (!resetHooked.load(std::memory_order_relaxed)) hookD3d9Reset(device);
  d3d9_shmem_capture(device);
  HRESULT hr = S_OK;
  if (shouldRender.load(std::memory_order_relaxed)) hr = g_realSwapPresent(chain, s, d, w, r, flags);
  presentEnd();
  release(device);
  return hr;
}

void* entryAt(HMODULE module, uint32_t offset) {
  return static_cast<uint8_t*>(static_cast<void*>(module)) + offset;
}

uint32_t offsetIn(HMODULE module, void* entry) {
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  const auto address = reinterpret_cast<std::uintptr_t>(entry);
  return address > base && address - base <= 0xFFFFFFFFu ? static_cast<uint32_t>(address - base) : 0;
}

}  // namespace

void freeHdxCapture() {
  std::lock_guard hold(g_captureMutex);
  if (captureActive.load(std::memory_order_relaxed)) d3d9_free();
}

bool hdxCaptureActive() { return captureActive.load(std::memory_order_relaxed); }
bool hdxShouldRender() { return shouldRender.load(std::memory_order_relaxed); }

bool hookD3d9Reset(IDirect3DDevice9* device) {
  void** table = *reinterpret_cast<void***>(device);
  IDirect3DDevice9Ex* ex = nullptr;
  const bool isEx = SUCCEEDED(device->QueryInterface(IID_IDirect3DDevice9Ex, reinterpret_cast<void**>(&ex)));
  release(ex);
  g_realReset = reinterpret_cast<ResetFn>(table[16]);
  if (isEx) g_realResetEx = reinterpret_cast<ResetExFn>(table[132]);
  DetourTransactionBegin();
  DetourAttach(reinterpret_cast<PVOID*>(&g_realReset), reinterpret_cast<PVOID>(&hookReset));
  if (isEx) DetourAttach(reinterpret_cast<PVOID*>(&g_realResetEx), reinterpret_cast<PVOID>(&hookResetEx));
  const LONG error = DetourTransactionCommit();
  if (error != NO_ERROR) {
    g_realReset = nullptr;
    g_realResetEx = nullptr;
    return false;
  }
  resetHooked.store(true, std::memory_order_relaxed);
  return true;
}

bool hookD3d9() {
  HMODULE module = LoadLibraryA("d3d9.dll");
  if (!module) return false;
  MODULEINFO info{};
  if (!K32GetModuleInformation(GetCurrentProcess(), module, &info, sizeof info)) return false;
  const PresentHookOffsets& o = presentHookOffsets();
  if (o.d3d9Present >= info.SizeOfImage || o.d3d9PresentEx >= info.SizeOfImage ||
      o.d3d9SwapPresent >= info.SizeOfImage)
    return false;
  g_realSwapPresent = reinterpret_cast<SwapPresentFn>(entryAt(module, o.d3d9SwapPresent));
  g_realPresentEx = reinterpret_cast<PresentExFn>(entryAt(module, o.d3d9PresentEx));
  g_realPresent = reinterpret_cast<PresentFn>(entryAt(module, o.d3d9Present));
  DetourTransactionBegin();
  DetourAttach(reinterpret_cast<PVOID*>(&g_realSwapPresent), reinterpret_cast<PVOID>(&hookSwapPresent));
  DetourAttach(reinterpret_cast<PVOID*>(&g_realPresentEx), reinterpret_cast<PVOID>(&hookPresentEx));
  DetourAttach(reinterpret_cast<PVOID*>(&g_realPresent), reinterpret_cast<PVOID>(&hookPresent));
  const LONG error = DetourTransactionCommit();
  if (error != NO_ERROR) {
    hdxLog("Failed to attach Detours hook: %ld", static_cast<long>(error));
    g_realSwapPresent = nullptr;
    g_realPresentEx = nullptr;
    g_realPresent = nullptr;
    return false;
  }
  hdxLog("Hooked IDirect3DSwapChain9::Present");
  hdxLog("Hooked IDirect3DDevice9Ex::PresentEx");
  hdxLog("Hooked IDirect3DDevice9::Present");
  data.d3d9Module = module;
  d3d9_init();
  shouldRender.store(computeShouldRender(), std::memory_order_relaxed);
  hdxLog("Hooked D3D9");
  return true;
}

void probeD3d9Offsets() {
  HWND window = CreateWindowExA(0, ProbeWindowClass::kName, "d3d9 get-offset window", WS_POPUP, 0, 0, 1, 1, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  HMODULE module = LoadLibraryA("d3d9.dll");
  auto create = module ? reinterpret_cast<PFN_DIRECT3D_CREATE9_EX>(GetProcAddress(module, "Direct3DCreate9Ex"))
                       : nullptr;
  IDirect3D9Ex* d3d = nullptr;
  IDirect3DDevice9Ex* device = nullptr;
  IDirect3DSwapChain9* chain = nullptr;
  if (window && create && SUCCEEDED(create(D3D_SDK_VERSION, &d3d))) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 2;
    pp.BackBufferHeight = 2;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (SUCCEEDED(d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_NOWINDOWCHANGES, &pp, nullptr,
                                      &device)) &&
        SUCCEEDED(device->GetSwapChain(0, &chain))) {
      void** table = *reinterpret_cast<void***>(device);
      void** chainTable = *reinterpret_cast<void***>(chain);
      PresentHookOffsets& o = presentHookOffsets();
      o.d3d9Present = offsetIn(module, table[17]);
      o.d3d9PresentEx = offsetIn(module, table[121]);
      o.d3d9SwapPresent = offsetIn(module, chainTable[3]);

      // The class offsets: read what of the code is readable, then scan it.
      uint8_t code[220] = {};
      std::size_t available = 0;
      while (available < sizeof code && safeRead(static_cast<uint8_t*>(table[125]) + available, code + available, 1))
        ++available;
      const ClassOffsetScan scan = scanClassOffsets(code, available, [&](uint32_t classOffset, uint32_t exOffset) {
        void* object = nullptr;
        int32_t flag = 0;
        return safeRead(reinterpret_cast<uint8_t*>(device) + classOffset, &object, sizeof object) &&
               object == static_cast<void*>(static_cast<IDirect3D9*>(d3d)) &&
               safeRead(static_cast<uint8_t*>(object) + exOffset, &flag, sizeof flag) && flag == 1;
      });
      if (scan.valid) {
        o.d3d9ClassOffset = scan.classOffset;
        o.isD3d9ExClassOffset = scan.exOffset;
      }
    }
  }
  release(chain);
  release(device);
  release(d3d);
  if (window) DestroyWindow(window);
}

ProbeWindowClass::ProbeWindowClass() {
  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kName;
  registered_ = RegisterClassA(&wc) != 0;
}

ProbeWindowClass::~ProbeWindowClass() {
  if (registered_) UnregisterClassA(kName, GetModuleHandleA(nullptr));
}

bool initPresentHooks(bool dxgiWhenNeeded) {
  const ProbeWindowClass probeClass;
  if (!probeClass.registered()) {
    std::printf("failed to register '%s'\n", ProbeWindowClass::kName);
    std::fflush(stdout);
    return false;
  }
  probeD3d9Offsets();
  if (!dxgiWhenNeeded) probeDxgiOffsets();
  return true;
}

bool installDxgiHooks();

bool installPresentHooks() {
  if (g_d3d9Hooked) return true;
  if (!g_d3d9Tried) {
    const PresentHookOffsets& o = presentHookOffsets();
    if (o.d3d9Present && o.d3d9PresentEx && o.d3d9SwapPresent) {
      if (hookD3d9()) {
        g_d3d9Hooked = true;
        return true;
      }
    } else {
      OutputDebugStringA("[OBS] no D3D9 hook address found!\n");
      g_d3d9Tried = true;
    }
  }
  return installDxgiHooks();
}

}  // namespace jix

// HDX mode without Direct3D 9: DXGI swap chains are hooked only to keep track of one of them; every
// call passes through unchanged and no frame is taken from a swap chain.
#include <mutex>

#include "detours/detours.h"
#include "jix/present_hooks.h"
#include "jix/win_sys_api.h"

namespace jix {

namespace {

using PresentFn = HRESULT (*)(IDXGISwapChain*, UINT, UINT);
using ResizeFn = HRESULT (*)(IDXGISwapChain*, UINT, UINT, UINT, DXGI_FORMAT, UINT);
using Present1Fn = HRESULT (*)(IDXGISwapChain1*, UINT, UINT, const DXGI_PRESENT_PARAMETERS*);
using ReleaseFn = ULONG (*)(IDXGISwapChain*);

PresentFn g_realPresent = nullptr;
ResizeFn g_realResize = nullptr;
Present1Fn g_realPresent1 = nullptr;
ReleaseFn g_realRelease = nullptr;

std::mutex g_mutex;
IDXGISwapChain* g_tracked = nullptr;
int g_mismatches = 0;
// The swap chain's entries are probed once per process, by initPresentHooks or by the first
// install that falls back to DXGI.
bool g_dxgiProbed = false;

void track(IDXGISwapChain* chain) {
  std::lock_guard lock(g_mutex);
  if (g_tracked) {
    if (chain == g_tracked) {
      g_mismatches = 0;
    } else if (++g_mismatches >= 16) {
      g_tracked = nullptr;
      g_mismatches = 0;
    }
    return;
  }
  if (hdxCaptureActive()) return;
  ID3D11Device* device = nullptr;
  if (FAILED(chain->GetDevice(IID_ID3D11Device, reinterpret_cast<void**>(&device))) || !device) return;
  hdxLog(device->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_0 ? "Found D3D11 11.0 device on swap chain"
                                                             : "Found D3D11 device on swap chain");
  device->Release();
  g_tracked = chain;
  g_mismatches = 0;
}

void forget(IDXGISwapChain* only) {
  std::lock_guard lock(g_mutex);
  if (!only || only == g_tracked) {
    g_tracked = nullptr;
    g_mismatches = 0;
  }
}

HRESULT hookPresent(IDXGISwapChain* chain, UINT sync, UINT flags) {
  track(chain);
  return g_realPresent(chain, sync, flags);
}

HRESULT hookPresent1(IDXGISwapChain1* chain, UINT sync, UINT flags, const DXGI_PRESENT_PARAMETERS* params) {
  track(chain);
  return g_realPresent1(chain, sync, flags, params);
}

HRESULT hookResize(IDXGISwapChain* chain, UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
  forget(nullptr);
  return g_realResize(chain, count, width, height, format, flags);
}

ULONG hookRelease(IDXGISwapChain* chain) {
  const ULONG refs = g_realRelease(chain);
  if (refs == 0) forget(chain);
  return refs;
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

IDXGISwapChain* hdxTrackedSwapChain() {
  std::lock_guard lock(g_mutex);
  return g_tracked;
}

void probeDxgiOffsets() {
  g_dxgiProbed = true;
  HWND window = CreateWindowExA(0, ProbeWindowClass::kName, "d3d10 get-offset window", WS_POPUP, 0, 0, 2, 2, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  HMODULE dxgi = LoadLibraryA("dxgi.dll");
  HMODULE d3d10 = LoadLibraryA("d3d10.dll");
  auto createFactory =
      dxgi ? reinterpret_cast<PFN_CREATE_DXGI_FACTORY1>(GetProcAddress(dxgi, "CreateDXGIFactory1")) : nullptr;
  auto create = d3d10 ? reinterpret_cast<PFN_D3D10_CREATE_DEVICE_AND_SWAP_CHAIN>(
                            GetProcAddress(d3d10, "D3D10CreateDeviceAndSwapChain"))
                      : nullptr;
  IDXGIFactory1* factory = nullptr;
  IDXGIAdapter1* adapter = nullptr;
  IDXGISwapChain* chain = nullptr;
  IDXGISwapChain1* chain1 = nullptr;
  ID3D10Device* device = nullptr;
  const IID& factoryIid = isWindowsVersionOrGreater(2) ? IID_IDXGIFactory2 : IID_IDXGIFactory1;
  if (window && createFactory && create && SUCCEEDED(createFactory(factoryIid, reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->EnumAdapters1(0, &adapter))) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = 2;
    desc.BufferDesc.Height = 2;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    if (SUCCEEDED(create(adapter, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &desc, &chain,
                         &device))) {
      void** table = *reinterpret_cast<void***>(chain);
      PresentHookOffsets& o = presentHookOffsets();
      o.dxgiPresent = offsetIn(dxgi, table[8]);
      o.dxgiResizeBuffers = offsetIn(dxgi, table[13]);
      o.dxgiRelease = offsetIn(dxgi, table[2]);
      if (SUCCEEDED(chain->QueryInterface(IID_IDXGISwapChain1, reinterpret_cast<void**>(&chain1)))) {
        o.dxgiPresent1 = offsetIn(dxgi, (*reinterpret_cast<void***>(chain1))[22]);
      }
    }
  }
  if (chain1) chain1->Release();
  if (chain) chain->Release();
  if (device) device->Release();
  if (adapter) adapter->Release();
  if (factory) factory->Release();
  if (window) DestroyWindow(window);
}

bool installDxgiHooks() {
  if (!g_dxgiProbed) {
    // Registered again for this late probe (initPresentHooks let it go). Should a class of that
    // name be there already, its windows serve the probe as well.
    const ProbeWindowClass probeClass;
    probeDxgiOffsets();
  }
  const PresentHookOffsets& o = presentHookOffsets();
  if (!o.dxgiPresent || !o.dxgiResizeBuffers) {
    OutputDebugStringA("[OBS] no DXGI hook address found!\n");
    return false;
  }
  HMODULE dxgi = LoadLibraryA("dxgi.dll");
  if (!dxgi) return false;
  g_realPresent = reinterpret_cast<PresentFn>(entryAt(dxgi, o.dxgiPresent));
  g_realResize = reinterpret_cast<ResizeFn>(entryAt(dxgi, o.dxgiResizeBuffers));
  if (o.dxgiPresent1) g_realPresent1 = reinterpret_cast<Present1Fn>(entryAt(dxgi, o.dxgiPresent1));
  if (o.dxgiRelease) g_realRelease = reinterpret_cast<ReleaseFn>(entryAt(dxgi, o.dxgiRelease));
  DetourTransactionBegin();
  DetourAttach(reinterpret_cast<PVOID*>(&g_realPresent), reinterpret_cast<PVOID>(&hookPresent));
  DetourAttach(reinterpret_cast<PVOID*>(&g_realResize), reinterpret_cast<PVOID>(&hookResize));
  if (o.dxgiPresent1) DetourAttach(reinterpret_cast<PVOID*>(&g_realPresent1), reinterpret_cast<PVOID>(&hookPresent1));
  if (o.dxgiRelease) DetourAttach(reinterpret_cast<PVOID*>(&g_realRelease), reinterpret_cast<PVOID>(&hookRelease));
  const LONG error = DetourTransactionCommit();
  if (error != NO_ERROR) {
    hdxLog("Failed to attach Detours hook: %ld", static_cast<long>(error));
    g_realPresent = nullptr;
    g_realResize = nullptr;
    g_realPresent1 = nullptr;
    g_realRelease = nullptr;
    return false;
  }
  hdxLog("Hooked IDXGISwapChain::Present");
  hdxLog("Hooked IDXGISwapChain::ResizeBuffers");
  if (o.dxgiPresent1) hdxLog("Hooked IDXGISwapChain1::Present1");
  if (o.dxgiRelease) hdxLog("Hooked IDXGISwapChain::Release");
  hdxLog("Hooked DXGI");
  return true;
}

}  // namespace jix

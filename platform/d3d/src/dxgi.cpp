// DXGI factories 1 and 6 over the adapter profile tests set (default: one hardware adapter named
// by the GL renderer string).
#include <algorithm>
#include <mutex>

#include "internal.h"

namespace qev::d3d {

namespace {
std::mutex g_mutex;
std::vector<AdapterProfile> g_adapters;  // empty: the default

std::vector<AdapterProfile> effective() {
  std::lock_guard lock(g_mutex);
  if (!g_adapters.empty()) return g_adapters;
  AdapterProfile a;
  a.vendorId = 0x10005;  // Mesa's vendor id for software-less rendering through EGL
  return {a};
}

std::wstring describe(const AdapterProfile& a) {
  if (!a.description.empty()) return a.description;
  const std::string r = glRenderer();
  return r.empty() ? std::wstring(L"Mesa") : std::wstring(r.begin(), r.end());
}

class Adapter final : public IDXGIAdapter1, public RefCounted {
 public:
  Adapter(AdapterProfile p, UINT index) : profile_(std::move(p)), index_(index) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_IDXGIObject) || sameIid(riid, IID_IDXGIAdapter) ||
        sameIid(riid, IID_IDXGIAdapter1)) {
      *out = static_cast<IDXGIAdapter1*>(this);
      addRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QEV_D3D_REFCOUNT
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT GetParent(REFIID riid, void** parent) override { return createFactory1(riid, parent); }
  // The desktop's monitors hang off the first adapter.
  HRESULT EnumOutputs(UINT output, IDXGIOutput** out) override {
    if (index_ == 0) return enumOutput(output, out);
    if (out) *out = nullptr;
    return DXGI_ERROR_NOT_FOUND;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    DXGI_ADAPTER_DESC1 d1{};
    GetDesc1(&d1);
    std::copy(d1.Description, d1.Description + 128, desc->Description);
    desc->VendorId = d1.VendorId;
    desc->DeviceId = d1.DeviceId;
    desc->SubSysId = d1.SubSysId;
    desc->Revision = d1.Revision;
    desc->DedicatedVideoMemory = d1.DedicatedVideoMemory;
    desc->DedicatedSystemMemory = d1.DedicatedSystemMemory;
    desc->SharedSystemMemory = d1.SharedSystemMemory;
    desc->AdapterLuid = d1.AdapterLuid;
    return S_OK;
  }
  HRESULT CheckInterfaceSupport(REFGUID, LARGE_INTEGER*) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = DXGI_ADAPTER_DESC1{};
    const std::wstring name = describe(profile_).substr(0, 127);
    std::copy(name.begin(), name.end(), desc->Description);
    desc->VendorId = profile_.vendorId;
    desc->SharedSystemMemory = SIZE_T{1} << 30;
    desc->AdapterLuid = LUID{index_ + 1, 0};
    desc->Flags = profile_.flags;
    return S_OK;
  }
  const AdapterProfile& profile() const { return profile_; }

 private:
  AdapterProfile profile_;
  UINT index_;
};

class Factory final : public IDXGIFactory6, public RefCounted {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    for (const IID* iid : {&IID_IUnknown, &IID_IDXGIObject, &IID_IDXGIFactory, &IID_IDXGIFactory1, &IID_IDXGIFactory2,
                           &IID_IDXGIFactory3, &IID_IDXGIFactory4, &IID_IDXGIFactory5, &IID_IDXGIFactory6}) {
      if (sameIid(riid, *iid)) {
        *out = static_cast<IDXGIFactory6*>(this);
        addRef();
        return S_OK;
      }
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QEV_D3D_REFCOUNT
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** out) override {
    IDXGIAdapter1* a = nullptr;
    const HRESULT hr = EnumAdapters1(index, &a);
    if (out) *out = a;
    return hr;
  }
  HRESULT MakeWindowAssociation(HWND, UINT) override { return S_OK; }
  HRESULT GetWindowAssociation(HWND* w) override {
    if (w) *w = nullptr;
    return S_OK;
  }
  HRESULT CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**) override { return E_NOTIMPL; }
  HRESULT CreateSoftwareAdapter(HMODULE, IDXGIAdapter**) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    const auto list = effective();
    if (index >= list.size()) return DXGI_ERROR_NOT_FOUND;
    *out = new Adapter(list[index], index);
    return S_OK;
  }
  BOOL IsCurrent() override { return TRUE; }
  BOOL IsWindowedStereoEnabled() override { return FALSE; }
  HRESULT CreateSwapChainForHwnd(IUnknown*, HWND, const DXGI_SWAP_CHAIN_DESC1*, const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*,
                                 IDXGIOutput*, IDXGISwapChain1**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateSwapChainForCoreWindow(IUnknown*, IUnknown*, const DXGI_SWAP_CHAIN_DESC1*, IDXGIOutput*,
                                       IDXGISwapChain1**) override {
    return E_NOTIMPL;
  }
  HRESULT GetSharedResourceAdapterLuid(HANDLE, LUID*) override { return E_NOTIMPL; }
  HRESULT RegisterStereoStatusWindow(HWND, UINT, DWORD*) override { return E_NOTIMPL; }
  HRESULT RegisterStereoStatusEvent(HANDLE, DWORD*) override { return E_NOTIMPL; }
  void UnregisterStereoStatus(DWORD) override {}
  HRESULT RegisterOcclusionStatusWindow(HWND, UINT, DWORD*) override { return E_NOTIMPL; }
  HRESULT RegisterOcclusionStatusEvent(HANDLE, DWORD*) override { return E_NOTIMPL; }
  void UnregisterOcclusionStatus(DWORD) override {}
  HRESULT CreateSwapChainForComposition(IUnknown*, const DXGI_SWAP_CHAIN_DESC1*, IDXGIOutput*,
                                        IDXGISwapChain1**) override {
    return E_NOTIMPL;
  }
  UINT GetCreationFlags() override { return 0; }
  HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    const auto list = effective();
    if (luid.HighPart != 0 || luid.LowPart == 0 || luid.LowPart > list.size()) return DXGI_ERROR_NOT_FOUND;
    auto* a = new Adapter(list[luid.LowPart - 1], luid.LowPart - 1);
    const HRESULT hr = a->QueryInterface(riid, out);
    a->Release();
    return hr;
  }
  HRESULT EnumWarpAdapter(REFIID, void** out) override {
    if (out) *out = nullptr;
    return DXGI_ERROR_NOT_FOUND;
  }
  HRESULT CheckFeatureSupport(UINT, void*, UINT) override { return DXGI_ERROR_UNSUPPORTED; }
  // Minimum power lists integrated adapters first, high performance the others first; each group
  // keeps the profile's order.
  HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID riid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    const auto list = effective();
    std::vector<UINT> order(list.size());
    for (UINT i = 0; i < order.size(); ++i) order[i] = i;
    if (preference != DXGI_GPU_PREFERENCE_UNSPECIFIED) {
      const bool integratedFirst = preference == DXGI_GPU_PREFERENCE_MINIMUM_POWER;
      std::stable_sort(order.begin(), order.end(), [&](UINT a, UINT b) {
        return (list[a].integrated == integratedFirst) && (list[b].integrated != integratedFirst);
      });
    }
    if (index >= order.size()) return DXGI_ERROR_NOT_FOUND;
    auto* a = new Adapter(list[order[index]], order[index]);
    const HRESULT hr = a->QueryInterface(riid, out);
    a->Release();
    return hr;
  }
};
}  // namespace

void setAdapters(const std::vector<AdapterProfile>& adapters) {
  std::lock_guard lock(g_mutex);
  g_adapters = adapters;
}

std::vector<AdapterProfile> adapters() { return effective(); }

std::wstring adapterNameOf(IDXGIAdapter* adapter) {
  DXGI_ADAPTER_DESC d{};
  return adapter && SUCCEEDED(adapter->GetDesc(&d)) ? std::wstring(d.Description) : std::wstring();
}

bool adapterCreateFails(IDXGIAdapter* adapter) {
  return static_cast<Adapter*>(static_cast<IDXGIAdapter1*>(adapter))->profile().createFails;
}

HRESULT createFactory1(REFIID riid, void** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  auto* f = new Factory();
  const HRESULT hr = f->QueryInterface(riid, factory);
  f->Release();
  return hr;
}

}  // namespace qev::d3d

// "D3D10.dll": D3D10CreateDeviceAndSwapChain. The device is a Direct3D 11 device of the stand-in
// behind a Direct3D 10 face (QueryInterface hands out the Direct3D 11 device); the swap chain is
// DXGI's.
#include <atomic>

#include "d3d/d3d_test.h"
#include "d3d/dxgi_swapchain.h"

namespace {

class Device10 final : public ID3D10Device {
 public:
  explicit Device10(ID3D11Device* device) : device_(device) {}
  ~Device10() { device_->Release(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3D10Device) {
      *out = static_cast<ID3D10Device*>(this);
      AddRef();
      return S_OK;
    }
    return device_->QueryInterface(riid, out);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
  ID3D11Device* device_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT D3D10CreateDeviceAndSwapChain(
    IDXGIAdapter* adapter, D3D10_DRIVER_TYPE type, HMODULE software, UINT flags, UINT sdkVersion,
    DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain, ID3D10Device** device) {
  if (chain) *chain = nullptr;
  if (device) *device = nullptr;
  if (sdkVersion != D3D10_SDK_VERSION || (chain && !desc)) return E_INVALIDARG;
  if (type != D3D10_DRIVER_TYPE_HARDWARE || software) return DXGI_ERROR_UNSUPPORTED;
  ID3D11Device* d11 = nullptr;
  HRESULT hr = qev::d3d::createDevice(adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                      flags, nullptr, 0, D3D11_SDK_VERSION, &d11, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  auto* d10 = new Device10(d11);
  if (chain) {
    hr = qev::d3d::createSwapChain(d10, desc, chain);
    if (FAILED(hr)) {
      d10->Release();
      return hr;
    }
  }
  if (device) {
    *device = d10;
  } else {
    d10->Release();
  }
  return S_OK;
}

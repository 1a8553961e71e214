#include "jix/shtex_capturer.h"

#include <string>

#include "jix/capture_options.h"
#include "jix/capture_result.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/region.h"

namespace jix {

namespace {
std::string code(HRESULT hr) { return std::to_string(hr); }

bool deviceLost(HRESULT hr) {
  return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_HUNG || hr == DXGI_ERROR_ACCESS_LOST;
}

std::string handleText(HANDLE h) { return std::to_string(reinterpret_cast<intptr_t>(h)); }
}  // namespace

ShtexCapturer::ShtexCapturer() : useD2D(GlobalCaptureOptions::instance().d2dProcessing.load()) {}

ShtexCapturer::~ShtexCapturer() {
  safeRelease(sharedTexture);
  safeRelease(outTexture);
  uninitD3D11();
  // Before the library holders free the libraries that made these objects.
  releaseAll();
}

bool ShtexCapturer::preinit() {
  const std::string self = ", this=" + hexId(this);
  if (d3d11Lib.D3D11CreateDevice == nullptr) {
    JIX_LOG(1, "ShtexCapturer::preinit, need D3D11" + self);
    return false;
  }
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (GlobalCaptureOptions::instance().dxgiAdapter.load()) {
    IDXGIFactory1* factory = nullptr;
    const HRESULT hr = dxgiLib.CreateDXGIFactory1 != nullptr
                           ? dxgiLib.CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory))
                           : E_FAIL;
    if (FAILED(hr)) {
      JIX_LOG(1, "ShtexCapturer::preinit, CreateDXGIFactory1 failed with " + code(hr) + self);
    } else {
      createD3D11Device(useD2D, factory, d3d11Lib.D3D11CreateDevice, &device, &context);
      factory->Release();
    }
  }
  if (device == nullptr || context == nullptr) {
    safeRelease(device);
    safeRelease(context);
    const HRESULT hr = d3d11Lib.D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                                  useD2D ? D3D11_CREATE_DEVICE_BGRA_SUPPORT : 0, nullptr, 0,
                                                  D3D11_SDK_VERSION, &device, nullptr, &context);
    if (FAILED(hr)) {
      JIX_LOG(1, "ShtexCapturer::preinit, D3D11CreateDevice failed 2 with " + code(hr) + self);
      return false;
    }
  }
  return init_d3d11(device, context);
}

bool ShtexCapturer::init(HANDLE handle) {
  if (handle == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)) || handle == nullptr) return false;
  if (!init_shtex(handle)) return false;
  sharedHandle = handle;
  D3D11_TEXTURE2D_DESC desc{};
  sharedTexture->GetDesc(&desc);
  JIX_LOG(3, "ShtexCapturer::init, success, width=" + std::to_string(desc.Width) + ", height=" +
                 std::to_string(desc.Height) + ", h=" + handleText(handle) + ", this=" + hexId(this));
  return true;
}

bool ShtexCapturer::init_shtex(HANDLE handle) {
  const std::string self = ", this=" + hexId(this);
  if (d3d11Lib.D3D11CreateDevice == nullptr) {
    JIX_LOG(1, "ShtexCapturer::init_shtex, need D3D11" + self);
    return false;
  }
  if (d3dDevice != nullptr) {
    safeRelease(sharedTexture);
    const HRESULT hr =
        d3dDevice->OpenSharedResource(handle, IID_ID3D11Texture2D, reinterpret_cast<void**>(&sharedTexture));
    if (SUCCEEDED(hr)) return true;
    JIX_LOG(2, "ShtexCapturer::init_shtex, 1 OpenSharedResource failed with " + code(hr) + self);
    releaseShtex();
  }
  IDXGIFactory1* factory = nullptr;
  HRESULT hr = dxgiLib.CreateDXGIFactory1 != nullptr
                   ? dxgiLib.CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory))
                   : E_FAIL;
  if (FAILED(hr)) {
    JIX_LOG(1, "ShtexCapturer::init_shtex, CreateDXGIFactory1 failed with " + code(hr) + self);
    return false;
  }
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  for (UINT i = 0;; ++i) {
    IDXGIAdapter1* adapter = nullptr;
    if (factory->EnumAdapters1(i, &adapter) == DXGI_ERROR_NOT_FOUND) break;
    if (adapter == nullptr) continue;
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    JIX_LOG(3, "ShtexCapturer::init_shtex, adapter: " + toUtf8(desc.Description) + self);
    safeRelease(context);
    safeRelease(device);
    hr = d3d11Lib.D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                    useD2D ? D3D11_CREATE_DEVICE_BGRA_SUPPORT : 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device, nullptr, &context);
    adapter->Release();
    if (FAILED(hr)) {
      JIX_LOG(2, "ShtexCapturer::init_shtex, D3D11CreateDevice failed with " + code(hr) + self);
      continue;
    }
    hr = device->OpenSharedResource(handle, IID_ID3D11Texture2D, reinterpret_cast<void**>(&sharedTexture));
    if (SUCCEEDED(hr)) break;
    JIX_LOG(2, "ShtexCapturer::init_shtex, OpenSharedResource failed with " + code(hr) + self);
  }
  factory->Release();
  if (device != nullptr && sharedTexture != nullptr) return init_d3d11(device, context);
  safeRelease(context);
  safeRelease(device);
  JIX_LOG(1, "ShtexCapturer::init_shtex, failed" + self);
  return false;
}

// Takes over the references passed in.
bool ShtexCapturer::init_d3d11(ID3D11Device* device, ID3D11DeviceContext* context) {
  if (initialized) {
    safeRelease(context);
    safeRelease(device);
    return true;
  }
  const bool ok = initD3D11(device, context);
  safeRelease(context);
  safeRelease(device);
  if (!ok) return false;
  if (useD2D) {
    const std::string self = ", this=" + hexId(this);
    ID2D1Factory1* factory = nullptr;
    IDXGIDevice1* dxgiDevice = nullptr;
    ID2D1Device* device2d = nullptr;
    ID2D1DeviceContext* context2d = nullptr;
    bool ready = false;
    // A missing D2D1CreateFactory counts as its failure.
    HRESULT hr = d2d1Lib.D2D1CreateFactory != nullptr
                     ? d2d1Lib.D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1, nullptr,
                                                 reinterpret_cast<void**>(&factory))
                     : E_NOINTERFACE;
    if (FAILED(hr)) {
      JIX_LOG(1, "ShtexCapturer::init_d3d11, Failed to D2D1CreateFactory, hr=" + code(hr) + self);
    } else if (FAILED(hr = d3dDevice->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgiDevice)))) {
      JIX_LOG(1, "ShtexCapturer::init_d3d11, Failed to get IDXGIDevice1, hr=" + code(hr) + self);
    } else if (FAILED(hr = factory->CreateDevice(dxgiDevice, &device2d))) {
      JIX_LOG(1, "ShtexCapturer::init_d3d11, Failed to create ID2D1Device, hr=" + code(hr) + self);
    } else if (FAILED(hr = device2d->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context2d))) {
      JIX_LOG(1, "ShtexCapturer::init_d3d11, Failed to create ID2D1DeviceContext, hr=" + code(hr) + self);
    } else if (!InitD2D1(factory, device2d, context2d)) {
      JIX_LOG(1, "ShtexCapturer::init_d3d11, Failed to InitD2D1" + self);
    } else {
      JIX_LOG(3, "ShtexCapturer::init_d3d11, InitD2D1 success" + self);
      ready = true;
    }
    safeRelease(context2d);
    safeRelease(device2d);
    safeRelease(dxgiDevice);
    safeRelease(factory);
    useD2D = ready;
  }
  return true;
}

void ShtexCapturer::setMaxSize(int32_t width, int32_t height) {
  if (maxSize.width != width || maxSize.height != height) maxSize = Size{width, height};
}

int ShtexCapturer::capture(ScreenFrame& frame) {
  if (sharedTexture == nullptr) return -1;
  D3D11_TEXTURE2D_DESC desc{};
  sharedTexture->GetDesc(&desc);
  const auto width = static_cast<int32_t>(desc.Width & ~1u);
  const auto height = static_cast<int32_t>(desc.Height & ~1u);
  if (!initialized) {
    JIX_LOG(1, "ShtexCapturer::capture, updateOutTexture, this=" + hexId(this));
    return -1;
  }
  const Size size = fitSize(width, height, maxSize.width, maxSize.height);
  if (!(size == outSize) || outTexture == nullptr) {
    outSize = size;
    safeRelease(outTexture);
    D3D11_TEXTURE2D_DESC out{static_cast<UINT>(size.width),
                             static_cast<UINT>(size.height),
                             1,
                             1,
                             textureFormat,
                             {1, 0},
                             D3D11_USAGE_DEFAULT,
                             D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                             0,
                             0};
    if (FAILED(d3dDevice->CreateTexture2D(&out, nullptr, &outTexture))) {
      JIX_LOG(1, "ShtexCapturer::capture, updateOutTexture, this=" + hexId(this));
      return -1;
    }
  }
  const ProcessParams params{true, invertColors, 0.0f};
  bool done = false;
  if (useD2D) {
    const HRESULT hr = processTextureD2D(outTexture, sharedTexture, getWindowDpi(dpiWindow), &params);
    if (deviceLost(hr)) return KM_ERR_DEVICE_LOST;
    done = SUCCEEDED(hr);
  }
  if (!done) {
    const HRESULT hr = processTexture(outTexture, sharedTexture, &params);
    if (deviceLost(hr)) return KM_ERR_DEVICE_LOST;
    if (FAILED(hr)) return -1;
  }
  return SUCCEEDED(texture2ScreenFrame(frame.data, outTexture, nullptr)) ? 0 : -1;
}

void ShtexCapturer::releaseShtex() {
  safeRelease(sharedTexture);
  safeRelease(outTexture);
  uninitD3D11();
}

}  // namespace jix

#include "jix/dest_composition.h"

#include <string>

#include "jix/host_log.h"

namespace {

std::string hr(HRESULT code) { return std::to_string(static_cast<long>(code)); }

}  // namespace

DestComposition::~DestComposition() {
  safeRelease(compositionVisual);
  safeRelease(compositionTarget);
  safeRelease(compositionDevice);
  // The members free the composition library, then D3D11.dll.
}

void DestComposition::destroy(DestComposition* object) { delete object; }

bool DestComposition::init(HWND destination) {
  if (dcompLib.handle() == nullptr && !dcompLib.loadLib(std::wstring(L"dcomp"))) return false;
  createDevice = reinterpret_cast<PFN_DCOMPOSITION_CREATE_DEVICE>(GetProcAddress(dcompLib.handle(), "DCompositionCreateDevice"));
  if (createDevice == nullptr || d3d11.D3D11CreateDevice == nullptr) return false;

  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  IDXGIDevice1* dxgi = nullptr;
  auto done = [&](bool result) {
    safeRelease(dxgi);
    safeRelease(context);
    safeRelease(device);
    return result;
  };
  HRESULT r = d3d11.D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                      nullptr, 0, 7, &device, nullptr, &context);
  if (FAILED(r)) {
    JIX_LOG(1, "DestComposition::init, D3D11CreateDevice failed, hr=" + hr(r));
    return done(false);
  }
  r = device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgi));
  if (FAILED(r)) {
    JIX_LOG(2, "DestComposition::init, Failed to get IDXGIDevice1, hr=" + hr(r));
    return done(false);
  }
  safeRelease(compositionDevice);
  r = createDevice(dxgi, IID_IDCompositionDevice, reinterpret_cast<void**>(&compositionDevice));
  if (FAILED(r)) {
    JIX_LOG(2, "DestComposition::init, Failed to create dcomp device, hr=" + hr(r));
    return done(false);
  }
  safeRelease(compositionVisual);
  r = compositionDevice->CreateVisual(&compositionVisual);
  if (FAILED(r)) {
    JIX_LOG(2, "DestComposition::init, Failed to create visual, hr=" + hr(r));
    return done(false);
  }
  compositionVisual->SetBitmapInterpolationMode(DCOMPOSITION_BITMAP_INTERPOLATION_MODE_LINEAR);
  safeRelease(compositionTarget);
  r = compositionDevice->CreateTargetForHwnd(destination, TRUE, &compositionTarget);
  if (FAILED(r)) {
    JIX_LOG(2, "DestComposition::init, Failed to create target, hr=" + hr(r));
    return done(false);
  }
  r = compositionTarget->SetRoot(compositionVisual);
  if (FAILED(r)) {
    JIX_LOG(2, "DestComposition::init, Failed to set root visual, hr=" + hr(r));
    return done(false);
  }
  return done(true);
}

bool DestComposition::updateWindowSource(HWND source) {
  IUnknown* surface = nullptr;
  HRESULT r = compositionDevice->CreateSurfaceFromHwnd(source, &surface);
  if (FAILED(r)) {
    JIX_LOG(2, "DestComposition::updateWindowSource, Failed to create surface, hr=" + hr(r));
    return false;
  }
  r = compositionVisual->SetContent(surface);
  safeRelease(surface);  // the visual keeps its own
  if (FAILED(r)) {
    JIX_LOG(2, "DestComposition::updateWindowSource, Failed to set content, hr=" + hr(r));
    return false;
  }
  r = compositionDevice->Commit();
  if (FAILED(r)) {
    JIX_LOG(2, "DestComposition::updateWindowSource, Failed to commit, hr=" + hr(r));
    return false;
  }
  return true;
}

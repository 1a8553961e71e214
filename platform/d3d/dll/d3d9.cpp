// "d3d9.dll": Direct3D 9 and 9Ex devices whose surfaces are CPU memory. A present copies the back
// buffer into the front buffer. A texture made on the shared handle of a Direct3D 11 texture
// (platform/d3d) is that texture: what is written to its level 0 reaches the Direct3D 11 texture
// and every process that opened it. Present, PresentEx, Reset, ResetEx and the swap chain's Present
// are hookable entries: each reads its redirect slot (platform/detours) on every call.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "d3d/d3d9_test.h"
#include "d3d/d3d_test.h"
#include "detours/detours.h"

#define QEV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<bool> g_failCreateTexture{false};

bool sameIid(REFIID a, REFIID b) { return a == b; }

UINT bytesPerPixel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10: return 4;
    case D3DFMT_R5G6B5: return 2;
    default: return 0;
  }
}

class Device9;
class Texture9;

// Reference counts: a surface of a swap chain or texture counts on its container.
class Surface9 final : public IDirect3DSurface9 {
 public:
  Surface9(IUnknown* container, Device9* device, UINT width, UINT height, D3DFORMAT format, DWORD usage)
      : container_(container), device_(device), width_(width), height_(height), format_(format), usage_(usage),
        pixels_(static_cast<std::size_t>(width) * height * bytesPerPixel(format)) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_IDirect3DSurface9)) {
      *out = static_cast<IDirect3DSurface9*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return container_->AddRef(); }
  ULONG Release() override { return container_->Release(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT SetPrivateData() override { return D3DERR_INVALIDCALL; }
  HRESULT GetPrivateData() override { return D3DERR_INVALIDCALL; }
  HRESULT FreePrivateData() override { return D3DERR_INVALIDCALL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID riid, void** out) override { return container_->QueryInterface(riid, out); }
  HRESULT GetDesc(D3DSURFACE_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, usage_, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, width_, height_};
    return S_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override {
    if (!locked || rect || locked_) return D3DERR_INVALIDCALL;
    locked->Pitch = static_cast<INT>(pitch());
    locked->pBits = pixels_.data();
    locked_ = true;
    return S_OK;
  }
  HRESULT UnlockRect() override {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    written();
    return S_OK;
  }
  HRESULT GetDC(HDC*) override { return D3DERR_INVALIDCALL; }
  HRESULT ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }

  UINT width() const { return width_; }
  UINT height() const { return height_; }
  D3DFORMAT format() const { return format_; }
  UINT pitch() const { return width_ * bytesPerPixel(format_); }
  std::uint8_t* pixels() { return pixels_.data(); }
  std::vector<std::uint8_t>& bytes() { return pixels_; }
  Device9* device() const { return device_; }
  // The texture whose Direct3D 11 twin follows this surface (level 0 of a shared texture).
  Texture9* sharedOwner = nullptr;
  void written();

 private:
  IUnknown* container_;
  Device9* device_;
  UINT width_, height_;
  D3DFORMAT format_;
  DWORD usage_;
  std::vector<std::uint8_t> pixels_;
  bool locked_ = false;
};

class Texture9 final : public IDirect3DTexture9 {
 public:
  Texture9(Device9* device, UINT width, UINT height, D3DFORMAT format, DWORD usage);
  ~Texture9();

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_IDirect3DTexture9)) {
      *out = static_cast<IDirect3DTexture9*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT SetPrivateData() override { return D3DERR_INVALIDCALL; }
  HRESULT GetPrivateData() override { return D3DERR_INVALIDCALL; }
  HRESULT FreePrivateData() override { return D3DERR_INVALIDCALL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD) override { return 0; }
  DWORD GetLOD() override { return 0; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3DERR_INVALIDCALL; }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
  void GenerateMipSubLevels() override {}
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    return level == 0 ? surface_.GetDesc(desc) : D3DERR_INVALIDCALL;
  }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    if (!surface || level != 0) return D3DERR_INVALIDCALL;
    *surface = &surface_;
    surface_.AddRef();
    return S_OK;
  }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    return level == 0 ? surface_.LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
  }
  HRESULT UnlockRect(UINT level) override { return level == 0 ? surface_.UnlockRect() : D3DERR_INVALIDCALL; }
  HRESULT AddDirtyRect(const RECT*) override { return S_OK; }

  // Opens the Direct3D 11 texture shared by handle as this texture's memory.
  HRESULT openShared(HANDLE handle);
  void pushShared();

 private:
  std::atomic<ULONG> refs_{1};
  Device9* device_;
  Surface9 surface_;
  ID3D11Device* d3d11_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* twin_ = nullptr;
};

void Surface9::written() {
  if (sharedOwner) sharedOwner->pushShared();
}

class D3D9 final : public IDirect3D9Ex {
 public:
  explicit D3D9(bool ex) : exFlag_(ex ? 1 : 0) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_IDirect3D9) || (exFlag_ && sameIid(riid, IID_IDirect3D9Ex))) {
      *out = static_cast<IDirect3D9Ex*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT RegisterSoftwareDevice() override { return D3DERR_INVALIDCALL; }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier() override { return D3DERR_INVALIDCALL; }
  UINT GetAdapterModeCount() override { return 0; }
  HRESULT EnumAdapterModes() override { return D3DERR_INVALIDCALL; }
  HRESULT GetAdapterDisplayMode() override { return D3DERR_INVALIDCALL; }
  HRESULT CheckDeviceType() override { return D3DERR_INVALIDCALL; }
  HRESULT CheckDeviceFormat() override { return D3DERR_INVALIDCALL; }
  HRESULT CheckDeviceMultiSampleType() override { return D3DERR_INVALIDCALL; }
  HRESULT CheckDepthStencilMatch() override { return D3DERR_INVALIDCALL; }
  HRESULT CheckDeviceFormatConversion() override { return D3DERR_INVALIDCALL; }
  HRESULT GetDeviceCaps() override { return D3DERR_INVALIDCALL; }
  HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** device) override;
  UINT GetAdapterModeCountEx() override { return 0; }
  HRESULT EnumAdapterModesEx() override { return D3DERR_INVALIDCALL; }
  HRESULT GetAdapterDisplayModeEx() override { return D3DERR_INVALIDCALL; }
  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                         D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** device) override;
  HRESULT GetAdapterLUID(UINT adapter, LUID* luid) override {
    if (adapter != 0 || !luid) return D3DERR_INVALIDCALL;
    *luid = LUID{};
    return S_OK;
  }
  std::int32_t exFlag() const { return exFlag_; }

 private:
  std::atomic<ULONG> refs_{1};
  std::int32_t exFlag_;
};

// Redirect slots of the hookable entries (one per entry, for every object of the class).
std::atomic<void*> g_presentSlot{nullptr};
std::atomic<void*> g_presentExSlot{nullptr};
std::atomic<void*> g_resetSlot{nullptr};
std::atomic<void*> g_resetExSlot{nullptr};
std::atomic<void*> g_swapPresentSlot{nullptr};

using PresentFn = HRESULT (*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using PresentExFn = HRESULT (*)(IDirect3DDevice9Ex*, const RECT*, const RECT*, HWND, const RGNDATA*, DWORD);
using ResetFn = HRESULT (*)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
using ResetExFn = HRESULT (*)(IDirect3DDevice9Ex*, D3DPRESENT_PARAMETERS*, D3DDISPLAYMODEEX*);
using SwapPresentFn = HRESULT (*)(IDirect3DSwapChain9*, const RECT*, const RECT*, HWND, const RGNDATA*, DWORD);

class SwapChain9 final : public IDirect3DSwapChain9 {
 public:
  explicit SwapChain9(Device9* device);
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_IDirect3DSwapChain9)) {
      *out = static_cast<IDirect3DSwapChain9*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty, DWORD flags) override {
    if (void* t = g_swapPresentSlot.load(std::memory_order_acquire))
      return reinterpret_cast<SwapPresentFn>(t)(this, source, dest, window, dirty, flags);
    return original(this, source, dest, window, dirty, flags);
  }
  HRESULT GetFrontBufferData(IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** buffer) override;
  HRESULT GetRasterStatus() override { return D3DERR_INVALIDCALL; }
  HRESULT GetDisplayMode() override { return D3DERR_INVALIDCALL; }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;

  static HRESULT original(IDirect3DSwapChain9* self, const RECT*, const RECT*, HWND, const RGNDATA*, DWORD);

 private:
  Device9* device_;
};

class Device9 final : public IDirect3DDevice9Ex {
 public:
  Device9(D3D9* d3d, bool ex, const D3DDEVICE_CREATION_PARAMETERS& creation, const D3DPRESENT_PARAMETERS& params)
      : d3d_(d3d), ex_(ex), creation_(creation), chain_(this) {
    d3d_->AddRef();
    setParams(params);
  }
  ~Device9() {
    delete back_;
    d3d_->Release();
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_IDirect3DDevice9) ||
        (ex_ && sameIid(riid, IID_IDirect3DDevice9Ex))) {
      *out = static_cast<IDirect3DDevice9Ex*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT TestCooperativeLevel() override { return S_OK; }
  UINT GetAvailableTextureMem() override { return 256u << 20; }
  HRESULT EvictManagedResources() override { return S_OK; }
  HRESULT GetDirect3D(IDirect3D9** d3d) override {
    if (!d3d) return D3DERR_INVALIDCALL;
    *d3d = d3d_;
    d3d_->AddRef();
    return S_OK;
  }
  HRESULT GetDeviceCaps() override { return D3DERR_INVALIDCALL; }
  HRESULT GetDisplayMode() override { return D3DERR_INVALIDCALL; }
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override {
    if (!p) return D3DERR_INVALIDCALL;
    *p = creation_;
    return S_OK;
  }
  HRESULT SetCursorProperties() override { return D3DERR_INVALIDCALL; }
  void SetCursorPosition(int, int, DWORD) override {}
  BOOL ShowCursor(BOOL) override { return FALSE; }
  HRESULT CreateAdditionalSwapChain() override { return D3DERR_INVALIDCALL; }
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override {
    if (!chain) return D3DERR_INVALIDCALL;
    *chain = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    *chain = &chain_;
    chain_.AddRef();
    return S_OK;
  }
  UINT GetNumberOfSwapChains() override { return 1; }
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override {
    if (void* t = g_resetSlot.load(std::memory_order_acquire)) return reinterpret_cast<ResetFn>(t)(this, params);
    return resetOriginal(this, params);
  }
  HRESULT Present(const RECT* s, const RECT* d, HWND w, const RGNDATA* r) override {
    if (void* t = g_presentSlot.load(std::memory_order_acquire)) return reinterpret_cast<PresentFn>(t)(this, s, d, w, r);
    return presentOriginal(this, s, d, w, r);
  }
  HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** buffer) override {
    if (!buffer || chain != 0 || index != 0) return D3DERR_INVALIDCALL;
    *buffer = back_;
    back_->AddRef();
    return S_OK;
  }
  HRESULT GetRasterStatus() override { return D3DERR_INVALIDCALL; }
  HRESULT SetDialogBoxMode(BOOL) override { return S_OK; }
  void SetGammaRamp() override {}
  void GetGammaRamp() override {}
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || levels > 1 || bytesPerPixel(format) == 0) return D3DERR_INVALIDCALL;
    if (g_failCreateTexture.load()) return D3DERR_OUTOFVIDEOMEMORY;
    // Sharing is an Ex object's: the device asks its Direct3D 9 object's flag, as the system does.
    if (sharedHandle && (d3d_->exFlag() != 1 || pool != D3DPOOL_DEFAULT)) return D3DERR_INVALIDCALL;
    // Only opening an existing shared texture is done, not making a new one.
    if (sharedHandle && !*sharedHandle) return D3DERR_NOTAVAILABLE;
    auto* t = new Texture9(this, width, height, format, usage);
    if (sharedHandle) {
      const HRESULT hr = t->openShared(*sharedHandle);
      if (FAILED(hr)) {
        t->Release();
        return hr;
      }
    }
    *texture = t;
    return S_OK;
  }
  HRESULT CreateVolumeTexture() override { return D3DERR_INVALIDCALL; }
  HRESULT CreateCubeTexture() override { return D3DERR_INVALIDCALL; }
  HRESULT CreateVertexBuffer() override { return D3DERR_INVALIDCALL; }
  HRESULT CreateIndexBuffer() override { return D3DERR_INVALIDCALL; }
  HRESULT CreateRenderTarget() override { return D3DERR_INVALIDCALL; }
  HRESULT CreateDepthStencilSurface() override { return D3DERR_INVALIDCALL; }
  HRESULT UpdateSurface() override { return D3DERR_INVALIDCALL; }
  HRESULT UpdateTexture() override { return D3DERR_INVALIDCALL; }
  HRESULT GetRenderTargetData() override { return D3DERR_INVALIDCALL; }
  HRESULT GetFrontBufferData() override { return D3DERR_INVALIDCALL; }
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface() override { return D3DERR_INVALIDCALL; }
  HRESULT SetRenderTarget() override { return D3DERR_INVALIDCALL; }
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) override {
    if (!target) return D3DERR_INVALIDCALL;
    *target = nullptr;
    if (index != 0) return D3DERR_NOTAVAILABLE;
    *target = back_;
    back_->AddRef();
    return S_OK;
  }
#define QEV_NOT_DONE(name) \
  HRESULT name() override { return D3DERR_INVALIDCALL; }
  QEV_NOT_DONE(SetDepthStencilSurface)
  QEV_NOT_DONE(GetDepthStencilSurface)
  QEV_NOT_DONE(BeginScene)
  QEV_NOT_DONE(EndScene)
  QEV_NOT_DONE(Clear)
  QEV_NOT_DONE(SetTransform)
  QEV_NOT_DONE(GetTransform)
  QEV_NOT_DONE(MultiplyTransform)
  QEV_NOT_DONE(SetViewport)
  QEV_NOT_DONE(GetViewport)
  QEV_NOT_DONE(SetMaterial)
  QEV_NOT_DONE(GetMaterial)
  QEV_NOT_DONE(SetLight)
  QEV_NOT_DONE(GetLight)
  QEV_NOT_DONE(LightEnable)
  QEV_NOT_DONE(GetLightEnable)
  QEV_NOT_DONE(SetClipPlane)
  QEV_NOT_DONE(GetClipPlane)
  QEV_NOT_DONE(SetRenderState)
  QEV_NOT_DONE(GetRenderState)
  QEV_NOT_DONE(CreateStateBlock)
  QEV_NOT_DONE(BeginStateBlock)
  QEV_NOT_DONE(EndStateBlock)
  QEV_NOT_DONE(SetClipStatus)
  QEV_NOT_DONE(GetClipStatus)
  QEV_NOT_DONE(GetTexture)
  QEV_NOT_DONE(SetTexture)
  QEV_NOT_DONE(GetTextureStageState)
  QEV_NOT_DONE(SetTextureStageState)
  QEV_NOT_DONE(GetSamplerState)
  QEV_NOT_DONE(SetSamplerState)
  QEV_NOT_DONE(ValidateDevice)
  QEV_NOT_DONE(SetPaletteEntries)
  QEV_NOT_DONE(GetPaletteEntries)
  QEV_NOT_DONE(SetCurrentTexturePalette)
  QEV_NOT_DONE(GetCurrentTexturePalette)
  QEV_NOT_DONE(SetScissorRect)
  QEV_NOT_DONE(GetScissorRect)
  QEV_NOT_DONE(SetSoftwareVertexProcessing)
  BOOL GetSoftwareVertexProcessing() override { return FALSE; }
  QEV_NOT_DONE(SetNPatchMode)
  float GetNPatchMode() override { return 0.0f; }
  QEV_NOT_DONE(DrawPrimitive)
  QEV_NOT_DONE(DrawIndexedPrimitive)
  QEV_NOT_DONE(DrawPrimitiveUP)
  QEV_NOT_DONE(DrawIndexedPrimitiveUP)
  QEV_NOT_DONE(ProcessVertices)
  QEV_NOT_DONE(CreateVertexDeclaration)
  QEV_NOT_DONE(SetVertexDeclaration)
  QEV_NOT_DONE(GetVertexDeclaration)
  QEV_NOT_DONE(SetFVF)
  QEV_NOT_DONE(GetFVF)
  QEV_NOT_DONE(CreateVertexShader)
  QEV_NOT_DONE(SetVertexShader)
  QEV_NOT_DONE(GetVertexShader)
  QEV_NOT_DONE(SetVertexShaderConstantF)
  QEV_NOT_DONE(GetVertexShaderConstantF)
  QEV_NOT_DONE(SetVertexShaderConstantI)
  QEV_NOT_DONE(GetVertexShaderConstantI)
  QEV_NOT_DONE(SetVertexShaderConstantB)
  QEV_NOT_DONE(GetVertexShaderConstantB)
  QEV_NOT_DONE(SetStreamSource)
  QEV_NOT_DONE(GetStreamSource)
  QEV_NOT_DONE(SetStreamSourceFreq)
  QEV_NOT_DONE(GetStreamSourceFreq)
  QEV_NOT_DONE(SetIndices)
  QEV_NOT_DONE(GetIndices)
  QEV_NOT_DONE(CreatePixelShader)
  QEV_NOT_DONE(SetPixelShader)
  QEV_NOT_DONE(GetPixelShader)
  QEV_NOT_DONE(SetPixelShaderConstantF)
  QEV_NOT_DONE(GetPixelShaderConstantF)
  QEV_NOT_DONE(SetPixelShaderConstantI)
  QEV_NOT_DONE(GetPixelShaderConstantI)
  QEV_NOT_DONE(SetPixelShaderConstantB)
  QEV_NOT_DONE(GetPixelShaderConstantB)
  QEV_NOT_DONE(DrawRectPatch)
  QEV_NOT_DONE(DrawTriPatch)
  QEV_NOT_DONE(DeletePatch)
  QEV_NOT_DONE(CreateQuery)
  QEV_NOT_DONE(SetConvolutionMonoKernel)
  QEV_NOT_DONE(ComposeRects)
  HRESULT PresentEx(const RECT* s, const RECT* d, HWND w, const RGNDATA* r, DWORD flags) override {
    if (void* t = g_presentExSlot.load(std::memory_order_acquire))
      return reinterpret_cast<PresentExFn>(t)(this, s, d, w, r, flags);
    return presentExOriginal(this, s, d, w, r, flags);
  }
  HRESULT GetGPUThreadPriority(INT* p) override {
    if (!p) return D3DERR_INVALIDCALL;
    *p = 0;
    return S_OK;
  }
  HRESULT SetGPUThreadPriority(INT) override { return S_OK; }
  HRESULT WaitForVBlank(UINT) override { return S_OK; }
  HRESULT CheckResourceResidency(IDirect3DResource9** resources, UINT32 count) override {
    if (count > 0 && !resources) return D3DERR_INVALIDCALL;
    return S_OK;
  }
  HRESULT SetMaximumFrameLatency(UINT) override { return S_OK; }
  HRESULT GetMaximumFrameLatency(UINT* l) override {
    if (!l) return D3DERR_INVALIDCALL;
    *l = 3;
    return S_OK;
  }
  HRESULT CheckDeviceState(HWND) override { return S_OK; }
  QEV_NOT_DONE(CreateRenderTargetEx)
  QEV_NOT_DONE(CreateOffscreenPlainSurfaceEx)
  QEV_NOT_DONE(CreateDepthStencilSurfaceEx)
  HRESULT ResetEx(D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode) override {
    if (void* t = g_resetExSlot.load(std::memory_order_acquire))
      return reinterpret_cast<ResetExFn>(t)(this, params, mode);
    return resetExOriginal(this, params, mode);
  }
  QEV_NOT_DONE(GetDisplayModeEx)
#undef QEV_NOT_DONE

  // The entries' own work, which the redirect slots' trampolines are.
  static HRESULT presentOriginal(IDirect3DDevice9* self, const RECT*, const RECT*, HWND, const RGNDATA*) {
    return static_cast<Device9*>(self)->present();
  }
  static HRESULT presentExOriginal(IDirect3DDevice9Ex* self, const RECT*, const RECT*, HWND, const RGNDATA*, DWORD) {
    return static_cast<Device9*>(self)->present();
  }
  static HRESULT resetOriginal(IDirect3DDevice9* self, D3DPRESENT_PARAMETERS* params) {
    return static_cast<Device9*>(self)->reset(params);
  }
  static HRESULT resetExOriginal(IDirect3DDevice9Ex* self, D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX*) {
    return static_cast<Device9*>(self)->reset(params);
  }

  HRESULT present() {
    std::lock_guard lock(mutex_);
    front_ = back_->bytes();
    ++presents_;
    return S_OK;
  }
  HRESULT reset(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *params;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = params_.BackBufferFormat;
    if (bytesPerPixel(p.BackBufferFormat) == 0) return D3DERR_INVALIDCALL;
    std::lock_guard lock(mutex_);
    delete back_;
    back_ = nullptr;
    setParams(p);
    ++resets_;
    return S_OK;
  }
  const D3DPRESENT_PARAMETERS& params() const { return params_; }
  UINT presents() {
    std::lock_guard lock(mutex_);
    return presents_;
  }
  std::vector<std::uint8_t> front() {
    std::lock_guard lock(mutex_);
    return front_;
  }

 private:
  void setParams(const D3DPRESENT_PARAMETERS& p) {
    params_ = p;
    if (params_.BackBufferWidth == 0) params_.BackBufferWidth = 1;
    if (params_.BackBufferHeight == 0) params_.BackBufferHeight = 1;
    if (params_.BackBufferCount == 0) params_.BackBufferCount = 1;
    if (!params_.hDeviceWindow) params_.hDeviceWindow = creation_.hFocusWindow;
    back_ = new Surface9(this, this, params_.BackBufferWidth, params_.BackBufferHeight, params_.BackBufferFormat,
                         D3DUSAGE_RENDERTARGET);
  }

  std::atomic<ULONG> refs_{1};
  D3D9* d3d_;
  bool ex_;
  D3DDEVICE_CREATION_PARAMETERS creation_;
  D3DPRESENT_PARAMETERS params_{};
  SwapChain9 chain_;
  Surface9* back_ = nullptr;
  std::mutex mutex_;
  std::vector<std::uint8_t> front_;
  UINT presents_ = 0;
  UINT resets_ = 0;
};

HRESULT Surface9::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  device_->AddRef();
  return S_OK;
}

SwapChain9::SwapChain9(Device9* device) : device_(device) {}
ULONG SwapChain9::AddRef() { return device_->AddRef(); }
ULONG SwapChain9::Release() { return device_->Release(); }
HRESULT SwapChain9::original(IDirect3DSwapChain9* self, const RECT*, const RECT*, HWND, const RGNDATA*, DWORD) {
  return static_cast<SwapChain9*>(self)->device_->present();
}
HRESULT SwapChain9::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** buffer) {
  return device_->GetBackBuffer(0, index, type, buffer);
}
HRESULT SwapChain9::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  device_->AddRef();
  return S_OK;
}
HRESULT SwapChain9::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  *params = device_->params();
  return S_OK;
}

Texture9::Texture9(Device9* device, UINT width, UINT height, D3DFORMAT format, DWORD usage)
    : device_(device), surface_(this, device, width, height, format, usage) {
  device_->AddRef();
}

Texture9::~Texture9() {
  if (twin_) twin_->Release();
  if (context_) context_->Release();
  if (d3d11_) d3d11_->Release();
  device_->Release();
}

HRESULT Texture9::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  device_->AddRef();
  return S_OK;
}

HRESULT Texture9::openShared(HANDLE handle) {
  if (bytesPerPixel(surface_.format()) != 4) return D3DERR_INVALIDCALL;
  HRESULT hr = qev::d3d::createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                      &d3d11_, nullptr, &context_);
  if (FAILED(hr)) return D3DERR_NOTAVAILABLE;
  hr = d3d11_->OpenSharedResource(handle, IID_ID3D11Texture2D, reinterpret_cast<void**>(&twin_));
  if (FAILED(hr)) return D3DERR_INVALIDCALL;
  D3D11_TEXTURE2D_DESC d{};
  twin_->GetDesc(&d);
  if (d.Width != surface_.width() || d.Height != surface_.height()) return D3DERR_INVALIDCALL;
  surface_.sharedOwner = this;
  return S_OK;
}

void Texture9::pushShared() {
  if (twin_) context_->UpdateSubresource(twin_, 0, nullptr, surface_.pixels(), surface_.pitch(), 0);
}

Surface9* surfaceOf(IDirect3DSurface9* s) { return static_cast<Surface9*>(s); }

bool clip(const RECT* r, UINT width, UINT height, RECT& out) {
  out = r ? *r : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  out.left = std::max<LONG>(out.left, 0);
  out.top = std::max<LONG>(out.top, 0);
  out.right = std::min<LONG>(out.right, static_cast<LONG>(width));
  out.bottom = std::min<LONG>(out.bottom, static_cast<LONG>(height));
  return out.left < out.right && out.top < out.bottom;
}

HRESULT Device9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  if (!surface) return D3DERR_INVALIDCALL;
  Surface9* s = surfaceOf(surface);
  if (s->device() != this) return D3DERR_INVALIDCALL;
  RECT r;
  if (!clip(rect, s->width(), s->height(), r)) return S_OK;
  const UINT bpp = bytesPerPixel(s->format());
  std::uint8_t px[4];
  if (bpp == 4) {
    std::memcpy(px, &color, 4);  // A8R8G8B8 is B, G, R, A in memory
  } else {
    const std::uint16_t v = static_cast<std::uint16_t>(((color >> 8) & 0xF800) | ((color >> 5) & 0x07E0) |
                                                       ((color >> 3) & 0x001F));
    std::memcpy(px, &v, 2);
  }
  for (LONG y = r.top; y < r.bottom; ++y) {
    std::uint8_t* row = s->pixels() + static_cast<std::size_t>(y) * s->pitch() + static_cast<std::size_t>(r.left) * bpp;
    for (LONG x = r.left; x < r.right; ++x, row += bpp) std::memcpy(row, px, bpp);
  }
  s->written();
  return S_OK;
}

HRESULT Device9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                             const RECT* destRect, D3DTEXTUREFILTERTYPE) {
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  Surface9* s = surfaceOf(source);
  Surface9* d = surfaceOf(dest);
  if (s->device() != this || d->device() != this || s->format() != d->format()) return D3DERR_INVALIDCALL;
  RECT sr, dr;
  if (!clip(sourceRect, s->width(), s->height(), sr) || !clip(destRect, d->width(), d->height(), dr))
    return D3DERR_INVALIDCALL;
  const UINT bpp = bytesPerPixel(s->format());
  const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  for (LONG y = 0; y < dh; ++y) {
    const LONG sy = sr.top + static_cast<LONG>(static_cast<long long>(y) * sh / dh);
    const std::uint8_t* from = s->pixels() + static_cast<std::size_t>(sy) * s->pitch() + sr.left * bpp;
    std::uint8_t* to = d->pixels() + static_cast<std::size_t>(dr.top + y) * d->pitch() + dr.left * bpp;
    if (sw == dw) {
      std::memcpy(to, from, static_cast<std::size_t>(dw) * bpp);
    } else {
      for (LONG x = 0; x < dw; ++x)
        std::memcpy(to + x * bpp, from + static_cast<long long>(x) * sw / dw * bpp, bpp);
    }
  }
  d->written();
  return S_OK;
}

HRESULT makeDevice(D3D9* d3d, bool ex, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                   D3DPRESENT_PARAMETERS* params, Device9** out) {
  *out = nullptr;
  if (adapter != 0 || type != D3DDEVTYPE_HAL || !params || (!focus && !params->hDeviceWindow)) return D3DERR_INVALIDCALL;
  D3DPRESENT_PARAMETERS p = *params;
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (bytesPerPixel(p.BackBufferFormat) == 0) return D3DERR_NOTAVAILABLE;
  auto* d = new Device9(d3d, ex, D3DDEVICE_CREATION_PARAMETERS{adapter, type, focus, flags}, p);
  static std::once_flag once;
  std::call_once(once, [d] {
    // Every device shares these entries: their virtual-table addresses are what hooks attach.
    void** table = *reinterpret_cast<void***>(static_cast<IDirect3DDevice9Ex*>(d));
    qev::detours::registerEntry(table[16], reinterpret_cast<void*>(&Device9::resetOriginal), &g_resetSlot);
    qev::detours::registerEntry(table[17], reinterpret_cast<void*>(&Device9::presentOriginal), &g_presentSlot);
    qev::detours::registerEntry(table[121], reinterpret_cast<void*>(&Device9::presentExOriginal), &g_presentExSlot);
    qev::detours::registerEntry(table[132], reinterpret_cast<void*>(&Device9::resetExOriginal), &g_resetExSlot);
    IDirect3DSwapChain9* chain = nullptr;
    d->GetSwapChain(0, &chain);
    void** chainTable = *reinterpret_cast<void***>(chain);
    qev::detours::registerEntry(chainTable[3], reinterpret_cast<void*>(&SwapChain9::original), &g_swapPresentSlot);
    chain->Release();
  });
  *out = d;
  return S_OK;
}

HRESULT D3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                           IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  Device9* d = nullptr;
  const HRESULT hr = makeDevice(this, exFlag_ != 0, adapter, type, focus, flags, params, &d);
  *device = d;
  return hr;
}

HRESULT D3D9::CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                             D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** device) {
  if (!device) return D3DERR_INVALIDCALL;
  if (!exFlag_) return D3DERR_INVALIDCALL;
  Device9* d = nullptr;
  const HRESULT hr = makeDevice(this, true, adapter, type, focus, flags, params, &d);
  *device = d;
  return hr;
}

}  // namespace

QEV_EXPORT IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  return sdkVersion == D3D_SDK_VERSION ? new D3D9(false) : nullptr;
}

QEV_EXPORT HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  *d3d = nullptr;
  if (sdkVersion != D3D_SDK_VERSION) return D3DERR_NOTAVAILABLE;
  *d3d = new D3D9(true);
  return S_OK;
}

namespace qev::d3d9 {

UINT presentCount(IDirect3DDevice9* device) { return device ? static_cast<Device9*>(device)->presents() : 0; }
std::vector<std::uint8_t> frontBuffer(IDirect3DDevice9* device) {
  return device ? static_cast<Device9*>(device)->front() : std::vector<std::uint8_t>();
}
void failCreateTexture(bool fail) { g_failCreateTexture.store(fail); }
std::int32_t exFlag(IDirect3D9* d3d) { return d3d ? static_cast<D3D9*>(d3d)->exFlag() : 0; }

}  // namespace qev::d3d9

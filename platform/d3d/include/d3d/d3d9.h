// Graphics stand-in: the Direct3D 9 (and 9Ex) interfaces the present hooks call, with Windows'
// names, GUIDs, codes and virtual-table slot order. Every method is declared at its slot; those
// the hooks never call take no arguments here and answer D3DERR_INVALIDCALL ("not done").
#pragma once

#include "win32/base.h"
#include "win32/gdi_min.h"
#include "win32/sysinfo.h"
#include "win32/user.h"
#include "win32/wic.h"

#pragma GCC visibility push(default)

#define D3D_SDK_VERSION 32
#define D3DADAPTER_DEFAULT 0

#define D3DERR_INVALIDCALL static_cast<HRESULT>(0x8876086C)
#define D3DERR_NOTAVAILABLE static_cast<HRESULT>(0x8876086A)
#define D3DERR_OUTOFVIDEOMEMORY static_cast<HRESULT>(0x8876017C)
#define D3DERR_DEVICELOST static_cast<HRESULT>(0x88760868)
#define D3D_OK S_OK

typedef DWORD D3DCOLOR;
#define D3DCOLOR_ARGB(a, r, g, b) \
  ((D3DCOLOR)((((a) & 0xff) << 24) | (((r) & 0xff) << 16) | (((g) & 0xff) << 8) | ((b) & 0xff)))
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)

typedef enum _D3DFORMAT {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_A2B10G10R10 = 31,
} D3DFORMAT;

typedef enum _D3DDEVTYPE { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 } D3DDEVTYPE;
typedef enum _D3DMULTISAMPLE_TYPE { D3DMULTISAMPLE_NONE = 0 } D3DMULTISAMPLE_TYPE;
typedef enum _D3DSWAPEFFECT {
  D3DSWAPEFFECT_DISCARD = 1,
  D3DSWAPEFFECT_FLIP = 2,
  D3DSWAPEFFECT_COPY = 3,
  D3DSWAPEFFECT_OVERLAY = 4,
  D3DSWAPEFFECT_FLIPEX = 5,
} D3DSWAPEFFECT;
typedef enum _D3DPOOL { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 } D3DPOOL;
typedef enum _D3DRESOURCETYPE { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 } D3DRESOURCETYPE;
typedef enum _D3DTEXTUREFILTERTYPE { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 } D3DTEXTUREFILTERTYPE;
typedef enum _D3DBACKBUFFER_TYPE { D3DBACKBUFFER_TYPE_MONO = 0 } D3DBACKBUFFER_TYPE;

#define D3DUSAGE_RENDERTARGET 0x00000001L
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x00000040L
#define D3DCREATE_NOWINDOWCHANGES 0x00000800L
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000L
#define D3DPRESENT_INTERVAL_DEFAULT 0x00000000L

typedef struct _D3DPRESENT_PARAMETERS_ {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
} D3DPRESENT_PARAMETERS;

typedef struct _D3DDEVICE_CREATION_PARAMETERS {
  UINT AdapterOrdinal;
  D3DDEVTYPE DeviceType;
  HWND hFocusWindow;
  DWORD BehaviorFlags;
} D3DDEVICE_CREATION_PARAMETERS;

typedef struct _D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
} D3DSURFACE_DESC;

typedef struct _D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
} D3DLOCKED_RECT;

typedef struct D3DDISPLAYMODEEX D3DDISPLAYMODEEX;

inline constexpr IID IID_IDirect3D9 = {0x81bdcbca, 0x64d4, 0x426d, {0xae, 0x8d, 0xad, 0x01, 0x47, 0xf4, 0x27, 0x5c}};
inline constexpr IID IID_IDirect3D9Ex = {0x02177241, 0x69fc, 0x400c, {0x8f, 0xf1, 0x93, 0xa4, 0x4d, 0xf6, 0x86, 0x1d}};
inline constexpr IID IID_IDirect3DDevice9 = {0xd0223b96, 0xbf7a, 0x43fd, {0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb}};
inline constexpr IID IID_IDirect3DDevice9Ex = {0xb18b10ce, 0x2649, 0x405a, {0x87, 0x0f, 0x95, 0xf7, 0x77, 0xd4, 0x31, 0x3a}};
inline constexpr IID IID_IDirect3DSwapChain9 = {0x794950f2, 0xadfc, 0x458a, {0x90, 0x5e, 0x10, 0xa1, 0x0b, 0x0b, 0x50, 0x3b}};
inline constexpr IID IID_IDirect3DSurface9 = {0x0cfbaf3a, 0x9ff6, 0x429a, {0x99, 0xb3, 0xa2, 0x79, 0x6a, 0xf8, 0xb8, 0x9b}};
inline constexpr IID IID_IDirect3DTexture9 = {0x85c31227, 0x3de5, 0x4f00, {0x9b, 0x3a, 0xf1, 0x1a, 0xc3, 0x8c, 0x18, 0xb5}};

struct IDirect3DDevice9;
struct IDirect3DDevice9Ex;
struct IDirect3DSurface9;

struct IDirect3D9 : IUnknown {
  virtual HRESULT RegisterSoftwareDevice() = 0;
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier() = 0;
  virtual UINT GetAdapterModeCount() = 0;
  virtual HRESULT EnumAdapterModes() = 0;
  virtual HRESULT GetAdapterDisplayMode() = 0;
  virtual HRESULT CheckDeviceType() = 0;
  virtual HRESULT CheckDeviceFormat() = 0;
  virtual HRESULT CheckDeviceMultiSampleType() = 0;
  virtual HRESULT CheckDepthStencilMatch() = 0;
  virtual HRESULT CheckDeviceFormatConversion() = 0;
  virtual HRESULT GetDeviceCaps() = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** device) = 0;
};

struct IDirect3D9Ex : IDirect3D9 {
  virtual UINT GetAdapterModeCountEx() = 0;
  virtual HRESULT EnumAdapterModesEx() = 0;
  virtual HRESULT GetAdapterDisplayModeEx() = 0;
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                 D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode,
                                 IDirect3DDevice9Ex** device) = 0;
  virtual HRESULT GetAdapterLUID(UINT adapter, LUID* luid) = 0;
};

struct IDirect3DResource9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT SetPrivateData() = 0;
  virtual HRESULT GetPrivateData() = 0;
  virtual HRESULT FreePrivateData() = 0;
  virtual DWORD SetPriority(DWORD priority) = 0;
  virtual DWORD GetPriority() = 0;
  virtual void PreLoad() = 0;
  virtual D3DRESOURCETYPE GetType() = 0;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
  virtual HRESULT GetContainer(REFIID riid, void** container) = 0;
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // The surface's bytes (rows top first, Pitch bytes apart); the rectangle is not supported.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
};

struct IDirect3DBaseTexture9 : IDirect3DResource9 {
  virtual DWORD SetLOD(DWORD lod) = 0;
  virtual DWORD GetLOD() = 0;
  virtual DWORD GetLevelCount() = 0;
  virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) = 0;
  virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() = 0;
  virtual void GenerateMipSubLevels() = 0;
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
  virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};

struct IDirect3DSwapChain9 : IUnknown {
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty, DWORD flags) = 0;
  virtual HRESULT GetFrontBufferData(IDirect3DSurface9* dest) = 0;
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** buffer) = 0;
  virtual HRESULT GetRasterStatus() = 0;
  virtual HRESULT GetDisplayMode() = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) = 0;
};

struct IDirect3DDevice9 : IUnknown {
  virtual HRESULT TestCooperativeLevel() = 0;                    // 3
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT EvictManagedResources() = 0;
  virtual HRESULT GetDirect3D(IDirect3D9** d3d) = 0;
  virtual HRESULT GetDeviceCaps() = 0;
  virtual HRESULT GetDisplayMode() = 0;
  virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) = 0;  // 9
  virtual HRESULT SetCursorProperties() = 0;
  virtual void SetCursorPosition(int x, int y, DWORD flags) = 0;
  virtual BOOL ShowCursor(BOOL show) = 0;
  virtual HRESULT CreateAdditionalSwapChain() = 0;
  virtual HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) = 0;  // 14
  virtual UINT GetNumberOfSwapChains() = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;  // 16
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) = 0;  // 17
  virtual HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** buffer) = 0;
  virtual HRESULT GetRasterStatus() = 0;
  virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
  virtual void SetGammaRamp() = 0;
  virtual void GetGammaRamp() = 0;
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, HANDLE* sharedHandle) = 0;  // 23
  virtual HRESULT CreateVolumeTexture() = 0;
  virtual HRESULT CreateCubeTexture() = 0;
  virtual HRESULT CreateVertexBuffer() = 0;
  virtual HRESULT CreateIndexBuffer() = 0;
  virtual HRESULT CreateRenderTarget() = 0;
  virtual HRESULT CreateDepthStencilSurface() = 0;
  virtual HRESULT UpdateSurface() = 0;
  virtual HRESULT UpdateTexture() = 0;
  virtual HRESULT GetRenderTargetData() = 0;
  virtual HRESULT GetFrontBufferData() = 0;
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;  // 34
  virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;  // 35
  virtual HRESULT CreateOffscreenPlainSurface() = 0;
  virtual HRESULT SetRenderTarget() = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) = 0;  // 38
  virtual HRESULT SetDepthStencilSurface() = 0;
  virtual HRESULT GetDepthStencilSurface() = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT SetTransform() = 0;
  virtual HRESULT GetTransform() = 0;
  virtual HRESULT MultiplyTransform() = 0;
  virtual HRESULT SetViewport() = 0;
  virtual HRESULT GetViewport() = 0;
  virtual HRESULT SetMaterial() = 0;
  virtual HRESULT GetMaterial() = 0;
  virtual HRESULT SetLight() = 0;
  virtual HRESULT GetLight() = 0;
  virtual HRESULT LightEnable() = 0;
  virtual HRESULT GetLightEnable() = 0;
  virtual HRESULT SetClipPlane() = 0;
  virtual HRESULT GetClipPlane() = 0;
  virtual HRESULT SetRenderState() = 0;
  virtual HRESULT GetRenderState() = 0;
  virtual HRESULT CreateStateBlock() = 0;
  virtual HRESULT BeginStateBlock() = 0;
  virtual HRESULT EndStateBlock() = 0;
  virtual HRESULT SetClipStatus() = 0;
  virtual HRESULT GetClipStatus() = 0;
  virtual HRESULT GetTexture() = 0;
  virtual HRESULT SetTexture() = 0;
  virtual HRESULT GetTextureStageState() = 0;
  virtual HRESULT SetTextureStageState() = 0;
  virtual HRESULT GetSamplerState() = 0;
  virtual HRESULT SetSamplerState() = 0;
  virtual HRESULT ValidateDevice() = 0;
  virtual HRESULT SetPaletteEntries() = 0;
  virtual HRESULT GetPaletteEntries() = 0;
  virtual HRESULT SetCurrentTexturePalette() = 0;
  virtual HRESULT GetCurrentTexturePalette() = 0;
  virtual HRESULT SetScissorRect() = 0;
  virtual HRESULT GetScissorRect() = 0;
  virtual HRESULT SetSoftwareVertexProcessing() = 0;
  virtual BOOL GetSoftwareVertexProcessing() = 0;
  virtual HRESULT SetNPatchMode() = 0;
  virtual float GetNPatchMode() = 0;
  virtual HRESULT DrawPrimitive() = 0;
  virtual HRESULT DrawIndexedPrimitive() = 0;
  virtual HRESULT DrawPrimitiveUP() = 0;
  virtual HRESULT DrawIndexedPrimitiveUP() = 0;
  virtual HRESULT ProcessVertices() = 0;
  virtual HRESULT CreateVertexDeclaration() = 0;
  virtual HRESULT SetVertexDeclaration() = 0;
  virtual HRESULT GetVertexDeclaration() = 0;
  virtual HRESULT SetFVF() = 0;
  virtual HRESULT GetFVF() = 0;
  virtual HRESULT CreateVertexShader() = 0;
  virtual HRESULT SetVertexShader() = 0;
  virtual HRESULT GetVertexShader() = 0;
  virtual HRESULT SetVertexShaderConstantF() = 0;
  virtual HRESULT GetVertexShaderConstantF() = 0;
  virtual HRESULT SetVertexShaderConstantI() = 0;
  virtual HRESULT GetVertexShaderConstantI() = 0;
  virtual HRESULT SetVertexShaderConstantB() = 0;
  virtual HRESULT GetVertexShaderConstantB() = 0;
  virtual HRESULT SetStreamSource() = 0;
  virtual HRESULT GetStreamSource() = 0;
  virtual HRESULT SetStreamSourceFreq() = 0;
  virtual HRESULT GetStreamSourceFreq() = 0;
  virtual HRESULT SetIndices() = 0;
  virtual HRESULT GetIndices() = 0;
  virtual HRESULT CreatePixelShader() = 0;
  virtual HRESULT SetPixelShader() = 0;
  virtual HRESULT GetPixelShader() = 0;
  virtual HRESULT SetPixelShaderConstantF() = 0;
  virtual HRESULT GetPixelShaderConstantF() = 0;
  virtual HRESULT SetPixelShaderConstantI() = 0;
  virtual HRESULT GetPixelShaderConstantI() = 0;
  virtual HRESULT SetPixelShaderConstantB() = 0;
  virtual HRESULT GetPixelShaderConstantB() = 0;
  virtual HRESULT DrawRectPatch() = 0;
  virtual HRESULT DrawTriPatch() = 0;
  virtual HRESULT DeletePatch() = 0;
  virtual HRESULT CreateQuery() = 0;  // 118
};

struct IDirect3DDevice9Ex : IDirect3DDevice9 {
  virtual HRESULT SetConvolutionMonoKernel() = 0;  // 119
  virtual HRESULT ComposeRects() = 0;
  virtual HRESULT PresentEx(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty,
                            DWORD flags) = 0;  // 121
  virtual HRESULT GetGPUThreadPriority(INT* priority) = 0;
  virtual HRESULT SetGPUThreadPriority(INT priority) = 0;
  virtual HRESULT WaitForVBlank(UINT chain) = 0;
  virtual HRESULT CheckResourceResidency(IDirect3DResource9** resources, UINT32 count) = 0;  // 125
  virtual HRESULT SetMaximumFrameLatency(UINT latency) = 0;
  virtual HRESULT GetMaximumFrameLatency(UINT* latency) = 0;
  virtual HRESULT CheckDeviceState(HWND window) = 0;
  virtual HRESULT CreateRenderTargetEx() = 0;
  virtual HRESULT CreateOffscreenPlainSurfaceEx() = 0;
  virtual HRESULT CreateDepthStencilSurfaceEx() = 0;
  virtual HRESULT ResetEx(D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode) = 0;  // 132
  virtual HRESULT GetDisplayModeEx() = 0;
};

// Exported by "d3d9.dll" (bound at run time).
typedef IDirect3D9*(WINAPI* PFN_DIRECT3D_CREATE9)(UINT sdkVersion);
typedef HRESULT(WINAPI* PFN_DIRECT3D_CREATE9_EX)(UINT sdkVersion, IDirect3D9Ex** d3d);

#pragma GCC visibility pop

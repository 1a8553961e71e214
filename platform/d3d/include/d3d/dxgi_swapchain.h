// Graphics stand-in: DXGI swap chains (IDXGISwapChain, IDXGISwapChain1) in "DXGI.dll" and the
// Direct3D 10 device-and-swap-chain export of "D3D10.dll", as far as the present hooks use them.
// Present, ResizeBuffers, Present1 and Release are hookable entries (platform/detours).
#pragma once

#include "d3d/d3d11.h"

#pragma GCC visibility push(default)

// Also declared by the output part of dxgi.h where it is present.
#ifndef DXGI_ERROR_WAIT_TIMEOUT
typedef struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
} DXGI_RATIONAL;

typedef struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  UINT ScanlineOrdering;
  UINT Scaling;
} DXGI_MODE_DESC;
#endif

#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL
#define DXGI_SWAP_EFFECT_DISCARD 0

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  UINT SwapEffect;
  UINT Flags;
};

typedef struct DXGI_PRESENT_PARAMETERS {
  UINT DirtyRectsCount;
  RECT* pDirtyRects;
  RECT* pScrollRect;
  POINT* pScrollOffset;
} DXGI_PRESENT_PARAMETERS;

inline constexpr IID IID_IDXGISwapChain = {0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};
inline constexpr IID IID_IDXGISwapChain1 = {0x790a45f7, 0x0d42, 0x4876, {0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa}};
inline constexpr IID IID_ID3D10Device = {0x9b7e4c0f, 0x342c, 0x4106, {0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0}};

struct IDXGISwapChain : IDXGIDeviceSubObject {
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;  // 8
  virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;  // 13
  virtual HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) = 0;
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
  virtual HRESULT GetFrameStatistics(void* stats) = 0;
  virtual HRESULT GetLastPresentCount(UINT* count) = 0;
};

struct IDXGISwapChain1 : IDXGISwapChain {
  virtual HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
  virtual HRESULT GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) = 0;
  virtual HRESULT GetHwnd(HWND* window) = 0;
  virtual HRESULT GetCoreWindow(REFIID riid, void** window) = 0;
  virtual HRESULT Present1(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* params) = 0;  // 22
  virtual BOOL IsTemporaryMonoSupported() = 0;
  virtual HRESULT GetRestrictToOutput(IDXGIOutput** output) = 0;
  virtual HRESULT SetBackgroundColor(const void* color) = 0;
  virtual HRESULT GetBackgroundColor(void* color) = 0;
  virtual HRESULT SetRotation(UINT rotation) = 0;
  virtual HRESULT GetRotation(UINT* rotation) = 0;
};

// The Direct3D 10 device: only what the hooks ask of it (its ID3D11Device, through QueryInterface).
struct ID3D10Device : IUnknown {};

typedef enum D3D10_DRIVER_TYPE {
  D3D10_DRIVER_TYPE_HARDWARE = 0,
  D3D10_DRIVER_TYPE_REFERENCE = 1,
  D3D10_DRIVER_TYPE_NULL = 2,
  D3D10_DRIVER_TYPE_SOFTWARE = 3,
  D3D10_DRIVER_TYPE_WARP = 5,
} D3D10_DRIVER_TYPE;
#define D3D10_SDK_VERSION 29

// Exported by "D3D10.dll" (bound at run time).
typedef HRESULT(WINAPI* PFN_D3D10_CREATE_DEVICE_AND_SWAP_CHAIN)(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE type,
                                                                 HMODULE software, UINT flags, UINT sdkVersion,
                                                                 DXGI_SWAP_CHAIN_DESC* desc,
                                                                 IDXGISwapChain** chain, ID3D10Device** device);

namespace qev::d3d {

// Exported by "DXGI.dll": a swap chain over a device (held) for the description's window; its
// buffers are not done. D3D10CreateDeviceAndSwapChain makes its chains through this.
HRESULT createSwapChain(IUnknown* device, const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain);
// Test view: presents executed (Present and Present1) and ResizeBuffers calls of a chain.
UINT swapChainPresents(IDXGISwapChain* chain);
UINT swapChainResizes(IDXGISwapChain* chain);

}  // namespace qev::d3d

#pragma GCC visibility pop

// Graphics stand-in: the DXGI interfaces the capture library calls (factories 1 and 6, adapters,
// devices, surfaces, resources), with Windows' names, GUIDs, codes and virtual-table slot order.
// Methods behind the last one declared in an interface are not declared at all.
#pragma once

#include "win32/base.h"
#include "win32/sysinfo.h"
#include "win32/user.h"
#include "win32/wic.h"

#pragma GCC visibility push(default)

typedef float FLOAT;
typedef unsigned char UINT8;

#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005)
#endif
#define DXGI_ERROR_INVALID_CALL static_cast<HRESULT>(0x887A0001)
#define DXGI_ERROR_NOT_FOUND static_cast<HRESULT>(0x887A0002)
#define DXGI_ERROR_MORE_DATA static_cast<HRESULT>(0x887A0003)
#define DXGI_ERROR_UNSUPPORTED static_cast<HRESULT>(0x887A0004)
#define DXGI_ERROR_DEVICE_REMOVED static_cast<HRESULT>(0x887A0005)
#define DXGI_ERROR_DEVICE_HUNG static_cast<HRESULT>(0x887A0006)
#define DXGI_ERROR_DEVICE_RESET static_cast<HRESULT>(0x887A0007)
#define DXGI_ERROR_ACCESS_LOST static_cast<HRESULT>(0x887A0026)
#define DXGI_ERROR_NOT_CURRENTLY_AVAILABLE static_cast<HRESULT>(0x887A0022)
#define DXGI_ERROR_WAIT_TIMEOUT static_cast<HRESULT>(0x887A0027)
#define DXGI_ERROR_SESSION_DISCONNECTED static_cast<HRESULT>(0x887A0028)

typedef enum DXGI_FORMAT {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
} DXGI_FORMAT;

typedef struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
} DXGI_SAMPLE_DESC;

#define DXGI_ADAPTER_FLAG_NONE 0
#define DXGI_ADAPTER_FLAG_REMOTE 1
#define DXGI_ADAPTER_FLAG_SOFTWARE 2

typedef struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

typedef struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
} DXGI_ADAPTER_DESC1;

typedef struct DXGI_SURFACE_DESC {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
} DXGI_SURFACE_DESC;

#define DXGI_MAP_READ 1u
#define DXGI_MAP_WRITE 2u
#define DXGI_MAP_DISCARD 4u

typedef struct DXGI_MAPPED_RECT {
  INT Pitch;
  BYTE* pBits;
} DXGI_MAPPED_RECT;

typedef enum DXGI_GPU_PREFERENCE {
  DXGI_GPU_PREFERENCE_UNSPECIFIED = 0,
  DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
  DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2,
} DXGI_GPU_PREFERENCE;

typedef enum DXGI_MODE_ROTATION {
  DXGI_MODE_ROTATION_UNSPECIFIED = 0,
  DXGI_MODE_ROTATION_IDENTITY = 1,
  DXGI_MODE_ROTATION_ROTATE90 = 2,
  DXGI_MODE_ROTATION_ROTATE180 = 3,
  DXGI_MODE_ROTATION_ROTATE270 = 4,
} DXGI_MODE_ROTATION;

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

typedef struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

typedef struct DXGI_OUTDUPL_DESC {
  DXGI_MODE_DESC ModeDesc;
  DXGI_MODE_ROTATION Rotation;
  BOOL DesktopImageInSystemMemory;
} DXGI_OUTDUPL_DESC;

typedef struct DXGI_OUTDUPL_POINTER_POSITION {
  POINT Position;
  BOOL Visible;
} DXGI_OUTDUPL_POINTER_POSITION;

typedef struct DXGI_OUTDUPL_FRAME_INFO {
  LARGE_INTEGER LastPresentTime;
  LARGE_INTEGER LastMouseUpdateTime;
  UINT AccumulatedFrames;
  BOOL RectsCoalesced;
  BOOL ProtectedContentMaskedOut;
  DXGI_OUTDUPL_POINTER_POSITION PointerPosition;
  UINT TotalMetadataBufferSize;
  UINT PointerShapeBufferSize;
} DXGI_OUTDUPL_FRAME_INFO;

typedef enum DXGI_OUTDUPL_POINTER_SHAPE_TYPE {
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME = 1,
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR = 2,
  DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR = 4,
} DXGI_OUTDUPL_POINTER_SHAPE_TYPE;

typedef struct DXGI_OUTDUPL_POINTER_SHAPE_INFO {
  UINT Type;
  UINT Width;
  UINT Height;
  UINT Pitch;
  POINT HotSpot;
} DXGI_OUTDUPL_POINTER_SHAPE_INFO;

typedef struct DXGI_OUTDUPL_MOVE_RECT {
  POINT SourcePoint;
  RECT DestinationRect;
} DXGI_OUTDUPL_MOVE_RECT;

// Kinds that only appear in signatures of methods this stand-in does not implement.
struct DXGI_GAMMA_CONTROL_CAPABILITIES;
struct DXGI_GAMMA_CONTROL;
struct DXGI_FRAME_STATISTICS;
struct DXGI_MODE_DESC1;
struct IDXGISwapChain;
struct IDXGISwapChain1;
struct DXGI_SWAP_CHAIN_DESC;
struct DXGI_SWAP_CHAIN_DESC1;
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDXGIObject = {0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
inline constexpr IID IID_IDXGIDeviceSubObject = {0x3d3e0379, 0xf9de, 0x4d58, {0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6}};
inline constexpr IID IID_IDXGIResource = {0x035f3ab4, 0x482e, 0x4e50, {0xb4, 0x1f, 0x8a, 0x7f, 0x8b, 0xd8, 0x96, 0x0b}};
inline constexpr IID IID_IDXGISurface = {0xcafcb56c, 0x6ac3, 0x4889, {0xbf, 0x47, 0x9e, 0x23, 0xbb, 0xd2, 0x60, 0xec}};
inline constexpr IID IID_IDXGIAdapter = {0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
inline constexpr IID IID_IDXGIAdapter1 = {0x29038f61, 0x3839, 0x4626, {0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05}};
inline constexpr IID IID_IDXGIDevice = {0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
inline constexpr IID IID_IDXGIDevice1 = {0x77db970f, 0x6276, 0x48ba, {0xba, 0x28, 0x07, 0x01, 0x43, 0xb4, 0x39, 0x2c}};
inline constexpr IID IID_IDXGIOutput = {0xae02eedb, 0xc735, 0x4690, {0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa}};
inline constexpr IID IID_IDXGIOutput1 = {0x00cddea8, 0x939b, 0x4b83, {0xa3, 0x40, 0xa6, 0x85, 0x22, 0x66, 0x66, 0xcc}};
inline constexpr IID IID_IDXGIOutputDuplication = {0x191cfac3, 0xa341, 0x470d, {0xb2, 0x6e, 0xa8, 0x64, 0xf4, 0x28, 0x31, 0x9c}};
inline constexpr IID IID_IDXGIFactory = {0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
inline constexpr IID IID_IDXGIFactory1 = {0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
inline constexpr IID IID_IDXGIFactory2 = {0x50c83a1c, 0xe072, 0x4c48, {0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0}};
inline constexpr IID IID_IDXGIFactory3 = {0x25483823, 0xcd46, 0x4c7d, {0x86, 0xca, 0x47, 0xaa, 0x95, 0xb8, 0x37, 0xbd}};
inline constexpr IID IID_IDXGIFactory4 = {0x1bc6ea02, 0xef36, 0x464f, {0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a}};
inline constexpr IID IID_IDXGIFactory5 = {0x7632e1f5, 0xee65, 0x4dca, {0x87, 0xfd, 0x84, 0xcd, 0x75, 0xf8, 0x83, 0x8d}};
inline constexpr IID IID_IDXGIFactory6 = {0xc1b6694f, 0xff09, 0x44a9, {0xb0, 0x3c, 0x77, 0x90, 0x0a, 0x0a, 0x1d, 0x17}};

struct IDXGIObject : IUnknown {
  virtual HRESULT SetPrivateData(REFGUID name, UINT size, const void* data) = 0;
  virtual HRESULT SetPrivateDataInterface(REFGUID name, const IUnknown* unknown) = 0;
  virtual HRESULT GetPrivateData(REFGUID name, UINT* size, void* data) = 0;
  virtual HRESULT GetParent(REFIID riid, void** parent) = 0;
};

struct IDXGIDeviceSubObject : IDXGIObject {
  virtual HRESULT GetDevice(REFIID riid, void** device) = 0;
};

struct IDXGIResource : IDXGIDeviceSubObject {
  // The value another process hands to ID3D11Device::OpenSharedResource; a 32-bit value.
  virtual HRESULT GetSharedHandle(HANDLE* handle) = 0;
  virtual HRESULT GetUsage(UINT* usage) = 0;
  virtual HRESULT SetEvictionPriority(UINT priority) = 0;
  virtual HRESULT GetEvictionPriority(UINT* priority) = 0;
};

struct IDXGISurface : IDXGIDeviceSubObject {
  virtual HRESULT GetDesc(DXGI_SURFACE_DESC* desc) = 0;
  virtual HRESULT Map(DXGI_MAPPED_RECT* locked, UINT flags) = 0;
  virtual HRESULT Unmap() = 0;
};

// A desktop output: one monitor of the desktop (see the README for what stands behind it).
struct IDXGIOutput : IDXGIObject {
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  virtual HRESULT GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT* count, DXGI_MODE_DESC* modes) = 0;
  virtual HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest, IUnknown* device) = 0;
  virtual HRESULT WaitForVBlank() = 0;
  virtual HRESULT TakeOwnership(IUnknown* device, BOOL exclusive) = 0;
  virtual void ReleaseOwnership() = 0;
  virtual HRESULT GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES* caps) = 0;
  virtual HRESULT SetGammaControl(const DXGI_GAMMA_CONTROL* gamma) = 0;
  virtual HRESULT GetGammaControl(DXGI_GAMMA_CONTROL* gamma) = 0;
  virtual HRESULT SetDisplaySurface(IDXGISurface* surface) = 0;
  virtual HRESULT GetDisplaySurfaceData(IDXGISurface* destination) = 0;
  virtual HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) = 0;
};

struct IDXGIOutputDuplication : IDXGIObject {
  virtual void GetDesc(DXGI_OUTDUPL_DESC* desc) = 0;
  virtual HRESULT AcquireNextFrame(UINT timeoutMs, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) = 0;
  virtual HRESULT GetFrameDirtyRects(UINT bufferSize, RECT* rects, UINT* required) = 0;
  virtual HRESULT GetFrameMoveRects(UINT bufferSize, DXGI_OUTDUPL_MOVE_RECT* rects, UINT* required) = 0;
  virtual HRESULT GetFramePointerShape(UINT bufferSize, void* buffer, UINT* required,
                                       DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) = 0;
  virtual HRESULT MapDesktopSurface(DXGI_MAPPED_RECT* locked) = 0;
  virtual HRESULT UnMapDesktopSurface() = 0;
  virtual HRESULT ReleaseFrame() = 0;
};

struct IDXGIOutput1 : IDXGIOutput {
  virtual HRESULT GetDisplayModeList1(DXGI_FORMAT format, UINT flags, UINT* count, DXGI_MODE_DESC1* modes) = 0;
  virtual HRESULT FindClosestMatchingMode1(const DXGI_MODE_DESC1* mode, DXGI_MODE_DESC1* closest,
                                           IUnknown* device) = 0;
  virtual HRESULT GetDisplaySurfaceData1(IDXGIResource* destination) = 0;
  virtual HRESULT DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** duplication) = 0;
};

struct IDXGIAdapter : IDXGIObject {
  virtual HRESULT EnumOutputs(UINT output, IDXGIOutput** out) = 0;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
  virtual HRESULT CheckInterfaceSupport(REFGUID name, LARGE_INTEGER* umdVersion) = 0;
};

struct IDXGIAdapter1 : IDXGIAdapter {
  virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
};

struct IDXGIDevice : IDXGIObject {
  virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
  virtual HRESULT CreateSurface(const DXGI_SURFACE_DESC* desc, UINT count, UINT usage, const void* shared,
                                IDXGISurface** surface) = 0;
  virtual HRESULT QueryResourceResidency(IUnknown* const* resources, void* status, UINT count) = 0;
  virtual HRESULT SetGPUThreadPriority(INT priority) = 0;
  virtual HRESULT GetGPUThreadPriority(INT* priority) = 0;
};

struct IDXGIDevice1 : IDXGIDevice {
  virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;
  virtual HRESULT GetMaximumFrameLatency(UINT* maxLatency) = 0;
};

struct IDXGIFactory : IDXGIObject {
  virtual HRESULT EnumAdapters(UINT adapter, IDXGIAdapter** out) = 0;
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  virtual HRESULT GetWindowAssociation(HWND* window) = 0;
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) = 0;
  virtual HRESULT CreateSoftwareAdapter(HMODULE module, IDXGIAdapter** out) = 0;
};

struct IDXGIFactory1 : IDXGIFactory {
  virtual HRESULT EnumAdapters1(UINT adapter, IDXGIAdapter1** out) = 0;
  virtual BOOL IsCurrent() = 0;
};

struct IDXGIFactory2 : IDXGIFactory1 {
  virtual BOOL IsWindowedStereoEnabled() = 0;
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* full, IDXGIOutput* restrictTo,
                                         IDXGISwapChain1** chain) = 0;
  virtual HRESULT CreateSwapChainForCoreWindow(IUnknown* device, IUnknown* window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                               IDXGIOutput* restrictTo, IDXGISwapChain1** chain) = 0;
  virtual HRESULT GetSharedResourceAdapterLuid(HANDLE resource, LUID* luid) = 0;
  virtual HRESULT RegisterStereoStatusWindow(HWND window, UINT msg, DWORD* cookie) = 0;
  virtual HRESULT RegisterStereoStatusEvent(HANDLE event, DWORD* cookie) = 0;
  virtual void UnregisterStereoStatus(DWORD cookie) = 0;
  virtual HRESULT RegisterOcclusionStatusWindow(HWND window, UINT msg, DWORD* cookie) = 0;
  virtual HRESULT RegisterOcclusionStatusEvent(HANDLE event, DWORD* cookie) = 0;
  virtual void UnregisterOcclusionStatus(DWORD cookie) = 0;
  virtual HRESULT CreateSwapChainForComposition(IUnknown* device, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                IDXGIOutput* restrictTo, IDXGISwapChain1** chain) = 0;
};

struct IDXGIFactory3 : IDXGIFactory2 {
  virtual UINT GetCreationFlags() = 0;
};

struct IDXGIFactory4 : IDXGIFactory3 {
  virtual HRESULT EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) = 0;
  virtual HRESULT EnumWarpAdapter(REFIID riid, void** adapter) = 0;
};

struct IDXGIFactory5 : IDXGIFactory4 {
  virtual HRESULT CheckFeatureSupport(UINT feature, void* data, UINT size) = 0;
};

struct IDXGIFactory6 : IDXGIFactory5 {
  virtual HRESULT EnumAdapterByGpuPreference(UINT adapter, DXGI_GPU_PREFERENCE preference, REFIID riid,
                                             void** out) = 0;
};

// CreateDXGIFactory1, exported by "DXGI.dll" (bound at run time: nothing links it).
typedef HRESULT (*PFN_CREATE_DXGI_FACTORY1)(REFIID riid, void** factory);

#pragma GCC visibility pop

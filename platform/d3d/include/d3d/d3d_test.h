// Test API of the graphics stand-in: the adapter profile DXGI enumerates, forced device loss,
// counters of what Direct2D drew, the GL context's presence. Production code never includes it.
#pragma once

#include "d3d/d2d1.h"
#include "d3d/d3d11.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace qev::d3d {

struct AdapterProfile {
  std::wstring description;   // empty: the GL renderer string
  UINT flags = DXGI_ADAPTER_FLAG_NONE;
  bool integrated = true;     // minimum-power order puts integrated adapters first
  bool createFails = false;   // D3D11CreateDevice on it answers E_FAIL
  UINT vendorId = 0;
};

// The adapters EnumAdapters1 lists, in that order. Empty (the default): one hardware adapter
// described by the GL renderer string.
void setAdapters(const std::vector<AdapterProfile>& adapters);
std::vector<AdapterProfile> adapters();

// Whether an EGL context can be made on this machine (surfaceless Mesa); when not, the libraries
// still load and D3D11CreateDevice fails with DXGI_ERROR_UNSUPPORTED. disableEgl forces that road.
bool eglAvailable();
void disableEgl(bool disabled);
// The GL renderer string ("" without EGL).
std::string glRenderer();

// From the next call on, the device answers DXGI_ERROR_DEVICE_REMOVED (creation, views, Map,
// GetDeviceRemovedReason; Direct2D's EndDraw answers D2DERR_RECREATE_TARGET).
void removeDevice(ID3D11Device* device);

// The shared-memory name (for shm_open) under which a shared texture's handle is published.
std::string sharedSegmentName(std::uint32_t handle);

// From now on IDXGIResource::GetSharedHandle answers E_FAIL, as a driver that cannot share.
void failSharedHandles(bool fail);

// From now on CreateRenderTargetView answers E_OUTOFMEMORY: no draw can reach a texture.
void failRenderTargetViews(bool fail);

// From now on CreateBuffer answers E_OUTOFMEMORY for buffers bound as any of `bindFlags`
// (D3D11_BIND_*; 0: every buffer is made again).
void failBuffers(UINT bindFlags);

// Shader creation fails with E_INVALIDARG for sources that contain the text (empty: none fails),
// as on a device whose compiler rejects one shader.
void failShadersContaining(const std::string& text);

// A small draw into a picture held in CPU memory (a translucent pointer) goes through a GL texture
// that its device keeps (true, the default), or through one made for the draw and deleted after it
// (false): the former way, for the benchmark that measures the two side by side.
void keepPartTextures(bool keep);
// GL textures made for such draws since start.
int partTextureCount();

// Counters since start: Direct2D draws (DrawBitmap, DrawImage), D3D11 draws.
int d2dDrawCount();
int drawCount();
// Of those, the draws that only moved whole pixels of a picture held in CPU memory (a copy, a flip,
// a 1:1 draw of an opaque picture) and were answered without rendering.
int viewDrawCount();
// Buffers created since start, and the bytes a buffer of this stand-in holds.
int bufferCount();
std::vector<std::uint8_t> bufferContents(ID3D11Buffer* buffer);

// Desktop duplication switches, per output (the monitor handle of the output). They hold until
// changed or resetOutputs.
// The panel's rotation: the output reports it and acquired images come in panel orientation.
void setOutputRotation(HMONITOR monitor, DXGI_MODE_ROTATION rotation);
// DuplicateOutput on this output fails with hr (S_OK: works again).
void setDuplicateFailure(HMONITOR monitor, HRESULT hr);
// Every AcquireNextFrame on this output's duplications answers hr (S_OK: works again). A
// duplication that answered DXGI_ERROR_ACCESS_LOST stays lost, as on the system.
void setAcquireFailure(HMONITOR monitor, HRESULT hr);
// A pointer shape in place of XFixes' cursor image (any of the three DXGI types, the bytes as the
// system gives them); null: XFixes' image again. A change is reported with the next frame.
struct PointerShape {
  UINT type = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR;
  UINT width = 0;
  UINT height = 0;  // monochrome: twice the pointer's height (AND mask, then XOR mask)
  UINT pitch = 0;
  POINT hotSpot{0, 0};
  std::vector<std::uint8_t> bytes;
};
void setPointerShape(HMONITOR monitor, const PointerShape* shape);
// The pointer reported invisible on this output.
void setPointerHidden(HMONITOR monitor, bool hidden);
// Runs `f` once, in the next acquire of this output that reads pixels, after the damage was taken
// and before the rows are read: a change drawn there is reported late.
void setBetweenDamageAndRead(HMONITOR monitor, std::function<void()> f);
// Duplications made from now on keep an upright output's desktop image in video memory, as most
// adapters do: no DesktopImageInSystemMemory, MapDesktopSurface answers DXGI_ERROR_UNSUPPORTED.
void setImageInVideoMemory(HMONITOR monitor, bool inVideoMemory);
void resetOutputs();
// Duplications made from now on wait for a frame looking at the pointer every 10 ms, without its
// raw motion events (true), instead of sleeping until the server or a switch has news (false, the
// default): the former way, for the benchmark that measures the two side by side.
void pollDuplicationWaits(bool polled);
// Looks at the server (its news, the damage, the pointer) that acquires made since start.
int duplicationLookCount();
// Duplications alive in this process, and acquires answered since start.
int duplicationCount();
int acquireCount();
// Desktop images mapped (MapDesktopSurface) since start.
int desktopMapCount();
// Desktop images (the memory the server writes an output's pictures into) that duplications made so
// far, in the process.
int desktopImageCount();

// D3D11CreateDevice as "D3D11.dll" exports it, for programs that make textures for a test without
// binding the library (the second process of the shared-texture tests).
HRESULT createDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                     const D3D_FEATURE_LEVEL* levels, UINT numLevels, UINT sdkVersion, ID3D11Device** device,
                     D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);
HRESULT createFactory1(REFIID riid, void** factory);
HRESULT createD2DFactory(D2D1_FACTORY_TYPE type, REFIID riid, const D2D1_FACTORY_OPTIONS* options, void** factory);

}  // namespace qev::d3d

#pragma GCC visibility pop

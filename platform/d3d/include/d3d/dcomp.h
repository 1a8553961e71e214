// DirectComposition ("dcomp", bound at run time): a device over a DXGI device, visuals with content
// and a scale transform, a target per window (the root visual) and surfaces made from windows. A
// commit renders what each target's root visual shows, once, into the target window's surface
// (win32/surface.h): the content window's picture (its surface with its children's), scaled by the
// visual's transform with the visual's interpolation, cut to the target window.
#pragma once

#include "d3d/dxgi.h"

#pragma GCC visibility push(default)

typedef enum DCOMPOSITION_BITMAP_INTERPOLATION_MODE {
  DCOMPOSITION_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
  DCOMPOSITION_BITMAP_INTERPOLATION_MODE_LINEAR = 1,
} DCOMPOSITION_BITMAP_INTERPOLATION_MODE;

// The stand-in's own identifiers.
inline constexpr IID IID_IDCompositionDevice = {0x71c1d001, 0x51e3, 0x4a1e, {0x9a, 2, 0, 0, 0, 0, 0, 1}};

struct IDCompositionTransform : IUnknown {};

struct IDCompositionScaleTransform : IDCompositionTransform {
  virtual HRESULT SetScaleX(float scaleX) = 0;
  virtual HRESULT SetScaleY(float scaleY) = 0;
  virtual HRESULT SetCenterX(float centerX) = 0;
  virtual HRESULT SetCenterY(float centerY) = 0;
};

struct IDCompositionVisual : IUnknown {
  virtual HRESULT SetOffsetX(float offsetX) = 0;
  virtual HRESULT SetOffsetY(float offsetY) = 0;
  virtual HRESULT SetTransform(IDCompositionTransform* transform) = 0;
  virtual HRESULT SetBitmapInterpolationMode(DCOMPOSITION_BITMAP_INTERPOLATION_MODE mode) = 0;
  virtual HRESULT SetContent(IUnknown* content) = 0;
};

struct IDCompositionTarget : IUnknown {
  virtual HRESULT SetRoot(IDCompositionVisual* visual) = 0;
};

struct IDCompositionDevice : IUnknown {
  virtual HRESULT Commit() = 0;
  virtual HRESULT CreateTargetForHwnd(HWND hwnd, BOOL topmost, IDCompositionTarget** target) = 0;
  virtual HRESULT CreateVisual(IDCompositionVisual** visual) = 0;
  virtual HRESULT CreateSurfaceFromHwnd(HWND hwnd, IUnknown** surface) = 0;
  virtual HRESULT CreateScaleTransform(IDCompositionScaleTransform** transform) = 0;
};

typedef HRESULT(WINAPI* PFN_DCOMPOSITION_CREATE_DEVICE)(IDXGIDevice* dxgiDevice, REFIID iid, void** device);

#pragma GCC visibility pop

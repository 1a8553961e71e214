// Win32 stand-in: the imaging component's bitmap scaler over libyuv, made through COM (start-up
// is commctrl.h's per-thread count). Only what frame scaling needs: a factory (two classes, the same object), bitmaps made from memory (the
// bytes are copied, as Windows does) and a scaler whose CopyPixels does the work. Fant maps to
// libyuv's box filter, Linear to bilinear, NearestNeighbor to no filter.
#pragma once

#include "win32/base.h"
#include "win32/com.h"
#include "win32/commctrl.h"
#include "win32/sysinfo.h"

#pragma GCC visibility push(default)

#define COINIT_DISABLE_OLE1DDE 0x4
#define WINCODEC_ERR_WRONGSTATE static_cast<HRESULT>(0x88982F04)
#define WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT static_cast<HRESULT>(0x88982F80)
#define WINCODEC_ERR_INSUFFICIENTBUFFER static_cast<HRESULT>(0x88982F8C)

typedef GUID WICPixelFormatGUID;
typedef const GUID& REFWICPixelFormatGUID;

// The stand-in's own identifiers: nothing outside this build compares them.
inline constexpr CLSID CLSID_WICImagingFactory = {0x71c1a001, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 1}};
inline constexpr CLSID CLSID_WICImagingFactory2 = {0x71c1a002, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_IWICImagingFactory = {0x71c1a010, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x10}};
inline constexpr GUID GUID_WICPixelFormat32bppBGRA = {0x71c1a020, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x20}};
inline constexpr GUID GUID_WICPixelFormat32bppPBGRA = {0x71c1a021, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x21}};
inline constexpr GUID GUID_WICPixelFormat32bppBGR = {0x71c1a022, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x22}};
inline constexpr GUID GUID_WICPixelFormat32bppRGBA = {0x71c1a023, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x23}};
inline constexpr GUID GUID_WICPixelFormat32bppPRGBA = {0x71c1a024, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x24}};
inline constexpr GUID GUID_WICPixelFormat32bppRGB = {0x71c1a025, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x25}};
inline constexpr GUID GUID_WICPixelFormat24bppBGR = {0x71c1a026, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x26}};
inline constexpr GUID GUID_WICPixelFormat24bppRGB = {0x71c1a027, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x27}};

typedef struct WICRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
} WICRect;

enum WICBitmapInterpolationMode {
  WICBitmapInterpolationModeNearestNeighbor = 0,
  WICBitmapInterpolationModeLinear = 1,
  WICBitmapInterpolationModeCubic = 2,
  WICBitmapInterpolationModeFant = 3,
};

struct IWICBitmapSource : IUnknown {
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  // prc null: the whole image. stride and bufferSize in bytes; rows top-down.
  virtual HRESULT CopyPixels(const WICRect* prc, UINT stride, UINT bufferSize, BYTE* buffer) = 0;

 protected:
  ~IWICBitmapSource() = default;
};

struct IWICBitmap : IWICBitmapSource {
 protected:
  ~IWICBitmap() = default;
};

struct IWICBitmapScaler : IWICBitmapSource {
  virtual HRESULT Initialize(IWICBitmapSource* source, UINT width, UINT height, WICBitmapInterpolationMode mode) = 0;

 protected:
  ~IWICBitmapScaler() = default;
};

struct IWICImagingFactory : IUnknown {
  // 32bppBGRA and 32bppPBGRA only.
  virtual HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                         UINT bufferSize, BYTE* buffer, IWICBitmap** bitmap) = 0;
  virtual HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler) = 0;

 protected:
  ~IWICImagingFactory() = default;
};

// CoCreateInstance (com.h) makes the two factory classes with IID_IWICImagingFactory.

#pragma GCC visibility pop

// Win32 stand-in: the imaging component's bitmap scaler over libyuv, made through COM (start-up
// is commctrl.h's per-thread count). Only what frame scaling needs: a factory (two classes, the same object), bitmaps made from memory (the
// bytes are copied, as Windows does) and a scaler whose CopyPixels does the work. Fant maps to
// libyuv's box filter, Linear to bilinear, NearestNeighbor to no filter.
#pragma once

#include "win32/base.h"
#include "win32/commctrl.h"
#include "win32/sysinfo.h"

#pragma GCC visibility push(default)

#define COINIT_DISABLE_OLE1DDE 0x4
#define CLSCTX_INPROC_SERVER 0x1

#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)
#define E_POINTER static_cast<HRESULT>(0x80004003)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0)
#define WINCODEC_ERR_WRONGSTATE static_cast<HRESULT>(0x88982F04)
#define WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT static_cast<HRESULT>(0x88982F80)
#define WINCODEC_ERR_INSUFFICIENTBUFFER static_cast<HRESULT>(0x88982F8C)

typedef GUID WICPixelFormatGUID;
typedef const GUID& REFWICPixelFormatGUID;
typedef const GUID& REFCLSID;

// The stand-in's own identifiers: nothing outside this build compares them.
inline constexpr CLSID CLSID_WICImagingFactory = {0x71c1a001, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 1}};
inline constexpr CLSID CLSID_WICImagingFactory2 = {0x71c1a002, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_IWICImagingFactory = {0x71c1a010, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x10}};
inline constexpr GUID GUID_WICPixelFormat32bppBGRA = {0x71c1a020, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x20}};
inline constexpr GUID GUID_WICPixelFormat32bppPBGRA = {0x71c1a021, 0x51e3, 0x4a1e, {0x9a, 1, 0, 0, 0, 0, 0, 0x21}};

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

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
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

// The two factory classes with IID_IWICImagingFactory, and the classes other stand-ins register;
// CO_E_NOTINITIALIZED on a thread without COM.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, LPVOID* ppv);

namespace qev::win32::com {
// Another stand-in's class: CoCreateInstance hands the interface asked for to its creator.
using ClassCreator = HRESULT (*)(REFIID riid, void** ppv);
void registerClass(const CLSID& clsid, ClassCreator creator);
}  // namespace qev::win32::com

#pragma GCC visibility pop

// Magnification stand-in: the magnifier runtime loaded as "Magnification.dll" (libmagnification.so
// beside the programs). Its eleven functions and the "Magnifier" window class (registered while the
// runtime is initialised) keep each control's source, transform, colour effect, filter list and
// image-scaling callback. Code binds the functions at run time; tests link the library for the
// switches below.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#pragma GCC visibility push(default)

#define WC_MAGNIFIERW L"Magnifier"
#define WC_MAGNIFIER WC_MAGNIFIERW
#define MS_SHOWMAGNIFIEDCURSOR 0x0001L
#define MS_CLIPAROUNDCURSOR 0x0002L
#define MS_INVERTCOLORS 0x0004L
#define MW_FILTERMODE_EXCLUDE 0
#define MW_FILTERMODE_INCLUDE 1

typedef struct tagMAGTRANSFORM {
  float v[3][3];
} MAGTRANSFORM, *PMAGTRANSFORM;

typedef struct tagMAGCOLOREFFECT {
  float transform[5][5];
} MAGCOLOREFFECT, *PMAGCOLOREFFECT;

typedef struct tagMAGIMAGEHEADER {
  UINT width;
  UINT height;
  GUID format;
  UINT stride;
  UINT offset;
  SIZE_T cbSize;
} MAGIMAGEHEADER, *PMAGIMAGEHEADER;

typedef BOOL(CALLBACK* MagImageScalingCallback)(HWND hwnd, void* srcdata, MAGIMAGEHEADER srcheader,
                                                void* destdata, MAGIMAGEHEADER destheader,
                                                RECT unclipped, RECT clipped, HRGN dirty);

extern "C" {
BOOL WINAPI MagInitialize();
BOOL WINAPI MagUninitialize();
BOOL WINAPI MagSetWindowSource(HWND hwnd, RECT rect);
BOOL WINAPI MagGetWindowSource(HWND hwnd, RECT* pRect);
BOOL WINAPI MagSetColorEffect(HWND hwnd, PMAGCOLOREFFECT pEffect);
BOOL WINAPI MagGetColorEffect(HWND hwnd, PMAGCOLOREFFECT pEffect);
BOOL WINAPI MagSetWindowTransform(HWND hwnd, PMAGTRANSFORM pTransform);
BOOL WINAPI MagGetWindowTransform(HWND hwnd, PMAGTRANSFORM pTransform);
BOOL WINAPI MagSetWindowFilterList(HWND hwnd, DWORD dwFilterMode, int count, HWND* pHWND);
int WINAPI MagGetWindowFilterList(HWND hwnd, DWORD* pdwFilterMode, int count, HWND* pHWND);
BOOL WINAPI MagSetImageScalingCallback(HWND hwnd, MagImageScalingCallback callback);
}

typedef BOOL(WINAPI* PFN_MagInitialize)();
typedef BOOL(WINAPI* PFN_MagUninitialize)();
typedef BOOL(WINAPI* PFN_MagSetWindowSource)(HWND, RECT);
typedef BOOL(WINAPI* PFN_MagGetWindowSource)(HWND, RECT*);
typedef BOOL(WINAPI* PFN_MagSetColorEffect)(HWND, PMAGCOLOREFFECT);
typedef BOOL(WINAPI* PFN_MagGetColorEffect)(HWND, PMAGCOLOREFFECT);
typedef BOOL(WINAPI* PFN_MagSetWindowTransform)(HWND, PMAGTRANSFORM);
typedef BOOL(WINAPI* PFN_MagGetWindowTransform)(HWND, PMAGTRANSFORM);
typedef BOOL(WINAPI* PFN_MagSetWindowFilterList)(HWND, DWORD, int, HWND*);
typedef int(WINAPI* PFN_MagGetWindowFilterList)(HWND, DWORD*, int, HWND*);
typedef BOOL(WINAPI* PFN_MagSetImageScalingCallback)(HWND, MagImageScalingCallback);

namespace qev::magnification {

// Test switches: MagInitialize answers FALSE; creating a "Magnifier" control fails (its window
// procedure refuses WM_NCCREATE). Both also follow QEV_MAG_FAIL_INITIALIZE / QEV_MAG_FAIL_CONTROL
// ("1") in a program started with them.
struct Failures {
  bool initialize = false;
  bool createControl = false;
};
void setFailures(const Failures& f);

// The pixel format the image-scaling callback reports (and its pixels are in); Unknown reports a
// GUID no codec knows. By default Bgr32: the screen's pixels as they are, the fourth byte no alpha
// (formats with alpha cost a pass that makes the picture opaque).
enum class Format { Bgra32, Pbgra32, Bgr32, Rgba32, Bgr24, Rgb24, Unknown };
void setReportedFormat(Format format);
// The next `passes` renderings of a control with a callback call no callback.
void skipCallbacks(int passes);

// Called by each rendering on an X display between taking the screen's damage and reading the
// rows it names (a change drawn there is reported late); empty: nothing.
void setBetweenDamageAndReadForTesting(std::function<void()> f);

// What the runtime holds: whether it is initialised (count of MagInitialize calls not yet undone)
// and the filter list of a control.
int initializeCount();
std::vector<HWND> filterList(HWND control, DWORD* mode);

}  // namespace qev::magnification

#pragma GCC visibility pop

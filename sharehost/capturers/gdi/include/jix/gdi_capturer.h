// GDI capture primitives: GdiCapturer copies a display or a window into 32-bit bottom-up DIB
// sections (PrintWindow, BitBlt or StretchBlt), fits the result into the largest capture size and
// writes BGRA frames; GdiWindowCapturer copies the visible frame of one top-level window.
//
// Threads: an instance is used by one capture thread alone; nothing is locked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "jix/frame_scaler.h"
#include "jix/rect.h"
#include "jix/kept_screen.h"
#include "jix/screen_frame.h"

namespace jix {

// A 32-bit DIB section and its pixels; shared between the source and capture roles when both
// have one size.
struct GdiBitmap {
  GdiBitmap() = default;
  ~GdiBitmap();
  GdiBitmap(const GdiBitmap&) = delete;
  GdiBitmap& operator=(const GdiBitmap&) = delete;

  // Replaces the section by one of the header's size; false (nothing kept) unless both the handle
  // and the bits exist.
  bool create(HDC dc, const BITMAPINFO* info);

  int32_t width = 0;
  int32_t height = 0;
  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
};

// A heap BITMAPINFO with room for 256 colour entries and one more, as GDI may fill them.
struct BitmapInfoDeleter {
  void operator()(BITMAPINFO* p) const;
};
using BitmapInfoPtr = std::unique_ptr<BITMAPINFO, BitmapInfoDeleter>;
// Filled from a 1 x 1 bitmap compatible with dc, then forced to a 32-bit BI_RGB header; null when
// GDI fails.
BitmapInfoPtr makeBitmapInfo(HDC dc);

// The size of the bitmap selected into a window DC (its surface, which a DPI-virtualised window
// has apart from its frame); false when it can't be read. The bitmap belongs to the DC and is
// left alone.
bool dcBitmapSize(HDC dc, Size& out);

class GdiCapturer {
 public:
  using GdiBitmap = jix::GdiBitmap;

  GdiCapturer() = default;
  ~GdiCapturer();
  GdiCapturer(const GdiCapturer&) = delete;
  GdiCapturer& operator=(const GdiCapturer&) = delete;

  bool setCaptureDisplay(intptr_t id, const std::string& device, const Rect& rect);
  bool setCaptureWindow(HWND w);
  // 0, -1 (a failed blit or scaling), -2 (the set-up failed).
  int captureScreen(ScreenFrame& frame, const Rect& rect);

  bool prepare(Rect rect);
  void adjustCaptureRect(const Rect& rect);
  bool allocateBitmaps(const Rect& rect);
  void releaseBitmaps();
  void releaseAll();
  [[nodiscard]] POINT sourceOrigin() const;

  intptr_t displayId = -1;
  Rect displayRect;
  std::string deviceName;
  HWND window = nullptr;
  Rect lastRect;
  Size srcSize;
  Size maxSize;  // 0 in either: no limit
  Size capSize;
  Rect frameRect;
  bool captureLayered = false;
  int32_t scaleMode = 1;  // 1: the blit stretches; else blit at source size and scale with WIC
  int32_t quality = 2;    // 0: COLORONCOLOR and WIC linear; else HALFTONE and Fant
  HDC sourceDc = nullptr;
  HDC memoryDc = nullptr;
  BitmapInfoPtr bitmapInfo;
  HGDIOBJ previousBitmap = nullptr;
  int32_t stretchMode = -999;  // the memory DC's mode as last set; -999 unknown
  int32_t windowBorder = -1;   // -1: not measured
  bool dirty = true;
  std::shared_ptr<GdiBitmap> capBitmap;
  std::shared_ptr<GdiBitmap> srcBitmap;
  std::unique_ptr<ScreenFrameScalerWic> scaler;
  bool blitUsed = false;

 private:
  [[nodiscard]] bool usePrintWindow(UINT* flags) const;
  // True when the display area blitted from (`origin` on the display DC) came into `kept_` and,
  // bottom-up, into `frame` (the rows kept as they were while the server reads the others).
  bool readKept(POINT origin, ScreenFrame& frame);

  // A display on an X display, unscaled: kept between frames and read again only where it changed,
  // standing in for the blit into the bitmap.
  KeptScreen kept_;
};

class GdiWindowCapturer {
 public:
  bool setCaptureDisplay(intptr_t id, const std::string& device, const Rect& rect);
  bool setCaptureWindow(HWND w);
  // 0 or -1.
  int captureScreen(ScreenFrame& frame);

  intptr_t displayId = -1;
  Rect displayRect;
  std::string deviceName;
  HWND window = nullptr;
  Size maxSize;
  bool captureLayered = false;
  int32_t scaleMode = 1;
  int32_t quality = 2;
  bool blitUsed = false;  // never set here: window captures paint no mask
  Size lastWindowSize;
};

// Frame types the GDI capturers write.
constexpr int32_t kFrameBgra = 4;  // rows bottom-up
constexpr int32_t kFrameI420 = 8;  // planes top-down

}  // namespace jix

// Reduces frames larger than the largest capture size. Three interchangeable scalers: the imaging
// component (four-byte frames), GDI StretchDIBits (its fallback) and libyuv (four-byte and I420).
// Scalers never enlarge: a target not smaller than the source in both directions leaves the
// destination as it was. A scaler belongs to the thread that made it.
#pragma once

#include <cstdint>
#include <memory>

#include "jix/screen_frame.h"

struct IWICImagingFactory;

namespace jix {

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size&) const = default;
};

// Fits (width, height) into (maxWidth, maxHeight) keeping the aspect ratio, with even sides; a
// limit of 0 or less is no limit, and a ratio within 0.01 of the box's gives the box as it is.
Size fitSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);

class ScreenFrameScaler {
 public:
  virtual ~ScreenFrameScaler() = default;
  // Writes source scaled to width x height into dest (dest may hold source: the source is read
  // whole before dest is reallocated). quality: see each scaler.
  virtual bool scale(ScreenFrame& dest, FrameData& source, int32_t width, int32_t height, int32_t quality) = 0;
  virtual bool scaleInPlace(ScreenFrame& frame, int32_t width, int32_t height, int32_t quality) = 0;

  // yuv: the libyuv scaler; otherwise the imaging scaler, or the GDI one when its factory can't
  // be made.
  static std::unique_ptr<ScreenFrameScaler> create(bool yuv);
};

// quality 0: linear, otherwise Fant. Source rows are read at strides[0].
class ScreenFrameScalerWic final : public ScreenFrameScaler {
 public:
  ScreenFrameScalerWic();
  ~ScreenFrameScalerWic() override;
  bool scale(ScreenFrame& dest, FrameData& source, int32_t width, int32_t height, int32_t quality) override;
  bool scaleInPlace(ScreenFrame& frame, int32_t width, int32_t height, int32_t quality) override;

  bool comInitialized = false;
  uint32_t ownerThreadId = 0;
  IWICImagingFactory* factory = nullptr;
};

// Always HALFTONE; quality is ignored.
class ScreenFrameScalerGdi final : public ScreenFrameScaler {
 public:
  bool scale(ScreenFrame& dest, FrameData& source, int32_t width, int32_t height, int32_t quality) override;
  bool scaleInPlace(ScreenFrame& frame, int32_t width, int32_t height, int32_t quality) override;
};

// Types 3-6 and 8 (I420). quality 0: linear filter, 1: bilinear, other: box.
class ScreenFrameScalerYuv final : public ScreenFrameScaler {
 public:
  bool scale(ScreenFrame& dest, FrameData& source, int32_t width, int32_t height, int32_t quality) override;
  bool scaleInPlace(ScreenFrame& frame, int32_t width, int32_t height, int32_t quality) override;
};

}  // namespace jix

// Frames and packets of the codec libraries as shared objects, and the two picture operations of
// compositing. A frame may sit in a stream table, a composition pass and an encoder queue at once,
// so everything is handed around by shared pointer whose deleter frees it with the library's call.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

using SharedFrame = std::shared_ptr<AVFrame>;
using SharedPacket = std::shared_ptr<AVPacket>;

struct Colour {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
};

struct Rect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Empty when the library cannot allocate (a negative sample count included).
SharedFrame makeAudioFrame(int sampleRate, uint64_t channelLayout, int sampleFormat, int samples);
// One 32-byte aligned buffer that the planes point into; not cleared. A buffer of a frame that is
// freed is kept for the next frame of the same size (a few, within a bound of bytes), so that
// pictures made many times a second do not each cost a fresh allocation. Safe from any thread.
SharedFrame makeImageFrame(int pixelFormat, int width, int height);
// Planar YUV 4:2:0 filled with the colour (BT.601 constants).
SharedFrame makeSolidFrame(int width, int height, Colour colour);
SharedFrame makeEmptyFrame();
SharedPacket makePacket();
SharedPacket makeSizedPacket(uint32_t size);

class RegionCopier {
 public:
  // Copies the whole picture into the canvas at (rect.x, rect.y); the rectangle's size only bounds
  // the check, so the caller passes a picture already scaled to it. -1 when it does not fit.
  int paste(const SharedFrame& canvas, const SharedFrame& picture, const Rect& rect);
};

// out = overlay laid over base by the overlay's alpha plane; -1 (out unchanged) when the sizes
// differ or the overlay has no alpha plane.
int overlayFrame(const SharedFrame& base, const SharedFrame& overlay, SharedFrame& out);

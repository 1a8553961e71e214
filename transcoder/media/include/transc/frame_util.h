// Frames and packets of the codec libraries as shared objects, and the two picture operations of
// compositing. A frame may sit in a stream table, a composition pass and an encoder queue at once,
// so everything is handed around by shared pointer whose deleter frees it with the library's call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
  // Copies the whole picture into the canvas at (rect.x, rect.y); the caller passes a picture
  // already scaled to the rectangle. -1 (nothing copied) when the rectangle or the picture at
  // that place does not fit in the canvas.
  int paste(const SharedFrame& canvas, const SharedFrame& picture, const Rect& rect);
};

// Planar YUV 4:2:0 canvases of compositions, used again. A canvas comes back when its last holder
// lets it go (on any thread: the encoder's), and one taken again is brought back to the colour
// only where its last composition painted and this one does not paint over: a layout whose tiles
// stay in place costs no fill at all. Holders only read a canvas's pixels.
//
// Threading: compose on one thread at a time; canvases may be released on any thread.
class CanvasPool {
 public:
  struct Tile {
    SharedFrame picture;
    Rect at;  // as RegionCopier::paste takes it
  };
  CanvasPool();
  ~CanvasPool();
  CanvasPool(const CanvasPool&) = delete;
  CanvasPool& operator=(const CanvasPool&) = delete;

  // A canvas of width x height in the colour with the tiles pasted in order, as RegionCopier
  // pastes them (a tile that does not fit is left out); empty when no canvas can be made.
  SharedFrame compose(int width, int height, Colour colour, const std::vector<Tile>& tiles);
  // Lets the spare canvases go; canvases still held come back as usual.
  void clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// out = overlay laid over base by the overlay's alpha plane; -1 (out unchanged) when the sizes
// differ or the overlay has no alpha plane.
int overlayFrame(const SharedFrame& base, const SharedFrame& overlay, SharedFrame& out);

// overlayFrame into a target of its own, used again for the next blend of the same size once no
// one else holds it (the last result let go), and with its alpha mask kept likewise.
//
// Threading: one thread at a time.
class FrameBlender {
 public:
  int blend(const SharedFrame& base, const SharedFrame& overlay, SharedFrame& out);

 private:
  SharedFrame target_;
  std::vector<uint8_t> mask_;
};

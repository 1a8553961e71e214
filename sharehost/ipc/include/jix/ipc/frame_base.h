// The frame format of a captured frame and the 80-byte frame record of the frame channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jix {

// Pixel layout of a frame. Types: 1 RGB24, 2 BGR24, 3 RGBA, 4 BGRA, 5/6 alpha-first 32-bit,
// 7 planar 4:2:0, 8 I420, 9/10 semi-planar 4:2:0.
struct FrameFormat {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride[4] = {0, 0, 0, 0};
  int32_t offset[4] = {0, 0, 0, 0};

  // Fills the default strides and offsets; false for an unknown type (type, width and height are
  // stored in every case). Chroma planes of odd sizes round up so that converters never overrun.
  bool init(int32_t type, int32_t width, int32_t height, int32_t stride = 0);
  // Bytes of pixel data the format describes; 0 for an unknown type or a negative size.
  [[nodiscard]] int64_t dataSize() const;
  [[nodiscard]] static int planeCount(int32_t type);
};

}  // namespace jix

namespace jix::ipc {

// Frame record at the start of every frame slot. `size` is the capacity on entry to the writer
// and the bytes written on exit. `address` is kept for the layout only: a 64-bit address does
// not fit, so writers store the pixel area's offset from the record (80), and 0 when the frame
// did not fit; readers locate the pixels with frameData().
struct FrameBase {
  int32_t type;
  int32_t width;
  int32_t height;
  int32_t stride[4];
  int32_t offset[4];
  uint32_t size;
  uint32_t address;
  uint8_t valid;
  uint8_t padding[3];
  int64_t captureTime;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(FrameBase) == 80);
static_assert(offsetof(FrameBase, size) == 44 && offsetof(FrameBase, address) == 48);
static_assert(offsetof(FrameBase, valid) == 52 && offsetof(FrameBase, captureTime) == 56);
static_assert(offsetof(FrameBase, left) == 64);

inline constexpr uint32_t kFrameDataOffset = sizeof(FrameBase);

inline uint8_t* frameData(FrameBase& base) {
  return reinterpret_cast<uint8_t*>(&base) + kFrameDataOffset;
}
inline const uint8_t* frameData(const FrameBase& base) {
  return reinterpret_cast<const uint8_t*>(&base) + kFrameDataOffset;
}

}  // namespace jix::ipc

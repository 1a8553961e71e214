// Frame layouts that a capture host writes into a frame slot, as the simulated engine's capture
// side takes their planes (I420) or rows (32-bit) once the capture library hands the frame over:
// every row of every accepted plane is read, so a layout that reaches past the bytes is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "orvortc_capture/frame_planes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = sizeof(jix::ipc::FrameBase);
  if (size < kHead) return 0;
  // The slot: the record, then its pixel area, as large as the input (the slot's capacity).
  std::vector<uint8_t> slot(data, data + size);
  auto* base = reinterpret_cast<jix::ipc::FrameBase*>(slot.data());
  const size_t capacity = size - kHead;
  if (base->size > capacity) return 0;  // the frame channel skips such records
  jix::FrameFormat f;
  f.type = base->type;
  f.width = base->width;
  f.height = base->height;
  for (int p = 0; p < 4; ++p) f.stride[p] = base->stride[p], f.offset[p] = base->offset[p];
  const uint8_t* pixels = jix::ipc::frameData(*base);
  const int64_t length = base->size;
  volatile uint32_t sum = 0;
  if (orvortc::capture::bgraFits(f, pixels, length)) {
    for (int y = 0; y < f.height; ++y) {
      const uint8_t* row = pixels + f.offset[0] + static_cast<size_t>(y) * f.stride[0];
      sum = sum + row[0] + row[static_cast<size_t>(f.width) * 4 - 1];
    }
  }
  orvortc::capture::Frame frame;
  if (!orvortc::capture::i420Planes(f, pixels, length, frame)) return 0;
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? frame.width : (frame.width + 1) / 2;
    const int h = p == 0 ? frame.height : (frame.height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = frame.plane[p] + static_cast<size_t>(y) * frame.stride[p];
      sum = sum + row[0] + row[w - 1];
    }
  }
  return 0;
}

// The I420 planes of a frame record that a capture host wrote into a frame slot: its type, size,
// strides and offsets come from another process and are checked against the bytes it says it
// wrote (which the frame channel has already bounded by the slot's capacity).
#pragma once

#include <cstdint>

#include "jix/ipc/frame_base.h"
#include "../include/orvortc_capture/host_share.h"

namespace orvortc::capture {

inline bool framePlanes(const jix::ipc::FrameBase& f, Frame& out) {
  constexpr int kMaxSide = 8192;
  if (f.type != 8 || f.width <= 0 || f.height <= 0 || f.width > kMaxSide || f.height > kMaxSide) return false;
  const int64_t size = f.size;
  for (int p = 0; p < 3; ++p) {
    const int64_t w = p == 0 ? f.width : (f.width + 1) / 2;
    const int64_t h = p == 0 ? f.height : (f.height + 1) / 2;
    if (f.stride[p] < w || f.offset[p] < 0) return false;
    if (int64_t{f.offset[p]} + (h - 1) * f.stride[p] + w > size) return false;
    out.plane[p] = jix::ipc::frameData(f) + f.offset[p];
    out.stride[p] = f.stride[p];
  }
  out.width = f.width;
  out.height = f.height;
  out.left = f.left;
  out.top = f.top;
  out.right = f.right;
  out.bottom = f.bottom;
  out.captureMs = f.captureTime;
  return true;
}

}  // namespace orvortc::capture

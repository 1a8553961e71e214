// The planes of a captured frame as the capture library hands it: its format (from a capture
// host's frame record, or from a capturer of this process) is checked against the bytes the
// buffer holds, so that no plane row reaches past them.
#pragma once

#include <cstdint>

#include "jix/ipc/frame_base.h"
#include "orvortc_capture/host_share.h"

#pragma GCC visibility push(default)

namespace orvortc::capture {

inline constexpr int kMaxFrameSide = 8192;

// Plane p's rows (rows of rowBytes each, stride apart from its offset) lie inside length bytes.
inline bool planeFits(const jix::FrameFormat& f, int p, int64_t rowBytes, int64_t rows, int64_t length) {
  return f.stride[p] >= rowBytes && f.offset[p] >= 0 &&
         int64_t{f.offset[p]} + (rows - 1) * f.stride[p] + rowBytes <= length;
}

inline bool frameSizeUsable(const jix::FrameFormat& f) {
  return f.width > 0 && f.height > 0 && f.width <= kMaxFrameSide && f.height <= kMaxFrameSide;
}

// An I420 frame (type 8): its three planes into out.
inline bool i420Planes(const jix::FrameFormat& f, const uint8_t* data, int64_t length, Frame& out) {
  if (f.type != 8 || data == nullptr || !frameSizeUsable(f)) return false;
  for (int p = 0; p < 3; ++p) {
    const int64_t w = p == 0 ? f.width : (f.width + 1) / 2;
    const int64_t h = p == 0 ? f.height : (f.height + 1) / 2;
    if (!planeFits(f, p, w, h, length)) return false;
    out.plane[p] = data + f.offset[p];
    out.stride[p] = f.stride[p];
  }
  out.width = f.width;
  out.height = f.height;
  return true;
}

// A 32-bit frame (type 4, rows bottom-up): whether its rows lie inside the bytes.
inline bool bgraFits(const jix::FrameFormat& f, const uint8_t* data, int64_t length) {
  return f.type == 4 && data != nullptr && frameSizeUsable(f) && planeFits(f, 0, int64_t{f.width} * 4, f.height, length);
}

}  // namespace orvortc::capture

#pragma GCC visibility pop

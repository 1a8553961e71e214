#include "jix/ipc/frame_base.h"

namespace jix {

namespace {
int32_t half(int32_t v) { return (v + 1) / 2; }  // chroma of odd sizes keeps the last column/row
}  // namespace

int FrameFormat::planeCount(int32_t type) {
  if (type == 7 || type == 8) return 3;
  if (type == 9 || type == 10) return 2;
  return 1;
}

bool FrameFormat::init(int32_t t, int32_t w, int32_t h, int32_t s) {
  type = t;
  width = w;
  height = h;
  for (int i = 0; i < 4; ++i) {
    stride[i] = 0;
    offset[i] = 0;
  }
  switch (t) {
    case 1:
    case 2:
      stride[0] = s > 0 ? s : w * 3;
      return true;
    case 3:
    case 4:
    case 5:
    case 6:
      stride[0] = s > 0 ? s : w * 4;
      return true;
    case 7:
    case 8:
      stride[0] = w;
      stride[1] = stride[2] = half(w);
      offset[1] = w * h;
      offset[2] = w * h + half(w) * half(h);
      return true;
    case 9:
    case 10:
      stride[0] = w;
      stride[1] = half(w) * 2;
      offset[1] = w * h;
      return true;
    default:
      return false;
  }
}

int64_t FrameFormat::dataSize() const {
  if (width <= 0 || height <= 0) return 0;
  const int64_t h = height;
  const int64_t hc = (h + 1) / 2;  // half() of a record's height could overflow
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return int64_t{stride[0]} * h;
    case 7:
    case 8:
      return int64_t{stride[0]} * h + int64_t{stride[1]} * hc + int64_t{stride[2]} * hc;
    case 9:
    case 10:
      return int64_t{stride[0]} * h + int64_t{stride[1]} * hc;
    default:
      return 0;
  }
}

}  // namespace jix

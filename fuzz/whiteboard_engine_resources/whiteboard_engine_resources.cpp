// Pictures from members and files (PNG, JPEG, BMP and what else the decoder takes), decoded to
// RGBA and turned upright by their EXIF orientation.
#include <cstddef>
#include <cstdint>

#include "quira/QuiraImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int w = 0, h = 0, c = 0;
  auto* p = quira::LoadImageFromMemoryRotated(data, static_cast<int>(size), &w, &h, &c);
  quira::freeImageData(&p);
  return 0;
}

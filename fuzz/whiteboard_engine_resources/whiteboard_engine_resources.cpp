// Pictures from members and files (PNG, JPEG, BMP and what else the decoder takes), decoded to
// RGBA and turned upright by their EXIF orientation.
#include <cstddef>
#include <cstdint>

#include <stb/stb_image.h>

#include "quira/QuiraImageCodec.h"

// A few hundred header bytes can declare a picture of gigabytes; the decoder would honestly try to
// allocate it and the run would end on its memory limit, which says nothing about the parsing.
constexpr long long kLargestPixels = 32ll * 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int w = 0, h = 0, c = 0;
  if (size > 0x7FFFFFFF) return 0;
  if (stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &c) &&
      static_cast<long long>(w) * h > kLargestPixels)
    return 0;
  auto* p = quira::LoadImageFromMemoryRotated(data, static_cast<int>(size), &w, &h, &c);
  quira::freeImageData(&p);
  return 0;
}

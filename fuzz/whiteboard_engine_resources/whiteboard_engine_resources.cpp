// Pictures from members and files (PNG, JPEG, BMP, GIF and what else the decoder takes), decoded to
// RGBA and turned upright by their EXIF orientation. A header that claims more than the decoder's
// budget must be refused at once, whatever its format.
#include <cstddef>
#include <cstdint>

#include <stb/stb_image.h>

#include "quira/QuiraImageCodec.h"

// Pictures within the budget but this large decode honestly, which costs up to a second each and
// says nothing more about the parsing than a small one: they are left out. Those above the budget
// go on, to the decoder's refusal.
constexpr long long kLargestDecoded = 4ll * 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int w = 0, h = 0, c = 0;
  if (size > 0x7FFFFFFF) return 0;
  if (stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &c)) {
    const long long pixels = static_cast<long long>(w) * h;
    if (pixels > kLargestDecoded && pixels <= quira::kMaxPicturePixels) return 0;
  }
  quira::ImageDecodeStatus status;
  auto* p = quira::LoadImageFromMemoryRotated(data, static_cast<int>(size), &w, &h, &c, &status);
  if (p ? status.error != quira::ImageDecodeError::kNone : status.error == quira::ImageDecodeError::kNone) {
    __builtin_trap();  // a picture with a reason, or a failure without one
  }
  quira::freeImageData(&p);
  return 0;
}

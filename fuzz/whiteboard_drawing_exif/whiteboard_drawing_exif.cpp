// JPEG pictures from members and files: the orientation from the EXIF block, read from the whole
// file and, for the same bytes, as an APP1 payload on its own.
#include <cstddef>
#include <cstdint>

#include "quira/QuiraExifInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quira::QuiraExifInfo info;
  info.parseFromJpeg(data, static_cast<uint32_t>(size));
  quira::QuiraExifInfo segment;
  segment.parseExifSegment(data, static_cast<uint32_t>(size));
  return 0;
}

// Orientation of a JPEG picture from the first image directory of its EXIF block.
//
// Input is outside data: every read is bounds-checked in 64-bit arithmetic, nothing outside the
// given bytes is touched and nothing is allocated. Reentrant; one record per caller.
#pragma once

#include <cstdint>

namespace quira {

class QuiraExifInfo {
public:
  enum Result : std::int32_t {
    kOk = 0,
    kNotJpeg = 1982,
    kNoExif = 1983,
    kUnknownByteOrder = 1984,
    kCorrupt = 1985,
  };

  void clear() { orientation = 0; }
  // A whole JPEG file in memory. Bytes after the last FF D9 are ignored.
  std::int32_t parseFromJpeg(const std::uint8_t* data, std::uint32_t length);
  // The APP1 payload starting with "Exif\0\0".
  std::int32_t parseExifSegment(const std::uint8_t* data, std::uint32_t length);

  // Orientation tag value, 0 when none was read.
  std::uint16_t orientation = 0;
};

}  // namespace quira

#include "quira/QuiraExifInfo.h"

namespace quira {

namespace {

constexpr std::uint16_t kTagOrientation = 274;
constexpr std::uint16_t kTagExifIfd = 34665;
constexpr std::uint16_t kTagGpsIfd = 34853;
constexpr std::uint16_t kTypeShort = 3;

// Reads in the block's byte order; callers have checked pos + 2 (or + 4) <= length.
struct Reader {
  const std::uint8_t* b;
  bool little;
  std::uint16_t u16(std::uint64_t pos) const {
    const std::uint8_t* p = b + pos;
    return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  }
  std::uint32_t u32(std::uint64_t pos) const {
    const std::uint8_t* p = b + pos;
    return little ? (std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                     (std::uint32_t(p[3]) << 24))
                  : ((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                     std::uint32_t(p[3]));
  }
};

bool knownType(std::uint16_t type) {
  return (type >= 1 && type <= 5) || type == 7 || type == 9 || type == 10;
}

}  // namespace

std::int32_t QuiraExifInfo::parseFromJpeg(const std::uint8_t* data, std::uint32_t length) {
  if (!data || length < 4 || data[0] != 0xFF || data[1] != 0xD8) return kNotJpeg;
  std::uint64_t n = length;
  while (n > 2 && !(data[n - 2] == 0xFF && data[n - 1] == 0xD9)) --n;
  if (n <= 2) return kNotJpeg;
  clear();
  std::uint64_t i = 0;
  for (; i + 1 < n; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xE1) break;
  }
  if (i + 4 > n) return kNoExif;
  const std::uint64_t len = (std::uint64_t(data[i + 2]) << 8) | data[i + 3];
  if (i + 2 + len > n || len < 16) return kCorrupt;
  // The block runs to the end marker, not to the segment's own length.
  return parseExifSegment(data + i + 4, static_cast<std::uint32_t>(n - i - 4));
}

std::int32_t QuiraExifInfo::parseExifSegment(const std::uint8_t* data, std::uint32_t length) {
  static const std::uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!data || length < 6) return kNoExif;
  for (int k = 0; k < 6; ++k) {
    if (data[k] != kHeader[k]) return kNoExif;
  }
  if (length < 14) return kCorrupt;
  const std::uint64_t m = length;
  Reader r{data, false};
  if (data[6] == 'I' && data[7] == 'I') {
    r.little = true;
  } else if (!(data[6] == 'M' && data[7] == 'M')) {
    return kUnknownByteOrder;
  }
  if (r.u16(8) != 42) return kCorrupt;
  // Offsets count from the TIFF header at byte 6.
  const std::uint64_t p = std::uint64_t(r.u32(10)) + 6;
  if (p >= m || p + 2 > m) return kCorrupt;
  const std::uint64_t count = r.u16(p);
  if (p + 6 + 12 * count > m) return kCorrupt;

  bool haveExif = false, haveGps = false;
  std::uint64_t e = 0, g = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t entry = p + 2 + 12 * k;
    if (entry + 12 > m) continue;
    const std::uint16_t tag = r.u16(entry);
    const std::uint16_t type = r.u16(entry + 2);
    if (!knownType(type)) continue;
    const std::uint64_t values = r.u32(entry + 4);
    if (tag == kTagOrientation) {
      if (type != kTypeShort || values == 0) continue;
      if (values * 2 <= 4) {
        orientation = r.u16(entry + 8);
      } else {
        const std::uint64_t at = std::uint64_t(r.u32(entry + 8)) + 6;
        if (at + 2 <= m) orientation = r.u16(at);
      }
    } else if (tag == kTagExifIfd) {
      haveExif = true;
      e = std::uint64_t(r.u32(entry + 8)) + 6;
    } else if (tag == kTagGpsIfd) {
      haveGps = true;
      g = std::uint64_t(r.u32(entry + 8)) + 6;
    }
  }
  if (haveExif && e + 4 <= m && e + 6 + 12 * std::uint64_t(r.u16(e)) > m) return kCorrupt;
  if (!haveGps || g + 4 > m) return kOk;
  return g + 6 + 12 * std::uint64_t(r.u16(g)) > m ? kCorrupt : kOk;
}

}  // namespace quira

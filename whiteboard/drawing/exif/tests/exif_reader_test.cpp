#include "quira/QuiraExifInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quira {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // the value field as a number in the block's byte order
};

void put16(Bytes& b, std::uint16_t v, bool le) {
  if (le) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
  } else {
    b.push_back(v >> 8);
    b.push_back(v & 0xFF);
  }
}
void put32(Bytes& b, std::uint32_t v, bool le) {
  for (int i = 0; i < 4; ++i) b.push_back(le ? (v >> (8 * i)) & 0xFF : (v >> (8 * (3 - i))) & 0xFF);
}

// A SHORT stored inline: its two bytes first, as they stand in the file.
std::uint32_t inlineShort(std::uint16_t v, bool le) { return le ? v : std::uint32_t(v) << 16; }

// "Exif\0\0", TIFF header, one directory at offset 8, then `tail` (offsets of tail bytes are
// 8 + 2 + 12 * entries + 4 + index).
Bytes exifBlock(bool le, const std::vector<Entry>& entries, const Bytes& tail = {}, const char* order = nullptr,
                std::uint32_t firstIfd = 8) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  const char* o = order ? order : (le ? "II" : "MM");
  b.push_back(o[0]);
  b.push_back(o[1]);
  put16(b, 42, le);
  put32(b, firstIfd, le);
  put16(b, static_cast<std::uint16_t>(entries.size()), le);
  for (const Entry& e : entries) {
    put16(b, e.tag, le);
    put16(b, e.type, le);
    put32(b, e.count, le);
    put32(b, e.value, le);
  }
  put32(b, 0, le);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes app1(const Bytes& payload, int lengthField = -1) {
  const int len = lengthField >= 0 ? lengthField : static_cast<int>(payload.size() + 2);
  Bytes b = {0xFF, 0xE1, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len & 0xFF)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes jpeg(const std::vector<Bytes>& segments, const Bytes& after = {}) {
  Bytes b = {0xFF, 0xD8};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  b.push_back(0xFF);
  b.push_back(0xD9);
  b.insert(b.end(), after.begin(), after.end());
  return b;
}

Bytes orientationJpeg(bool le, std::uint16_t value) {
  return jpeg({app1(exifBlock(le, {{274, 3, 1, inlineShort(value, le)}}))});
}

struct Case {
  const char* name;
  Bytes data;
  std::int32_t result;
  std::uint16_t orientation;
};

std::vector<Case> cases() {
  const std::uint32_t tailAt = 8 + 2 + 12 * 2 + 4;  // first tail byte with two entries
  Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'x', 'a', 'p', '/', 0, '<', 'x', '/', '>'};
  // A sub-directory claiming 100 entries with only 8 bytes present.
  Bytes shortSubDir = {0, 100, 0, 0, 0, 0, 0, 0};
  // Three SHORT values out of line: 6, 1, 1.
  Bytes threeShorts = {0, 6, 0, 1, 0, 1};
  Bytes longPicture(40, 0xAB);
  return {
      {"big_endian_6", orientationJpeg(false, 6), 0, 6},
      {"little_endian_6", orientationJpeg(true, 6), 0, 6},
      {"orientation_as_long", jpeg({app1(exifBlock(false, {{274, 4, 1, 6}}))}), 0, 0},
      {"orientation_count_0", jpeg({app1(exifBlock(false, {{274, 3, 0, inlineShort(6, false)}}))}), 0, 0},
      {"unknown_type_skipped", jpeg({app1(exifBlock(false, {{274, 6, 1, inlineShort(6, false)}}))}), 0, 0},
      {"values_out_of_line",
       jpeg({app1(exifBlock(false, {{274, 3, 3, tailAt}, {1, 3, 1, 0}}, threeShorts))}), 0, 6},
      {"later_entry_overwrites",
       jpeg({app1(exifBlock(true, {{274, 3, 1, inlineShort(3, true)}, {274, 3, 1, inlineShort(8, true)}}))}), 0, 8},
      {"app1_length_15", jpeg({app1(exifBlock(false, {{274, 3, 1, inlineShort(6, false)}}), 15)}), 1985, 0},
      {"app1_length_past_data", jpeg({app1(exifBlock(false, {{274, 3, 1, inlineShort(6, false)}}), 4000)}), 1985,
       0},
      {"xmp_first", jpeg({app1(xmp), app1(exifBlock(false, {{274, 3, 1, inlineShort(6, false)}}))}), 1983, 0},
      {"bytes_after_end_marker", jpeg({app1(exifBlock(true, {{274, 3, 1, inlineShort(6, true)}}))}, longPicture), 0,
       6},
      {"mixed_byte_order", jpeg({app1(exifBlock(false, {{274, 3, 1, inlineShort(6, false)}}, {}, "IM"))}), 1984, 0},
      {"sub_directory_overflow",
       jpeg({app1(exifBlock(false, {{274, 3, 1, inlineShort(6, false)}, {34665, 4, 1, tailAt}}, shortSubDir))}),
       1985, 6},
      {"gps_directory_overflow",
       jpeg({app1(exifBlock(true, {{274, 3, 1, inlineShort(6, true)}, {34853, 4, 1, tailAt}}, shortSubDir))}), 1985,
       6},
      {"first_directory_past_data", jpeg({app1(exifBlock(false, {}, {}, nullptr, 5000))}), 1985, 0},
      {"first_directory_near_2_32", jpeg({app1(exifBlock(false, {}, {}, nullptr, 0xFFFFFFFAu))}), 1985, 0},
      // Offsets that wrap in 32 bits land just before the end of the address space; they must be
      // treated as outside the data, never read.
      {"sub_directory_near_2_32",
       jpeg({app1(exifBlock(false, {{274, 3, 1, inlineShort(6, false)}, {34665, 4, 1, 0xFFFFFFF7u}}))}), 0, 6},
      {"gps_directory_near_2_32",
       jpeg({app1(exifBlock(true, {{274, 3, 1, inlineShort(6, true)}, {34853, 4, 1, 0xFFFFFFF8u}}))}), 0, 6},
      {"orientation_values_near_2_32", jpeg({app1(exifBlock(false, {{274, 3, 3, 0xFFFFFFF9u}}))}), 0, 0},
      {"no_app1", jpeg({}), 1983, 0},
      {"not_exif_payload", jpeg({app1(xmp)}), 1983, 0},
      {"no_end_marker", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 1, 2, 3, 4}, 1982, 0},
      {"three_bytes", Bytes{0xFF, 0xD8, 0xFF}, 1982, 0},
      {"not_a_jpeg", Bytes{0x89, 'P', 'N', 'G', 0xFF, 0xD9}, 1982, 0},
  };
}

TEST(ExifReader, FixtureTable) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    QuiraExifInfo info;
    info.orientation = 99;  // parseFromJpeg clears it once the data is a JPEG
    const std::int32_t r = info.parseFromJpeg(c.data.data(), static_cast<std::uint32_t>(c.data.size()));
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(info.orientation, c.result == 1982 ? 99 : c.orientation);
  }
}

TEST(ExifReader, SegmentChecksAndNullData) {
  QuiraExifInfo info;
  EXPECT_EQ(info.parseFromJpeg(nullptr, 100), 1982);
  EXPECT_EQ(info.parseExifSegment(nullptr, 100), 1983);
  const Bytes cut = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  EXPECT_EQ(info.parseExifSegment(cut.data(), static_cast<std::uint32_t>(cut.size())), 1985);
  Bytes not42 = exifBlock(false, {});
  not42[9] = 43;
  EXPECT_EQ(info.parseExifSegment(not42.data(), static_cast<std::uint32_t>(not42.size())), 1985);
  // Each cut of a good block ends cleanly, never reading past the length given.
  const Bytes good = exifBlock(true, {{274, 3, 1, inlineShort(6, true)}, {34665, 4, 1, 8}});
  for (std::uint32_t len = 0; len <= good.size(); ++len) {
    Bytes copy(good.begin(), good.begin() + len);  // exact-size heap copy for the sanitizer
    QuiraExifInfo cutInfo;
    const std::int32_t r = cutInfo.parseExifSegment(copy.data(), len);
    EXPECT_TRUE(r == 0 || r == 1983 || r == 1985) << len;
  }
}

}  // namespace
}  // namespace quira

namespace quira {
namespace {

// The seed files of the fuzz corpus read as they should.
TEST(ExifReader, SeedFiles) {
  struct Row {
    const char* file;
    std::int32_t result;
    std::uint16_t orientation;
  };
  for (const Row& r : {Row{"exif_mm_orientation6.jpg", 0, 6}, Row{"exif_ii_orientation5_subdir.jpg", 0, 5},
                       Row{"plain.jpg", 1983, 0}}) {
    SCOPED_TRACE(r.file);
    std::FILE* f = std::fopen((std::string(QEV_TEST_DATA) + "/" + r.file).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes data(4096);
    data.resize(std::fread(data.data(), 1, data.size(), f));
    std::fclose(f);
    QuiraExifInfo info;
    EXPECT_EQ(info.parseFromJpeg(data.data(), static_cast<std::uint32_t>(data.size())), r.result);
    EXPECT_EQ(info.orientation, r.orientation);
  }
}

}  // namespace
}  // namespace quira

#include "qevbeauty/file_utils.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "gl_test_env.h"

namespace {

std::string encode(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += k[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

struct DecodeCase {
  const char* name;
  std::string text;
  std::string bytes;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, DecodesWithinItsLength) {
  const DecodeCase& c = GetParam();
  // An exact-size heap copy without a terminator: any read past the length is caught by ASan.
  std::unique_ptr<char[]> buf(new char[c.text.size()]);
  std::memcpy(buf.get(), c.text.data(), c.text.size());
  EXPECT_EQ(Base64Decode(buf.get(), c.text.size()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64DecodeTest,
    ::testing::Values(DecodeCase{"Whole", "TWFu", "Man"},
                      DecodeCase{"OnePad", "TWE=", "Ma"},
                      DecodeCase{"TwoPads", "TQ==", "M"},
                      DecodeCase{"LineBreaks", "TWFu\r\nTWFu\nTQ==", "ManManM"},
                      // Outside the alphabet counts as 0: T W 0 u.
                      DecodeCase{"OutsideAlphabet", "TW!u", std::string("M`.")},
                      DecodeCase{"Truncated", "TWFuTW", "ManM"},
                      DecodeCase{"TruncatedToThree", "TWFuTWE", "ManMa"},
                      DecodeCase{"ShortenedByBreak", "TWFu\nTWE", "ManMa"},
                      DecodeCase{"TrailingBreak", "TWFu\r\n", "Man"},
                      DecodeCase{"SingleCharacter", "T", ""},
                      DecodeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64DecodeTest, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  for (size_t n : {size_t(256), size_t(255), size_t(254)}) {
    std::string e = encode(all.substr(0, n));
    EXPECT_EQ(Base64Decode(e.data(), e.size()), all.substr(0, n)) << n;
  }
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

TEST(SaveBase64ToFileTest, SavedImageReadsBackWholeAndAMissingFolderWritesNothing) {
  beauty_test::ModuleFolder module;
  std::vector<uint8_t> px(8 * 8 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  std::string png;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
      },
      &png, 8, 8, 4, px.data(), 8 * 4);
  ASSERT_FALSE(png.empty());
  std::string folder = module.path() + "resource/backgroundImage/";
  std::string path = folder + "custom_img.png";
  // Written over an older file, as the user's image is.
  std::ofstream(path) << "old";
  ASSERT_TRUE(SaveBase64ToFile(encode(png), path));
  int w = 0, h = 0, n = 0;
  unsigned char* back = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(std::vector<uint8_t>(back, back + px.size()), px);
  stbi_image_free(back);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"custom_img.png"});  // no temporary left

  std::string missing = module.path() + "resource/nowhere/custom_img.png";
  EXPECT_FALSE(SaveBase64ToFile(encode(png), missing));
  EXPECT_FALSE(FileExists(missing));
  EXPECT_TRUE(entries(module.path() + "resource/nowhere").empty());
}

TEST(FileExistsTest, OnlyAReadableRegularFileExists) {
  beauty_test::ModuleFolder module;
  std::string file = module.path() + "resource/backgroundImage/a.png";
  std::ofstream(file) << "x";
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(module.path() + "resource/backgroundImage"));
  EXPECT_FALSE(FileExists(module.path() + "resource/backgroundImage/"));
  EXPECT_FALSE(FileExists(module.path() + "resource/backgroundImage/missing.png"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace

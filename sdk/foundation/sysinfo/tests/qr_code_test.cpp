#include "qevsdk/qr_code.h"

#include <gtest/gtest.h>
#include <zbar.h>

#include <vector>

namespace {

using namespace zbar;

// Reads the bitmap back with zbar: 4 pixels per module and a quiet zone of 4 modules.
std::vector<std::string> Decode(const uint8_t* bits, int n) {
  const int scale = 4, quiet = 4, side = (n + 2 * quiet) * scale;
  std::vector<uint8_t> gray(static_cast<size_t>(side) * side, 0xFF);
  const int stride = QrBitmapStride(n);
  for (int y = 0; y < n; ++y) {
    const uint8_t* row = bits + static_cast<size_t>(n - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < n; ++x) {
      const uint8_t v = row[3 * x];
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx)
          gray[static_cast<size_t>((y + quiet) * scale + dy) * side + (x + quiet) * scale + dx] = v;
    }
  }
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  // The bytes as stored: no guessing of a text encoding.
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, side, side);
  zbar_image_set_data(image, gray.data(), gray.size(), nullptr);
  std::vector<std::string> out;
  if (zbar_scan_image(scanner, image) > 0) {
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
      out.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return out;
}

TEST(QrCodeTest, BitmapDecodesBackToTheLink) {
  for (const std::string text : {"https://meet.example/j/123456789?pwd=AbC", "会议 MixedCase 42"}) {
    int size = 0;
    auto bits = CreateQrCodeBitmap(text, size);
    ASSERT_TRUE(bits) << text;
    EXPECT_GE(size, 21);
    EXPECT_EQ((size - 17) % 4, 0);  // a QR version's width
    // The finder pattern's corner module is black; the padding after a row stays white.
    const uint8_t* topRow = bits.get() + static_cast<size_t>(size - 1) * QrBitmapStride(size);
    EXPECT_EQ(topRow[0], 0);
    EXPECT_EQ(Decode(bits.get(), size), std::vector<std::string>{text});
  }
}

TEST(QrCodeTest, TextTooLongFails) {
  int size = -1;
  EXPECT_EQ(CreateQrCodeBitmap(std::string(4000, 'x'), size), nullptr);
  EXPECT_EQ(size, 0);
}

}  // namespace

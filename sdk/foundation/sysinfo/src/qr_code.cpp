#include "qevsdk/qr_code.h"

#include <qrencode.h>

#include <cstring>

#include "qevsdk/sdk_log.h"

std::unique_ptr<uint8_t[]> CreateQrCodeBitmap(const std::string& utf8Text, int& sizeOut) {
  sizeOut = 0;
  QRcode* code = QRcode_encodeString(utf8Text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1);
  if (!code) {
    LOGE << "qr encode failed length=" << utf8Text.size();
    return nullptr;
  }
  const int n = code->width;
  const int stride = QrBitmapStride(n);
  std::unique_ptr<uint8_t[]> bits(new uint8_t[static_cast<size_t>(stride) * n]);
  std::memset(bits.get(), 0xFF, static_cast<size_t>(stride) * n);
  for (int y = 0; y < n; ++y) {
    uint8_t* row = bits.get() + static_cast<size_t>(n - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < n; ++x) {
      if (code->data[y * n + x] & 1) std::memset(row + 3 * x, 0, 3);
    }
  }
  QRcode_free(code);
  sizeOut = n;
  return bits;
}

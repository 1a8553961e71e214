#include "quira/QuiraViewBitmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "quira/QuiraImageCodec.h"

namespace quira {

HBITMAP createPremultipliedBitmap(HDC dc, const unsigned char* png, int length) {
  if (png == nullptr || length <= 0) return nullptr;
  int width = 0, height = 0, channels = 0;
  std::uint8_t* rgba = LoadImageFromMemoryRotated(png, length, &width, &height, &channels);
  if (rgba == nullptr) return nullptr;
  if (width <= 0 || height <= 0) {
    freeImageData(&rgba);
    return nullptr;
  }
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  std::vector<std::uint8_t> bgra;
  try {
    bgra.resize(bytes);
  } catch (const std::bad_alloc&) {
    freeImageData(&rgba);
    return nullptr;
  }
  for (std::size_t i = 0; i < bytes; i += 4) {
    const unsigned a = rgba[i + 3];
    bgra[i + 0] = static_cast<std::uint8_t>(rgba[i + 2] * a / 255);
    bgra[i + 1] = static_cast<std::uint8_t>(rgba[i + 1] * a / 255);
    bgra[i + 2] = static_cast<std::uint8_t>(rgba[i + 0] * a / 255);
    bgra[i + 3] = static_cast<std::uint8_t>(a);
  }
  freeImageData(&rgba);

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = 40;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  bi.bmiHeader.biSizeImage = static_cast<DWORD>(width * height);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp == nullptr || bits == nullptr) {
    if (bmp != nullptr) DeleteObject(bmp);
    return nullptr;
  }
  std::memcpy(bits, bgra.data(), bytes);
  return bmp;
}

}  // namespace quira

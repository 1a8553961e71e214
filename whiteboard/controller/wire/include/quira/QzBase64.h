// Base64 (standard alphabet, "=" padding). Encoding is exact; decoding is lenient and never fails.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quira {

inline std::size_t Base64Encode(const std::uint8_t* bytes, std::size_t length, std::string& text) {
  static const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  text.clear();
  text.resize(4 * ((length + 2) / 3));
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    text[o++] = kAlpha[b0 >> 2];
    text[o++] = kAlpha[((b0 & 3) << 4) | (b1 >> 4)];
    text[o++] = kAlpha[((b1 & 15) << 2) | (b2 >> 6)];
    text[o++] = kAlpha[b2 & 63];
  }
  if (length - i == 1) {
    const unsigned b0 = bytes[i];
    text[o++] = kAlpha[b0 >> 2];
    text[o++] = kAlpha[(b0 & 3) << 4];
    text[o++] = '=';
    text[o++] = '=';
  } else if (length - i == 2) {
    const unsigned b0 = bytes[i], b1 = bytes[i + 1];
    text[o++] = kAlpha[b0 >> 2];
    text[o++] = kAlpha[((b0 & 3) << 4) | (b1 >> 4)];
    text[o++] = kAlpha[(b1 & 15) << 2];
    text[o++] = '=';
  }
  return o;
}

inline std::size_t Base64Decode(const std::string& text, std::size_t length, std::vector<std::uint8_t>& bytes) {
  static const auto kTable = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(255);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = static_cast<std::uint8_t>(i);
    t['='] = 0;
    return t;
  }();
  bytes.clear();
  if (length > text.size()) length = text.size();
  bytes.reserve(length * 3 / 4 + 2);
  while (length > 0 && text[length - 1] == '=') --length;
  const std::size_t before = bytes.size();
  std::size_t i = 0;
  auto v = [&](std::size_t k) -> unsigned { return kTable[static_cast<unsigned char>(text[k])]; };
  for (; i + 4 <= length; i += 4) {
    const unsigned p = v(i), q = v(i + 1), r = v(i + 2), s = v(i + 3);
    bytes.push_back(static_cast<std::uint8_t>((p << 2) | (q >> 4)));
    bytes.push_back(static_cast<std::uint8_t>((q << 4) | (r >> 2)));
    bytes.push_back(static_cast<std::uint8_t>((r << 6) | s));
  }
  const std::size_t rest = length - i;
  if (rest >= 2) {
    const unsigned p = v(i), q = v(i + 1);
    bytes.push_back(static_cast<std::uint8_t>((p << 2) | (q >> 4)));
    if (rest == 3) {
      const unsigned r = v(i + 2);
      bytes.push_back(static_cast<std::uint8_t>((q << 4) | (r >> 2)));
    }
  }
  return bytes.size() - before;
}

}  // namespace quira

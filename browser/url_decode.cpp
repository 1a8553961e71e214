#include "browser/url_decode.h"

namespace client {

std::u16string UrlDecodeWide(const std::u16string& text) {
  auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::u16string();
    const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char16_t>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace client

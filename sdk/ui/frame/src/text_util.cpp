#include "qevframe/text_util.h"

namespace qev::frame {

std::wstring Utf8ToWide(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    int n = 0;
    if (c < 0x80) cp = c, n = 1;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
    else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
    else {
      out += L'\xFFFD';
      ++i;
      continue;
    }
    if (i + size_t(n) > s.size()) {
      out += L'\xFFFD';
      break;
    }
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out += ok ? wchar_t(cp) : L'\xFFFD';
    i += ok ? size_t(n) : 1;
  }
  return out;
}

std::string WideToUtf8(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) {
    uint32_t u = uint32_t(c);
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xF0 | (u >> 18));
      out += char(0x80 | ((u >> 12) & 0x3F));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::wstring CutName(const std::wstring& s, size_t n) { return s.size() > n ? s.substr(0, n) + L"..." : s; }

std::wstring CutChars(const std::wstring& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

SIZE MeasureText(DuiLib::CLabelUI* label, const std::wstring& text) {
  if (!label) return {0, 0};
  return DuiLib::CRenderEngine::GetTextSize(label->GetManager(), text.c_str(), label->GetFont(), DT_SINGLELINE);
}

}  // namespace qev::frame

// Code-page conversions: UTF-8 by hand (exact Windows error behaviour), other pages through iconv.
#include "win32/text.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <map>
#include <utility>

namespace qev::text {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

std::atomic<UINT>& ansiPage() {
  static std::atomic<UINT> page = [] {
    const char* env = std::getenv("QEV_WIN32_ACP");
    if (env && *env) {
      const long v = std::strtol(env, nullptr, 10);
      if (v > 0 && charsetOfCodePage(static_cast<UINT>(v))) return static_cast<UINT>(v);
    }
    return static_cast<UINT>(936);
  }();
  return page;
}

UINT resolve(UINT cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP || cp == CP_OEMCP) return ansiPage().load();
  return cp;
}

// Decodes UTF-8; every maximal invalid subsequence becomes one U+FFFD. Returns false when any
// input was invalid.
bool decodeUtf8(std::string_view in, std::wstring& out) {
  bool ok = true;
  const auto* b = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  out.reserve(out.size() + n);
  while (i < n) {
    const unsigned c = b[i];
    if (c < 0x80) {
      out += static_cast<wchar_t>(c);
      ++i;
      continue;
    }
    int need;
    unsigned lo = 0x80, hi = 0xBF, cp;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ok = false;
      ++i;
      continue;
    }
    int k = 1;
    for (; k <= need; ++k) {
      if (i + k >= n) break;
      const unsigned t = b[i + k];
      if (t < lo || t > hi) break;
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (k <= need) {
      out += kReplacement;
      ok = false;
      i += k;
      continue;
    }
    out += static_cast<wchar_t>(cp);
    i += need + 1;
  }
  return ok;
}

bool validScalar(wchar_t w) {
  const auto u = static_cast<std::uint32_t>(w);
  return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
}

void appendUtf8(std::uint32_t u, std::string& out) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

bool encodeUtf8(std::wstring_view in, std::string& out) {
  bool ok = true;
  out.reserve(out.size() + in.size());
  for (wchar_t w : in) {
    if (validScalar(w)) {
      appendUtf8(static_cast<std::uint32_t>(w), out);
    } else {
      appendUtf8(kReplacement, out);
      ok = false;
    }
  }
  return ok;
}

// One iconv descriptor per thread and pair of charsets.
struct IconvCache {
  std::map<std::pair<std::string, std::string>, iconv_t> open;
  ~IconvCache() {
    for (auto& [key, cd] : open) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
};

iconv_t descriptor(const char* from, const char* to) {
  thread_local IconvCache cache;
  auto key = std::make_pair(std::string(from), std::string(to));
  auto it = cache.open.find(key);
  if (it == cache.open.end()) it = cache.open.emplace(key, iconv_open(to, from)).first;
  if (it->second != reinterpret_cast<iconv_t>(-1)) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
  return it->second;
}

enum class Outcome { Ok, Replaced, Invalid, NoCharset };

// Converts in; an invalid or unmappable unit of inUnit bytes becomes replacement, or stops the
// conversion when strict.
Outcome runIconv(const char* from, const char* to, std::string_view in, std::string& out,
                 bool strict, std::size_t inUnit, std::string_view replacement,
                 bool* replaced = nullptr) {
  iconv_t cd = descriptor(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return Outcome::NoCharset;
  Outcome result = Outcome::Ok;
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (invalid or unmappable) or EINVAL (cut short at the end).
    if (strict) return Outcome::Invalid;
    out.append(replacement);
    result = Outcome::Replaced;
    if (replaced) *replaced = true;
    const std::size_t skip = std::min(inUnit, srcLeft);
    src += skip;
    srcLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buf;
  std::size_t dstLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, static_cast<std::size_t>(dst - buf));
  return result;
}

// Legacy page -> wide; invalid bytes become '?'. False when invalid and strict, or no charset.
bool legacyToWide(UINT cp, std::string_view in, std::wstring& out, bool strict, bool* invalid) {
  const char* cs = charsetOfCodePage(cp);
  if (!cs) return false;
  std::string bytes;
  const wchar_t q = L'?';
  const Outcome r = runIconv(cs, "WCHAR_T", in, bytes, strict, 1,
                             std::string_view(reinterpret_cast<const char*>(&q), sizeof q));
  if (r == Outcome::NoCharset) return false;
  if (r == Outcome::Invalid) {
    *invalid = true;
    return false;
  }
  out.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  return true;
}

}  // namespace

const char* charsetOfCodePage(UINT codePage) {
  switch (codePage) {
    case 936: return "GBK";
    case 54936: return "GB18030";
    case 20936: return "GB2312";
    case 950: return "BIG5";
    case 932: return "CP932";
    case 949: return "CP949";
    case 874: return "CP874";
    case 437: return "CP437";
    case 866: return "CP866";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case CP_UTF8: return "UTF-8";
    default: return nullptr;
  }
}

UINT ansiCodePage() { return ansiPage().load(); }

bool setAnsiCodePage(UINT codePage) {
  const char* cs = charsetOfCodePage(codePage);
  if (!cs || codePage == 1200 || codePage == 1201) return false;
  iconv_t cd = iconv_open("WCHAR_T", cs);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  ansiPage().store(codePage);
  return true;
}

std::wstring toWide(std::string_view utf8) {
  std::wstring out;
  decodeUtf8(utf8, out);
  return out;
}

std::string toUtf8(std::wstring_view wide) {
  std::string out;
  encodeUtf8(wide, out);
  return out;
}

std::optional<std::wstring> toWideStrict(std::string_view utf8) {
  std::wstring out;
  if (!decodeUtf8(utf8, out)) return std::nullopt;
  return out;
}

std::optional<std::string> toUtf8Strict(std::wstring_view wide) {
  std::string out;
  if (!encodeUtf8(wide, out)) return std::nullopt;
  return out;
}

std::u16string wideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    std::uint32_t u = validScalar(w) ? static_cast<std::uint32_t>(w) : 0xFFFD;
    if (u >= 0x10000) {
      u -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (u >> 10));
      out += static_cast<char16_t>(0xDC00 | (u & 0x3FF));
    } else {
      out += static_cast<char16_t>(u);
    }
  }
  return out;
}

std::wstring utf16ToWide(std::u16string_view utf16) {
  std::wstring out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += kReplacement;
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

std::u16string toUtf16(std::string_view utf8) { return wideToUtf16(toWide(utf8)); }

std::string fromUtf16(std::u16string_view utf16) { return toUtf8(utf16ToWide(utf16)); }

std::string toCodePage(std::string_view utf8, UINT codePage) {
  const UINT cp = resolve(codePage);
  if (cp == CP_UTF8) return std::string(utf8);
  const char* cs = charsetOfCodePage(cp);
  if (!cs) return {};
  std::string out;
  runIconv("UTF-8", cs, utf8, out, false, 1, "?");
  return out;
}

std::string fromCodePage(std::string_view bytes, UINT codePage) {
  const UINT cp = resolve(codePage);
  if (cp == CP_UTF8) return toUtf8(toWide(bytes));
  std::wstring wide;
  bool invalid = false;
  if (!legacyToWide(cp, bytes, wide, false, &invalid)) return {};
  return toUtf8(wide);
}

std::optional<std::string> convert(std::string_view bytes, const char* fromCharset,
                                   const char* toCharset) {
  if (!fromCharset || !toCharset) return std::nullopt;
  std::string out;
  if (runIconv(fromCharset, toCharset, bytes, out, true, 1, {}) != Outcome::Ok) return std::nullopt;
  return out;
}

}  // namespace qev::text

using namespace qev::text;

UINT GetACP() { return ansiCodePage(); }
UINT GetOEMCP() { return ansiCodePage(); }

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (!lpWideCharStr && cchWideChar != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT cp = [&] {
    if (CodePage == CP_ACP || CodePage == CP_THREAD_ACP || CodePage == CP_OEMCP) return ansiCodePage();
    return CodePage;
  }();
  const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
  if (cp == CP_UTF8 && (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!charsetOfCodePage(cp) || cp == 1200 || cp == 1201) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t len = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1
                                            : static_cast<std::size_t>(cbMultiByte);
  const std::string_view in(lpMultiByteStr, len);
  std::wstring out;
  if (cp == CP_UTF8) {
    if (!decodeUtf8(in, out) && strict) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    bool invalid = false;
    if (!legacyToWide(cp, in, out, strict, &invalid)) {
      SetLastError(invalid ? ERROR_NO_UNICODE_TRANSLATION : ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  if (out.size() > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  const int need = static_cast<int>(out.size());
  if (cchWideChar == 0) return need;
  if (need > cchWideChar) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wmemcpy(lpWideCharStr, out.data(), out.size());
  return need;
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (!lpMultiByteStr && cbMultiByte != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const UINT cp = [&] {
    if (CodePage == CP_ACP || CodePage == CP_THREAD_ACP || CodePage == CP_OEMCP) return ansiCodePage();
    return CodePage;
  }();
  if (!charsetOfCodePage(cp) || cp == 1200 || cp == 1201) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t len = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1
                                            : static_cast<std::size_t>(cchWideChar);
  const std::wstring_view in(lpWideCharStr, len);
  std::string out;
  if (cp == CP_UTF8) {
    if (lpDefaultChar || lpUsedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    if (!encodeUtf8(in, out) && (dwFlags & WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    if (dwFlags & WC_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // Unmappable characters (and invalid code points) become the default character.
    const std::string_view def = lpDefaultChar ? std::string_view(lpDefaultChar, 1) : "?";
    bool replaced = false;
    const std::string_view wide(reinterpret_cast<const char*>(in.data()), in.size() * sizeof(wchar_t));
    if (runIconv("WCHAR_T", charsetOfCodePage(cp), wide, out, false, sizeof(wchar_t), def,
                 &replaced) == Outcome::NoCharset) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (lpUsedDefaultChar) *lpUsedDefaultChar = replaced ? TRUE : FALSE;
  }
  if (out.size() > static_cast<std::size_t>(INT32_MAX)) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  const int need = static_cast<int>(out.size());
  if (cbMultiByte == 0) return need;
  if (need > cbMultiByte) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpMultiByteStr, out.data(), out.size());
  return need;
}

#include "jix/host_helpers.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace jix {

namespace {

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool validScalar(char32_t cp) { return cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF); }

std::atomic<int32_t> g_cachedAwareness{-1};
std::atomic<int32_t> g_platformAwareness{0};

}  // namespace

std::string utf16ToUtf8(const char16_t* text, int32_t length) {
  std::string out;
  if (text == nullptr || length <= 0) return out;
  for (int32_t i = 0; i < length; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return {};
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::string wstringToUtf8(const char16_t* text) {
  if (text == nullptr) return {};
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return utf16ToUtf8(text, n);
}

std::string toUtf8(const std::wstring& text) {
  std::string out;
  for (wchar_t w : text) {
    const char32_t cp = static_cast<char32_t>(w);
    if (!validScalar(cp)) return {};
    appendUtf8(out, cp);
  }
  return out;
}

std::wstring utf8ToWstring(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t cp;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      return {};
    }
    if (i + extra >= text.size() && extra > 0) return {};
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return {};
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || !validScalar(cp)) return {};
    out += static_cast<wchar_t>(cp);
    i += 1 + extra;
  }
  return out;
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         1000000;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string rectToString(const Rect& r) {
  return "{LT(" + std::to_string(r.left) + "," + std::to_string(r.top) + ") RB(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ") [" +
         std::to_string(r.width()) + " x " + std::to_string(r.height()) + "]}";
}

int32_t queryProcessDpiAwareness() {
  int32_t v = g_cachedAwareness.load(std::memory_order_acquire);
  if (v != -1) return v;
  v = g_platformAwareness.load();
  g_cachedAwareness.store(v, std::memory_order_release);
  return v;
}

void setProcessDpiAwareness(int32_t awareness) { g_platformAwareness.store(awareness); }
int32_t platformDpiAwareness() { return g_platformAwareness.load(); }

std::string timestampText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace jix

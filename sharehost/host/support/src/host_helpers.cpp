#include "jix/host_helpers.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "win32/clock.h"
#include "win32/text.h"

namespace jix {

namespace {

std::atomic<int32_t> g_cachedAwareness{-1};
std::atomic<int32_t> g_platformAwareness{0};

}  // namespace

std::string utf16ToUtf8(const char16_t* text, int32_t length) {
  if (text == nullptr || length <= 0) return {};
  const std::u16string_view in(text, static_cast<std::size_t>(length));
  // The platform decoder turns a lone surrogate into U+FFFD, so only valid text comes back unchanged.
  const std::wstring wide = qev::text::utf16ToWide(in);
  if (qev::text::wideToUtf16(wide) != in) return {};
  return qev::text::toUtf8(wide);
}

std::string wstringToUtf8(const char16_t* text) {
  if (text == nullptr) return {};
  return utf16ToUtf8(text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)));
}

std::string toUtf8(const std::wstring& text) { return qev::text::toUtf8Strict(text).value_or(std::string()); }

std::wstring utf8ToWstring(const std::string& text) {
  return qev::text::toWideStrict(text).value_or(std::wstring());
}

namespace {
std::atomic<bool> g_realClock{false};
}

void followRealClock(bool on) { g_realClock.store(on); }
bool followsRealClock() { return g_realClock.load(); }

// The project clock: CLOCK_MONOTONIC unless a test switches it to manual time.
int64_t nowMs() {
  if (g_realClock.load())
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  return qev::win32::clock::now().count() / 1000000;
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

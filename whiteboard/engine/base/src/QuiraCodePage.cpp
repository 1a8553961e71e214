// The code-page family goes through the platform's conversions, which replace invalid input with
// U+FFFD instead of failing.
#include <windows.h>

#include <climits>

#include "quira/QuiraUtils.h"
#include "win32/clock.h"

namespace quira {

std::wstring utf8ToWide(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  const int m = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  out.resize(m > 0 ? static_cast<std::size_t>(m) : 0);
  return out;
}

std::string wideBufToUtf8(const wchar_t* text, std::size_t length) {
  if (!text || length == 0 || length > static_cast<std::size_t>(INT_MAX)) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  const int m = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  out.resize(m > 0 ? static_cast<std::size_t>(m) : 0);
  return out;
}

std::string wideToUtf8(const std::wstring& text) { return wideBufToUtf8(text.data(), text.size()); }

std::string wcharToUtf8(const wchar_t* text) {
  if (!text) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  const int m = WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  if (m <= 1) return std::string();
  out.resize(static_cast<std::size_t>(m - 1));  // without the terminator
  return out;
}

std::int64_t steadyNowNs() { return qev::win32::clock::now().count(); }
std::int64_t steadyNowMs() { return steadyNowNs() / 1000000; }

}  // namespace quira

#include "helpers/text.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <iomanip>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <stdexcept>
#include <thread>

#include <windows.h>

#include "helpers/log.h"

extern char** environ;

namespace {
std::string CutAtNul(const std::string& s) { return std::string(s.c_str()); }
std::wstring CutAtNul(const std::wstring& s) { return std::wstring(s.c_str()); }
}  // namespace

std::wstring Utf8ToUnicode(const std::string& utf8) { return qev::text::toWide(CutAtNul(utf8)); }
std::string UnicodeToUtf8(const std::wstring& wide) { return qev::text::toUtf8(CutAtNul(wide)); }
std::string Utf8ToAnsi(const std::string& utf8) { return qev::text::toCodePage(CutAtNul(utf8)); }
std::wstring AnsiToUnicode(const std::string& ansi) {
  return qev::text::toWide(qev::text::fromCodePage(CutAtNul(ansi)));
}
std::string AnsiToUtf8(const std::string& ansi) { return qev::text::fromCodePage(CutAtNul(ansi)); }
std::string UnicodeToAnsi(const std::wstring& wide) {
  return qev::text::toCodePage(qev::text::toUtf8(CutAtNul(wide)));
}

std::string ConvertAnsiToUtf8(const std::string& ansi) { return AnsiToUtf8(ansi); }
std::string ConvertUtf8ToAnsi(const std::string& utf8) { return Utf8ToAnsi(utf8); }

// "chs" is GBK (code page 936). Converting through the code page leaves the process's C locale
// alone, so other threads formatting text meanwhile are not affected.
constexpr UINT kChsCodePage = 936;

std::wstring LocaleStringToUnicode(const std::string& text) {
  return qev::text::toWide(qev::text::fromCodePage(CutAtNul(text), kChsCodePage));
}

std::string UnicodeToLocaleString(const std::wstring& wide) {
  return qev::text::toCodePage(qev::text::toUtf8(CutAtNul(wide)), kChsCodePage);
}

std::string UnicodeToUtf8ByLocale(const std::wstring& wide) {
  return AnsiToUtf8(UnicodeToLocaleString(wide));
}

uint32_t CombineSurrogates(uint32_t first, uint32_t second) {
  if (first >= 0xD800 && first <= 0xDBFF) return (first - 0xD800) * 0x400 + second + 0x2400;
  return first;
}

std::pair<uint32_t, uint32_t> SplitSurrogates(uint32_t cp) {
  if (cp > 0xFFFF) return {((cp - 0x10000) >> 10) | 0xD800, (cp & 0x3FF) | 0xDC00};
  return {0, cp};
}

int ClassifyEmoji(wchar_t unit, wchar_t next) {
  uint32_t u = static_cast<uint32_t>(unit);
  uint32_t cp = 0;
  if (u >= 0xD800 && u <= 0xDBFF) cp = CombineSurrogates(u, static_cast<uint32_t>(next));
  else if (u > 0xFFFF) cp = u;  // a whole supplementary character in one unit
  if (cp) return cp >= 0x1D00 && cp <= 0x1F77F ? 2 : 0;
  if ((u >= 0x2100 && u <= 0x27FF && u != 0x263B) || (u >= 0x2B05 && u <= 0x2B07) ||
      (u >= 0x2934 && u <= 0x2935) || (u >= 0x3297 && u <= 0x3299))
    return 1;
  for (uint32_t one : {0xA9u, 0xAEu, 0x2B1Bu, 0x2B1Cu, 0x2B50u, 0x2B55u, 0x3030u, 0x303Du})
    if (u == one) return 1;
  return static_cast<uint32_t>(next) == 0x20E3 ? 2 : 0;
}

uint64_t StringToUInt64(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  uint64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(text[i] - '0');
    if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
    v = v * 10 + d;
  }
  return v;
}

std::string UInt64ToString(uint64_t value) { return std::to_string(value); }

int StringToInt(const std::string& text) { return std::atoi(text.c_str()); }

std::vector<int> SplitIntegers(const std::string& text, char sep) { return SplitStringToInts(text, sep); }

std::string IntToString(int value) { return std::to_string(value); }
std::string CharCodeToString(char c) { return std::to_string(static_cast<int>(static_cast<signed char>(c))); }

std::string FormatDouble(double value) {
  int n = std::snprintf(nullptr, 0, "%f", value);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, "%f", value);
  return out;
}

std::string FormatDoubleWithPrecision(double value, int decimals) {
  std::ostringstream os;
  os << std::fixed << std::setprecision(decimals) << value;
  return os.str();
}

std::string StringFormat(const char* format, ...) {
  if (!format) return {};
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::size_t len = n <= 0 ? 2048 : static_cast<std::size_t>(n);
  std::vector<char> buf(len + 1, 0);
  std::vsnprintf(buf.data(), buf.size(), format, again);
  va_end(again);
  return std::string(buf.data());
}

std::vector<int> SplitStringToInts(const std::string& text, char sep) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(std::stoi(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

namespace {
bool IsEmojiUnit(wchar_t c) {
  static const std::pair<unsigned, unsigned> ranges[] = {
      {0x2700, 0x27BF}, {0xFE0F, 0xFE0F}, {0x20E3, 0x20E3}, {0x3299, 0x3299}, {0x3297, 0x3297},
      {0x303D, 0x303D}, {0x3030, 0x3030}, {0x24C2, 0x24C2}, {0x203C, 0x203C}, {0x2049, 0x2049},
      {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2122, 0x2122},
      {0x2139, 0x2139}, {0x2600, 0x26FF}, {0x2B05, 0x2B07}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50},
      {0x2B55, 0x2B55}, {0x231A, 0x231B}, {0x2328, 0x2328}, {0x23CF, 0x23CF}, {0x23E9, 0x23F3},
      {0x23F8, 0x23FA}, {0x2934, 0x2935}, {0x2190, 0x21FF}};
  unsigned u = static_cast<unsigned>(c);
  for (auto& r : ranges)
    if (u >= r.first && u <= r.second) return true;
  return false;
}
}  // namespace

std::wstring FilterEmoji(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned u = static_cast<unsigned>(text[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size()) {
      unsigned n = static_cast<unsigned>(text[i + 1]);
      if (n >= 0xDC00 && n <= 0xDFFF) {
        ++i;  // a surrogate pair (one supplementary character) goes as a whole
        continue;
      }
    }
    if (u > 0xFFFF) continue;  // 32-bit wchar_t: the pair is one unit
    if (IsEmojiUnit(text[i])) continue;
    out.push_back(text[i]);
  }
  return out;
}

template <typename S>
static void TrimLeftT(S& t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == 32) ++i;
  t.erase(0, i);
}
template <typename S>
static void TrimRightT(S& t) {
  std::size_t n = t.size();
  while (n > 0 && t[n - 1] == 32) --n;
  t.erase(n);
}
void TrimLeft(std::wstring& t) { TrimLeftT(t); }
void TrimRight(std::wstring& t) { TrimRightT(t); }
void TrimLeft(std::string& t) { TrimLeftT(t); }
void TrimRight(std::string& t) { TrimRightT(t); }

template <typename S>
static void ReplaceAllT(S& text, const S& from, const S& to) {
  if (from.empty() || to.find(from) != S::npos) {
    // A `to` containing `from` would never end with the restart-at-beginning rule; replace
    // left to right once instead.
    if (from.empty()) return;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != S::npos) {
      text.replace(pos, from.size(), to);
      pos += to.size();
    }
    return;
  }
  std::size_t pos;
  while ((pos = text.find(from)) != S::npos) text.replace(pos, from.size(), to);
}
void ReplaceAll(std::wstring& t, const std::wstring& f, const std::wstring& to) { ReplaceAllT(t, f, to); }
void ReplaceAll(std::string& t, const std::string& f, const std::string& to) { ReplaceAllT(t, f, to); }
void ReplaceAllWide(std::wstring& t, const std::wstring& f, const std::wstring& to) { ReplaceAllT(t, f, to); }

template <typename S>
static void RemoveAllT(S& text, const S& part) {
  if (part.empty()) return;
  std::size_t pos;
  while ((pos = text.find(part)) != S::npos) text.erase(pos, part.size());
}
void RemoveAll(std::string& t, const std::string& part) { RemoveAllT(t, part); }
// On the wide text itself: a round trip through the "chs" page would lose every character GBK
// lacks.
void RemoveAllWide(std::wstring& t, const std::wstring& part) { RemoveAllT(t, part); }

std::string& Trim(std::string& t) {
  if (!t.empty()) {
    TrimLeft(t);
    TrimRight(t);
  }
  return t;
}
std::wstring& Trim(std::wstring& t) {
  if (!t.empty()) {
    TrimLeft(t);
    TrimRight(t);
  }
  return t;
}

void ToLower(std::string& t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
void ToUpper(std::string& t) {
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
void ToLower(std::wstring& t) {
  for (wchar_t& c : t) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}
void ToUpper(std::wstring& t) {
  for (wchar_t& c : t) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

template <typename S>
static bool StartsWithT(const S& text, const S& prefix) {
  if (text.empty() || prefix.empty() || text.size() < prefix.size()) return false;
  return text.compare(0, prefix.size(), prefix) == 0;
}
template <typename S>
static bool EndsWithT(const S& text, const S& suffix) {
  if (text.empty() || suffix.empty() || text.size() < suffix.size()) return false;
  return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool StartsWith(const std::string& t, const std::string& p) { return StartsWithT(t, p); }
bool StartsWith(const std::wstring& t, const std::wstring& p) { return StartsWithT(t, p); }
bool EndsWith(const std::wstring& t, const std::wstring& s) { return EndsWithT(t, s); }

std::string SafeString(const char* text) { return text ? std::string(text) : std::string(); }
std::wstring SafeWString(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

template <typename S, typename C>
static std::vector<S> SplitStringT(const S& text, C delim) {
  std::vector<S> out;
  std::basic_istringstream<C> in(text);
  S piece;
  while (std::getline(in, piece, delim)) out.push_back(piece);
  return out;
}
std::vector<std::string> SplitString(const std::string& t, char d) { return SplitStringT(t, d); }
std::vector<std::wstring> SplitString(const std::wstring& t, wchar_t d) { return SplitStringT(t, d); }

std::vector<std::string> TokenizeString(const std::string& text, char delim) {
  std::vector<std::string> out;
  std::string copy(text.c_str());
  const char set[2] = {delim, 0};
  char* save = nullptr;
  for (char* p = strtok_r(copy.data(), set, &save); p; p = strtok_r(nullptr, set, &save))
    out.emplace_back(p);
  return out;
}

std::string GetCurrentTimeText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64] = {};
  std::strftime(buf, sizeof buf, "%Y-%m-%d%H:%M:%S", &tm);
  return buf;
}

double ParseIsoTimestamp(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (!end) return 0;
  double seconds = static_cast<double>(timegm(&tm));
  if (*end == '.') {
    std::size_t z = text.find('Z', static_cast<std::size_t>(end - text.c_str()));
    std::string digits = text.substr(static_cast<std::size_t>(end - text.c_str()) + 1,
                                     z == std::string::npos ? std::string::npos
                                                            : z - static_cast<std::size_t>(end - text.c_str()) - 1);
    seconds += std::atoi(digits.c_str()) / 1000.0;
  }
  return seconds;
}

bool EndsWith(const std::string& text, const std::string& suffix) { return EndsWithT(text, suffix); }

std::string MakeTimestampedName(const std::string& name) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return name + "_" + buf;
}

std::string GetModuleDirectory(bool ansi) {
  std::string dir;
  if (const char* env = std::getenv("QEV_MODULE_DIR"); env && *env) dir = env;
  else dir = qev::win32::programFolder();
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (dir.empty() || dir.back() != '/') dir += '/';
  return ansi ? Utf8ToAnsi(dir) : dir;
}

std::string GetProcessDirectory() {
  static const std::string dir = GetModuleDirectory(true);
  return dir;
}

std::string GetMyDocumentsPath() {
  if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return Utf8ToAnsi(d);
  if (const char* h = std::getenv("HOME"); h && *h) return Utf8ToAnsi(std::string(h) + "/Documents");
  return {};
}

std::string GetDocumentsPath() { return GetMyDocumentsPath(); }

namespace client {
std::string GetLogFilePath(const std::string& name) {
  std::string dir = GetModuleDirectory(false) + "log/";
  ::mkdir(dir.c_str(), 0700);  // an existing folder or a failure is ignored
  dir += name + "/";
  ::mkdir(dir.c_str(), 0700);
  return dir + MakeTimestampedName(name) + ".log";
}
}  // namespace client

int OpenFileWithDefaultApp(const std::string& ansiPathOrUrl) {
  const std::wstring file = AnsiToUnicode(ansiPathOrUrl);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const DWORD error = GetLastError();
    LOGE << "open file " << ansiPathOrUrl << " failed:" << error;
    SetLastError(error);
    return 0;
  }
  return 1;
}

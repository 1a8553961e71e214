#include "helpers/text.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <clocale>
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

namespace {
// Runs f under the "chs" locale for every category and restores the previous one. Linux has no
// "chs"; a GBK Chinese locale stands for it, and without one the ANSI code page helper does.
template <typename F>
bool WithChsLocale(F f) {
  const char* cur = std::setlocale(LC_ALL, nullptr);
  std::string saved = cur ? cur : "C";
  const char* names[] = {"zh_CN.GBK", "zh_CN.gbk", "zh_CN.GB18030"};
  bool ok = false;
  for (const char* n : names)
    if (std::setlocale(LC_ALL, n)) {
      ok = true;
      break;
    }
  if (ok) f();
  std::setlocale(LC_ALL, saved.c_str());
  return ok;
}
}  // namespace

std::wstring LocaleStringToUnicode(const std::string& text) {
  std::string in = CutAtNul(text);
  if (in.empty()) return {};
  std::wstring out;
  bool ok = WithChsLocale([&] {
    std::vector<wchar_t> buf(in.size() + 1, 0);
    std::size_t n = std::mbstowcs(buf.data(), in.c_str(), in.size());
    if (n != static_cast<std::size_t>(-1)) out.assign(buf.data(), n);
  });
  return ok ? out : AnsiToUnicode(in);
}

std::string UnicodeToLocaleString(const std::wstring& wide) {
  std::wstring in = CutAtNul(wide);
  if (in.empty()) return {};
  std::string out;
  bool ok = WithChsLocale([&] {
    std::vector<char> buf(in.size() * 2 + 1, 0);
    std::size_t n = std::wcstombs(buf.data(), in.c_str(), buf.size() - 1);
    if (n != static_cast<std::size_t>(-1)) out.assign(buf.data(), n);
  });
  return ok ? out : UnicodeToAnsi(in);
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

bool EndsWith(const std::string& text, const std::string& suffix) {
  if (text.empty() || suffix.empty() || text.size() < suffix.size()) return false;
  return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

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

int OpenFileWithDefaultApp(const std::string& ansiPathOrUrl) {
  std::string arg = AnsiToUtf8(ansiPathOrUrl);
  char prog[] = "xdg-open";
  std::vector<char*> argv{prog, arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, prog, nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    LOGE << "open file " << ansiPathOrUrl << " failed:" << rc;
    errno = rc;
    return 0;
  }
  std::thread([pid] {  // reaps the opener so it leaves no zombie
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return 1;
}

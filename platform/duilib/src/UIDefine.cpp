#include "duilib/UIDefine.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <mutex>

namespace DuiLib {

int CDuiString::CompareNoCase(LPCTSTR s) const {
  if (!s) s = L"";
  const wchar_t* a = m_s.c_str();
  for (;; ++a, ++s) {
    wint_t ca = towlower(wint_t(*a)), cb = towlower(wint_t(*s));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

CDuiString CDuiString::Mid(int pos, int n) const {
  if (pos < 0) pos = 0;
  if (size_t(pos) >= m_s.size()) return CDuiString();
  return m_s.substr(size_t(pos), n < 0 ? std::wstring::npos : size_t(n));
}

CDuiString CDuiString::Right(int n) const {
  if (n <= 0) return CDuiString();
  if (size_t(n) >= m_s.size()) return *this;
  return m_s.substr(m_s.size() - size_t(n));
}

int CDuiString::Find(TCHAR ch, int start) const {
  size_t p = m_s.find(ch, size_t(start < 0 ? 0 : start));
  return p == std::wstring::npos ? -1 : int(p);
}

int CDuiString::Find(LPCTSTR s, int start) const {
  size_t p = m_s.find(s ? s : L"", size_t(start < 0 ? 0 : start));
  return p == std::wstring::npos ? -1 : int(p);
}

int CDuiString::Replace(LPCTSTR from, LPCTSTR to) {
  std::wstring f = from ? from : L"", t = to ? to : L"";
  if (f.empty()) return 0;
  int n = 0;
  for (size_t p = m_s.find(f); p != std::wstring::npos; p = m_s.find(f, p + t.size())) {
    m_s.replace(p, f.size(), t);
    ++n;
  }
  return n;
}

void CDuiString::MakeLower() {
  for (auto& c : m_s) c = wchar_t(towlower(wint_t(c)));
}
void CDuiString::MakeUpper() {
  for (auto& c : m_s) c = wchar_t(towupper(wint_t(c)));
}

static int FormatV(std::wstring& out, LPCTSTR fmt, va_list ap) {
  std::vector<wchar_t> buf(256);
  for (;;) {
    va_list cp;
    va_copy(cp, ap);
    int n = vswprintf(buf.data(), buf.size(), fmt, cp);
    va_end(cp);
    if (n >= 0) {
      out.assign(buf.data(), size_t(n));
      return n;
    }
    if (buf.size() > (1u << 20)) return -1;
    buf.resize(buf.size() * 4);
  }
}

int CDuiString::Format(LPCTSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = FormatV(m_s, fmt, ap);
  va_end(ap);
  return n;
}

int CDuiString::SmallFormat(LPCTSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = FormatV(m_s, fmt, ap);
  va_end(ap);
  return n;
}

bool CDuiRect::Intersect(const RECT& rc) {
  RECT out;
  bool ok = IntersectRectUI(&out, *this, rc);
  *static_cast<RECT*>(this) = out;
  return ok;
}

bool IntersectRectUI(RECT* out, const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) {
    *out = RECT{0, 0, 0, 0};
    return false;
  }
  *out = r;
  return true;
}

void TDrawInfo::Parse(LPCTSTR s) {
  Clear();
  sDrawString = s;
  if (!s || !*s) return;
  std::wstring str = s;
  if (str.find(L'=') == std::wstring::npos) {
    sImageName = s;
    return;
  }
  // key='value' pairs separated by blanks.
  size_t i = 0;
  while (i < str.size()) {
    while (i < str.size() && (str[i] == L' ' || str[i] == L',')) ++i;
    size_t eq = str.find(L'=', i);
    if (eq == std::wstring::npos) break;
    std::wstring key = str.substr(i, eq - i);
    while (!key.empty() && key.back() == L' ') key.pop_back();
    size_t q1 = str.find(L'\'', eq);
    if (q1 == std::wstring::npos) break;
    size_t q2 = str.find(L'\'', q1 + 1);
    if (q2 == std::wstring::npos) break;
    std::wstring val = str.substr(q1 + 1, q2 - q1 - 1);
    i = q2 + 1;
    if (key == L"file" || key == L"res") sImageName = val.c_str();
    else if (key == L"dest") ParseRectUI(val.c_str(), rcDest);
    else if (key == L"source") ParseRectUI(val.c_str(), rcSource);
    else if (key == L"corner") ParseRectUI(val.c_str(), rcCorner);
    else if (key == L"mask") dwMask = ParseColorUI(val.c_str());
    else if (key == L"fade") uFade = BYTE(wcstol(val.c_str(), nullptr, 10));
    else if (key == L"hole") bHole = val == L"true";
    else if (key == L"xtiled") bTiledX = val == L"true";
    else if (key == L"ytiled") bTiledY = val == L"true";
    else if (key == L"destalignright") bDestAlignRight = val == L"true";
  }
}

namespace {
std::mutex g_hookMutex;
LogSinkUI g_logSink;
FatalHandlerUI g_fatal;
}  // namespace

LogSinkUI SetLogSinkUI(LogSinkUI sink) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  std::swap(g_logSink, sink);
  return sink;
}

void LogUI(const std::string& line) {
  LogSinkUI sink;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    sink = g_logSink;
  }
  if (sink) sink(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

FatalHandlerUI SetFatalHandlerUI(FatalHandlerUI handler) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  std::swap(g_fatal, handler);
  return handler;
}

void FatalUI(LPCTSTR caption, LPCTSTR text, int exitCode) {
  FatalHandlerUI h;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    h = g_fatal;
  }
  if (h) {
    h(caption, text, exitCode);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
  std::exit(exitCode);
}

std::string ToUtf8(LPCTSTR s) {
  std::string out;
  if (!s) return out;
  for (; *s; ++s) {
    std::uint32_t c = std::uint32_t(*s);
    if (c < 0x80) out += char(c);
    else if (c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) { out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
    else { out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
  }
  return out;
}

CDuiString FromUtf8(const char* s) {
  std::wstring out;
  if (!s) return CDuiString();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    std::uint32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= (0x3F >> extra);
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = (c << 6) | (*p & 0x3F);
    out += wchar_t(c);
  }
  return CDuiString(out);
}

DWORD ParseColorUI(LPCTSTR value) {
  if (!value) return 0;
  if (*value == _T('#')) ++value;
  return DWORD(wcstoul(value, nullptr, 16));
}

bool ParseRectUI(LPCTSTR value, RECT& rc) {
  if (!value) return false;
  wchar_t* end = nullptr;
  rc.left = LONG(wcstol(value, &end, 10));
  if (!end || *end != L',') return false;
  rc.top = LONG(wcstol(end + 1, &end, 10));
  if (!end || *end != L',') return false;
  rc.right = LONG(wcstol(end + 1, &end, 10));
  if (!end || *end != L',') return false;
  rc.bottom = LONG(wcstol(end + 1, &end, 10));
  return true;
}

bool ParseSizeUI(LPCTSTR value, SIZE& sz) {
  if (!value) return false;
  wchar_t* end = nullptr;
  sz.cx = LONG(wcstol(value, &end, 10));
  if (!end || *end != L',') return false;
  sz.cy = LONG(wcstol(end + 1, &end, 10));
  return true;
}

}  // namespace DuiLib

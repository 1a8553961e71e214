#include "qevsdk/text_format.h"

#include <cstdio>
#include <cwchar>

namespace qev {
namespace {

// Parses one conversion at pattern[i] == '%'; returns its length (0 when it is not one) and the
// conversion letter.
size_t ParseConversion(const std::wstring& p, size_t i, wchar_t* conv) {
  size_t j = i + 1;
  while (j < p.size() && std::wcschr(L"-+ #0", p[j])) ++j;
  while (j < p.size() && p[j] >= L'0' && p[j] <= L'9') ++j;
  if (j < p.size() && p[j] == L'.') {
    ++j;
    while (j < p.size() && p[j] >= L'0' && p[j] <= L'9') ++j;
  }
  if (p.compare(j, 3, L"I64") == 0) j += 3;
  else
    while (j < p.size() && (p[j] == L'l' || p[j] == L'h')) ++j;
  if (j >= p.size()) return 0;
  wchar_t c = p[j];
  if (!std::wcschr(L"diuxXsSfc", c) || c == 0) return 0;
  *conv = c;
  return j - i + 1;
}

std::wstring ArgText(const FormatArg& a, wchar_t conv) {
  if (auto* s = std::get_if<std::wstring>(&a)) return *s;
  wchar_t buf[64];
  if (auto* d = std::get_if<double>(&a)) {
    std::swprintf(buf, 64, L"%g", *d);
    return buf;
  }
  if (auto* i = std::get_if<int64_t>(&a)) {
    if (conv == L'x' || conv == L'X') {
      std::swprintf(buf, 64, conv == L'x' ? L"%llx" : L"%llX", static_cast<unsigned long long>(*i));
      return buf;
    }
    if (conv == L'c') return std::wstring(1, static_cast<wchar_t>(*i));
    return std::to_wstring(*i);
  }
  uint64_t u = std::get<uint64_t>(a);
  if (conv == L'x' || conv == L'X') {
    std::swprintf(buf, 64, conv == L'x' ? L"%llx" : L"%llX", static_cast<unsigned long long>(u));
    return buf;
  }
  return std::to_wstring(u);
}

}  // namespace

std::wstring FormatPattern(const std::wstring& pattern, const std::vector<FormatArg>& args) {
  std::wstring out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != L'%') {
      out.push_back(pattern[i]);
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == L'%') {
      out.push_back(L'%');
      ++i;
      continue;
    }
    wchar_t conv = 0;
    size_t len = ParseConversion(pattern, i, &conv);
    if (len == 0 || next >= args.size()) {
      out.push_back(L'%');
      continue;
    }
    out += ArgText(args[next++], conv);
    i += len - 1;
  }
  return out;
}

int CountConversions(const std::wstring& pattern) {
  int n = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != L'%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == L'%') {
      ++i;
      continue;
    }
    wchar_t conv = 0;
    size_t len = ParseConversion(pattern, i, &conv);
    if (len) {
      ++n;
      i += len - 1;
    }
  }
  return n;
}

}  // namespace qev

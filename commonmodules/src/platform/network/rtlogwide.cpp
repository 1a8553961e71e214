#include <windows.h>

#include "rtlog.h"

CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(const wchar_t* aText) {
  if (!aText) return *this;
  char ansi[2048];
  int n = ::WideCharToMultiByte(CP_ACP, 0, aText, -1, ansi, sizeof(ansi) - 1, nullptr, nullptr);
  if (n <= 0) {
    // Too long for the scratch area: keep what a bounded conversion of a prefix gives.
    ansi[0] = '\0';
    size_t len = wcslen(aText);
    while (len > 0 && n <= 0) {
      len /= 2;
      std::wstring head(aText, len);
      n = ::WideCharToMultiByte(CP_ACP, 0, head.c_str(), -1, ansi, sizeof(ansi) - 1, nullptr,
                                nullptr);
    }
    if (n <= 0) return *this;
  }
  ansi[sizeof(ansi) - 1] = '\0';
  return Append(ansi);
}

#include "rtconnectortcp.h"

#include <windows.h>

#include <cstdio>

std::string RtFormatSystemError(int aError) {
  char buf[1024] = {};
  int n = snprintf(buf, sizeof buf, "%d:", aError);
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(aError), 0,
                   buf + n, static_cast<DWORD>(sizeof buf - 1 - n), nullptr);
  return buf;
}

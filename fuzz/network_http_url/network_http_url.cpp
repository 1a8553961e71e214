// URL texts as callers and downloaded configuration give them: parsed, rebuilt and parsed again
// (the rebuilt text must name the same place), then escaped and unescaped.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rthttpurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CRtHttpUrl url;
  if (url.Parse(text) && url.GetScheme() != CRtHttpUrl::s_pszSchemeFile) {
    std::string rebuilt = url.GetUrlText();
    CRtHttpUrl again;
    if (again.Parse(rebuilt) && again.GetHostName().find(':') == std::string::npos &&
        url.GetHostName().find('/') == std::string::npos && url.GetHostName().find(':') == std::string::npos) {
      if (again.GetPort() != url.GetPort()) abort();
    }
    (void)url.GetHostAndPort(true);
  }
  std::string escaped = CRtHttpUrl::Escape(text);
  std::vector<char> buf(escaped.begin(), escaped.end());
  buf.push_back(0);
  int n = CRtHttpUrl::Unescape(buf.data(), static_cast<int>(escaped.size()));
  // Unescaping the escaped text gives the input back up to its first zero byte.
  if (std::string(buf.data(), static_cast<size_t>(n)) != text.substr(0, text.find('\0'))) abort();
  std::vector<char> raw(text.begin(), text.end());
  raw.push_back(0);
  CRtHttpUrl::Unescape(raw.data(), static_cast<int>(size));
  return 0;
}

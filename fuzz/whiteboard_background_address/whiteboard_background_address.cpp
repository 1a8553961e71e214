// Background image addresses typed into the whiteboard tool bar: only web addresses with a host are
// handed to every member's engine; whatever is accepted starts with http:// or https://, has a
// host and holds no blank, control character or backslash.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qevwhiteboard/web_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!qev::whiteboard::IsWebImageAddress(text)) return 0;
  std::string lower;
  for (char c : text.substr(0, 8)) lower += char(std::tolower(static_cast<unsigned char>(c)));
  const size_t scheme = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
  if (scheme == 0) std::abort();
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '\\') std::abort();
  }
  if (scheme >= text.size() || text[scheme] == '/' || text[scheme] == '?' || text[scheme] == '#') std::abort();
  return 0;
}

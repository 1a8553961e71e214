// Values read out of downloaded INS files: a found value is one line of the text, never holds a
// line feed, and lies right behind its key.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rthttpproxygetter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"AutoConfig", "AutoConfigJSURL"}) {
    std::string value;
    if (CRtHttpProxyInfoGetterInsFile::GetInsValue(text, key, value) != 0) continue;
    if (value.find('\n') != std::string::npos) abort();
    const size_t at = text.find(std::string(key) + "=");
    if (at == std::string::npos || text.compare(at + strlen(key) + 1, value.size(), value) != 0) abort();
  }
  return 0;
}

// Answers of downloaded PAC scripts: every entry handed out is a PROXY/SOCKS text without a ';'
// or DIRECT, and the walk ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rthttppacresult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = new char[size + 1];
  memcpy(text, data, size);
  text[size] = 0;
  CPacResultAnaly analy(text);
  std::string proxy;
  int type = 0;
  size_t entries = 0;
  while (analy.GetAProxy(proxy, type)) {
    if (proxy.find(';') != std::string::npos) abort();
    if (type != 1 && type != 3) abort();
    if (type == 3 && proxy.empty()) abort();
    if (++entries > size) abort();
  }
  return 0;
}

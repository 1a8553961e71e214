// SOCKS answers as they come out of a stream: the first byte picks the state and version, the rest
// is what the proxy sent. Whatever arrives, a known length is one the bytes can hold, acceptance
// needs the whole answer, and reading ends.
#include <cstdint>
#include <cstdlib>

#include "rtconnectorsocksproxyt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int state = data[0] & 0x07;
  const bool socks4 = (data[0] & 0x08) != 0;
  const uint8_t* buf = data + 1;
  size_t len = size - 1;
  // Consume answer after answer, as the connector does in one state.
  for (int rounds = 0; rounds < 64 && len; ++rounds) {
    const int need = CRtSocksMessages::AnswerLength(state, socks4, buf, len);
    if (need == 0 || need < -1 || need > 7 + 255) {
      if (need != 0) abort();
      break;
    }
    if (need < 0 || len < static_cast<size_t>(need)) break;
    if (!CRtSocksMessages::Accepted(state, socks4, buf, static_cast<size_t>(need))) break;
    buf += need;
    len -= static_cast<size_t>(need);
  }
  return 0;
}

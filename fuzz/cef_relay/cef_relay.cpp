// The proxy relay's parsers of outside bytes: the browser's proxy request heads, an upstream
// SOCKS5 proxy's replies, and proxy rule texts. The first byte chooses the parser.
#include "cefrelay/relay_parse.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t kind = data[0] % 4;
  ++data, --size;
  using namespace cefsi::relay;
  switch (kind) {
    case 0: {
      RequestHead head;
      size_t head_size = 0;
      if (ParseRequestHead(reinterpret_cast<const char*>(data), size, &head, &head_size) == Parse::kDone) {
        if (head_size > size || head.port < 1 || head.port > 65535) __builtin_trap();
        // A rewritten head is itself a well-formed head of the same request.
        if (!head.connect && head.origin_head.find("\r\n\r\n") + 4 != head.origin_head.size()) __builtin_trap();
      }
      break;
    }
    case 1: {
      int code = -1;
      size_t reply = 0;
      if (ParseSocks5Reply(data, size, &code, &reply) == Parse::kDone && (reply > size || code < 0 || code > 255))
        __builtin_trap();
      break;
    }
    case 2: {
      Rules rules;
      if (ParseProxyRules(std::string(reinterpret_cast<const char*>(data), size), &rules))
        for (const Server* s : {&rules.http, &rules.https, &rules.other})
          if (s->kind != Server::kDirect && (s->port < 1 || s->port > 65535 || s->host.empty())) __builtin_trap();
      break;
    }
    default: {
      std::string host;
      int port = 0;
      const std::string text(reinterpret_cast<const char*>(data), size);
      if (SplitHostPort(text, 80, &host, &port)) {
        std::vector<uint8_t> request;
        if (!BuildSocks5Connect(host, port, &request)) __builtin_trap();
      }
      IsLoopbackName(text);
      break;
    }
  }
  return 0;
}

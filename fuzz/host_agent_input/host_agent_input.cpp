// What a host sends to its parent's agent: log pieces (512 bytes) and events (1032 bytes), in any
// order, with any flags, lengths and levels. Each record starts with one byte: even for a log
// piece, odd for an event.
#include <cstdint>
#include <cstring>

#include "jix/ipc/host_agent.h"
#include "voz/trace.h"

namespace {
void sink(int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  voz::setTraceFunction(&sink);
  voz::setTraceLevel(5);
  IpcHostAgent agent;
  size_t at = 0;
  while (at < size) {
    const bool event = (data[at++] & 1) != 0;
    if (event) {
      jix::ipc::Event e{};
      const size_t n = size - at < sizeof e ? size - at : sizeof e;
      std::memcpy(&e, data + at, n);
      at += n;
      agent.routeEvent(e, [](jix::ipc::Event&) {});
    } else {
      jix::ipc::LogChunk c{};
      const size_t n = size - at < sizeof c ? size - at : sizeof c;
      std::memcpy(c.bytes, data + at, n);
      at += n;
      agent.onLogChunk(c);
    }
  }
  return 0;
}

// Log lines that a host forwards in 512-byte pieces, joined again by the reader: the input is a
// run of pieces in any order, with any flags and sizes.
#include <cstdint>
#include <cstring>
#include <string>

#include "jix/ipc/log_chunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jix::ipc::LogChunkAssembler joiner;
  size_t total = 0;
  for (size_t at = 0; at < size; at += sizeof(jix::ipc::LogChunk)) {
    jix::ipc::LogChunk chunk{};
    const size_t n = size - at < sizeof chunk ? size - at : sizeof chunk;
    std::memcpy(chunk.bytes, data + at, n);
    if (auto line = joiner.feed(chunk)) total += line->text.size();
  }
  return static_cast<int>(total & 0);
}

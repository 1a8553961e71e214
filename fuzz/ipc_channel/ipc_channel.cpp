// The list heads and links of a host channel's shared mapping, which the peer process can write:
// the input becomes the free and filled list heads, tails, flags and the slot links, and then both
// ends take and give back packets as the hosts do. Indices outside the table must never be followed.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ipc/channel.h"
#include "jix/ipc/packet.h"

namespace {
using Channel = ::ipc::CommandChannel;
constexpr int kSlots = jix::ipc::kCommandSlots;
constexpr size_t kHeader = 24 + 12 * kSlots;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned serial = 0;
  // A fresh name each time: a channel found corrupted stays closed.
  const std::string name = "qevfuzz_ch_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
  Channel reader(0), writer(1);
  if (!reader.open(name) || !writer.open(name)) return 0;
  ::ipc::SharedMemory view;
  auto* header = static_cast<uint8_t*>(view.open(name + "_shm", ::ipc::ChannelCore::mappingSize(
                                                                     kSlots, sizeof(Channel::Packet))));
  if (!header) return 0;
  std::memcpy(header, data, size < kHeader ? size : kHeader);
  // The bytes after the header say what the two ends do: take (even) or give (odd, with overwrite
  // when bit 1 is set).
  const uint8_t* ops = size > kHeader ? data + kHeader : nullptr;
  const size_t nops = size > kHeader ? size - kHeader : 0;
  uint32_t seen = 0;
  for (size_t i = 0; i < nops && i < 64; ++i) {
    if (ops[i] & 1) {
      (void)writer.put([&](Channel::Packet& p) { p.payload.type = static_cast<int32_t>(i); }, ops[i] & 2);
    } else {
      (void)reader.get([&](Channel::Packet& p) { seen += static_cast<uint32_t>(p.payload.type); }, 0);
    }
  }
  view.close();
  return static_cast<int>(seen & 0);
}

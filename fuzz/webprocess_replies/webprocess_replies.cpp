// Replies from WebProcess arrive as bytes of another process: the decoder must read only within
// them, whatever their type, size and texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Orvo/WebProcessMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so any read past the end is caught.
  std::vector<std::uint8_t> bytes(data, data + size);
  Orvo::WebProcessReply reply;
  const Orvo::WebProcessReplyStatus status = Orvo::decodeWebProcessReply(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &reply);
  if (status == Orvo::WebProcessReplyStatus::kOk && (reply.id.size() >= 512 || reply.text.size() >= size)) __builtin_trap();
  (void)Orvo::webProcessReplyFault(bytes.data(), bytes.size());
  return 0;
}

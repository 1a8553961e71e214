// Base64 texts of the SDK's background-image settings, decoded by the beauty path's file helpers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qevbeauty/file_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so any read past the length is caught.
  std::vector<char> text(data, data + size);
  Base64Decode(text.data(), text.size());
  return 0;
}

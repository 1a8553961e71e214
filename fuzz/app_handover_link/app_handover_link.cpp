// The record another start of the program sends over: a kind word, then cbData bytes that should
// hold the meeting link up to a NUL. The reader must never look past cbData and must hand back
// exactly the bytes before the first NUL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  COPYDATASTRUCT record{};
  record.dwData = data[0] % 3;  // kinds 0, 1 (the link) and 2
  // The bytes in a buffer of exactly cbData, so a read past it is caught.
  const size_t n = size - 1;
  std::unique_ptr<char[]> bytes(n ? new char[n] : nullptr);
  if (n) std::memcpy(bytes.get(), data + 1, n);
  record.cbData = static_cast<DWORD>(n);
  record.lpData = bytes.get();
  const auto link = client::ReadHandOverLink(&record);
  const void* nul = n ? std::memchr(bytes.get(), 0, n) : nullptr;
  const bool expected = record.dwData == 1 && nul != nullptr;
  if (link.has_value() != expected) std::abort();
  if (link && (link->size() != static_cast<size_t>(static_cast<const char*>(nul) - bytes.get()) ||
               std::memcmp(link->data(), bytes.get(), link->size()) != 0))
    std::abort();
  return 0;
}

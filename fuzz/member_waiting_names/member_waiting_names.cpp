// The waiting members the server lists (a JSON array of {"Id", "Name", "JoinTime"}): the member
// panel looks up a waiting member's name in it by the id text.
#include <cstdint>
#include <string>

#include "qevmembers/waiting_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* id : {"7", "", "18446744073709551615"}) qev::members::FindWaitingName(text, id);
  return 0;
}

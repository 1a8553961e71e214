// The waiting room's JSON texts as the member panel reads them from the signalling library: the
// first byte chooses the room information, the member array or a search answer.
#include <cstdint>
#include <string>

#include "qevmembers/waiting_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string json(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: (void)qev::members::ParseWaitingRoomState(json); break;
    case 1: {
      auto members = qev::members::ParseWaitingMembers(json);
      size_t n = 0;
      if (members)
        for (const auto& m : *members) n += m.utf8Name.size() + (m.userId & 1) + size_t(m.joinTime & 1);
      (void)n;
      break;
    }
    default: (void)qev::members::ParseWaitingSearchIds(json); break;
  }
  return 0;
}

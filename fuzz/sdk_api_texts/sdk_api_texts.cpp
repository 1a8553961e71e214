// Texts that reach the SDK's API object from outside: the host's join description (read whole,
// and its masked copy for the log) and the meeting-control library's member records (one object
// or a list). The first byte chooses.
#include <cstdint>
#include <string>

#include "../../sdk/api/src/join_description.h"
#include "../../sdk/api/src/qev_api_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      qevapi::JoinDescription d;
      qevapi::ReadJoinDescription(text, data[0] & 4, "/opt/qev/", d);
      qevapi::MaskedForLog(text);
      break;
    }
    case 1:
      qevApiImpl::GetMemberInfo(text);
      break;
    default:
      qevApiImpl::GetMemberInfoList(text);
      break;
  }
  return 0;
}

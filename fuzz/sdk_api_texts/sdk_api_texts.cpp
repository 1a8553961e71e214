// Texts that reach the SDK's API object from outside: the host's join description (read whole,
// and its masked copy for the log), the meeting-control library's member records (one object or
// a list), and its document-removal and cloud-recording reports. The first byte chooses.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qevapi/join_description.h"
#include "qevapi/qev_api_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 0x80) {
    // The server's document and recording reports.
    std::vector<std::pair<std::string, bool>> removals;
    std::string action;
    switch (data[0] % 3) {
      case 0:
        qevApiImpl::ReadDocumentRemovals(text, true, removals);
        break;
      case 1:
        qevApiImpl::ReadDocumentRemovals(text, false, removals);
        break;
      default:
        qevApiImpl::ReadCloudRecordAction(text, action);
        break;
    }
    return 0;
  }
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

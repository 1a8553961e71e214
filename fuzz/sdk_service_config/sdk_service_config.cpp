// The meeting configuration the server sends: applied to the meeting service's settings and the
// meeting record, once as a server update and once as the answer to a query.
#include <cstdint>
#include <string>

#include "qevsdk/qev_meeting_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Halvora::qevMeetingServiceImpl service;
  const std::string text(reinterpret_cast<const char*>(data), size);
  service.ApplyMeetingConfig(text, true);
  service.ApplyMeetingConfig(text, false);
  service.Reset();
  return 0;
}

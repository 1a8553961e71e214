// Bytes the monitor enumeration reads from the display driver: the EDID block of a monitor and
// the device interface path whose instance id matches it. The same bytes go to both.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jix/monitor_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  jix::edidMonitorName(std::vector<uint8_t>(data, data + size));
  jix::deviceInstanceIdOfPath(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}

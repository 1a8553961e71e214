// Whiteboard messages as other members send them: the input is one message per line, each handed
// to the controller as received, then the work they queued runs.
#include <cstdint>
#include <string>

#include "../whiteboard_controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qevfuzz::Whiteboard wb;
  if (!wb.controller) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int n = 0; at <= text.size() && n < 64; ++n) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    wb.controller->onRecvMsg(text.substr(at, nl - at));
    at = nl + 1;
  }
  wb.executor.runAll();
  return 0;
}

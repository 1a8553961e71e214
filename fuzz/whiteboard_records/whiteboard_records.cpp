// Saved whiteboard record files (a 4-byte big-endian length, then the message in Base64, again
// and again), loaded back into a controller.
#include <cstdint>

#include "../fuzz_temp_dir.h"
#include "../whiteboard_controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dir = qevfuzz::FreshDir("wbrec");
  qevfuzz::WriteBytes(dir / "board.rec", data, size);
  qevfuzz::Whiteboard wb;
  if (!wb.controller) return 0;
  wb.controller->loadWhiteBoard((dir / "board.rec").string());
  wb.executor.runAll();
  return 0;
}

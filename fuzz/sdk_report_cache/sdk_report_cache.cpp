// The metrics reporter's cache file (lines of batches, or the list of an earlier version) as an
// earlier run, a crash or a hand edit left it: read at start, joined by a new record, sent and
// written back.
#include <cstdint>
#include <memory>
#include <string>

#include "../fuzz_temp_dir.h"
#include "qevsdk/data_reporter.h"

namespace {

struct QuietApi : IDataReporterApi {
  bool IsSelfMicrophoneOn() override { return false; }
  bool IsUserMicrophoneOn(uint64_t) override { return false; }
  void NotifyHost(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dir = qevfuzz::FreshDir("report");
  qevfuzz::WriteBytes(dir / DataReporter::kCacheFileName, data, size);
  QuietApi api;
  DataReporter r(&api, dir.string());
  r.Start("7", "m-7");
  auto record = std::make_shared<MeetingMetrics>();
  record->userId = "u";
  r.AddMeetingRecord(record);
  r.SendNow();
  r.Flush();
  return 0;
}

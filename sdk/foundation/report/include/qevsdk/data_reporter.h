// Meeting metrics: records queued on the reporter's own loop and handed to the host in batches,
// {"mid": meeting id, "cid": session value, "metrics": [records]}.
//
// A batch goes out on SendNow, on Stop, and every 60 s while records are pending. Pending records
// are kept in the cache file "reporterdata.cache" so that a batch lost to a crash or exit goes out
// once after the next start; the file is emptied once the batch has been handed over.
//
// Threading: every public method may be called from any thread; the work runs on the loop
// "datareporter_event_loop". IDataReporterApi's NotifyHost is called on that loop; its microphone
// questions inside AddStats, on AddStats' caller's thread. Destroy the reporter on any thread but
// the loop's; it waits for the loop and drops the tasks that have not run (Flush first to keep
// them).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <orvortc/rtc_types.h>

namespace comm {
class EventLoop;
}

// What the reporter needs of the SDK's API object.
class IDataReporterApi {
 public:
  virtual ~IDataReporterApi() = default;
  virtual bool IsSelfMicrophoneOn() = 0;
  virtual bool IsUserMicrophoneOn(uint64_t userId) = 0;
  // Sends the batch text to the host (host event 27).
  virtual void NotifyHost(const std::string& text) = 0;
};

// One meeting's join and connection facts.
struct MeetingMetrics {
  std::string session;
  std::string meetingId;
  std::string userId;
  int64_t joinDurationMs = 0;
  int64_t mediaJoinDurationMs = 0;
  int mediaJoinResult = 0;
  int64_t connectElapsedMs = 0;
  int connectState = 0;
  std::string message;
};

class DataReporter {
 public:
  static constexpr const char* kCacheFileName = "reporterdata.cache";
  static constexpr int kSendIntervalMs = 60000;

  // `api` must outlive the reporter. cacheFolder: where "reporterdata.cache" lives (empty:
  // UserCacheFolder()). Records cached by an earlier run join the next batch. sendIntervalMs: how long
  // records wait for the timed send.
  explicit DataReporter(IDataReporterApi* api, std::string cacheFolder = {}, int sendIntervalMs = kSendIntervalMs);
  ~DataReporter();
  // "<local application data>/qevHalvora/report", made when missing: the cache folder when none is
  // given (the program's folder only when the user's cannot be found).
  static std::string UserCacheFolder();
  DataReporter(const DataReporter&) = delete;
  DataReporter& operator=(const DataReporter&) = delete;

  // Starts reporting for a session; nothing when it is the session already held.
  void Start(const std::string& session, const std::string& meetingId);
  // Sends what is pending and stops reporting.
  void Stop();
  void AddMeetingRecord(std::shared_ptr<MeetingMetrics> record);
  void AddStats(int tag, const orvortc::MeetingMediaStats& stats);
  void SendNow();
  // Waits until every task posted before this call has run (tests, shutdown).
  void Flush();

  std::string CacheFilePath() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<comm::EventLoop> loop_;
};

// The share chooser's statistics event "start_sharing" {"sharing_type": 0 screen, 1 otherwise};
// sent only while the statistics log is on. Returns whether it was added.
bool ReportStartSharing(bool statsLogOn, bool screen);

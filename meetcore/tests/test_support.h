// Helpers for the meeting core tests: recording callbacks and a meeting fixture over the
// simulated engine.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_sim.h"

namespace meettest {

using namespace std::chrono_literals;
constexpr auto kWait = 20s;  // generous: CI runs loaded and under sanitizers

// Collects events as text with the thread they came on.
class EventLog {
 public:
  void add(std::string e) {
    {
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
      threads_.push_back(std::this_thread::get_id());
    }
    cv_.notify_all();
  }
  bool waitFor(const std::string& e, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return std::find(events_.begin(), events_.end(), e) != events_.end(); });
  }
  bool waitCount(size_t n, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  size_t size() {
    std::lock_guard lock(mu_);
    return events_.size();
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
    threads_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
};

inline std::string st(int state, int reason) { return "state " + std::to_string(state) + " " + std::to_string(reason); }

struct MeetingEvents : orvortc::OrvoMeeting::Callback {
  EventLog log;
  void onMeetingStateChanged(int state, int reason) override { log.add(st(state, reason)); }
  void onMeetingCloseResult(int result) override { log.add("close " + std::to_string(result)); }
  void onActiveSpeakerListChanged(const uint64_t* ids, int count) override {
    std::string e = "speakers";
    for (int i = 0; i < count; ++i) e += " " + std::to_string(ids[i]);
    log.add(e);
  }
  void onMediaStateChanged(int mediaState, int reason) override {
    log.add("media " + std::to_string(mediaState) + " " + std::to_string(reason));
  }
};

inline bool hasLogLine(const std::string& line) {
  auto tail = orvortc::sim::logTail();
  return std::find(tail.begin(), tail.end(), line) != tail.end();
}

inline bool logContains(const std::string& part) {
  for (const auto& l : orvortc::sim::logTail())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Polls a condition until it holds or the time runs out.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kWait) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

// One meeting object with its callbacks, initialised; joins on request.
struct Participant {
  explicit Participant(uint64_t uid) : userId(uid) {
    meeting = createOrvoMeeting();
    engineId = orvortc::sim::lastEngineId();
    meeting->setCallback(&events);
  }
  ~Participant() {
    if (meeting) meeting->destroy();
  }
  int init() {
    orvortc::OrvoMeetingInitConfig cfg{"app-1", "https://meet.invalid", nullptr, 1, 0, 0,
                                       nullptr, nullptr, 0, nullptr, nullptr};
    return meeting->init(&cfg);
  }
  int join(const std::string& meetingId, const std::string& token = "good-token") {
    name = "user-" + std::to_string(userId);
    orvortc::OrvoMeetingJoinConfig cfg{};
    cfg.token = token.c_str();
    cfg.meetingId = meetingId.c_str();
    cfg.joinMode = 0;
    cfg.userId = userId;
    cfg.joinFlag = 1;
    cfg.userName = name.c_str();
    cfg.userData = nullptr;
    cfg.trailingSetting = -1;
    return meeting->join(&cfg);
  }
  bool joinAndWait(const std::string& meetingId) {
    return init() == 0 && join(meetingId) == 0 && events.log.waitFor(st(2, 0));
  }

  uint64_t userId;
  std::string name;
  orvortc::OrvoMeeting* meeting = nullptr;
  int engineId = 0;
  MeetingEvents events;
};

inline std::filesystem::path logFolder() { return std::filesystem::path(::testing::TempDir()) / "orvo_logs"; }

class MeetingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's log file goes to a test folder, not the user's.
    ::setenv("ORVO_LOG_DIR", logFolder().c_str(), 1);
    orvortc::sim::reset();
    auto s = orvortc::sim::settings();
    s.joinDelayMs = 5;
    s.frameIntervalMs = 20;
    orvortc::sim::configure(s);
  }
  void TearDown() override { orvortc::sim::reset(); }
};

}  // namespace meettest

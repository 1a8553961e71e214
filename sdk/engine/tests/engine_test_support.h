// Test support for the engine wrapper: a recording gmock view controller, the simulated room,
// captured log lines and a fixture over the real meeting core and the simulated engine.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_room.h"
#include "orvortc/rtc_sim.h"
#include "qevsdk/common_info.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qevtestbed/simulated_room.h"
#include "win32/user_test.h"

namespace enginetest {

namespace sim = orvortc::sim;
using ::testing::NiceMock;

// Runs every task posted so far (a marker task posted last has run).
inline void Drain() {
  bool ran = false;
  std::thread([&] { UiTaskDispatcher::Instance().Post([&] { ran = true; }); }).join();
  PumpUntil([&] { return ran; });
}

// The view controller: gmock, each call also recorded as text with the thread it came on.
class MockView : public RtcViewController {
 public:
  MockView() {
    using ::testing::_;
    using ::testing::Invoke;
    ON_CALL(*this, onMeetingStateChanged(_, _)).WillByDefault(Invoke([this](int s, int r) { add("state", s, r); }));
    ON_CALL(*this, onActiveSpeakerListChanged(_, _)).WillByDefault(Invoke([this](const uint64_t* ids, int n) {
      std::string e = "speakers " + std::to_string(n) + (ids ? "" : " null");
      for (int i = 0; ids && i < n; ++i) e += " " + std::to_string(ids[i]);
      push(e);
    }));
    ON_CALL(*this, onAuthFailure(_)).WillByDefault(Invoke([this](int c) { add("auth", c); }));
    ON_CALL(*this, onUserVideoStreamStart(_, _, _)).WillByDefault(Invoke([this](uint64_t u, int s, int v) {
      push("vstart " + std::to_string(u) + " " + std::to_string(s) + " " + std::to_string(v));
    }));
    ON_CALL(*this, onUserVideoStreamStop(_, _)).WillByDefault(Invoke([this](uint64_t u, int s) {
      push("vstop " + std::to_string(u) + " " + std::to_string(s));
    }));
    ON_CALL(*this, onVideoCaptureStateChanged(_, _, _)).WillByDefault(Invoke([this](int s, const std::string& d, int st) {
      push("capture " + std::to_string(s) + " [" + d + "] " + std::to_string(st));
    }));
    ON_CALL(*this, onVideoStartResult(_, _)).WillByDefault(Invoke([this](int s, int r) { add("vresult", s, r); }));
    ON_CALL(*this, onSharingStartResult(_)).WillByDefault(Invoke([this](bool ok) { add("sharestart", ok); }));
    ON_CALL(*this, onUserSharingStateChanged(_, _, _)).WillByDefault(Invoke([this](uint64_t u, int s, int v) {
      push("usershare " + std::to_string(u) + " " + std::to_string(s) + " " + std::to_string(v));
    }));
    ON_CALL(*this, onMeetingCloseResult(_)).WillByDefault(Invoke([this](int r) { add("close", r); }));
    ON_CALL(*this, onAudioDeviceStateChanged(_, _, _)).WillByDefault(Invoke([this](const std::string& d, int t, int s) {
      push("adev [" + d + "] " + std::to_string(t) + " " + std::to_string(s));
    }));
    ON_CALL(*this, onAudioDefaultDeviceChanged(_, _)).WillByDefault(Invoke([this](const std::string& d, int t) {
      push("adefault [" + d + "] " + std::to_string(t));
    }));
    ON_CALL(*this, onVideoDeviceStateChanged(_, _, _)).WillByDefault(Invoke([this](const std::string& d, int t, int s) {
      push("vdev [" + d + "] " + std::to_string(t) + " " + std::to_string(s));
    }));
    ON_CALL(*this, onUserMessage(_, _, _)).WillByDefault(Invoke([this](uint64_t u, const uint8_t* p, int n) {
      push("usermsg " + std::to_string(u) + " [" + std::string(reinterpret_cast<const char*>(p), n) + "]");
    }));
    ON_CALL(*this, onNetworkQuality(_, _)).WillByDefault(Invoke([this](const orvortc::NetworkQualityEntry* e, int n) {
      std::string s = "quality " + std::to_string(n) + (e ? "" : " null");
      for (int i = 0; e && i < n; ++i) s += " " + std::to_string(e[i].userId) + ":" + std::to_string(e[i].quality);
      push(s);
    }));
    ON_CALL(*this, onMediaStats(_)).WillByDefault(Invoke([this](const orvortc::MeetingMediaStats* st) {
      lastStats = *st;
      push("stats");
    }));
    ON_CALL(*this, onAudioLevels(_, _)).WillByDefault(Invoke([this](const orvortc::AudioLevelEntry* e, int n) {
      std::string s = "levels " + std::to_string(n) + (e ? "" : " null");
      for (int i = 0; e && i < n; ++i) s += " " + std::to_string(e[i].userId) + ":" + std::to_string(e[i].level);
      push(s);
    }));
    ON_CALL(*this, onTopicMessage(_, _, _)).WillByDefault(Invoke([this](const std::string& t, uint64_t u, const std::string& b) {
      push("topic " + t + " " + std::to_string(u) + " [" + b + "]");
    }));
    ON_CALL(*this, onScreenCaptureRegionChanged(_)).WillByDefault(Invoke([this](ScreenCaptureRegion r) {
      push("region " + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height));
    }));
    ON_CALL(*this, onEngineError(_)).WillByDefault(Invoke([this](int c) { add("error", c); }));
    ON_CALL(*this, onSharingCaptureEnded(_)).WillByDefault(Invoke([this](int r) { add("captureended", r); }));
  }

  MOCK_METHOD(void, onMeetingStateChanged, (int, int), (override));
  MOCK_METHOD(void, onActiveSpeakerListChanged, (const uint64_t*, int), (override));
  MOCK_METHOD(void, onAuthFailure, (int), (override));
  MOCK_METHOD(void, onUserVideoStreamStart, (uint64_t, int, int), (override));
  MOCK_METHOD(void, onUserVideoStreamStop, (uint64_t, int), (override));
  MOCK_METHOD(void, onVideoCaptureStateChanged, (int, const std::string&, int), (override));
  MOCK_METHOD(void, onVideoStartResult, (int, int), (override));
  MOCK_METHOD(void, onSharingStartResult, (bool), (override));
  MOCK_METHOD(void, onUserSharingStateChanged, (uint64_t, int, int), (override));
  MOCK_METHOD(void, onMeetingCloseResult, (int), (override));
  MOCK_METHOD(void, onAudioDeviceStateChanged, (const std::string&, int, int), (override));
  MOCK_METHOD(void, onAudioDefaultDeviceChanged, (const std::string&, int), (override));
  MOCK_METHOD(void, onVideoDeviceStateChanged, (const std::string&, int, int), (override));
  MOCK_METHOD(void, onUserMessage, (uint64_t, const uint8_t*, int), (override));
  MOCK_METHOD(void, onNetworkQuality, (const orvortc::NetworkQualityEntry*, int), (override));
  MOCK_METHOD(void, onMediaStats, (const orvortc::MeetingMediaStats*), (override));
  MOCK_METHOD(void, onAudioLevels, (const orvortc::AudioLevelEntry*, int), (override));
  MOCK_METHOD(void, onTopicMessage, (const std::string&, uint64_t, const std::string&), (override));
  MOCK_METHOD(void, onScreenCaptureRegionChanged, (ScreenCaptureRegion), (override));
  MOCK_METHOD(void, onEngineError, (int), (override));
  MOCK_METHOD(void, onSharingCaptureEnded, (int), (override));

  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
    threads_.clear();
  }
  bool has(const std::string& e) {
    std::lock_guard lock(mu_);
    return std::find(events_.begin(), events_.end(), e) != events_.end();
  }
  size_t count(const std::string& e) {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), e));
  }
  orvortc::MeetingMediaStats lastStats{};

 private:
  template <class... T>
  void add(const char* name, T... v) {
    std::string e = name;
    ((e += " " + std::to_string(v)), ...);
    push(e);
  }
  void push(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mu_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
};

// Every line of the SDK log while alive.
class LogCapture {
 public:
  LogCapture() {
    qevlog::SetCapture([this](qevlog::Severity s, const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back({s, line});
    });
  }
  ~LogCapture() { qevlog::SetCapture(nullptr); }
  // Lines that contain every piece (at severity `sev`, or any when none).
  size_t count(std::initializer_list<std::string> pieces, qevlog::Severity sev = qevlog::none) {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (auto& [s, line] : lines_) {
      if (sev != qevlog::none && s != sev) continue;
      bool all = true;
      for (auto& p : pieces) all = all && line.find(p) != std::string::npos;
      n += all;
    }
    return n;
  }
  bool has(std::initializer_list<std::string> pieces, qevlog::Severity sev = qevlog::none) {
    return count(pieces, sev) > 0;
  }
  bool anyContains(const std::string& text) {
    std::lock_guard lock(mu_);
    for (auto& l : lines_)
      if (l.second.find(text) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<qevlog::Severity, std::string>> lines_;
};

// Calls of one engine, as "op args".
inline std::vector<std::string> CallsOf(int engineId) {
  std::vector<std::string> out;
  for (auto& c : sim::calls(engineId)) out.push_back(c.args.empty() ? c.op : c.op + " " + c.args);
  return out;
}

// Calls of one engine whose op starts with one of the prefixes.
inline std::vector<std::string> CallsOf(int engineId, std::initializer_list<std::string> prefixes) {
  std::vector<std::string> out;
  for (auto& c : CallsOf(engineId))
    for (auto& p : prefixes)
      if (c.rfind(p, 0) == 0) {
        out.push_back(c);
        break;
      }
  return out;
}

// The wrapper initialised over a fresh meeting object, with the test thread as UI thread.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qevtestbed::QuietSimulatedRoom();  // the tests push their own statistics and speakers
    UiTaskDispatcher::Instance().DestroyWindow();
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().Init();
    engine = OrvoMeetEngine::GetInstance();
    engine->uninit();
    ASSERT_EQ(engine->init(&view, "app", "https://media.example"), 0);
    eid = sim::lastEngineId();
    sim::clearCalls();
  }
  void TearDown() override {
    engine->uninit();
    Drain();
    UiTaskDispatcher::Instance().ClearPending();
    UiTaskDispatcher::Instance().DestroyWindow();
  }
  // Joins meeting `number` as `user` and waits for the joined state.
  void Join(const std::string& number = "m-100", uint64_t user = 1001) {
    ASSERT_TRUE(engine->joinMeeting(MeetingJoinParam{number, "token", user, "Me"}));
    ASSERT_TRUE(PumpUntil([&] { return view.has("state 2 0"); }));
  }

  NiceMock<MockView> view;
  LogCapture log;
  OrvoMeetEngine* engine = nullptr;
  int eid = 0;
};

}  // namespace enginetest

// Test support for the engine wrapper: a recording gmock view controller, the simulated room,
// captured log lines and a fixture over the real meeting core and the simulated engine.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvortc/rtc_sim.h"
#include "qevsdk/common_info.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qevtestbed/engine_room.h"
#include "qevtestbed/mock_view.h"
#include "qevtestbed/simulated_room.h"
#include "win32/user_test.h"

namespace enginetest {

namespace sim = orvortc::sim;
using ::testing::NiceMock;

// Runs every task posted so far: a marker posted from another thread has run. A leave while it
// pumps drops every queued task, the marker with them: then nothing is left to run either. The
// marker owns its flag, so that one left queued by a failed wait writes nothing that is gone.
inline void Drain() {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::thread([ran] { UiTaskDispatcher::Instance().Post([ran] { *ran = true; }); }).join();
  ASSERT_TRUE(PumpUntil([&] { return ran->load() || UiTaskDispatcher::Instance().PendingCount() == 0; }))
      << UiTaskDispatcher::Instance().PendingCount() << " tasks still queued";
}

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

// Fixture of the hub tests: the test thread is the UI thread pumping the Win32 stand-in's loop;
// the hub's one instance over the simulated library; a gmock handler registered for each test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qevsdk/common_info.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "qevtestbed/mock_engine_event.h"
#include "qevtestbed/signalling.h"
#include "sessionkit/sk_sim.h"
#include "win32/user_test.h"

namespace hubtest {

using namespace std::chrono_literals;
using Halvora::qevMeetingEngine;
using testing::_;
using testing::NiceMock;
using testing::StrictMock;

// Pumps the UI thread until `done` holds; the time-out only bounds a hang.
[[nodiscard]] inline bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qev::win32::desktop::pumpPending();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs every task posted so far: a marker posted from another thread has run. A leave while it
// pumps drops every queued task, the marker with them: then nothing is left to run either. The
// marker owns its flag, so that one left queued by a failed wait writes nothing that is gone.
inline void Drain() {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::thread([ran] { UiTaskDispatcher::Instance().Post([ran] { *ran = true; }); }).join();
  ASSERT_TRUE(PumpUntil([&] { return ran->load() || UiTaskDispatcher::Instance().PendingCount() == 0; }))
      << UiTaskDispatcher::Instance().PendingCount() << " tasks still queued";
}

// The last session the simulated library opened.
inline mc_handle LastHandle() {
  mc_handle h = 0;
  for (const auto& c : sessionkit::sim::calls())
    if (c.fn == "mc_setLocalCameraMicrophoneStatus") h = c.handle;
  return h;
}

// A text as the library's call log quotes it.
inline std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sessionkit::sim::reset();
    auto ci = CommonInfo::GetInstance();
    ci->SetAtomSdkMode(0);
    ci->SetProxyInfo(nullptr);
    ci->SetWaitingRoomEnabled(true);
    ci->SetMeetingModeFlag(0);
    UiTaskDispatcher::Instance().Init();  // this thread is the UI thread
    hub = qevMeetingEngine::GetInstance();
    hub->Reset();
  }
  // Nothing of this test reaches a later one: no handler, no session, no queued task.
  void TearDown() override {
    hub->SetEventHandler(nullptr);
    hub->CloseConnect();  // the session's last disconnect clears the wrapper's flag
    sessionkit::sim::reset();
    Drain();
    UiTaskDispatcher::Instance().ClearPending();
    CommonInfo::GetInstance()->SetAtomSdkMode(0);
  }

  // Init and connect the hub's session as `user` in `room`, with a handler that only waits for
  // the connection; returns the session once the UI thread has seen it connected.
  mc_handle Connect(const std::string& user = "1001", const std::string& room = "hub-room") {
    const bool ok =
        qevtestbed::ConnectHub(hub, room, user, [](const std::function<bool()>& done) { return PumpUntil(done); });
    return ok ? LastHandle() : 0;
  }

  // Injects an event and then a marker behind it on the session's thread, and pumps until the
  // marker reached `handler` (which must expect nothing else of the marker's kind).
  [[nodiscard]] bool InjectAndWait(mc_handle h, int entry, std::vector<sessionkit::sim::Value> values, MockMeetingEngineEvent& handler) {
    bool marked = false;
    EXPECT_CALL(handler, OnRequestFailed(-77, std::string("marker"))).WillOnce([&] { marked = true; });
    if (entry >= 0 && !sessionkit::sim::inject(h, entry, std::move(values))) return false;
    if (!sessionkit::sim::inject(h, 64, {int64_t{-77}, std::string("marker")})) return false;
    return PumpUntil([&] { return marked; });
  }

  qevMeetingEngine* hub = nullptr;
};

}  // namespace hubtest

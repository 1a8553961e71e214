#include "qevsdk/ui_msg_center.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win32/clock.h"
#include "win32/user_test.h"

namespace {

using Log = std::vector<std::string>;

struct Receiver : qevUICallBack {
  Receiver(std::string name, Log* log) : name(std::move(name)), log(log) {}
  void OnMsg(int id, void* payload, intptr_t value) override {
    log->push_back(name + ":" + std::to_string(id) + ":" + std::to_string(value));
    if (onMsg) onMsg(id, payload, value);
  }
  std::string name;
  Log* log;
  std::function<void(int, void*, intptr_t)> onMsg;
};

class UiMsgCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qevUIMsgCenter::GetInstance().Clear();
    qev::win32::desktop::pumpPending();
  }
  void TearDown() override { qevUIMsgCenter::GetInstance().Clear(); }
  void Tick(uint64_t ms) {
    qev::win32::clock::advanceMs(ms);
    qev::win32::desktop::pumpPending();
  }
  qev::win32::clock::ManualScope clock_;
  Log log;
};

TEST_F(UiMsgCenterTest, SyncDeliversInsideTheCallQueuedWaitsForTheTimer) {
  Receiver a("a", &log), b("b", &log);
  a.RegisterMsg(100);
  b.RegisterMsg(100);
  b.RegisterMsg(200);
  EXPECT_EQ(qevUIMsgCenter::GetInstance().SendMsg(100, nullptr, 1, true, 0), 2);
  EXPECT_EQ(log, (Log{"a:100:1", "b:100:1"}));
  log.clear();

  qevUIMsgCenter::GetInstance().SendMsg(200, nullptr, 2, false, 10);
  qevUIMsgCenter::GetInstance().SendMsg(100, nullptr, 3, false, 10);
  qev::win32::desktop::pumpPending();
  EXPECT_TRUE(log.empty());
  Tick(10);
  EXPECT_EQ(log, (Log{"b:200:2", "a:100:3", "b:100:3"}));
  EXPECT_EQ(qevUIMsgCenter::GetInstance().SendMsg(999, nullptr, 0, true, 0), 0);  // nobody
}

TEST_F(UiMsgCenterTest, EveryQueuedSendRestartsTheWait) {
  Receiver a("a", &log);
  a.RegisterMsg(1);
  qevUIMsgCenter::GetInstance().SendMsg(1, nullptr, 1, false, 10);
  Tick(5);
  qevUIMsgCenter::GetInstance().SendMsg(1, nullptr, 2, false, 10);
  Tick(6);  // 11 ms after the first send, 6 after the second
  EXPECT_TRUE(log.empty());
  Tick(4);
  EXPECT_EQ(log, (Log{"a:1:1", "a:1:2"}));
}

TEST_F(UiMsgCenterTest, ReceiverRemovedDuringDeliveryIsSkipped) {
  Receiver a("a", &log);
  auto b = std::make_unique<Receiver>("b", &log);
  Receiver c("c", &log);
  a.RegisterMsg(5);
  b->RegisterMsg(5);
  c.RegisterMsg(5);
  a.onMsg = [&](int, void*, intptr_t) { b.reset(); };  // destroyed mid-delivery
  c.onMsg = [&](int, void*, intptr_t) { c.UnregisterAllMsg(); };
  EXPECT_EQ(qevUIMsgCenter::GetInstance().SendMsg(5, nullptr, 0, true, 0), 2);
  EXPECT_EQ(log, (Log{"a:5:0", "c:5:0"}));
  log.clear();
  qevUIMsgCenter::GetInstance().SendMsg(5, nullptr, 0, true, 0);
  EXPECT_EQ(log, (Log{"a:5:0"}));
}

TEST_F(UiMsgCenterTest, ReceiverDestroyedBetweenSendAndTickGetsNothing) {
  auto a = std::make_unique<Receiver>("a", &log);
  a->RegisterMsg(7);
  qevUIMsgCenter::GetInstance().SendMsg(7, nullptr, 0, false, 10);
  a.reset();
  Tick(10);
  EXPECT_TRUE(log.empty());
}

TEST_F(UiMsgCenterTest, MessagesQueuedDuringDeliveryWaitForTheNextTick) {
  Receiver a("a", &log);
  a.RegisterMsg(1);
  a.RegisterMsg(2);
  a.onMsg = [&](int id, void*, intptr_t) {
    if (id == 1) qevUIMsgCenter::GetInstance().SendMsg(2, nullptr, 0, false, 10);
  };
  qevUIMsgCenter::GetInstance().SendMsg(1, nullptr, 0, false, 10);
  Tick(10);
  EXPECT_EQ(log, (Log{"a:1:0"}));
  Tick(10);
  EXPECT_EQ(log, (Log{"a:1:0", "a:2:0"}));
}

// A window that ends inside a queued delivery drops the queue, since the payloads queued for it
// point to what it destroys: the rest of the batch under way must not be handed out either,
// neither to a receiver that outlives the window. Dropped by DropQueued, Clear and SetWindow.
TEST_F(UiMsgCenterTest, DropDuringQueuedDeliveryDropsTheRestOfTheBatch) {
  const std::pair<const char*, std::function<void()>> drops[] = {
      {"DropQueued", [] { qevUIMsgCenter::GetInstance().DropQueued(); }},
      {"Clear", [] { qevUIMsgCenter::GetInstance().Clear(); }},
      {"SetWindow", [] { qevUIMsgCenter::GetInstance().SetWindow(nullptr); }},
  };
  for (const auto& [name, drop] : drops) {
    SCOPED_TRACE(name);
    log.clear();
    Receiver ender("ender", &log), survivor("survivor", &log);
    ender.RegisterMsg(1);
    survivor.RegisterMsg(2);
    auto child = std::make_unique<std::string>("child window");
    ender.onMsg = [&](int, void*, intptr_t) {
      child.reset();  // the window's children go, and the queue with them
      drop();
    };
    survivor.onMsg = [&](int, void* payload, intptr_t) {
      log.push_back(*static_cast<std::string*>(payload));
    };
    qevUIMsgCenter::GetInstance().SendMsg(1, nullptr, 0, false, 10);
    qevUIMsgCenter::GetInstance().SendMsg(2, child.get(), 0, false, 10);
    Tick(10);
    EXPECT_EQ(log, (Log{"ender:1:0"}));
    Tick(20);
    EXPECT_EQ(log, (Log{"ender:1:0"}));
    // Sends after the drop are delivered again.
    if (std::string(name) == "Clear") {
      survivor.UnregisterAllMsg();
      survivor.RegisterMsg(2);
    }
    survivor.onMsg = nullptr;
    qevUIMsgCenter::GetInstance().SendMsg(2, nullptr, 5, false, 10);
    Tick(10);
    EXPECT_EQ(log, (Log{"ender:1:0", "survivor:2:5"}));
  }
}

TEST_F(UiMsgCenterTest, RegisteringTwiceDeliversOnceAndSurvivesNothingLost) {
  Receiver a("a", &log);
  a.RegisterMsg(3);
  a.RegisterMsg(3);
  qevUIMsgCenter::GetInstance().SendMsg(3, nullptr, 0, true, 0);
  EXPECT_EQ(log.size(), 1u);
  a.UnregisterAllMsg();
  a.RegisterMsg(3);  // registering again after a leave works
  qevUIMsgCenter::GetInstance().SendMsg(3, nullptr, 0, true, 0);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(UiMsgCenterTest, SyncReceiverAnswersThroughThePayload) {
  Receiver a("a", &log);
  a.RegisterMsg(132213);
  a.onMsg = [](int, void* payload, intptr_t value) {
    *static_cast<uint64_t*>(payload) = *reinterpret_cast<uint64_t*>(value) + 1;
  };
  uint64_t question = uint64_t{1} << 40, answer = 0;
  qevUIMsgCenter::GetInstance().SendMsg(132213, &answer, reinterpret_cast<intptr_t>(&question),
                                        true, 0);
  EXPECT_EQ(answer, question + 1);
}

TEST_F(UiMsgCenterTest, ClearDropsQueueAndRegistrations) {
  Receiver a("a", &log);
  a.RegisterMsg(1);
  qevUIMsgCenter::GetInstance().SendMsg(1, nullptr, 0, false, 10);
  qevUIMsgCenter::GetInstance().Clear();
  Tick(20);
  qevUIMsgCenter::GetInstance().SendMsg(1, nullptr, 0, true, 0);
  EXPECT_TRUE(log.empty());
}

}  // namespace

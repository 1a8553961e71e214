// Delivery to the UI thread: per-thread order, inline delivery on the UI thread, no merging, owned
// copies of texts, the handler read when the task runs, and a null handler stopping every queued
// delivery before the old handler is deleted.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "qevtestbed/hub_test_support.h"

namespace hubtest {
namespace {

using Halvora::IQevMeetingService;

IQevMeetingService::CallBack* Service(qevMeetingEngine* hub) { return hub; }

TEST_F(HubTest, TwoLibraryThreadsKeepTheirOrder) {
  NiceMock<MockMeetingEngineEvent> handler;
  std::vector<std::string> got;
  ON_CALL(handler, OnVoteStart(_)).WillByDefault([&](const std::string& t) { got.push_back(t); });
  hub->SetEventHandler(&handler);
  const int n = 200;
  auto raise = [&](char who) {
    for (int i = 0; i < n; ++i) Service(hub)->OnVoteStart((std::string(1, who) + std::to_string(i)).c_str());
  };
  std::thread a(raise, 'a'), b(raise, 'b');
  a.join();
  b.join();
  Drain();
  ASSERT_EQ(got.size(), 2u * n);
  int next[2] = {0, 0};
  for (const auto& t : got) {
    const int k = t[0] - 'a';
    EXPECT_EQ(std::stoi(t.substr(1)), next[k]++) << t;
  }
}

TEST_F(HubTest, UiThreadEventArrivesBeforeItsCallReturns) {
  StrictMock<MockMeetingEngineEvent> handler;
  hub->SetEventHandler(&handler);
  bool delivered = false;
  EXPECT_CALL(handler, OnVoteEnd("now")).WillOnce([&] { delivered = true; });
  Service(hub)->OnVoteEnd("now");
  EXPECT_TRUE(delivered);
}

TEST_F(HubTest, EqualEventsTwiceArriveTwiceAndTextsAreOwnedCopies) {
  StrictMock<MockMeetingEngineEvent> handler;
  hub->SetEventHandler(&handler);
  EXPECT_CALL(handler, OnBroadcastMessage("5", "same")).Times(2);
  EXPECT_CALL(handler, OnUnifiedLayoutChanged("freed text 1", "", "freed text 3", "", "", "", "7"));
  std::thread([&] {
    auto* broadcast = static_cast<Halvora::IQevBroadcastService::CallBack*>(hub);
    broadcast->OnBroadcastMessage("5", "same");
    broadcast->OnBroadcastMessage("5", "same");
    char* t1 = strdup("freed text 1");
    char* t3 = strdup("freed text 3");
    Service(hub)->OnUnifiedLayoutChanged(t1, nullptr, t3, "", nullptr, nullptr, "7");
    std::memset(t1, 'x', std::strlen(t1));
    std::free(t1);  // the task holds its own copy
    std::free(t3);
  }).join();
  Drain();
}

TEST_F(HubTest, HandlerIsReadWhenTheTaskRuns) {
  StrictMock<MockMeetingEngineEvent> first, second;
  // No handler: dropped, not kept for a later one.
  std::thread([&] { Service(hub)->OnVoteDelete("dropped"); }).join();
  Drain();
  hub->SetEventHandler(&first);
  Drain();
  // Queued while `first` is registered, delivered to its replacement.
  std::thread([&] { Service(hub)->OnVoteDelete("queued"); }).join();
  EXPECT_CALL(second, OnVoteDelete("queued"));
  hub->SetEventHandler(&second);
  Drain();
}

// The SDK's release registers null before its handler goes: queued tasks then touch nothing.
TEST_F(HubTest, NullHandlerStopsEveryQueuedDelivery) {
  auto handler = std::make_unique<StrictMock<MockMeetingEngineEvent>>();
  hub->SetEventHandler(handler.get());
  std::thread([&] {
    for (int i = 0; i < 50; ++i) {
      Service(hub)->OnMeetingTitleChanged("title " + std::to_string(i));
      static_cast<Halvora::IQevAudioController::CallBack*>(hub)->OnMuteMicrophone();
    }
  }).join();
  EXPECT_GE(UiTaskDispatcher::Instance().PendingCount(), 100u);
  hub->SetEventHandler(nullptr);
  handler.reset();  // ASan reports any later use
  Drain();
  EXPECT_EQ(UiTaskDispatcher::Instance().PendingCount(), 0u);
}

}  // namespace
}  // namespace hubtest

// Shutdown of the whole framework: its own program, since it tears the process-wide manager down.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../rttesthelpers.h"
#include "rtthreadmanager.h"
#include "rtutilclasses.h"

namespace {
std::atomic<bool> g_networkEndedAtCleanup{false};

// A singleton that sees, as it is destroyed, whether the network thread has ended by then.
struct Probe {
  ~Probe() {
    CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
    g_networkEndedAtCleanup = net && net->IsStopped() && !net->IsRunning();
  }
};
}  // namespace

TEST(Shutdown, StopsInOrderCleansSingletonsOnceThreadsEndedAndNeverKillsAStuckThread) {
  CRtThreadManager* mgr = CRtThreadManager::Instance();
  ASSERT_NE(mgr, nullptr);
  CRtSingletonT<Probe>::Instance();

  CRtThread* normal = nullptr;
  CRtThread* stuck = nullptr;
  ASSERT_EQ(mgr->CreateUserTaskThread(normal, true), RT_OK);
  ASSERT_EQ(mgr->CreateUserTaskThread(stuck, false), RT_OK);
  std::atomic<bool> release{false}, finished{false}, started{false};
  stuck->PostNetworkEvent([&] {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    finished = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));

  CRtThreadManager::s_dwJoinTimeoutMs = 200;
  LogCapture log;
  std::vector<std::string> order;
  CRTClientLog::Instance().m_LogFunc = [&](int32_t, uint32_t, const char* aText) {
    std::string t = aText;
    if (t.rfind("CRtThreadTaskWithEventQueueOnly::Stop", 0) == 0) order.push_back("stop-user");
    if (t.rfind("CRtReactorWin32Message::StopEventLoop", 0) == 0) order.push_back("stop-net");
    if (t.find("left running") != std::string::npos) order.push_back("stuck");
  };
  delete mgr;
  CRTClientLog::Instance().m_LogFunc = nullptr;

  // Network threads' timers may still delete connections that use the singletons' pools.
  EXPECT_TRUE(g_networkEndedAtCleanup);
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], "stop-user");
  EXPECT_EQ(order[1], "stop-user");
  EXPECT_EQ(order[2], "stop-net");
  EXPECT_EQ(order[3], "stuck");
  EXPECT_FALSE(finished);
  EXPECT_TRUE(stuck->IsRunning());  // not killed

  release = true;
  EXPECT_EQ(stuck->Join(), RT_OK);
  EXPECT_TRUE(finished);
  stuck->Destory(RT_OK);

  // A later use builds a fresh framework on the calling thread.
  CRtThreadManager* again = CRtThreadManager::Instance();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetDefaultNetworkThread(), nullptr);
  EXPECT_EQ(again->GetCurrentThread(), again->GetMainThread());
}

// Shutdown of the whole framework: its own program, since it tears the process-wide manager down.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../rttesthelpers.h"
#include "../transport/rttransporttesthelpers.h"
#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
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

namespace {
// Keeps the one transport it is given, opened with a recording sink.
class KeepOne : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason != RT_OK || !aTrpt) return;
    aTrpt->AddReference();
    aTrpt->OpenWithSink(&sink);
    transport = aTrpt;
  }
  RecordingSink sink;
  std::atomic<IRtTransport*> transport{nullptr};
};
}  // namespace

// The framework goes down right after a reliable UDP close, while the server connection that the
// peer's shutdown ended is being deleted by its network thread's timer: the per-thread pools it
// returns packets to must outlive that thread. (Repeat it to see the exit road many times.)
TEST(Shutdown, ExitRightAfterAReliableUdpCloseUsesNoFreedPool) {
  constexpr RtConnectionType kRudp = 0x120002;
  CRtThreadManager* mgr = CRtThreadManager::Instance();
  ASSERT_NE(mgr, nullptr);
  CRtThread* net = mgr->GetDefaultNetworkThread();
  KeepOne server, client;
  IRtAcceptor* acceptor = nullptr;
  IRtConnector* connector = nullptr;
  uint16_t port = 0;
  RunOn(net, [&] {
    ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnAcceptor(kRudp, acceptor, 0));
    for (uint16_t p = 47000; p < 47100 && !port; ++p)
      if (acceptor->StartListen(&server, CRtInetAddr("127.0.0.1", p)) == RT_OK) port = p;
    ASSERT_NE(port, 0);
    ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnConnector(kRudp, connector));
    ASSERT_EQ(0, connector->AsycConnect(&client, CRtInetAddr("127.0.0.1", port), nullptr));
  });
  ASSERT_TRUE(WaitUntil([&] { return client.transport.load() && server.transport.load(); }));
  // The server lets its connection go when the peer's shutdown reaches it.
  server.sink.onDisconnect = [&](RtResult, IRtTransport* aTrpt) { aTrpt->ReleaseReference(); };
  RunOn(net, [&] {
    client.transport.load()->Disconnect(RT_OK);
    client.transport.load()->ReleaseReference();
    connector->ReleaseReference();
    acceptor->StopListen(RT_OK);
    acceptor->ReleaseReference();
  });
  ASSERT_TRUE(WaitUntil([&] { return !server.sink.Disconnects().empty(); }));
  delete mgr;
}

// The manager torn down from a network thread's callback (exit() there runs the clean-up on that
// thread): it does not wait for its own thread, that thread's record goes when the thread ends
// (the leak check sees it otherwise), and the main thread's window, which only the main thread
// can destroy, does not keep the next start from registering its window class.
TEST(Shutdown, CleanupFromANetworkThreadsCallbackLetsTheFrameworkStartAgain) {
  CRtThreadManager* mgr = CRtThreadManager::Instance();
  ASSERT_NE(mgr, nullptr);
  CRtThread* net = mgr->GetDefaultNetworkThread();
  std::atomic<bool> done{false};
  net->PostNetworkEvent([&] {
    delete mgr;
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  CRtThreadManager* again = CRtThreadManager::Instance();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetDefaultNetworkThread(), nullptr);
}

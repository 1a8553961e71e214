// Shutdown of the whole framework: its own program, since it tears the process-wide manager down.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rtnetworkthreadmanager.h"
#include "rttesthelpers.h"
#include "rtthreadmanager.h"
#include "rttransporttesthelpers.h"
#include "rtutilclasses.h"

namespace {
std::atomic<bool> g_networkEndedAtCleanup{false};
std::atomic<int> g_probesDestroyed{0};

// A singleton that sees, as it is destroyed, whether the network thread has ended by then.
struct Probe {
  ~Probe() {
    CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
    g_networkEndedAtCleanup = net && net->IsStopped() && !net->IsRunning();
    ++g_probesDestroyed;
  }
  std::atomic<uint32_t> touchedBy{0};
};

// The shutdown's log: threads told to stop and threads left running, in order; thread objects deleted.
class ShutdownLog {
 public:
  ShutdownLog() {
    CRTClientLog::Instance().m_LogFunc = [this](int32_t, uint32_t, const char* aText) {
      std::string t = aText;
      std::string step;
      if (t.rfind("CRtThreadTaskWithEventQueueOnly::Stop", 0) == 0) step = "stop-user";
      if (t.rfind("CRtReactorWin32Message::StopEventLoop", 0) == 0) step = "stop-net";
      if (t.find("did not stop in time, left running") != std::string::npos) step = "stuck";
      std::lock_guard<std::mutex> lock(m_Mutex);
      if (t.rfind("CRtThread::~CRtThread", 0) == 0) m_Deleted.insert(This(t));
      if (t.rfind("CRtRudpFlowControl::Release", 0) == 0) m_Released.insert(This(t));
      if (!step.empty()) m_Steps.push_back(step);
    };
  }
  ~ShutdownLog() { CRTClientLog::Instance().m_LogFunc = nullptr; }
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Steps;
  }
  bool Deleted(const CRtThread* aThread) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Deleted.count(reinterpret_cast<uintptr_t>(aThread)) != 0;
  }
  // A network thread's flow control let go of its connections.
  bool Released(const CRtRudpFlowControl* aFlow) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Released.count(reinterpret_cast<uintptr_t>(aFlow)) != 0;
  }

 private:
  static uintptr_t This(const std::string& aText) {
    return std::strtoull(aText.c_str() + aText.find(" this=") + 6, nullptr, 16);
  }
  std::mutex m_Mutex;
  std::vector<std::string> m_Steps;
  std::set<uintptr_t> m_Deleted;
  std::set<uintptr_t> m_Released;
};
}  // namespace

TEST(Shutdown, StopsInOrderAndCleansTheSingletonsOnceTheThreadsEnded) {
  CRtThreadManager* mgr = CRtThreadManager::Instance();
  ASSERT_NE(mgr, nullptr);
  CRtSingletonT<Probe>::Instance();
  CRtThread* user = nullptr;
  ASSERT_EQ(mgr->CreateUserTaskThread(user, true), RT_OK);
  g_networkEndedAtCleanup = false;
  g_probesDestroyed = 0;
  {
    ShutdownLog log;
    delete mgr;
    const std::vector<std::string> steps = log.Steps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], "stop-user");
    EXPECT_EQ(steps[1], "stop-net");
    EXPECT_TRUE(log.Deleted(user));
  }
  // Network threads' timers may still delete connections that use the singletons' pools.
  EXPECT_EQ(g_probesDestroyed.load(), 1);
  EXPECT_TRUE(g_networkEndedAtCleanup);
}

// A thread that does not end within the join limit is left running (never killed), and nothing it
// may still use is freed under it: the singletons and the thread objects, its own and those of the
// threads that did end, stay. A later start makes a fresh framework with fresh singletons.
TEST(Shutdown, AThreadLeftRunningKeepsItsObjectAndTheSingletons) {
  CRtThreadManager* mgr = CRtThreadManager::Instance();
  ASSERT_NE(mgr, nullptr);
  Probe* probe = CRtSingletonT<Probe>::Instance();
  CRtThread* normal = nullptr;
  CRtThread* stuck = nullptr;
  ASSERT_EQ(mgr->CreateUserTaskThread(normal, true), RT_OK);
  ASSERT_EQ(mgr->CreateUserTaskThread(stuck, false), RT_OK);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false}, sawStop{false}, sawOtherStop{false}, finished{false};
  stuck->PostNetworkEvent([&started, &sawStop, &sawOtherStop, &finished, released, probe, stuck, normal] {
    started = true;
    released.wait();
    // After the clean-up: a singleton, the thread's own object and another thread's.
    probe->touchedBy = stuck->GetThreadId();
    sawStop = stuck->IsStopped();
    sawOtherStop = normal->IsStopped();
    finished = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));

  const uint32_t limit = CRtThreadManager::s_dwJoinTimeoutMs;
  CRtThreadManager::s_dwJoinTimeoutMs = 200;
  g_probesDestroyed = 0;
  ShutdownLog log;
  CRtThreadManager::Shutdown();
  CRtThreadManager::s_dwJoinTimeoutMs = limit;
  const std::vector<std::string> steps = log.Steps();
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0], "stop-user");
  EXPECT_EQ(steps[1], "stop-user");
  EXPECT_EQ(steps[2], "stop-net");
  EXPECT_EQ(steps[3], "stuck");
  EXPECT_FALSE(log.Deleted(normal));
  EXPECT_FALSE(log.Deleted(stuck));
  EXPECT_EQ(g_probesDestroyed.load(), 0);
  EXPECT_FALSE(finished);
  EXPECT_TRUE(stuck->IsRunning());  // not killed

  release.set_value();
  EXPECT_EQ(stuck->Join(20000), RT_OK);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(sawStop);
  EXPECT_TRUE(sawOtherStop);
  EXPECT_EQ(probe->touchedBy.load(), stuck->GetThreadId());
  stuck->Destory(RT_OK);  // its owner's part once it has ended

  // A later use builds a fresh framework on the calling thread, and fresh singletons.
  CRtThreadManager* again = CRtThreadManager::Instance();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetDefaultNetworkThread(), nullptr);
  EXPECT_EQ(again->GetCurrentThread(), again->GetMainThread());
  EXPECT_NE(CRtSingletonT<Probe>::Instance(), probe);
}

// A network thread left running at a shutdown keeps to the framework it ran under. Its Instance
// calls get the kept manager, still naming it as the default network thread: before any later
// start (instead of starting a framework of its own) and after one (instead of the fresh one). As
// it ends, its record in the network-thread manager kept with it lets go of its connections.
TEST(Shutdown, AThreadLeftRunningKeepsToTheManagerKeptForIt) {
  CRtThreadManager* mgr = CRtThreadManager::Instance();
  ASSERT_NE(mgr, nullptr);
  CRtThread* net = mgr->GetDefaultNetworkThread();
  ASSERT_NE(net, nullptr);
  CRtNetworkThreadManager* netMgr = CRtNetworkThreadManager::Instance();
  CRtRudpFlowControl* flow = nullptr;
  ASSERT_EQ(netMgr->GetRudpResources(net->GetThreadId(), nullptr, &flow), RT_OK);

  struct Seen {
    std::promise<void> go;
    std::atomic<CRtThreadManager*> manager{nullptr};
    std::atomic<CRtThread*> network{nullptr};
    std::atomic<bool> done{false};
  };
  Seen beforeRestart, afterRestart;
  std::atomic<bool> started{false};
  std::shared_future<void> goBefore = beforeRestart.go.get_future().share();
  std::shared_future<void> goAfter = afterRestart.go.get_future().share();
  net->PostNetworkEvent([&started, &beforeRestart, &afterRestart, goBefore, goAfter] {
    started = true;
    for (auto [seen, go] : {std::pair{&beforeRestart, goBefore}, std::pair{&afterRestart, goAfter}}) {
      go.wait();
      CRtThreadManager* m = CRtThreadManager::Instance();
      seen->manager = m;
      seen->network = m ? m->GetDefaultNetworkThread() : nullptr;
      seen->done = true;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));

  const uint32_t limit = CRtThreadManager::s_dwJoinTimeoutMs;
  CRtThreadManager::s_dwJoinTimeoutMs = 200;
  ShutdownLog log;
  CRtThreadManager::Shutdown();
  CRtThreadManager::s_dwJoinTimeoutMs = limit;
  ASSERT_TRUE(net->IsRunning());

  beforeRestart.go.set_value();
  ASSERT_TRUE(WaitUntil([&] { return beforeRestart.done.load(); }));
  EXPECT_EQ(beforeRestart.manager.load(), mgr);
  EXPECT_EQ(beforeRestart.network.load(), net) << "a framework of its own was started";

  // A fresh framework on this thread, with a network-thread manager of its own.
  CRtThreadManager* again = CRtThreadManager::Instance();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetDefaultNetworkThread(), net);
  EXPECT_EQ(again->GetCurrentThread(), again->GetMainThread());
  EXPECT_NE(CRtNetworkThreadManager::Instance(), netMgr);

  afterRestart.go.set_value();
  EXPECT_EQ(net->Join(20000), RT_OK);
  EXPECT_TRUE(afterRestart.done);
  EXPECT_EQ(afterRestart.manager.load(), mgr) << "the fresh framework's manager";
  EXPECT_EQ(afterRestart.network.load(), net);
  EXPECT_TRUE(log.Released(flow)) << "its end did not reach its record";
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

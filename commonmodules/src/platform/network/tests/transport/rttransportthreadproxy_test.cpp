// The thread switch, and the cross-thread proxy between a user task thread and a network thread.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "rttransportthreadproxy.h"
#include "rttransporttcp.h"
#include "rttransporttesthelpers.h"
#include "threadswitchwrapper.h"

namespace {

class CountedEvent : public IRtEvent {
 public:
  CountedEvent(std::atomic<int>* aFired, std::atomic<int>* aDeleted, RtResult aResult = RT_OK)
      : m_fired(aFired), m_deleted(aDeleted), m_result(aResult) {}
  ~CountedEvent() override { ++*m_deleted; }
  RtResult OnEventFire() override {
    ++*m_fired;
    m_thread = ::GetCurrentThreadId();
    return m_result;
  }
  uint32_t m_thread = 0;

 private:
  std::atomic<int>* m_fired;
  std::atomic<int>* m_deleted;
  RtResult m_result;
};

TEST(ThreadSwitch, SynchronousAsynchronousAndUnknownTargets) {
  TestLog log;
  CRtThread* net = NetworkThreads()[0];
  std::atomic<int> fired{0}, deleted{0};
  // To its own thread: runs before returning, with the event's result.
  RunOn(net, [&] {
    EXPECT_EQ(CThreadSwitch::SwitchToThreadSyn(new CountedEvent(&fired, &deleted, RT_ERROR_FOUND), net->GetThreadId()),
              RT_ERROR_FOUND);
    EXPECT_EQ(fired, 1);
  });
  // From another thread: waits for the target.
  EXPECT_EQ(CThreadSwitch::SwitchToThreadSyn(new CountedEvent(&fired, &deleted, RT_ERROR_TIMEOUT), net->GetThreadId()),
            RT_ERROR_TIMEOUT);
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(WaitUntil([&] { return deleted == 2; }));

  // Unknown ids cost the event, and only every thousandth failure is logged.
  const uint32_t bogus = 0xFFFFFFF1u;
  bool firstLogged = CThreadSwitch::GetFailureCount() % 1000 == 0;
  EXPECT_EQ(CThreadSwitch::SwitchToThreadSyn(new CountedEvent(&fired, &deleted), bogus), RT_ERROR_NULL_POINTER);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(log.Count("CThreadSwitch::SwitchToThreadSyn, thread is not exist, threadid=4294967281"), firstLogged ? 1 : 0);
  log.Clear();
  for (int i = 0; i < 999; ++i) CThreadSwitch::SwitchToThreadASyn(new CountedEvent(&fired, &deleted), bogus);
  EXPECT_EQ(deleted, 1002);
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(log.Count("thread is not exist") + (firstLogged ? 1 : 0), 1);

  // Asynchronous to a busy live thread: returns before the event has run.
  UserThread user;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  user.Get()->PostNetworkEvent([gate] { gate.wait(); });
  int before = fired;
  EXPECT_EQ(CThreadSwitch::SwitchToThreadASyn(new CountedEvent(&fired, &deleted), user.Get()->GetThreadId()), RT_OK);
  EXPECT_EQ(fired, before);
  release.set_value();
  EXPECT_TRUE(WaitUntil([&] { return fired == before + 1; }));

  // A stopped target answers instead of leaving the caller waiting.
  UserThread stopped;
  stopped.Get()->Stop();
  stopped.Get()->Join(5000);
  int deletedBefore = deleted;
  EXPECT_NE(CThreadSwitch::SwitchToThreadSyn(new CountedEvent(&fired, &deleted), stopped.Get()->GetThreadId()), RT_OK);
  EXPECT_EQ(deleted, deletedBefore + 1);
}

// A lower transport that records on which thread each call ran.
class FakeLower : public IRtTransport, public CRtReferenceControlT<CRtMutexThread> {
 public:
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  RtResult OpenWithSink(IRtTransportSink* aSink) override {
    m_sink = aSink;
    return RT_OK;
  }
  IRtTransportSink* GetSink() override { return m_sink; }
  RtResult SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t, bool, uint64_t) override {
    sent += aData.FlattenChainedToString();
    if (aDestroy) aData.DestroyChained();
    return RT_OK;
  }
  RtResult SetOption(uint32_t aCommand, void*) override {
    setThreads.push_back({aCommand, ::GetCurrentThreadId()});
    return aCommand == RT_OPT_BIND_THREAD ? bindResult : RT_OK;
  }
  RtResult GetOption(uint32_t aCommand, void* aArg) override {
    getThreads.push_back({aCommand, ::GetCurrentThreadId()});
    if (aArg) *static_cast<uint32_t*>(aArg) = 1234;
    return RT_OK;
  }
  RtResult Disconnect(RtResult aReason) override {
    disconnects.push_back(aReason);
    return RT_OK;
  }
  IRtTransportSink* m_sink = nullptr;
  std::string sent;
  std::vector<std::pair<uint32_t, uint32_t>> setThreads, getThreads;
  std::vector<RtResult> disconnects;
  RtResult bindResult = RT_OK;
};

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nets_ = NetworkThreads();
    ASSERT_EQ(nets_.size(), 2u);
  }
  // As the connector's thread proxy does: the lower transport opened with the proxy as its sink and
  // bound to the network thread, then the user's sink.
  CRtTransportThreadProxy* Wrap(IRtTransport* aLower, CRtThread* aNet, CRtThread* aUser, RtConnectionType aType,
                                int aMode, IRtTransportSink* aSink) {
    auto* proxy = new CRtTransportThreadProxy(aLower, aNet, aUser, aType, aMode);
    proxy->AddReference();
    RunOn(aNet, [&] {
      EXPECT_EQ(aLower->OpenWithSink(proxy), RT_OK);
      CRtBindThreadParam param(aNet);
      aLower->SetOption(RT_OPT_BIND_THREAD, &param);
    });
    EXPECT_EQ(proxy->OpenWithSink(aSink), RT_OK);
    return proxy;
  }
  CRtTransportTcp* Tcp(CRtThread* aNet, int aFd) {
    auto* t = new CRtTransportTcp(aNet);
    t->AddReference();
    t->GetPeer().SetHandle(aFd);
    return t;
  }
  void Finish(CRtTransportThreadProxy* aProxy, IRtTransport* aLower, CRtThread* aUser, CRtThread* aNet) {
    TestLog log;
    RunOn(aUser, [&] {
      aProxy->Disconnect(RT_OK);
      aProxy->ReleaseReference();
    });
    EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtTransportThreadProxy") == 1; }));
    EXPECT_EQ(log.Count("IsEqualCurrentThread(m_networkThread->GetThreadId())"), 0);
    RunOn(aNet, [&] { aLower->ReleaseReference(); });
  }
  std::vector<CRtThread*> nets_;
};

TEST_F(ProxyTest, NetworkThreadModeCallsDirectly) {
  TestLog log;
  CRtThread* net = nets_[0];
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* lower = Tcp(net, pair.a);
  CRtTransportThreadProxy* proxy = Wrap(lower, net, nullptr, CRtConnectionManager::CTYPE_TCP, 1, &sink);
  EXPECT_EQ(proxy->GetUserThread(), net);
  RunOn(net, [&] {
    CRtMessageBlock mb(5u, "hello", 0, 5);
    EXPECT_EQ(proxy->SendData(mb), RT_OK);
    // Sent by the call itself: nothing waits in the network thread's queue.
    EXPECT_EQ(net->GetEventQueue()->GetPendingEventsCount(), 0u);
  });
  EXPECT_EQ(pair.ReadPeer(5), "hello");
  ::send(pair.b, "back", 4, 0);
  ASSERT_TRUE(WaitUntil([&] { return sink.Data() == "back"; }));
  EXPECT_EQ(sink.RecvThreads(), std::vector<uint32_t>{net->GetThreadId()});
  // Disconnect still goes through the queue; the deletion task runs at once on the network thread.
  RunOn(net, [&] {
    EXPECT_EQ(proxy->Disconnect(RT_OK), RT_OK);
    EXPECT_EQ(net->GetEventQueue()->GetPendingEventsCount(), 1u);
    proxy->ReleaseReference();
  });
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtTransportThreadProxy") == 1; }));
  EXPECT_EQ(log.Count("CRtTransportThreadProxy::OnReferenceDestory"), 1);
  RunOn(net, [&] { lower->ReleaseReference(); });
}

// From the user thread: a send refused while data waits returns 10013 and queues nothing; after
// the drain exactly one OnSend arrives on the user thread, and every byte arrives in order.
TEST_F(ProxyTest, ARefusedSendIsFollowedByOneOnSendOnTheUserThread) {
  CRtThread* net = nets_[0];
  UserThread user;
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* lower = Tcp(net, pair.a);
  CRtTransportThreadProxy* proxy =
      Wrap(lower, net, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  const std::string first = Pattern(2 << 20, 21), second = Pattern(1000, 22);
  RtResult r1 = RT_ERROR_FAILURE, r2 = RT_OK;
  RunOn(user.Get(), [&] {
    int32_t small = 4096;
    EXPECT_EQ(proxy->SetOption(RT_OPT_TRANSPORT_SND_BUF_LEN, &small), RT_OK);
    r1 = proxy->SendData(*MakeChain(first, 8), 0, true);
  });
  EXPECT_EQ(r1, RT_OK);  // posted
  RunOn(net, [] {});     // the network thread has tried it: the rest waits in the ring
  CRtMessageBlock* rest = MakeChain(second, 1);
  RunOn(user.Get(), [&] { r2 = proxy->SendData(*rest, 0, true); });
  EXPECT_EQ(r2, RT_ERROR_PARTIAL_DATA);
  EXPECT_EQ(rest->GetChainedLength(), second.size());
  std::atomic<bool> sentRest{false};
  sink.onSend = [&](IRtTransport*) {
    if (!sentRest.exchange(true)) {
      EXPECT_EQ(proxy->SendData(*rest, 0, true), RT_OK);
    }
  };
  EXPECT_TRUE(pair.ReadPeer(first.size() + second.size(), 60) == first + second);
  ASSERT_TRUE(WaitUntil([&] { return sentRest.load(); }));
  RunOn(user.Get(), [] {});
  EXPECT_EQ(sink.Sends(), 1);
  EXPECT_EQ(sink.SendThreads()[0], user.Get()->GetThreadId());
  Finish(proxy, lower, user.Get(), net);
}

// Sends posted while the network thread was busy pile up behind a partial write: the ring grows
// 16 -> 32 -> 64 and keeps their order; a partial write made directly keeps a copy of the rest.
TEST_F(ProxyTest, TheRingGrowsAndKeepsByteOrder) {
  CRtThread* net = nets_[1];
  UserThread user;
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* lower = Tcp(net, pair.a);
  CRtTransportThreadProxy* proxy = Wrap(lower, net, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  RunOn(net, [&] {
    int32_t small = 4096;
    lower->SetOption(RT_OPT_TRANSPORT_SND_BUF_LEN, &small);
  });
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  net->PostNetworkEvent([gate] { gate.wait(); });
  std::string expected;
  RunOn(user.Get(), [&] {
    for (int i = 0; i < 40; ++i) {
      std::string part = Pattern(65536, 100 + i);
      expected += part;
      EXPECT_EQ(proxy->SendData(*MakeChain(part, 2), 0, true), RT_OK);
    }
  });
  release.set_value();
  uint32_t capacity = 0;
  RunOn(net, [&] { capacity = proxy->GetRingCapacity(); });
  EXPECT_EQ(capacity, 64u);
  EXPECT_TRUE(pair.ReadPeer(expected.size(), 60) == expected);

  // Directly on the network thread with the destroy flag clear: the caller's chain is left advanced
  // past what was written, and the ring's copy carries the rest.
  const std::string more = Pattern(1 << 20, 300);
  CRtMessageBlock* mine = MakeChain(more, 4);
  RtResult rv = RT_ERROR_FAILURE;
  uint32_t left = 0;
  RunOn(net, [&] {
    rv = proxy->SendData(*mine, 0, false);
    left = mine->GetChainedLength();
  });
  EXPECT_EQ(rv, RT_OK);
  EXPECT_LT(left, more.size());
  EXPECT_TRUE(pair.ReadPeer(more.size(), 60) == more);
  mine->DestroyChained();
  Finish(proxy, lower, user.Get(), net);
}

TEST_F(ProxyTest, NothingReachesTheUserAfterDisconnectAndDeletionHappensOnceOnTheNetworkThread) {
  TestLog log;
  CRtThread* net = nets_[0];
  UserThread user;
  RecordingSink sink;
  auto* lower = new FakeLower();
  lower->AddReference();
  CRtTransportThreadProxy* proxy = Wrap(lower, net, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  RunOn(user.Get(), [&] { EXPECT_EQ(proxy->Disconnect(RT_OK), RT_OK); });
  RunOn(net, [&] {
    EXPECT_EQ(lower->disconnects, std::vector<RtResult>{RT_OK});
    CRtMessageBlock mb(3u, "abc", 0, 3);
    proxy->OnReceive(mb, lower);
    proxy->OnDisconnect(RT_ERROR_NETWORK_SOCKET_ERROR, lower);
  });
  RunOn(user.Get(), [] {});
  EXPECT_EQ(sink.Receives(), 0);
  EXPECT_TRUE(sink.Disconnects().empty());
  // A reference taken and dropped again after the last release starts no second deletion.
  RunOn(net, [&] {
    proxy->ReleaseReference();
    proxy->AddReference();
    proxy->ReleaseReference();
  });
  EXPECT_EQ(log.Count("CRtTransportThreadProxy::OnReferenceDestory pending destroy"), 1);
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtTransportThreadProxy") == 1; }));
  RunOn(net, [] {});
  EXPECT_EQ(log.Count("~CRtTransportThreadProxy"), 1);
  EXPECT_EQ(log.Count("IsEqualCurrentThread(m_networkThread->GetThreadId())"), 0);
  RunOn(net, [&] { lower->ReleaseReference(); });
}

// The user lets go of its last reference without a disconnect while the user thread is busy, and a
// notice of the lower transport comes before the network thread has deleted the proxy: nothing is
// posted for it, the proxy goes, and the user thread, once free, runs nothing on the freed proxy.
TEST_F(ProxyTest, ANoticeAfterTheLastReleasePostsNothing) {
  struct Case {
    const char* name;
    std::function<void(CRtTransportThreadProxy*, IRtTransport*)> notice;
  };
  const Case cases[] = {
      {"receive", [](CRtTransportThreadProxy* p, IRtTransport* l) {
         CRtMessageBlock mb(3u, "abc", 0, 3);
         p->OnReceive(mb, l);
       }},
      {"send-ready", [](CRtTransportThreadProxy* p, IRtTransport* l) { p->OnSend(l); }},
      {"disconnect", [](CRtTransportThreadProxy* p, IRtTransport* l) { p->OnDisconnect(RT_ERROR_NETWORK_SOCKET_ERROR, l); }},
      {"stream open", [](CRtTransportThreadProxy* p, IRtTransport* l) { p->OnStreamOpen(RT_OK, l, 1, true, false); }},
      {"stream receive", [](CRtTransportThreadProxy* p, IRtTransport* l) {
         CRtMessageBlock mb(3u, "abc", 0, 3);
         p->OnStreamReceive(1, mb, l);
       }},
  };
  CRtThread* net = nets_[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog log;
    UserThread user;
    RecordingSink sink;
    auto* lower = new FakeLower();
    lower->AddReference();
    CRtTransportThreadProxy* proxy = Wrap(lower, net, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    user.Get()->PostNetworkEvent([gate] { gate.wait(); });
    RunOn(net, [&] {
      proxy->ReleaseReference();
      c.notice(proxy, lower);
    });
    EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtTransportThreadProxy") == 1; }));
    release.set_value();
    RunOn(user.Get(), [] {});
    EXPECT_EQ(sink.Receives(), 0);
    EXPECT_EQ(sink.Sends(), 0);
    EXPECT_TRUE(sink.Disconnects().empty());
    // The deletion disconnects a lower transport that has not reported its own loss.
    EXPECT_EQ(lower->disconnects, std::string(c.name) == "disconnect" ? std::vector<RtResult>{}
                                                                      : std::vector<RtResult>{RT_OK});
    RunOn(net, [&] { lower->ReleaseReference(); });
  }
}

// An event that took a reference again after the last release (a notice that passed the pending
// check just before the release) keeps the proxy until it has dropped that reference: the deletion
// request that finds it held waits, and the drop deletes.
TEST_F(ProxyTest, AReferenceTakenAfterTheLastReleaseKeepsTheProxyUntilDropped) {
  TestLog log;
  CRtThread* net = nets_[0];
  UserThread user;
  RecordingSink sink;
  auto* lower = new FakeLower();
  lower->AddReference();
  CRtTransportThreadProxy* proxy = Wrap(lower, net, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  RunOn(net, [&] {
    proxy->ReleaseReference();
    proxy->AddReference();  // as an event made in that moment does
  });
  // The request has run: it kept the proxy, or (wrongly) deleted it.
  ASSERT_TRUE(WaitUntil([&] {
    return log.Count("kept for the events holding it, references=1") == 1 || log.Count("~CRtTransportThreadProxy") == 1;
  }));
  EXPECT_EQ(log.Count("~CRtTransportThreadProxy"), 0) << "deleted while a reference was held";
  if (log.Count("~CRtTransportThreadProxy") == 0) RunOn(user.Get(), [&] { proxy->ReleaseReference(); });
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtTransportThreadProxy") == 1; }));
  RunOn(net, [] {});
  EXPECT_EQ(log.Count("~CRtTransportThreadProxy"), 1);
  EXPECT_EQ(log.Count("IsEqualCurrentThread(m_networkThread->GetThreadId())"), 0);
  RunOn(net, [&] { lower->ReleaseReference(); });
}

// The user's last release is held inside its drop to zero, before that drop posts its deletion
// request, while the network thread takes a reference from zero and drops it again (as a notice
// made in that moment does) and that second drop's request runs: the proxy is still there when the
// held drop goes on, and goes once, after it.
TEST_F(ProxyTest, ADropToZeroOnItsWayOutlivesTheRequestOfALaterOne) {
  TestLog log;
  CRtThread* net = nets_[0];
  UserThread user;
  RecordingSink sink;
  auto* lower = new FakeLower();
  lower->AddReference();
  CRtTransportThreadProxy* proxy = Wrap(lower, net, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  const uint32_t userThread = user.Get()->GetThreadId();
  std::promise<void> entered, resume;
  std::shared_future<void> go = resume.get_future().share();
  CRtTransportThreadProxy::SetDropHookForTest([&entered, go, userThread](CRtTransportThreadProxy*) {
    if (!CRtThreadManager::IsEqualCurrentThread(userThread)) return;
    entered.set_value();
    go.wait();
  });
  user.Get()->PostNetworkEvent([proxy] { proxy->ReleaseReference(); });
  entered.get_future().wait();
  RunOn(net, [&] {
    proxy->AddReference();
    proxy->ReleaseReference();
  });
  RunOn(net, [] {});  // the request of the second drop has run
  EXPECT_EQ(log.Count("~CRtTransportThreadProxy"), 0) << "deleted under a drop still on its way";
  resume.set_value();
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtTransportThreadProxy") == 1; }));
  RunOn(user.Get(), [] {});
  CRtTransportThreadProxy::SetDropHookForTest(nullptr);
  RunOn(net, [] {});
  EXPECT_EQ(log.Count("~CRtTransportThreadProxy"), 1);
  RunOn(net, [&] { lower->ReleaseReference(); });
}

TEST_F(ProxyTest, ChangingTheUserThreadMovesQueuedReceivesInOrder) {
  CRtThread* net = nets_[0];
  UserThread first, second;
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* lower = Tcp(net, pair.a);
  CRtTransportThreadProxy* proxy = Wrap(lower, net, first.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  first.Get()->PostNetworkEvent([gate] { gate.wait(); });
  const char* parts[] = {"one,", "two,", "three"};
  uint32_t sent = 0, read = 0;
  for (const char* p : parts) {
    ::send(pair.b, p, strlen(p), 0);
    sent += static_cast<uint32_t>(strlen(p));
    // Read by the lower transport, so its copy waits in the blocked user thread's queue.
    ASSERT_TRUE(WaitUntil([&] {
      uint32_t n = 0;
      RunOn(net, [&] { lower->GetOption(RT_OPT_TRANSPORT_RCV_BYTES, &n); });
      read += n;
      return read == sent;
    }));
  }
  EXPECT_EQ(sink.Receives(), 0);
  uint32_t tid = second.Get()->GetThreadId();
  EXPECT_EQ(proxy->SetOption(RT_OPT_PROXY_USER_THREAD, &tid), RT_OK);
  uint32_t bogus = 0xFFFFFFF2u;
  EXPECT_EQ(proxy->SetOption(RT_OPT_PROXY_USER_THREAD, &bogus), RT_ERROR_UNEXPECTED);
  release.set_value();
  ASSERT_TRUE(WaitUntil([&] { return sink.Data() == "one,two,three"; }));
  for (uint32_t t : sink.RecvThreads()) EXPECT_EQ(t, tid);
  // Later notifications follow the new user thread too.
  Finish(proxy, lower, second.Get(), net);
}

TEST_F(ProxyTest, BindThreadByConnectionType) {
  CRtThread* a = nets_[0];
  CRtThread* b = nets_[1];
  UserThread user, user2;
  struct Case {
    RtConnectionType type;
    RtResult expected;
    bool moves;
  } cases[] = {{CRtConnectionManager::CTYPE_UDP, RT_ERROR_UNEXPECTED, false},
               {CRtConnectionManager::CTYPE_QUIC, RT_OK, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RecordingSink sink;
    auto* lower = new FakeLower();
    lower->AddReference();
    CRtTransportThreadProxy* proxy = Wrap(lower, a, user.Get(), c.type, 0, &sink);
    CRtBindThreadParam param(b, user2.Get());
    EXPECT_EQ(proxy->SetOption(RT_OPT_BIND_THREAD, &param), c.expected);
    EXPECT_EQ(proxy->GetNetworkThread(), a);
    if (c.type == CRtConnectionManager::CTYPE_QUIC) {
      EXPECT_EQ(proxy->GetUserThread(), user2.Get());
    }
    Finish(proxy, lower, proxy->GetUserThread(), a);
  }

  // TCP: the lower transport and the proxy's network side move; data keeps flowing.
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* lower = Tcp(a, pair.a);
  CRtTransportThreadProxy* proxy = Wrap(lower, a, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  CRtBindThreadParam same(a, user.Get());
  EXPECT_EQ(proxy->SetOption(RT_OPT_BIND_THREAD, &same), RT_ERROR_UNEXPECTED);
  CRtBindThreadParam toB(b, user.Get());
  EXPECT_EQ(proxy->SetOption(RT_OPT_BIND_THREAD, &toB), RT_OK);
  EXPECT_EQ(proxy->GetNetworkThread(), b);
  RunOn(a, [] {});
  RunOn(b, [] {});
  EXPECT_EQ(lower->GetBindThread(), b);
  ::send(pair.b, "moved", 5, 0);
  ASSERT_TRUE(WaitUntil([&] { return sink.Data() == "moved"; }));
  RunOn(user.Get(), [&] { EXPECT_EQ(proxy->SendData(*MakeChain("fine", 1), 0, true), RT_OK); });
  EXPECT_EQ(pair.ReadPeer(4), "fine");
  Finish(proxy, lower, user.Get(), b);
}

TEST_F(ProxyTest, ALowerConnectionThatCannotMoveIsReportedLost) {
  CRtThread* a = nets_[0];
  CRtThread* b = nets_[1];
  UserThread user;
  RecordingSink sink;
  auto* lower = new FakeLower();
  lower->AddReference();
  lower->bindResult = RT_ERROR_INVALID_STATUS;
  CRtTransportThreadProxy* proxy = Wrap(lower, a, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  CRtBindThreadParam toB(b, user.Get());
  EXPECT_EQ(proxy->SetOption(RT_OPT_BIND_THREAD, &toB), RT_OK);
  ASSERT_TRUE(WaitUntil([&] { return !sink.Disconnects().empty(); }));
  EXPECT_EQ(sink.Disconnects(), std::vector<RtResult>{RT_ERROR_NETWORK_SOCKET_CLOSE});
  EXPECT_EQ(sink.DiscThreads()[0], user.Get()->GetThreadId());
  EXPECT_EQ(proxy->GetNetworkThread(), a);
  RunOn(a, [&] { EXPECT_EQ(lower->disconnects, std::vector<RtResult>{RT_OK}); });
  Finish(proxy, lower, user.Get(), a);
}

// Option calls from the user thread run where the lower transport lives.
TEST_F(ProxyTest, UserThreadOptionCallsRunOnTheNetworkThread) {
  CRtThread* net = nets_[1];
  UserThread user;
  RecordingSink sink;
  auto* lower = new FakeLower();
  lower->AddReference();
  CRtTransportThreadProxy* proxy = Wrap(lower, net, user.Get(), CRtConnectionManager::CTYPE_TCP, 0, &sink);
  RunOn(user.Get(), [&] {
    int32_t v = 8192;
    EXPECT_EQ(proxy->SetOption(RT_OPT_TRANSPORT_SND_BUF_LEN, &v), RT_OK);
    uint16_t idle = 30;
    EXPECT_EQ(proxy->SetOption(RT_OPT_CONN_IDLE_TIMEOUT, &idle), RT_OK);
    uint32_t got = 0;
    EXPECT_EQ(proxy->GetOption(RT_OPT_TRANSPORT_RCV_BYTES, &got), RT_OK);
    EXPECT_EQ(got, 1234u);
    IRtTransport* inner = nullptr;
    EXPECT_EQ(proxy->GetOption(RT_OPT_TRANSPORT_LOWER, &inner), RT_OK);
    EXPECT_EQ(inner, lower);
    EXPECT_EQ(proxy->SetOption(RT_OPT_TRANSPORT_LOWER, &inner), RT_OK);
  });
  RunOn(net, [&] {
    // The bind at wrapping time, then the user's two.
    ASSERT_EQ(lower->setThreads.size(), 3u);
    for (auto& s : lower->setThreads) EXPECT_EQ(s.second, net->GetThreadId()) << s.first;
    EXPECT_EQ(lower->setThreads[2].first, static_cast<uint32_t>(RT_OPT_CONN_IDLE_TIMEOUT));
    ASSERT_EQ(lower->getThreads.size(), 1u);
    EXPECT_EQ(lower->getThreads[0].second, net->GetThreadId());
  });
  Finish(proxy, lower, user.Get(), net);
}

}  // namespace

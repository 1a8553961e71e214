// The connection manager's type table, the connector thread proxy between a user thread and a
// network thread, and the network-thread manager's loads and per-thread resources.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "rtconnectionmanager.h"
#include "rtconnrlbtcpclient.h"
#include "rtrudpclientserver.h"
#include "rtconnectorthreadproxy.h"
#include "rtconnectorwrapper.h"
#include "rtnetworkthreadmanager.h"
#include "rttransporttcp.h"
#include "rttransportthreadproxy.h"
#include "rttransporttesthelpers.h"

namespace {

// A loopback listener; its port.
struct Listener4 {
  Listener4() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    listen(fd, 8);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener4() { close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

// A port of this host with nobody listening (the listener's own port once it is closed).
uint16_t RefusedPortOf(const Listener4&) {
  Listener4 gone;
  return gone.port;
}

TEST(ConnectionManagerTypes, TheTypeTable) {
  struct Case {
    RtConnectionType type;
    RtResult result;
    const char* log;  // a line the case must log, or ""
  };
  const Case cases[] = {
      {0x1, RT_OK, ""},
      {0x8000, RT_OK, ""},
      {0x2, RT_OK, ""},
      {0x4, RT_OK, ""},
      {0x5, RT_OK, ""},
      {0x8, RT_OK, ""},
      {0xC, RT_OK, ""},
      {0x100, RT_OK, ""},
      {0x3, RT_ERROR_INVALID_ARG, "CRtConnectionManager::CreateBaseConnector, wrong type=3"},
      {0x10000, RT_ERROR_INVALID_ARG, "CRtConnectionManager::CreateBaseConnector, wrong type=0"},
      {0x28000, RT_ERROR_INVALID_ARG, "CRtConnectionManager::CreateConnConnector, invalid type=163840"},
      {0x8001, RT_OK, ""},
      {0x60001, RT_OK, ""},
      {0x20005, RT_OK, ""},
      {0x28001, RT_OK, ""},
      {0x120002, RT_OK, ""},
      {0x20002, RT_ERROR_INVALID_ARG, "CRtConnectionManager::CreateConnConnector, invalid type=131074"},
      {0x68000, RT_OK, ""},
  };
  // On a network thread: the deferred deletions of what is released run on its timers.
  CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TestLog log;
    IRtConnector* conn = nullptr;
    RtResult rv = 0;
    RunOn(net, [&] { rv = CRtConnectionManager::Instance()->CreateConnClient(c.type, conn); });
    EXPECT_EQ(c.result, rv);
    if (*c.log) {
      EXPECT_EQ(1, log.Count(c.log));
    }
    if (c.result == RT_OK) {
      ASSERT_NE(nullptr, conn);
      auto* proxy = static_cast<CRtConnectorThreadProxy*>(conn);
      if (c.type == CRtConnectionManager::CTYPE_RUDP) {
        auto* front = static_cast<CConnConnectorT<CRtRudpConnClient>*>(proxy->GetInnerConnector());
        EXPECT_EQ(c.type, front->GetType());
        EXPECT_EQ(2, static_cast<CRtConnectorWrapper*>(front->GetBaseConnector())->GetType());
      } else if (c.type > 0xFFFF) {
        auto* front = static_cast<CConnConnectorT<CRtConnRlbTcpClient>*>(proxy->GetInnerConnector());
        EXPECT_EQ(c.type, front->GetType());
        if ((c.type & 0x8000) == 0) {  // the proxy types race through a detection connector
          EXPECT_EQ(c.type & 0xFFFF, static_cast<CRtConnectorWrapper*>(front->GetBaseConnector())->GetType());
        }
      } else if (c.type != CRtConnectionManager::CTYPE_DETECTION) {
        auto* front = static_cast<CRtConnectorWrapper*>(proxy->GetInnerConnector());
        EXPECT_EQ(c.type, front->GetType());
      }
      EXPECT_TRUE(conn->IsConnector());
      RunOn(net, [&] { conn->ReleaseReference(); });
    } else {
      EXPECT_EQ(nullptr, conn) << "a failed creation leaves the out pointer as it was";
    }
    if ((c.type & 0xFFFF) == CRtConnectionManager::CTYPE_DETECTION) {
      EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtDetectionConnector") == 1; }));
    }
  }
}

TEST(ConnectionManagerTypes, NetworkOptionDefaults) {
  CRtNetworkOptions o;
  EXPECT_FALSE(o.m_bReuseAddress);
  EXPECT_FALSE(o.m_bSslConnectorOnCallingThread);
  EXPECT_FALSE(o.m_bReserved);
  const uint64_t values[] = {o.m_quicInitialMaxData, o.m_quicInitialMaxStreamDataBidiLocal,
                             o.m_quicInitialMaxStreamDataBidiRemote, o.m_quicInitialMaxStreamDataUni,
                             o.m_quicInitialMaxStreamsBidi, o.m_quicInitialMaxStreamsUni, o.m_quicMaxWindow,
                             o.m_quicMaxStreamWindow, o.m_quicHandshakeTimeoutSec, o.m_quicIdleTimeoutSec,
                             o.m_quicStatisticsIntervalSec, o.m_quicMaxSendBuffer};
  const uint64_t want[] = {5242880, 5242880, 5242880, 5242880, 100, 100, 209715200, 209715200, 10, 30, 0, 1048576};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(want[i], values[i]) << "value " << i;
  EXPECT_TRUE(o.m_quicServerName.empty() && o.m_quicText2.empty() && o.m_quicText3.empty() && o.m_quicText4.empty());
  EXPECT_FALSE(o.m_bQuicKeyLog || o.m_bQuicFlag3 || o.m_bQuicFlag4 || o.m_bQuicFlag5);
  EXPECT_EQ(0, o.m_quicValue1 + o.m_quicValue2);
}

// Moving a transport: off its thread 10006, to an unknown thread 10011, to its own thread 0 with
// no SetOption.
TEST(ConnectionManagerRebind, TheRebindTable) {
  class Trpt : public CRtTransportTcp {
   public:
    using CRtTransportTcp::CRtTransportTcp;
    RtResult SetOption(uint32_t aCommand, void* aArg) override {
      ++sets;
      return CRtTransportTcp::SetOption(aCommand, aArg);
    }
    int sets = 0;
  };
  std::vector<CRtThread*> nets = NetworkThreads();
  CRtThread* net = nets[0];
  Trpt* t = nullptr;
  TcpPair pair;
  RunOn(net, [&] {
    t = new Trpt(net);
    t->AddReference();
    t->GetPeer().SetHandle(pair.a);
    pair.a = -1;
  });
  CRtConnectionManager* m = CRtConnectionManager::Instance();
  TestLog log;
  EXPECT_EQ(RT_ERROR_UNEXPECTED, m->RebindTransportWithThread(t, nets[1]->GetThreadId())) << "off its thread";
  RunOn(net, [&] {
    EXPECT_EQ(RT_ERROR_NOT_FOUND, m->RebindTransportWithThread(t, 4242424));
    EXPECT_EQ(RT_OK, m->RebindTransportWithThread(t, net->GetThreadId()));
    EXPECT_EQ(0, t->sets) << "no SetOption for the same thread";
    t->Disconnect(RT_OK);
    t->ReleaseReference();
  });
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtTransportTcp this=") >= 1; }));
}

TEST(ConnectionManagerTypes, ARegisteredReliableCreatorIsUsed) {
  struct Fake : IRtConnector, CRtReferenceControlT<CRtMutexThread> {
    explicit Fake(IRtConnector* aBase) : base(aBase) {}
    uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
    uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
    bool IsConnector() override { return true; }
    int AsycConnect(IRtAcceptorConnectorSink*, const CRtInetAddr&, CRtTimeValue*, CRtInetAddr*) override { return 0; }
    void CancelConnect() override {}
    CRtAutoPtr<IRtConnector> base;
  };
  RtConnectionType seen = 0;
  CRtConnectionManager::Instance();  // the manager registers the built-in creators when it is made
  CRtConnectionManager::SetReliableConnectorCreator(CRtConnectionManager::RELIABLE_TCP,
                                                    [&](IRtConnector* aBase, RtConnectionType aType) {
                                                      seen = aType;
                                                      return new Fake(aBase);
                                                    });
  IRtConnector* conn = nullptr;
  EXPECT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnConnector(0x20001, conn));
  EXPECT_EQ(0x20001u, seen);
  ASSERT_NE(nullptr, conn);
  auto* base = static_cast<CRtConnectorWrapper*>(static_cast<Fake*>(conn)->base.Get());
  EXPECT_EQ(1u, base->GetType()) << "built over the base connector of the low half";
  conn->ReleaseReference();
  CRtConnectionManager::SetReliableConnectorCreator(CRtConnectionManager::RELIABLE_TCP, nullptr);
  RtConnRlbTcpRegister();
}

// ---- the connector thread proxy ----

class UserSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aId) override {
    if (block) block();
    std::lock_guard<std::mutex> lock(m_lock);
    reasons.push_back(aReason);
    threads.push_back(::GetCurrentThreadId());
    ids.push_back(aId);
    if (aTrpt) {
      aTrpt->AddReference();
      transports.push_back(aTrpt);
    }
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return reasons.size();
  }
  std::mutex m_lock;
  std::vector<RtResult> reasons;
  std::vector<uint32_t> threads;
  std::vector<IRtAcceptorConnectorId*> ids;
  std::vector<IRtTransport*> transports;
  std::function<void()> block;
};

class ConnectorProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { SharedLog::Instance().Clear(); }
  void TearDown() override {
    // The wait below balances constructor and destructor lines; a log cleared after a transport
    // was made would let it pass while that transport still names the user thread.
    EXPECT_GE(SharedLog::Instance().Count("CRtTransportThreadProxy, transport:"),
              static_cast<int>(sink_.transports.size()));
    for (auto* t : sink_.transports) {
      RunOn(user_.Get(), [&] {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      });
    }
    EXPECT_TRUE(WaitTransportsGone());
  }
  IRtConnector* Client(RtConnectionType aType = CRtConnectionManager::CTYPE_TCP) {
    IRtConnector* c = nullptr;
    EXPECT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnClient(aType, c));
    return c;
  }
  UserThread user_;
  UserSink sink_;
};

TEST_F(ConnectorProxyTest, FromAUserThreadTheIndicationComesBackToIt) {
  Listener4 l;
  IRtConnector* c = Client();
  int rv = 99;
  RunOn(user_.Get(), [&] { rv = c->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", l.port)); });
  EXPECT_EQ(0, rv);
  ASSERT_TRUE(WaitUntil([&] { return sink_.Count() == 1; }));
  EXPECT_EQ(RT_OK, sink_.reasons[0]);
  EXPECT_EQ(user_.Get()->GetThreadId(), sink_.threads[0]);
  EXPECT_EQ(c, sink_.ids[0]) << "the proxy itself is the request id";
  ASSERT_EQ(1u, sink_.transports.size());
  EXPECT_NE(nullptr, dynamic_cast<CRtTransportThreadProxy*>(sink_.transports[0]));
  // The last release on the user thread deletes the proxy on its network thread. The log is not
  // cleared here: the transport made above is still alive, and TearDown's wait counts its lines.
  SharedLog& log = SharedLog::Instance();
  int gone = log.Count("~CRtConnectorThreadProxy");
  RunOn(user_.Get(), [&] { c->ReleaseReference(); });
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtConnectorThreadProxy") == gone + 1; }));
  EXPECT_EQ(CRtThreadManager::Instance()->GetDefaultNetworkThread()->GetThreadId(),
            CRtConnectorThreadProxy::GetLastDestroyThreadIdForTest());
}

TEST_F(ConnectorProxyTest, OnANetworkThreadItRunsInline) {
  Listener4 l;
  IRtConnector* c = Client();
  CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  int rv = 99;
  RunOn(net, [&] { rv = c->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", RefusedPortOf(l))); });
  EXPECT_EQ(0, rv);
  ASSERT_TRUE(WaitUntil([&] { return sink_.Count() == 1; }));
  EXPECT_EQ(RT_ERROR_NETWORK_SOCKET_ERROR, sink_.reasons[0]);
  EXPECT_EQ(net->GetThreadId(), sink_.threads[0]);
  RunOn(net, [&] { c->ReleaseReference(); });
}

TEST_F(ConnectorProxyTest, CancelRightAfterConnectReportsNothingAndAConnectAfterItIsRefused) {
  Listener4 l;
  IRtConnector* c = Client();
  int again = 0;
  RunOn(user_.Get(), [&] {
    EXPECT_EQ(0, c->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", l.port)));
    c->CancelConnect();
    c->CancelConnect();
  });
  // Let the network thread run both events (the cancelled inner connector reports nothing after
  // them), then the user thread anything they posted.
  RunOn(CRtThreadManager::Instance()->GetDefaultNetworkThread(), [] {});
  RunOn(user_.Get(), [] {});
  RunOn(user_.Get(), [&] { again = c->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", l.port)); });
  EXPECT_EQ(RT_ERROR_NOT_INITIALIZED, again) << "the inner connector is gone";
  EXPECT_EQ(0u, sink_.Count());
  RunOn(user_.Get(), [&] { c->ReleaseReference(); });
}

// A sink that waits inside the indication for another thread which itself uses the proxy.
TEST_F(ConnectorProxyTest, ASinkWaitingForAnotherThreadDoesNotDeadlock) {
  Listener4 l;
  IRtConnector* c = Client();
  CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  std::atomic<bool> otherDone{false};
  sink_.block = [&] {
    std::thread other([&] {
      c->CancelConnect();  // takes the proxy's lock
      otherDone = true;
    });
    other.join();
  };
  RunOn(net, [&] { EXPECT_EQ(0, c->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", l.port))); });
  ASSERT_TRUE(WaitUntil([&] { return sink_.Count() == 1; }, 10000)) << "deadlocked";
  EXPECT_TRUE(otherDone);
  RunOn(net, [&] { c->ReleaseReference(); });
}

// An inner connector that keeps the sink it was given, so that a test reports its indication at the
// moment it chooses.
class HeldConnector : public IRtConnector, public CRtReferenceControlT<CRtMutexThread> {
 public:
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return true; }
  int AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr&, CRtTimeValue*, CRtInetAddr*) override {
    sink = aSink;
    return RT_OK;
  }
  void CancelConnect() override {
    ++cancels;
    sink = nullptr;
  }
  std::atomic<IRtAcceptorConnectorSink*> sink{nullptr};
  std::atomic<int> cancels{0};
};

// The user drops its last reference on a user thread while the connect runs, and the indication
// comes on the network thread before the deletion there: it reaches no sink and takes no reference
// under which the pending deletion would free the proxy, which goes exactly once, cancelling its
// inner connector.
TEST(ConnectorProxyRelease, AnIndicationAfterTheLastReleaseReachesNoSink) {
  struct Case {
    const char* name;
    int threadMode;
  };
  const Case cases[] = {{"posted to the user thread", 0}, {"delivered on the network thread", 1}};
  CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog log;
    UserThread user;
    UserSink sink;
    auto* inner = new HeldConnector();
    inner->AddReference();
    auto* proxy = new CRtConnectorThreadProxy(CRtConnectionManager::CTYPE_TCP, c.threadMode, inner);
    proxy->AddReference();
    RunOn(user.Get(), [&] { EXPECT_EQ(RT_OK, proxy->AsycConnect(&sink, CRtInetAddr("127.0.0.1", 9))); });
    ASSERT_TRUE(WaitUntil([&] { return inner->sink.load() != nullptr; }));
    // The network thread holds the indication until the release has launched the deletion behind
    // it; the user thread is held until the network thread has run both.
    std::promise<void> netGo, userGo;
    std::shared_future<void> netGate = netGo.get_future().share(), userGate = userGo.get_future().share();
    IRtAcceptorConnectorSink* innerSink = inner->sink;
    net->PostNetworkEvent([netGate, innerSink, inner] {
      netGate.wait();
      innerSink->OnConnectIndication(RT_ERROR_NETWORK_SOCKET_ERROR, nullptr, inner);
    });
    std::atomic<bool> released{false};
    user.Get()->PostNetworkEvent([&, userGate] {
      proxy->ReleaseReference();
      released = true;
      userGate.wait();
    });
    ASSERT_TRUE(WaitUntil([&] { return released.load(); }));
    netGo.set_value();
    RunOn(net, [] {});
    userGo.set_value();
    RunOn(user.Get(), [] {});
    EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtConnectorThreadProxy") == 1; }));
    RunOn(net, [] {});
    RunOn(user.Get(), [] {});
    EXPECT_EQ(log.Count("~CRtConnectorThreadProxy"), 1);
    EXPECT_EQ(sink.Count(), 0u) << "the sink heard of a connect after its proxy's last release";
    EXPECT_EQ(inner->cancels.load(), 1) << "the inner connector was not cancelled";
    RunOn(net, [&] { inner->ReleaseReference(); });
  }
}

// ---- the network-thread manager ----

TEST(NetworkThreadManager, LeastLoadChoiceAndDecreaseBelowZero) {
  CRtNetworkThreadManager* m = CRtNetworkThreadManager::Instance();
  std::vector<CRtThread*> nets = NetworkThreads();
  ASSERT_EQ(2u, nets.size());
  uint32_t lo = std::min(nets[0]->GetThreadId(), nets[1]->GetThreadId());
  uint32_t hi = std::max(nets[0]->GetThreadId(), nets[1]->GetThreadId());
  int loLoad = 0, hiLoad = 0;
  ASSERT_EQ(RT_OK, m->GetThreadLoad(lo, loLoad));
  ASSERT_EQ(RT_OK, m->GetThreadLoad(hi, hiLoad));
  // Level both, then a tie goes to the lower id; one more on it and the other wins.
  for (int i = loLoad; i < hiLoad; ++i) m->IncreaseThreadLoad(lo, 0, false);
  for (int i = hiLoad; i < loLoad; ++i) m->IncreaseThreadLoad(hi, 0, true);
  uint32_t pick = 0;
  int load = -5;
  m->GetMinLoadThread(pick, &load);
  EXPECT_EQ(lo, pick);
  EXPECT_EQ(std::max(loLoad, hiLoad), load);
  m->IncreaseThreadLoad(lo, 0, true);  // UDP counts in the load too
  m->GetMinLoadThread(pick);
  EXPECT_EQ(hi, pick);
  CRtThread* chosen = nullptr;
  EXPECT_EQ(RT_OK, m->GetNetworkThread(chosen, 1));
  EXPECT_EQ(hi, chosen->GetThreadId());
  CRtThread* untouched = reinterpret_cast<CRtThread*>(0x1);
  EXPECT_EQ(RT_ERROR_FAILURE, m->GetNetworkThread(untouched, 2));
  EXPECT_EQ(reinterpret_cast<CRtThread*>(0x1), untouched);
  RunOn(nets[0], [&] {
    CRtThread* self = nullptr;
    EXPECT_EQ(RT_OK, m->GetNetworkThread(self, 0));
    EXPECT_EQ(nets[0], self);
  });

  // A decrease below zero is logged and the load held at 0, not left to win every choice.
  TestLog log;
  int now = 0;
  m->GetThreadLoad(hi, now);
  for (int i = 0; i <= now; ++i) m->DecreaseThreadLoad(hi, 0, false);
  int after = -1;
  m->GetThreadLoad(hi, after);
  EXPECT_EQ(0, after);
  EXPECT_EQ(1, log.Count("it->second->m_load>=0"));
  for (int i = 0; i < now; ++i) m->IncreaseThreadLoad(hi, 0, false);
}

TEST(NetworkThreadManager, UnknownIdsAndPerThreadResources) {
  CRtNetworkThreadManager* m = CRtNetworkThreadManager::Instance();
  TestLog log;
  int load = 7;
  EXPECT_EQ(RT_ERROR_NOT_FOUND, m->GetThreadLoad(4242424, load));
  EXPECT_EQ(RT_ERROR_NOT_FOUND, m->IncreaseThreadLoad(4242424, 0, false));
  EXPECT_EQ(RT_ERROR_NOT_FOUND, m->DecreaseThreadLoad(4242424, 0, false));
  EXPECT_EQ(3, log.Count("network thread not found! threadid=4242424"));
  log.Clear();
  RtIovec* iov = nullptr;
  char* buf = nullptr;
  EXPECT_EQ(RT_ERROR_NOT_FOUND, m->GetThreadBuffer(4242424, &iov, &buf));
  EXPECT_EQ(RT_ERROR_NOT_FOUND, m->GetRudpResources(4242424, nullptr, nullptr));
  EXPECT_EQ(nullptr, m->GetRlbTcpPduPool(4242424));
  EXPECT_EQ(0, log.Count("4242424")) << "the resource look-ups log nothing";

  for (CRtThread* t : NetworkThreads()) {
    auto* pdus = m->GetRlbTcpPduPool(t->GetThreadId());
    ASSERT_NE(nullptr, pdus);
    EXPECT_EQ("RlbTcpPduData", pdus->GetName());
    ASSERT_GE(pdus->GetFreeCount(), 64u);
    EXPECT_EQ(RT_RLBTCP_PDU_DATA, pdus->PeekFree(0)->m_type);
    CRtMemoryPoolT<RtRudpPacket>* packets = nullptr;
    CRtRudpFlowControl* flow = nullptr;
    ASSERT_EQ(RT_OK, m->GetRudpResources(t->GetThreadId(), &packets, &flow));
    EXPECT_EQ("RudpPacket", packets->GetName());
    ASSERT_GE(packets->GetFreeCount(), 64u);
    EXPECT_EQ(2, packets->PeekFree(63)->priority);
    EXPECT_EQ(t, flow->GetThread());
  }
}

TEST(RudpPointerList, GrowsFromSixteenByDoubling) {
  CRtRudpPointerList l;
  EXPECT_EQ(0u, l.Capacity());
  int x;
  l.Insert(&x);
  EXPECT_EQ(16u, l.Capacity());
  for (int i = 0; i < 16; ++i) l.Insert(&x);
  EXPECT_EQ(32u, l.Capacity());
  EXPECT_EQ(17u, l.Count());
  CRtRudpPointerList r;
  r.Reserve(64);
  EXPECT_EQ(64u, r.Capacity());
  r.Reserve(10);
  EXPECT_EQ(64u, r.Capacity());
}

}  // namespace

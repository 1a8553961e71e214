// The TCP connector on a network thread against loopback listeners, with a resolver of the test's
// own for host names.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "rtconnectortcp.h"
#include "rtconnectorwrapper.h"
#include "rttransporttcp.h"
#include "rttransporttesthelpers.h"
#include "win32/clock.h"

namespace {

std::atomic<bool> g_holdDns{false};

// "*.loop.test" resolves to 127.0.0.1 (port 9, which the connector must not use); "bad.test" fails.
// g_holdDns delays the answers.
int LoopResolver(const char* aHost, const char*, const addrinfo*, addrinfo** aRes) {
  while (g_holdDns) usleep(1000);
  std::string host = aHost;
  if (host.size() < 10 || host.compare(host.size() - 10, 10, ".loop.test") != 0) return EAI_NONAME;
  auto* sa = new sockaddr_in{};
  sa->sin_family = AF_INET;
  sa->sin_port = htons(9);
  sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto* ai = new addrinfo{};
  ai->ai_family = AF_INET;
  ai->ai_addr = reinterpret_cast<sockaddr*>(sa);
  ai->ai_addrlen = sizeof(*sa);
  *aRes = ai;
  return 0;
}
void LoopFree(addrinfo* aRes) {
  delete reinterpret_cast<sockaddr_in*>(aRes->ai_addr);
  delete aRes;
}

// A listening socket on loopback; its port.
struct Listener {
  explicit Listener(int aFamily) {
    fd = socket(aFamily, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (aFamily == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(*a);
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof(*a);
    }
    bind(fd, reinterpret_cast<sockaddr*>(&ss), len);
    listen(fd, 8);
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(aFamily == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  ~Listener() { close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

// A free port with nobody listening.
uint16_t RefusedPort() {
  Listener l(AF_INET);
  return l.port;  // closed when l goes
}

class Upper;
using Connector = CRtConnectorTcpT<Upper, CRtTransportTcp, CRtSocketStream>;

// The layer above: records each indication and keeps the transport it is given.
class Upper {
 public:
  void OnConnectIndication(int aReason, CRtTransportTcp* aTrpt, IRtConnectorInternal* aId) {
    std::lock_guard<std::mutex> lock(m_lock);
    reasons.push_back(aReason);
    ids.push_back(aId);
    // As the front does: the transport is opened, which takes the socket's reactor entry over.
    if (aTrpt) {
      transports.push_back(aTrpt);
      aTrpt->OpenWithSink(&sink);
    }
    if (onIndication) onIndication(aReason);
  }
  std::vector<int> Reasons() {
    std::lock_guard<std::mutex> lock(m_lock);
    return reasons;
  }
  std::mutex m_lock;
  std::vector<int> reasons;
  std::vector<IRtConnectorInternal*> ids;
  std::vector<CRtTransportTcp*> transports;
  std::function<void(int)> onIndication;
  RecordingSink sink;
};

class ConnectorTcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = NetworkThreads().at(0);
    CRtDnsManager::SetResolver(&LoopResolver, &LoopFree);
  }
  void TearDown() override {
    RunOn(net_, [&] {
      connector_.reset();
      for (auto* t : upper_.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
    });
    CRtDnsManager::SetResolver(nullptr, nullptr);
  }
  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* aLocal = nullptr) {
    int rv = 99;
    RunOn(net_, [&] {
      if (!connector_) connector_.reset(new Connector(upper_));
      rv = connector_->Connect(aAddr, aLocal);
    });
    return rv;
  }
  bool WaitReasons(size_t aCount) {
    return WaitUntil([&] { return upper_.Reasons().size() >= aCount; });
  }
  // A host name unique to this run, so that the DNS cache starts empty for it.
  static std::string Host() {
    static int s_n = 0;
    return "h" + std::to_string(getpid()) + "-" + std::to_string(++s_n) + ".loop.test";
  }

  CRtThread* net_ = nullptr;
  Upper upper_;
  std::unique_ptr<Connector> connector_;
};

TEST_F(ConnectorTcpTest, ConnectsToIpLiteralsOfBothFamilies) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family);
    if (family == AF_INET6 && !HasV6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1): only IPv4 was tried";
    TestLog log;
    RunOn(net_, [&] { connector_.reset(); });
    Listener l(family);
    upper_.reasons.clear();
    CRtInetAddr peer(family == AF_INET ? "127.0.0.1" : "::1", l.port);
    ASSERT_EQ(0, Connect(peer));
    ASSERT_TRUE(WaitReasons(1));
    EXPECT_EQ(std::vector<int>{0}, upper_.Reasons());
    EXPECT_EQ(connector_.get(), upper_.ids.back());
    CRtInetAddr local;
    RunOn(net_, [&] {
      EXPECT_EQ(nullptr, connector_->GetPendingTransport()) << "handed over";
      EXPECT_EQ(RT_OK, upper_.transports.back()->GetOption(RT_OPT_TRANSPORT_LOCAL_ADDR, &local));
      EXPECT_EQ(0, connector_->CancelConnect()) << "touches nothing after the hand-over";
    });
    EXPECT_EQ(family, local.GetFamily());
    EXPECT_EQ(0, log.Count("resolved ip="));
    EXPECT_EQ(1, log.Count("CRtConnectorTcpT::OnOutput, localip="));
  }
}

TEST_F(ConnectorTcpTest, RefusedPortGivesOne20001) {
  TestLog log;
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.1", RefusedPort())));
  ASSERT_TRUE(WaitReasons(1));
  RunOn(net_, [] {});
  EXPECT_EQ(std::vector<int>{RT_ERROR_NETWORK_SOCKET_ERROR}, upper_.Reasons());
  EXPECT_TRUE(upper_.transports.empty());
  RunOn(net_, [&] { EXPECT_EQ(nullptr, connector_->GetPendingTransport()); });
  EXPECT_EQ(1, log.Count("CRtConnectorTcpT::Connect_i, addr=127.0.0.1"));
}

TEST_F(ConnectorTcpTest, PendingAttemptCancelAndSecondConnect) {
  Listener l(AF_INET);
  CRtInetAddr peer("127.0.0.1", l.port);
  TestLog log;
  int second = 0;
  RunOn(net_, [&] {
    connector_.reset(new Connector(upper_));
    EXPECT_EQ(0, connector_->Connect(peer));
    second = connector_->Connect(peer);  // the first is still pending
  });
  EXPECT_EQ(-1, second);
  EXPECT_EQ(1, log.Count("!m_pTransport"));
  ASSERT_TRUE(WaitReasons(1));
  EXPECT_EQ(std::vector<int>{0}, upper_.Reasons()) << "the pending attempt went on";

  // Cancelled right away, twice: no indication ever.
  RunOn(net_, [&] {
    EXPECT_EQ(0, connector_->Connect(peer));
    EXPECT_EQ(0, connector_->CancelConnect());
    EXPECT_EQ(0, connector_->CancelConnect());
  });
  // A second connector's attempt to the same listener starts after the cancelled one's and ends
  // after it: the socket watch and the network thread handle both in order, so once the second is
  // indicated, the cancelled one would have been.
  std::unique_ptr<Connector> later;
  RunOn(net_, [&] {
    later.reset(new Connector(upper_));
    EXPECT_EQ(0, later->Connect(peer));
  });
  ASSERT_TRUE(WaitReasons(2));
  RunOn(net_, [] {});
  EXPECT_EQ((std::vector<int>{0, 0}), upper_.Reasons());
  {
    std::lock_guard<std::mutex> lock(upper_.m_lock);
    EXPECT_EQ(later.get(), upper_.ids.back()) << "the cancelled attempt was indicated";
  }
  RunOn(net_, [&] { later.reset(); });
}

TEST_F(ConnectorTcpTest, HostNamesResolveUncachedThenCachedKeepingThePort) {
  Listener l(AF_INET);
  std::string host = Host();
  TestLog log;
  bool resolving = false, socketOpen = true;
  g_holdDns = true;
  RunOn(net_, [&] {
    connector_.reset(new Connector(upper_));
    EXPECT_EQ(0, connector_->Connect(CRtInetAddr(host.c_str(), l.port)));
    resolving = connector_->IsResolving();
    socketOpen = connector_->GetPendingTransport() != nullptr;
  });
  g_holdDns = false;
  EXPECT_TRUE(resolving);
  EXPECT_FALSE(socketOpen) << "no socket before the answer";
  ASSERT_TRUE(WaitReasons(1));
  EXPECT_EQ(std::vector<int>{0}, upper_.Reasons());

  // Now in the cache: connected within the call, to the requested port, not the record's 9.
  bool pendingAtOnce = false;
  RunOn(net_, [&] {
    EXPECT_EQ(0, connector_->Connect(CRtInetAddr(host.c_str(), l.port)));
    pendingAtOnce = connector_->GetPendingTransport() != nullptr;
  });
  EXPECT_TRUE(pendingAtOnce);
  ASSERT_TRUE(WaitReasons(2));
  EXPECT_EQ((std::vector<int>{0, 0}), upper_.Reasons());
  EXPECT_GE(log.Count("CRtConnectorTcpT::Connect, resolved ip=127.0.0.1"), 1);
  EXPECT_EQ(2, log.Count("port=" + std::to_string(l.port) + " fd="));
}

TEST_F(ConnectorTcpTest, ResolutionFailureGivesOne20007AndCancelWhileResolvingNone) {
  ASSERT_EQ(0, Connect(CRtInetAddr("bad.test", 80)));
  ASSERT_TRUE(WaitReasons(1));
  RunOn(net_, [] {});
  EXPECT_EQ(std::vector<int>{RT_ERROR_NETWORK_DNS_FAILURE}, upper_.Reasons());

  std::string host = Host();
  g_holdDns = true;
  RunOn(net_, [&] {
    EXPECT_EQ(0, connector_->Connect(CRtInetAddr(host.c_str(), 80)));
    EXPECT_TRUE(connector_->IsResolving());
    EXPECT_EQ(0, connector_->CancelConnect());
    EXPECT_FALSE(connector_->IsResolving());
  });
  g_holdDns = false;
  // The answer comes (the cache fills) but reaches no one.
  ASSERT_TRUE(WaitUntil([&] {
    CRtAutoPtr<CRtDnsRecord> r;
    return CRtDnsManager::Instance()->AsyncResolve(r, host, nullptr) == RT_OK;
  }));
  RunOn(net_, [] {});
  EXPECT_EQ(1u, upper_.Reasons().size());
}

TEST_F(ConnectorTcpTest, BindsToAGivenLocalAddressWithoutReuse) {
  Listener l(AF_INET);
  CRtInetAddr local("127.0.0.1", 0);
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.1", l.port), &local));
  ASSERT_TRUE(WaitReasons(1));
  ASSERT_EQ(std::vector<int>{0}, upper_.Reasons());
  int reuse = -1;
  RunOn(net_, [&] {
    socklen_t len = sizeof reuse;
    getsockopt(int(upper_.transports[0]->GetPeer().GetHandle()), SOL_SOCKET, SO_REUSEADDR, &reuse, &len);
  });
  EXPECT_EQ(0, reuse);
}

TEST(SystemErrorText, CodeColonAndTheSystemsText) {
  for (int code : {10048, 10061, 10035}) {
    char text[512] = {};
    ASSERT_GT(::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0,
                               text, sizeof text, nullptr),
              0u);
    EXPECT_EQ(std::to_string(code) + ":" + text, RtFormatSystemError(code));
  }
  // A number without a system text leaves the number and the colon.
  EXPECT_EQ("77777:", RtFormatSystemError(77777));
}

// ---- the connector front ----

// The caller's sink: each report with its thread and the order of events it saw.
class FrontSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aId) override {
    std::lock_guard<std::mutex> lock(m_lock);
    reasons.push_back(aReason);
    threads.push_back(::GetCurrentThreadId());
    events.push_back("report " + std::to_string(aReason));
    if (aTrpt) {
      aTrpt->AddReference();
      aTrpt->OpenWithSink(&transportSink);
      transports.push_back(aTrpt);
    }
    ids.push_back(aId);
    if (then) {
      auto f = std::move(then);
      then = nullptr;
      f();
    }
  }
  std::vector<RtResult> Reasons() {
    std::lock_guard<std::mutex> lock(m_lock);
    return reasons;
  }
  void Release(CRtThread* aNet) {
    RunOn(aNet, [&] {
      for (auto* t : transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      transports.clear();
    });
  }
  std::mutex m_lock;
  std::vector<RtResult> reasons;
  std::vector<uint32_t> threads;
  std::vector<std::string>* log = &events;
  std::vector<std::string> events;
  std::vector<IRtTransport*> transports;
  std::vector<IRtAcceptorConnectorId*> ids;
  std::function<void()> then;
  RecordingSink transportSink;
};

// An internal connector that fails at once or stays silent, noting its calls in the sink's events.
class FakeInner : public IRtConnectorInternal {
 public:
  FakeInner(int aResult, std::vector<std::string>* aEvents) : m_result(aResult), m_events(aEvents) {}
  int Connect(const CRtInetAddr&, CRtInetAddr*) override {
    m_events->push_back("connect");
    return m_result;
  }
  int CancelConnect() override {
    m_events->push_back("cancel");
    return 0;
  }
  int m_result;
  std::vector<std::string>* m_events;
};

class ConnectorFrontTest : public ConnectorTcpTest {
 protected:
  void TearDown() override {
    sink_.Release(net_);
    RunOn(net_, [&] {
      if (front_) front_->ReleaseReference();
      front_ = nullptr;
    });
    ConnectorTcpTest::TearDown();
  }
  void Make(RtConnectionType aType = CRtConnectionManager::CTYPE_TCP, IRtConnectorInternal* aInner = nullptr) {
    RunOn(net_, [&] {
      front_ = new CRtConnectorWrapper();
      front_->AddReference();
      EXPECT_EQ(RT_OK, front_->Init(aType));
      if (aInner) front_->SetInternalConnectorForTest(aInner);
    });
  }
  int AsycConnect(const CRtInetAddr& aPeer, CRtTimeValue* aTimeout = nullptr) {
    int rv = 99;
    RunOn(net_, [&] { rv = front_->AsycConnect(&sink_, aPeer, aTimeout); });
    return rv;
  }
  CRtConnectorWrapper* front_ = nullptr;
  FrontSink sink_;
};

TEST_F(ConnectorFrontTest, TcpConnectsAndACallbackMayConnectAgain) {
  Listener l(AF_INET);
  Make();
  CRtInetAddr peer("127.0.0.1", l.port);
  // From inside the first report the front is closed and takes the next attempt.
  sink_.then = [&] { EXPECT_EQ(0, front_->AsycConnect(&sink_, peer)); };
  ASSERT_EQ(0, AsycConnect(peer));
  ASSERT_TRUE(WaitUntil([&] { return sink_.Reasons().size() == 2; }));
  EXPECT_EQ((std::vector<RtResult>{0, 0}), sink_.Reasons());
  EXPECT_EQ(2u, sink_.transports.size());
  EXPECT_EQ(front_, sink_.ids[0]);
  for (uint32_t tid : sink_.threads) EXPECT_EQ(net_->GetThreadId(), tid);
}

TEST_F(ConnectorFrontTest, RefusedPortGivesOne20001) {
  Make();
  ASSERT_EQ(0, AsycConnect(CRtInetAddr("127.0.0.1", RefusedPort())));
  ASSERT_TRUE(WaitUntil([&] { return !sink_.Reasons().empty(); }));
  RunOn(net_, [] {});
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_SOCKET_ERROR}, sink_.Reasons());
}

TEST_F(ConnectorFrontTest, AnInnerFailingAtOnceIsReported20005AfterTheCall) {
  Make(CRtConnectionManager::CTYPE_TCP, new FakeInner(-1, &sink_.events));
  TestLog log;
  size_t reportsInside = 99;
  RunOn(net_, [&] {
    EXPECT_EQ(0, front_->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", 9)));
    reportsInside = sink_.reasons.size();
  });
  EXPECT_EQ(0u, reportsInside);
  ASSERT_TRUE(WaitUntil([&] { return !sink_.Reasons().empty(); }));
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_CONNECT_ERROR}, sink_.Reasons());
  EXPECT_EQ((std::vector<std::string>{"connect", "cancel", "report 20005"}), sink_.events);
  EXPECT_EQ(1, log.Count("CRtConnectorWrapper::AsycConnect, connect failed. addr=127.0.0.1 err="));
}

TEST_F(ConnectorFrontTest, ASilentInnerTimesOutWith20006AfterItsCancel) {
  Make(CRtConnectionManager::CTYPE_TCP, new FakeInner(0, &sink_.events));
  CRtTimeValue timeout(0, 100000);
  ASSERT_EQ(0, AsycConnect(CRtInetAddr("127.0.0.1", 9), &timeout));
  int second = 0;
  FrontSink other;
  RunOn(net_, [&] { second = front_->AsycConnect(&other, CRtInetAddr("127.0.0.1", 9)); });
  EXPECT_EQ(RT_ERROR_ALREADY_INITIALIZED, second) << "a second connect while one runs";
  ASSERT_TRUE(WaitUntil([&] { return !sink_.Reasons().empty(); }));
  RunOn(net_, [] {});
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_CONNECT_TIMEOUT}, sink_.Reasons());
  EXPECT_EQ((std::vector<std::string>{"connect", "cancel", "report 20006"}), sink_.events);
  EXPECT_TRUE(other.Reasons().empty());
}

// On the manual clock: the answer is shown delivered (the cache holds it, and the network thread
// has run an event since), then the clock passes the time-out; the network thread checks its
// timers after each event, so after two more the time-out would have fired.
TEST_F(ConnectorFrontTest, CancelWhileResolvingReportsNothing) {
  qev::win32::clock::ManualScope manual;
  Make();
  g_holdDns = true;
  CRtTimeValue timeout(0, 50000);
  const std::string host = Host();
  RunOn(net_, [&] {
    EXPECT_EQ(0, front_->AsycConnect(&sink_, CRtInetAddr(host.c_str(), 80), &timeout));
    front_->CancelConnect();
  });
  g_holdDns = false;
  ASSERT_TRUE(WaitUntil([&] {
    CRtAutoPtr<CRtDnsRecord> r;
    return CRtDnsManager::Instance()->AsyncResolve(r, host, nullptr) == RT_OK;
  }));
  RunOn(net_, [] {});
  qev::win32::clock::advanceMs(200);  // beyond the time-out the front had asked for
  RunOn(net_, [] {});
  RunOn(net_, [] {});
  EXPECT_TRUE(sink_.Reasons().empty());
}

TEST_F(ConnectorFrontTest, InitRefusesASecondCallAndUnknownTypes) {
  Make();
  RtResult again = 0, unknown = 0;
  CRtConnectorWrapper* bad = nullptr;
  TestLog log;
  RunOn(net_, [&] {
    again = front_->Init(CRtConnectionManager::CTYPE_TCP);
    bad = new CRtConnectorWrapper();
    bad->AddReference();
    unknown = bad->Init(3);
  });
  EXPECT_EQ(RT_ERROR_ALREADY_INITIALIZED, again);
  EXPECT_EQ(RT_ERROR_INVALID_ARG, unknown);
  EXPECT_EQ(1, log.Count("CRtConnectorWrapper::Init, error type=3"));
  RunOn(net_, [&] { EXPECT_EQ(0, bad->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", 9))); });
  ASSERT_TRUE(WaitUntil([&] { return !sink_.Reasons().empty(); }));
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_CONNECT_ERROR}, sink_.Reasons());
  RunOn(net_, [&] { bad->ReleaseReference(); });
}

// ---- UDP through the front ----

TEST_F(ConnectorFrontTest, UdpReportsOnTheNextTimerPassNeverInsideConnect) {
  int peer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(peer, reinterpret_cast<sockaddr*>(&a), len);
  getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t port = ntohs(a.sin_port);
  Make(CRtConnectionManager::CTYPE_UDP);
  size_t inside = 99;
  RunOn(net_, [&] {
    EXPECT_EQ(0, front_->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", port)));
    inside = sink_.reasons.size();
  });
  EXPECT_EQ(0u, inside);
  ASSERT_TRUE(WaitUntil([&] { return !sink_.Reasons().empty(); }));
  EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink_.Reasons());
  ASSERT_EQ(1u, sink_.transports.size());
  // The transport works: a datagram reaches the peer.
  RunOn(net_, [&] {
    CRtMessageBlock mb(4u, "ping", 0, 4);
    EXPECT_EQ(RT_OK, sink_.transports[0]->SendData(mb));
  });
  char buf[8] = {};
  timeval tv{5, 0};
  setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(4, recv(peer, buf, sizeof buf, 0));
  EXPECT_STREQ("ping", buf);
  close(peer);
}

TEST_F(ConnectorFrontTest, UdpCancelBeforeTheTimerAndASecondConnectToTheSamePeer) {
  Make(CRtConnectionManager::CTYPE_UDP);
  RunOn(net_, [&] {
    EXPECT_EQ(0, front_->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", 9)));
    front_->CancelConnect();
  });
  // The report is a timer due at once; the network thread checks its timers after each event.
  RunOn(net_, [] {});
  RunOn(net_, [] {});
  EXPECT_TRUE(sink_.Reasons().empty());

  // Over an endpoint bound to a local address: the second transport to the same peer is refused.
  CRtInetAddr local("127.0.0.1", 0);
  CRtInetAddr bound;
  RunOn(net_, [&] { EXPECT_EQ(0, front_->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", 9), nullptr, &local)); });
  ASSERT_TRUE(WaitUntil([&] { return sink_.Reasons().size() == 1; }));
  ASSERT_EQ(RT_OK, sink_.Reasons()[0]);
  RunOn(net_, [&] { sink_.transports[0]->GetOption(RT_OPT_TRANSPORT_LOCAL_ADDR, &bound); });
  TestLog log;
  RunOn(net_, [&] { EXPECT_EQ(0, front_->AsycConnect(&sink_, CRtInetAddr("127.0.0.1", 9), nullptr, &bound)); });
  ASSERT_TRUE(WaitUntil([&] { return sink_.Reasons().size() == 2; }));
  EXPECT_EQ(RT_ERROR_NETWORK_CONNECT_ERROR, sink_.Reasons()[1]);
  EXPECT_EQ(1, log.Count("CRtUdpEndpoint::Connect, transport found!"));
}

}  // namespace

// The TCP and UDP acceptors on a network thread, and the acceptor thread proxy that the connection
// manager puts around them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "rtacceptor.h"
#include "rtacceptorthreadproxy.h"
#include "rtconnectortcp.h"
#include "rtnetworkthreadmanager.h"
#include "rttransportthreadproxy.h"
#include "rttransporttesthelpers.h"
#include "rtudpendpoint.h"

namespace {

class AcceptSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aId) override {
    if (afterStop && *afterStop) lateCalls++;
    std::lock_guard<std::mutex> lock(m_lock);
    reasons.push_back(aReason);
    ids.push_back(aId);
    threads.push_back(::GetCurrentThreadId());
    if (aTrpt) {
      CRtInetAddr peer;
      aTrpt->GetOption(RT_OPT_TRANSPORT_PEER_ADDR, &peer);
      peers.push_back(peer);
      aTrpt->AddReference();
      transports.push_back(aTrpt);
    }
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return reasons.size();
  }
  // Disconnects and releases every transport on the thread given.
  void Drop(CRtThread* aThread) {
    RunOn(aThread, [&] {
      for (auto* t : transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      transports.clear();
    });
  }
  std::mutex m_lock;
  std::vector<RtResult> reasons;
  std::vector<IRtAcceptorConnectorId*> ids;
  std::vector<uint32_t> threads;
  std::vector<CRtInetAddr> peers;
  std::vector<IRtTransport*> transports;
  std::atomic<bool>* afterStop = nullptr;
  std::atomic<int> lateCalls{0};
};

// A blocking client connection to 127.0.0.1 or ::1.
int Dial(int aFamily, uint16_t aPort, uint16_t* aLocalPort = nullptr) {
  int fd = socket(aFamily, SOCK_STREAM, 0);
  sockaddr_storage ss{};
  socklen_t len;
  if (aFamily == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(aPort);
    len = sizeof(*a);
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(aPort);
    len = sizeof(*a);
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    close(fd);
    return -1;
  }
  if (aLocalPort) {
    sockaddr_storage local{};
    socklen_t l = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &l);
    *aLocalPort = ntohs(aFamily == AF_INET ? reinterpret_cast<sockaddr_in*>(&local)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  }
  return fd;
}

// A loopback address with port 0 (any free port).
CRtInetAddr Local(const char* aIp) {
  CRtInetAddr a(short(strchr(aIp, ':') ? AF_INET6 : AF_INET));
  a.SetIpAddr(aIp);
  return a;
}

class AcceptorTest : public ::testing::Test {
 protected:
  void SetUp() override { net_ = CRtThreadManager::Instance()->GetDefaultNetworkThread(); }
  CRtThread* net_ = nullptr;
};

TEST_F(AcceptorTest, TwoPendingClientsGiveTwoIndicationsAndIpv6PeersComeWhole) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    int family = std::string(host) == "::1" ? AF_INET6 : AF_INET;
    if (family == AF_INET6 && !HasV6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1): only IPv4 was tried";
    AcceptSink sink;
    CRtAcceptorTcp* acc = nullptr;
    uint16_t port = 0;
    RunOn(net_, [&] {
      acc = new CRtAcceptorTcp();
      acc->AddReference();
      ASSERT_EQ(RT_OK, acc->StartListen(&sink, Local(host)));
      port = acc->GetListenAddr().GetPort();
    });
    ASSERT_NE(0, port);
    uint16_t p1 = 0, p2 = 0;
    int a = Dial(family, port, &p1), b = Dial(family, port, &p2);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 2; }));
    EXPECT_EQ((std::vector<RtResult>{0, 0}), sink.reasons);
    EXPECT_EQ(acc, sink.ids[0]);
    std::vector<uint16_t> seen = {sink.peers[0].GetPort(), sink.peers[1].GetPort()};
    std::sort(seen.begin(), seen.end());
    std::vector<uint16_t> want = {p1, p2};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, seen) << "the peer's whole address, also over IPv6";
    EXPECT_EQ(family, sink.peers[0].GetFamily());
    sink.Drop(net_);
    RunOn(net_, [&] {
      EXPECT_EQ(RT_OK, acc->StopListen(RT_OK));
      acc->ReleaseReference();
    });
    close(a);
    close(b);
  }
}

TEST_F(AcceptorTest, PortInUseFailsThenAnotherPortWorks) {
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(busy, reinterpret_cast<sockaddr*>(&a), len);
  listen(busy, 1);
  getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
  TestLog log;
  AcceptSink sink;
  CRtAcceptorTcp* acc = nullptr;
  RtResult first = 0, second = 1, again = 0;
  RunOn(net_, [&] {
    acc = new CRtAcceptorTcp();
    acc->AddReference();
    first = acc->StartListen(&sink, CRtInetAddr("127.0.0.1", ntohs(a.sin_port)));
    second = acc->StartListen(&sink, Local("127.0.0.1"));
    again = acc->StartListen(&sink, Local("127.0.0.1"));
  });
  EXPECT_EQ(RT_ERROR_NETWORK_SOCKET_ERROR, first);
  EXPECT_EQ(1, log.Count("CRtAcceptorTcp::StartListen, bind() failed! addr=127.0.0.1 port=" +
                         std::to_string(ntohs(a.sin_port)) + " err=" + RtFormatSystemError(10048)));
  EXPECT_EQ(RT_OK, second) << "closed again after the failure, so it can start once more";
  EXPECT_EQ(RT_ERROR_ALREADY_INITIALIZED, again);
  RunOn(net_, [&] { acc->ReleaseReference(); });
  close(busy);
}

TEST_F(AcceptorTest, UdpAcceptorsRegisterWithTheirEndpointManager) {
  AcceptSink sink;
  RunOn(net_, [&] {
    auto* udp = new CRtAcceptorUdp(CRtConnectionManager::CTYPE_UDP);
    udp->AddReference();
    auto* plain = static_cast<CRtUdpEndpointManager*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(0));
    size_t before = plain->GetEndpointCount(net_->GetThreadId());
    EXPECT_EQ(RT_OK, udp->StartListen(&sink, Local("127.0.0.1")));
    EXPECT_EQ(plain, udp->GetEndpointManager());
    EXPECT_EQ(before + 1, plain->GetEndpointCount(net_->GetThreadId()));
    EXPECT_EQ(RT_ERROR_ALREADY_INITIALIZED, udp->StartListen(&sink, Local("127.0.0.1")));
    int type = 0;
    EXPECT_EQ(RT_OK, udp->GetType(type));
    EXPECT_EQ(2, type);
    udp->ReleaseReference();

    // Type 256 asks the QUIC manager, which serves clients only and makes no listening endpoint.
    auto* quic = new CRtAcceptorUdp(CRtConnectionManager::CTYPE_QUIC);
    quic->AddReference();
    auto* quicManager = static_cast<CRtUdpEndpointManager*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(1));
    size_t quicBefore = quicManager->GetEndpointCount(net_->GetThreadId());
    EXPECT_EQ(RT_ERROR_NULL_POINTER, quic->StartListen(&sink, Local("127.0.0.1")));
    EXPECT_EQ(quicBefore, quicManager->GetEndpointCount(net_->GetThreadId()));
    EXPECT_EQ(nullptr, quic->GetEndpointManager());
    quic->ReleaseReference();
  });
}

TEST(AcceptorTypes, TheManagersAcceptorTable) {
  struct Case {
    RtConnectionType type;
    RtResult result;
    const char* log;
  };
  const Case cases[] = {
      {1, RT_OK, ""},
      {2, RT_OK, ""},
      {256, RT_OK, ""},
      {5, RT_ERROR_INVALID_ARG, "CRtConnectionManager::CreateConnectionServer, wrong type=5"},
      {0x120102, RT_ERROR_INVALID_ARG, "CRtConnectionManager::CreateConnectionServer, wrong type=258"},
      {0x20005, RT_ERROR_INVALID_ARG, "CRtConnectionManager::CreateConnectionServer, wrong type=5"},
      {0x20001, RT_OK, ""},
      {0x120002, RT_OK, ""},
      {0x40001, RT_ERROR_INVALID_ARG, "CRtConnectionManager::CreateConnAcceptor, invalid type=262145"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TestLog log;
    IRtAcceptor* acc = nullptr;
    EXPECT_EQ(c.result, CRtConnectionManager::Instance()->CreateConnServer(c.type, acc));
    if (*c.log) {
      EXPECT_EQ(1, log.Count(c.log));
    }
    if (c.result == RT_OK) {
      ASSERT_NE(nullptr, acc);
      int type = 0;
      EXPECT_EQ(RT_OK, acc->GetType(type));
      EXPECT_EQ(int(c.type), type);
      EXPECT_FALSE(acc->IsConnector());
      acc->ReleaseReference();
    } else {
      EXPECT_EQ(nullptr, acc);
    }
  }
}

// ---- through the acceptor thread proxy ----

TEST_F(AcceptorTest, ProxyListensSynchronouslyAndDeliversOnTheUserThread) {
  TestLog log;
  UserThread user;
  AcceptSink sink;
  IRtAcceptor* acc = nullptr;
  ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnServer(1, acc));
  RtResult first = 1, second = 0;
  uint16_t port = 0;
  RunOn(user.Get(), [&] {
    first = acc->StartListen(&sink, Local("127.0.0.1"));
    second = acc->StartListen(&sink, Local("127.0.0.1"));
  });
  EXPECT_EQ(RT_OK, first);
  EXPECT_EQ(RT_ERROR_ALREADY_INITIALIZED, second);
  auto* proxy = static_cast<CRtAcceptorThreadProxy*>(acc);
  RunOn(net_, [&] { port = static_cast<CRtAcceptorTcp*>(proxy->GetInnerAcceptor())->GetListenAddr().GetPort(); });
  int fd = Dial(AF_INET, port);
  ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 1; }));
  EXPECT_EQ(user.Get()->GetThreadId(), sink.threads[0]);
  EXPECT_EQ(acc, sink.ids[0]) << "the proxy itself is the request id";
  EXPECT_NE(nullptr, dynamic_cast<CRtTransportThreadProxy*>(sink.transports[0]));
  sink.Drop(user.Get());
  RunOn(user.Get(), [&] {
    EXPECT_EQ(RT_OK, acc->StopListen(RT_OK));
    acc->ReleaseReference();
  });
  close(fd);
  EXPECT_TRUE(WaitTransportsGone());
}

// Listening from a user thread: a connection accepted while StartListen has not returned yet (the
// inner acceptor listens on the network thread, which accepts at once) is delivered too.
TEST_F(AcceptorTest, AConnectionAcceptedBeforeStartListenReturnsIsDelivered) {
  TestLog log;
  UserThread user;
  AcceptSink sink;
  IRtAcceptor* acc = nullptr;
  ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnServer(1, acc));
  int fd = -1;
  CRtAcceptorThreadProxy::SetListenedHookForTest([&](CRtAcceptorThreadProxy* aProxy) {
    uint16_t port = 0;
    RunOn(net_, [&] { port = static_cast<CRtAcceptorTcp*>(aProxy->GetInnerAcceptor())->GetListenAddr().GetPort(); });
    fd = Dial(AF_INET, port);
    // The network thread has taken the connection: the proxy made its transport, or dropped it.
    EXPECT_TRUE(WaitUntil([&] {
      return log.Count("CRtTransportThreadProxy, transport:") == 1 ||
             log.Count("CRtAcceptorThreadProxy::OnConnectIndication, stoppedflag_ = true") == 1;
    }));
  });
  RtResult rv = 1;
  RunOn(user.Get(), [&] { rv = acc->StartListen(&sink, Local("127.0.0.1")); });
  CRtAcceptorThreadProxy::SetListenedHookForTest(nullptr);
  EXPECT_EQ(RT_OK, rv);
  EXPECT_TRUE(WaitUntil([&] { return sink.Count() == 1; })) << "the early connection was dropped";
  EXPECT_EQ(0, log.Count("stoppedflag_ = true"));
  sink.Drop(user.Get());
  RunOn(user.Get(), [&] {
    EXPECT_EQ(RT_OK, acc->StopListen(RT_OK));
    acc->ReleaseReference();
  });
  if (fd >= 0) close(fd);
  EXPECT_TRUE(WaitTransportsGone());
}

// Thread mode 1 with choice 1: each accepted connection is bound to the least-loaded network
// thread and reported there.
TEST_F(AcceptorTest, ThreadModeOneBindsToTheLeastLoadedThread) {
  TestLog log;
  AcceptSink sink;
  IRtAcceptor* acc = nullptr;
  ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnServer(1, acc, 1, 1));
  CRtNetworkThreadManager* m = CRtNetworkThreadManager::Instance();
  std::vector<CRtThread*> nets = NetworkThreads();
  // Make the thread that is not the listener's the lighter one.
  CRtThread* other = nets[0] == net_ ? nets[1] : nets[0];
  int mine = 0, theirs = 0;
  m->GetThreadLoad(net_->GetThreadId(), mine);
  m->GetThreadLoad(other->GetThreadId(), theirs);
  int added = 0;
  for (; theirs + 1 > mine + added; ++added) m->IncreaseThreadLoad(net_->GetThreadId(), 0, false);
  uint16_t port = 0;
  RunOn(net_, [&] {
    ASSERT_EQ(RT_OK, acc->StartListen(&sink, Local("127.0.0.1")));
    port = static_cast<CRtAcceptorTcp*>(static_cast<CRtAcceptorThreadProxy*>(acc)->GetInnerAcceptor())
               ->GetListenAddr()
               .GetPort();
  });
  int fd = Dial(AF_INET, port);
  ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 1; }));
  EXPECT_EQ(other->GetThreadId(), sink.threads[0]);
  sink.Drop(other);
  RunOn(net_, [&] {
    acc->StopListen(RT_OK);
    acc->ReleaseReference();
  });
  close(fd);
  EXPECT_TRUE(WaitTransportsGone());
  for (int i = 0; i < added; ++i) m->DecreaseThreadLoad(net_->GetThreadId(), 0, false);
}

// StopListen while 200 connections arrive: none reaches the sink once StopListen has returned.
TEST_F(AcceptorTest, StopListenRacingIncomingConnectionsDeliversNoneAfterwards) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TestLog log;
    UserThread user;
    std::atomic<bool> stopped{false};
    AcceptSink sink;
    sink.afterStop = &stopped;
    IRtAcceptor* acc = nullptr;
    ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnServer(1, acc, mode, 0));
    uint16_t port = 0;
    RunOn(user.Get(), [&] { ASSERT_EQ(RT_OK, acc->StartListen(&sink, Local("127.0.0.1"))); });
    RunOn(net_, [&] {
      port = static_cast<CRtAcceptorTcp*>(static_cast<CRtAcceptorThreadProxy*>(acc)->GetInnerAcceptor())
                 ->GetListenAddr()
                 .GetPort();
    });
    std::vector<int> fds;
    std::thread dialer([&] {
      for (int i = 0; i < 200; ++i) {
        int fd = Dial(AF_INET, port);
        if (fd >= 0) fds.push_back(fd);
      }
    });
    // Not ASSERT: the dialer must be joined on every path.
    EXPECT_TRUE(WaitUntil([&] { return sink.Count() >= 20; }));
    RunOn(user.Get(), [&] {
      acc->StopListen(RT_OK);
      stopped = true;
    });
    dialer.join();
    // Queue order: indications already on their way to the user thread run (and are refused),
    // then the disconnections they post run on the network thread, and so on.
    for (int i = 0; i < 3; ++i) {
      RunOn(net_, [] {});
      RunOn(user.Get(), [] {});
    }
    EXPECT_EQ(0, sink.lateCalls.load());
    CRtThread* owner = mode == 1 ? net_ : user.Get();
    sink.Drop(owner);
    RunOn(user.Get(), [&] { acc->ReleaseReference(); });
    for (int fd : fds) close(fd);
    // Every transport (and its thread proxy) is gone before the user thread it names.
    EXPECT_TRUE(WaitTransportsGone()) << log.Count("CRtTransportThreadProxy, transport:") << " proxies made, "
                                      << log.Count("~CRtTransportThreadProxy this=") << " gone";
  }
}


class IdleTransport : public IRtTransport, public CRtReferenceControlT<CRtMutexThread> {
 public:
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  RtResult OpenWithSink(IRtTransportSink* aSink) override {
    sink = aSink;
    return RT_OK;
  }
  IRtTransportSink* GetSink() override { return sink; }
  RtResult SendData(CRtMessageBlock&, uint8_t, bool, uint32_t, bool, uint64_t) override { return RT_OK; }
  RtResult SetOption(uint32_t, void*) override { return RT_OK; }
  RtResult GetOption(uint32_t, void*) override { return RT_ERROR_NOT_IMPLEMENTED; }
  RtResult Disconnect(RtResult) override {
    ++disconnects;
    return RT_OK;
  }
  IRtTransportSink* sink = nullptr;
  std::atomic<int> disconnects{0};
};

// The user drops its last reference on a user thread while listening, and a connection comes on
// the network thread before the deletion there: it reaches no sink and takes no reference under
// which the pending deletion would free the proxy, which goes exactly once; the connection is
// closed.
TEST(AcceptorProxyRelease, AConnectionAfterTheLastReleaseReachesNoSink) {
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
    AcceptSink sink;
    auto* inner = new HandAcceptor();
    inner->AddReference();
    auto* trpt = new IdleTransport();
    trpt->AddReference();
    auto* proxy = new CRtAcceptorThreadProxy(CRtConnectionManager::CTYPE_TCP, c.threadMode, 0, inner);
    proxy->AddReference();
    RunOn(user.Get(), [&] { EXPECT_EQ(RT_OK, proxy->StartListen(&sink, Local("127.0.0.1"))); });
    IRtAcceptorConnectorSink* innerSink = inner->sink;
    ASSERT_NE(innerSink, nullptr);
    // The network thread holds the connection until the release has launched the deletion behind
    // it; the user thread is held until the network thread has run both.
    std::promise<void> netGo, userGo;
    std::shared_future<void> netGate = netGo.get_future().share(), userGate = userGo.get_future().share();
    net->PostNetworkEvent([netGate, innerSink, inner, trpt] {
      netGate.wait();
      innerSink->OnConnectIndication(RT_OK, trpt, inner);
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
    EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtAcceptorThreadProxy") == 1; }));
    RunOn(net, [] {});
    RunOn(user.Get(), [] {});
    EXPECT_EQ(log.Count("~CRtAcceptorThreadProxy"), 1);
    EXPECT_EQ(sink.Count(), 0u) << "the sink heard of a connection after its proxy's last release";
    EXPECT_GE(trpt->disconnects.load(), 1) << "the connection was left open";
    sink.Drop(user.Get());
    EXPECT_TRUE(WaitTransportsGone());
    RunOn(net, [&] {
      inner->ReleaseReference();
      trpt->ReleaseReference();
    });
  }
}

// A client of a framework connection type on a network thread: keeps its transport until it goes.
class FrameworkClient : public IRtAcceptorConnectorSink {
 public:
  // aSendFirst: a datagram client says something, or the server never hears of it.
  FrameworkClient(RtConnectionType aType, CRtThread* aThread, uint16_t aPort, bool aSendFirst)
      : m_sendFirst(aSendFirst), m_thread(aThread) {
    RunOn(m_thread, [&] {
      RtResult made = aType > 0xFFFF ? CRtConnectionManager::Instance()->CreateConnConnector(aType, m_connector)
                                     : CRtConnectionManager::Instance()->CreateBaseConnector(aType, m_connector);
      if (made == RT_OK) m_connector->AsycConnect(this, CRtInetAddr("127.0.0.1", aPort));
    });
  }
  ~FrameworkClient() override {
    RunOn(m_thread, [&] {
      if (m_connector) {
        m_connector->CancelConnect();
        m_connector->ReleaseReference();
      }
      if (m_transport) {
        m_transport->Disconnect(RT_OK);
        m_transport->ReleaseReference();
      }
    });
  }
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    reason = aReason;
    ++reports;
    if (aReason != RT_OK || !aTrpt) return;
    aTrpt->AddReference();
    m_transport = aTrpt;
    if (m_sendFirst) {
      CRtMessageBlock mb(5u, "hello", 0, 5);
      aTrpt->SendData(mb);
    }
  }
  std::atomic<int> reports{0};
  std::atomic<RtResult> reason{RT_OK};

 private:
  bool m_sendFirst;
  CRtThread* m_thread;
  IRtConnector* m_connector = nullptr;
  IRtTransport* m_transport = nullptr;  // on m_thread
};

// The user lets go of a reliable server's thread proxy while it listens, without stopping it: the
// server stops listening with the proxy's deletion, so that no later client reaches the freed proxy.
TEST(AcceptorProxyRelease, AReliableServerLetGoWhileListeningStopsListening) {
  TestLog log;
  UserThread user;
  AcceptSink sink;
  IRtAcceptor* acc = nullptr;
  ASSERT_EQ(RT_OK, CRtConnectionManager::Instance()->CreateConnServer(0x1E0001, acc));
  const uint16_t port = FreeLoopbackPort(SOCK_STREAM);
  ASSERT_NE(port, 0);
  RunOn(user.Get(), [&] {
    ASSERT_EQ(RT_OK, acc->StartListen(&sink, CRtInetAddr("127.0.0.1", port)));
    acc->ReleaseReference();
  });
  ASSERT_TRUE(WaitUntil([&] { return log.Count("~CRtAcceptorThreadProxy") == 1; }));
  {
    FrameworkClient client(0x1E0001, NetworkThreads().at(1), port, false);
    ASSERT_TRUE(WaitUntil([&] { return client.reports.load() == 1; }));
    EXPECT_NE(RT_OK, client.reason.load()) << "the server still listens after its proxy went";
  }
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_TRUE(WaitTransportsGone());
}

// A sink that stops its acceptor, lets go of its last reference, or both, from inside the
// indication of an accepted connection: each kind of acceptor alone and through its thread proxy in
// both thread modes. The sink hears exactly one indication and nothing of the acceptor is used
// after it has gone (the sanitizer build sees the rest).
TEST(AcceptorReentry, ASinkThatStopsOrLetsGoInsideItsIndication) {
  enum Road { ALONE, PROXY_MODE_0, PROXY_MODE_1, PROXY_ON_NETWORK };
  struct Row {
    const char* name;
    RtConnectionType type;
    Road road;
  };
  const RtConnectionType kReliableTcp = 0x1E0001;
  const Row rows[] = {
      {"tcp alone", CRtConnectionManager::CTYPE_TCP, ALONE},
      {"tcp proxied, thread mode 0", CRtConnectionManager::CTYPE_TCP, PROXY_MODE_0},
      {"tcp proxied, thread mode 1", CRtConnectionManager::CTYPE_TCP, PROXY_MODE_1},
      {"tcp proxied, listening on the network thread", CRtConnectionManager::CTYPE_TCP, PROXY_ON_NETWORK},
      {"udp alone", CRtConnectionManager::CTYPE_UDP, ALONE},
      {"udp proxied, thread mode 0", CRtConnectionManager::CTYPE_UDP, PROXY_MODE_0},
      {"reliable tcp alone", kReliableTcp, ALONE},
      {"reliable tcp proxied, thread mode 0", kReliableTcp, PROXY_MODE_0},
      {"reliable tcp proxied, thread mode 1", kReliableTcp, PROXY_MODE_1},
      {"reliable udp alone", CRtConnectionManager::CTYPE_RUDP, ALONE},
      {"reliable udp proxied, thread mode 0", CRtConnectionManager::CTYPE_RUDP, PROXY_MODE_0},
  };
  enum { STOP = 1, RELEASE = 2 };
  const std::pair<const char*, int> actions[] = {{"stop", STOP}, {"release", RELEASE}, {"both", STOP | RELEASE}};
  CRtThread* net = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  CRtThread* clientThread = NetworkThreads().at(1);
  for (const auto& row : rows) {
    for (const auto& [actionName, action] : actions) {
      // A reliable acceptor alone and its sink hold each other until it stops: its user stops it
      // before letting go (the thread proxy does so for its own users, as a row above shows).
      if (row.road == ALONE && row.type > 0xFFFF && action == RELEASE) continue;
      SCOPED_TRACE(std::string(row.name) + ", " + actionName);
      TestLog log;
      UserThread user;
      CRtThread* caller = row.road == PROXY_MODE_0 || row.road == PROXY_MODE_1 ? user.Get() : net;
      IRtAcceptor* acc = nullptr;
      RunOn(caller, [&] {
        CRtConnectionManager* m = CRtConnectionManager::Instance();
        if (row.road != ALONE) {
          EXPECT_EQ(RT_OK, m->CreateConnServer(row.type, acc, row.road == PROXY_MODE_1 ? 1 : 0));
        } else if (row.type > 0xFFFF) {
          EXPECT_EQ(RT_OK, m->CreateConnAcceptor(row.type, acc, 0));
        } else {
          EXPECT_EQ(RT_OK, m->CreateConnectionServer(row.type, acc));
        }
      });
      ASSERT_NE(acc, nullptr);
      std::atomic<IRtAcceptor*> held{acc};
      AcceptSink sink;
      std::atomic<int> calls{0};
      CRtThread* sinkThread = nullptr;
      struct Acting : IRtAcceptorConnectorSink {
        void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aId) override {
          inner->OnConnectIndication(aReason, aTrpt, aId);
          *thread = CRtThreadManager::Instance()->GetCurrentThread();
          IRtAcceptor* a = held->load();
          if ((action & STOP) && a) a->StopListen(RT_OK);
          if ((action & RELEASE) && a) {
            *held = nullptr;
            a->ReleaseReference();
          }
          ++*calls;
        }
        AcceptSink* inner;
        std::atomic<IRtAcceptor*>* held;
        std::atomic<int>* calls;
        CRtThread** thread;
        int action;
      } acting;
      acting.inner = &sink;
      acting.held = &held;
      acting.calls = &calls;
      acting.thread = &sinkThread;
      acting.action = action;
      const bool udp = (row.type & CRtConnectionManager::CTYPE_UDP) != 0;
      const uint16_t port = FreeLoopbackPort(udp ? SOCK_DGRAM : SOCK_STREAM);
      ASSERT_NE(port, 0);
      RunOn(caller, [&] { ASSERT_EQ(RT_OK, acc->StartListen(&acting, CRtInetAddr("127.0.0.1", port))); });
      {
        FrameworkClient client(row.type, clientThread, port, udp);
        ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
        RunOn(net, [] {});
        RunOn(user.Get(), [] {});
        RunOn(net, [] {});
        EXPECT_EQ(sink.Count(), 1u);
        if (IRtAcceptor* left = held.load()) {
          RunOn(caller, [left] {
            left->StopListen(RT_OK);
            left->ReleaseReference();
          });
        }
        sink.Drop(sinkThread);
      }
      // The deferred deletions of both sides run before the next row.
      for (int pass = 0; pass < 2; ++pass) {
        RunOn(net, [] {});
        RunOn(clientThread, [] {});
      }
      EXPECT_TRUE(WaitTransportsGone());
      EXPECT_TRUE(WaitUntil([&] {
        return SharedLog::Instance().Live("CRtAcceptorThreadProxy this=", "~CRtAcceptorThreadProxy") == 0;
      }));
    }
  }
}

}  // namespace

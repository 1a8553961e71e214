// UDP endpoints and transports over loopback (IPv4 and ::1), and the address-pair key.
#include <gtest/gtest.h>

#include <poll.h>

#include "rtnetworkthreadmanager.h"
#include "rtpairinetaddr.h"
#include "rttransporttesthelpers.h"
#include "rttransportudp.h"
#include "rtudpendpoint.h"

namespace {

CRtInetAddr Loopback(int aFamily, uint16_t aPort = 0) {
  CRtInetAddr a(aFamily == AF_INET ? "127.0.0.1" : "::1", 1);
  a.SetPort(aPort);
  return a;
}

// A plain datagram socket on the loopback of a family.
struct UdpPeer {
  int fd = -1;
  CRtInetAddr addr;
  explicit UdpPeer(int aFamily = AF_INET) {
    fd = ::socket(aFamily, SOCK_DGRAM, 0);
    CRtInetAddr any = Loopback(aFamily);
    ::bind(fd, any.GetPtr(), any.GetSize());
    sockaddr_in6 sa{};
    socklen_t len = sizeof(sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    addr.SetSockAddr(reinterpret_cast<sockaddr*>(&sa));
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~UdpPeer() {
    if (fd >= 0) ::close(fd);
  }
  void SendTo(const CRtInetAddr& aTo, const std::string& aData) {
    ::sendto(fd, aData.data(), aData.size(), 0, aTo.GetPtr(), aTo.GetSize());
  }
  std::string Recv(CRtInetAddr* aFrom = nullptr) {
    std::vector<char> buf(70000);
    sockaddr_in6 sa{};
    socklen_t len = sizeof(sa);
    ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return "<none>";
    if (aFrom) aFrom->SetSockAddr(reinterpret_cast<sockaddr*>(&sa));
    return std::string(buf.data(), static_cast<size_t>(n));
  }
};

// A port that was free a moment ago, for tests that need an explicit local address.
uint16_t FreePort(int aFamily) {
  UdpPeer p(aFamily);
  return p.addr.GetPort();
}

class DummyAcceptor : public IRtAcceptorConnectorId {
 public:
  uint32_t AddReference() override { return 1; }
  uint32_t ReleaseReference() override { return 1; }
  bool IsConnector() override { return false; }
};

// Keeps each new transport and binds the recording sink during the indication.
class AcceptSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aId) override {
    EXPECT_EQ(aReason, RT_OK);
    requestIds.push_back(aId);
    aTrpt->AddReference();
    aTrpt->OpenWithSink(&sink);
    accepted.push_back(aTrpt);
  }
  std::vector<IRtTransport*> accepted;
  std::vector<IRtAcceptorConnectorId*> requestIds;
  RecordingSink sink;
};

class UdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = NetworkThreads()[0];
    mgr_ = static_cast<CRtUdpEndpointManager*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(0));
    ASSERT_NE(mgr_, nullptr);
    endpointsBefore_ = mgr_->GetEndpointCount(net_->GetThreadId());
  }
  void TearDown() override { EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_); }
  CRtTransportUdp* Connect(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal, RecordingSink* aSink,
                           RtResult* aResult = nullptr) {
    CRtTransportUdp* t = nullptr;
    RunOn(net_, [&] {
      RtResult rv = mgr_->Connect(aPeer, aLocal, t, nullptr);
      if (aResult) *aResult = rv;
      if (RT_FAILED(rv)) {
        t = nullptr;
        return;
      }
      t->AddReference();
      if (aSink) t->OpenWithSink(aSink);
    });
    return t;
  }
  void Drop(IRtTransport* aTrpt) {
    RunOn(net_, [&] {
      aTrpt->Disconnect(RT_OK);
      aTrpt->ReleaseReference();
    });
  }
  template <class T>
  T Get(IRtTransport* aTrpt, uint32_t aOption, RtResult* aResult = nullptr) {
    T v{};
    RunOn(net_, [&] {
      RtResult rv = aTrpt->GetOption(aOption, &v);
      if (aResult) *aResult = rv;
    });
    return v;
  }
  CRtThread* net_ = nullptr;
  CRtUdpEndpointManager* mgr_ = nullptr;
  size_t endpointsBefore_ = 0;
};

TEST_F(UdpTest, AnExplicitLocalAddressSharesOneSocketAndADuplicatePeerIsRefused) {
  UdpPeer p1, p2;
  CRtInetAddr local("127.0.0.1", FreePort(AF_INET));
  RecordingSink s1, s2;
  CRtTransportUdp* t1 = Connect(p1.addr, &local, &s1);
  CRtTransportUdp* t2 = Connect(p2.addr, &local, &s2);
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(Get<RT_HANDLE>(t1, RT_OPT_TRANSPORT_FD), Get<RT_HANDLE>(t2, RT_OPT_TRANSPORT_FD));
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_ + 1);
  RtResult rv = RT_OK;
  int err = 0;
  RunOn(net_, [&] {
    CRtTransportUdp* dup = nullptr;
    rv = mgr_->Connect(p1.addr, &local, dup, nullptr);
    err = errno;
  });
  EXPECT_EQ(rv, RT_ERROR_FOUND);
  EXPECT_EQ(err, 10012);
  // Each peer's datagrams reach its own transport.
  p1.SendTo(local, "to one");
  p2.SendTo(local, "to two");
  ASSERT_TRUE(WaitUntil([&] { return s1.Data() == "to one" && s2.Data() == "to two"; }));
  // Without a local address every connection gets its own endpoint.
  CRtTransportUdp* t3 = Connect(p1.addr, nullptr, nullptr);
  CRtTransportUdp* t4 = Connect(p2.addr, nullptr, nullptr);
  EXPECT_NE(Get<RT_HANDLE>(t3, RT_OPT_TRANSPORT_FD), Get<RT_HANDLE>(t4, RT_OPT_TRANSPORT_FD));
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_ + 3);
  for (auto* t : {t1, t2, t3, t4}) Drop(t);
  // The last transport of a non-listening endpoint closes it; the same address makes a new one.
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_);
  CRtTransportUdp* again = Connect(p1.addr, &local, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_ + 1);
  Drop(again);
}

TEST_F(UdpTest, ChainsGoOutAsOneDatagram) {
  TestLog log;
  UdpPeer peer;
  RecordingSink sink;
  CRtTransportUdp* t = Connect(peer.addr, nullptr, &sink);
  ASSERT_NE(t, nullptr);
  struct Case {
    std::vector<size_t> blocks;
  } cases[] = {{{100, 0, 50}}, {std::vector<size_t>(70, 17)}};
  unsigned seed = 40;
  for (const Case& c : cases) {
    std::string all;
    CRtMessageBlock* chain = nullptr;
    for (size_t n : c.blocks) {
      std::string part = Pattern(n, seed++);
      all += part;
      CRtMessageBlock local(static_cast<uint32_t>(n), part.data(), CRtMessageBlock::MALLOC_AND_COPY,
                            static_cast<uint32_t>(n));
      CRtMessageBlock* dup = local.DuplicateTopLevel();
      if (chain) chain->Append(dup);
      else chain = dup;
    }
    RtResult rv = RT_ERROR_FAILURE;
    RunOn(net_, [&] { rv = t->SendData(*chain, 0, true); });
    EXPECT_EQ(rv, RT_OK);
    EXPECT_TRUE(peer.Recv() == all) << c.blocks.size();
  }
  // All empty: nothing goes out.
  CRtMessageBlock empty(0u);
  RunOn(net_, [&] { EXPECT_EQ(t->SendData(empty), RT_OK); });
  EXPECT_EQ(log.Count("Assert failed: iovNum > 0"), 1);
  // And the way back, through the endpoint.
  CRtInetAddr local = Get<CRtInetAddr>(t, RT_OPT_TRANSPORT_LOCAL_ADDR);
  peer.SendTo(local, "reply");
  ASSERT_TRUE(WaitUntil([&] { return sink.Data() == "reply"; }));
  Drop(t);
}

TEST_F(UdpTest, OptionsAndThreadLoad) {
  TestLog log;
  UdpPeer p1, p2;
  CRtInetAddr local("127.0.0.1", FreePort(AF_INET));
  CRtTransportUdp* t1 = Connect(p1.addr, &local, nullptr);
  CRtTransportUdp* t2 = Connect(p2.addr, &local, nullptr);
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(Get<uint32_t>(t1, RT_OPT_TRANSPORT_KIND), 2u);
  EXPECT_EQ(Get<int32_t>(t1, RT_OPT_TRANSPORT_RCV_BUF_LEN), 2 * 262144);  // Linux doubles it
  RunOn(net_, [&] {
    int32_t v = 65536;
    EXPECT_EQ(t1->SetOption(RT_OPT_TRANSPORT_RCV_BUF_LEN, &v), RT_OK);
    uint32_t any = 0;
    EXPECT_EQ(t1->SetOption(777, &any), RT_ERROR_INVALID_ARG);
  });
  EXPECT_EQ(Get<int32_t>(t2, RT_OPT_TRANSPORT_RCV_BUF_LEN), 2 * 65536);  // the shared socket changed
  EXPECT_EQ(Get<uint8_t>(t1, RT_OPT_TRANSPORT_SOCK_ALIVE), 1);
  EXPECT_EQ(Get<uint32_t>(t1, RT_OPT_BIND_THREAD), net_->GetThreadId());
  EXPECT_EQ(Get<CRtInetAddr>(t2, RT_OPT_TRANSPORT_PEER_ADDR), p2.addr);
  EXPECT_EQ(Get<uint32_t>(t1, RT_OPT_TRANSPORT_RCV_BYTES), 0u);

  int udpBefore = 0, udpAfter = 0;
  CRtNetworkThreadManager::Instance()->GetThreadUdpLoad(net_->GetThreadId(), udpBefore);
  RunOn(net_, [&] {
    CRtBindThreadParam other(NetworkThreads()[1]);
    EXPECT_EQ(t1->SetOption(RT_OPT_BIND_THREAD, &other), RT_ERROR_UNEXPECTED);
    CRtBindThreadParam same(net_);
    EXPECT_EQ(t1->SetOption(RT_OPT_BIND_THREAD, &same), RT_OK);
    EXPECT_EQ(t1->SetOption(RT_OPT_BIND_THREAD, &same), RT_OK);
  });
  EXPECT_EQ(log.Count("Assert failed: !m_isLoadAdded"), 1);
  CRtNetworkThreadManager::Instance()->GetThreadUdpLoad(net_->GetThreadId(), udpAfter);
  EXPECT_EQ(udpAfter, udpBefore + 1);
  Drop(t1);
  CRtNetworkThreadManager::Instance()->GetThreadUdpLoad(net_->GetThreadId(), udpAfter);
  EXPECT_EQ(udpAfter, udpBefore);

  RunOn(net_, [&] {
    t2->Disconnect(RT_OK);
    uint8_t alive = 1;
    EXPECT_EQ(t2->GetOption(RT_OPT_TRANSPORT_SOCK_ALIVE, &alive), RT_ERROR_NETWORK_SOCKET_CLOSE);
    int32_t v = 1;
    EXPECT_EQ(t2->SetOption(RT_OPT_TRANSPORT_RCV_BUF_LEN, &v), RT_ERROR_NETWORK_SOCKET_CLOSE);
    CRtMessageBlock mb(1u, "x", 0, 1);
    EXPECT_EQ(t2->SendData(mb), RT_ERROR_NOT_INITIALIZED);
    t2->ReleaseReference();
  });
}

TEST_F(UdpTest, ListenersAcceptNewPeersWithAndWithoutTheMarker) {
  DummyAcceptor acceptor;
  struct Case {
    bool marker;
    std::vector<std::string> firsts;  // first datagrams of three new peers
    std::vector<bool> accepted;
  } cases[] = {
      {true, {"hello", std::string("\x00\xFF", 2), std::string("\x00\xFF\x01", 3)}, {false, true, false}},
      {false, {"hello", std::string("\x00\xFF", 2), "x"}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    AcceptSink sink;
    CRtInetAddr local("127.0.0.1", FreePort(AF_INET));
    RunOn(net_, [&] { EXPECT_EQ(mgr_->StartListen(&acceptor, &sink, local, c.marker), RT_OK); });
    RunOn(net_, [&] { EXPECT_EQ(mgr_->StartListen(&acceptor, &sink, local, c.marker), RT_ERROR_ALREADY_INITIALIZED); });
    std::vector<std::unique_ptr<UdpPeer>> peers;
    std::string expectData;
    size_t expectCount = 0;
    for (size_t i = 0; i < c.firsts.size(); ++i) {
      peers.emplace_back(new UdpPeer());
      peers.back()->SendTo(local, c.firsts[i]);
      if (c.accepted[i]) {
        ++expectCount;
        expectData += c.firsts[i];
      }
      // A settled read: the endpoint has handled this datagram before the next peer sends.
      RunOn(net_, [] {});
      ASSERT_TRUE(WaitUntil([&] { return sink.sink.DataSize() == expectData.size(); }));
    }
    RunOn(net_, [] {});
    EXPECT_EQ(sink.accepted.size(), expectCount);
    EXPECT_EQ(sink.sink.Data(), expectData);  // the first datagram reached the sink bound in the indication
    for (auto* id : sink.requestIds) EXPECT_EQ(id, &acceptor);
    RunOn(net_, [&] {
      EXPECT_EQ(mgr_->StopListen(local), RT_OK);
      for (IRtTransport* t : sink.accepted) t->ReleaseReference();
    });
  }
}

// Stopping the listener disconnects the accepted peers only; connections made on the same address
// keep the socket.
TEST_F(UdpTest, StopListenKeepsConnectedTransportsAndAPortZeroListenerLeavesTheManager) {
  DummyAcceptor acceptor;
  AcceptSink sink;
  CRtInetAddr local("127.0.0.1", FreePort(AF_INET));
  RunOn(net_, [&] { ASSERT_EQ(mgr_->StartListen(&acceptor, &sink, local, false), RT_OK); });
  UdpPeer stranger, known;
  RecordingSink knownSink;
  CRtTransportUdp* mine = Connect(known.addr, &local, &knownSink);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_ + 1);
  stranger.SendTo(local, "hi");
  ASSERT_TRUE(WaitUntil([&] { return sink.accepted.size() == 1; }));
  RunOn(net_, [&] { EXPECT_EQ(mgr_->StopListen(local), RT_OK); });
  RtResult rv = RT_OK;
  Get<uint8_t>(sink.accepted[0], RT_OPT_TRANSPORT_SOCK_ALIVE, &rv);
  EXPECT_EQ(rv, RT_ERROR_NETWORK_SOCKET_CLOSE);  // disconnected
  EXPECT_EQ(Get<uint8_t>(mine, RT_OPT_TRANSPORT_SOCK_ALIVE), 1);
  known.SendTo(local, "still here");
  ASSERT_TRUE(WaitUntil([&] { return knownSink.Data() == "still here"; }));
  RunOn(net_, [&] { sink.accepted[0]->ReleaseReference(); });
  Drop(mine);
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_);

  // Port 0: keyed by the port the socket got, so stopping it empties the table again.
  AcceptSink zeroSink;
  CRtInetAddr zero("127.0.0.1", 1);
  zero.SetPort(0);
  RunOn(net_, [&] { ASSERT_EQ(mgr_->StartListen(&acceptor, &zeroSink, zero, false), RT_OK); });
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_ + 1);
  RunOn(net_, [&] { EXPECT_EQ(mgr_->StopListen(zero), RT_OK); });  // not found under 0: nothing
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_ + 1);
  CRtInetAddr real;
  for (const CRtInetAddr& a : mgr_->GetLocalAddresses(net_->GetThreadId()))
    if (a.GetIpDisplayName() == "127.0.0.1" && a.GetPort() != 0) real = a;
  ASSERT_NE(real.GetPort(), 0);
  UdpPeer p;
  p.SendTo(real, "zero");
  ASSERT_TRUE(WaitUntil([&] { return zeroSink.sink.Data() == "zero"; }));
  RunOn(net_, [&] {
    EXPECT_EQ(mgr_->StopListen(real), RT_OK);
    for (IRtTransport* t : zeroSink.accepted) t->ReleaseReference();
  });
  EXPECT_EQ(mgr_->GetEndpointCount(net_->GetThreadId()), endpointsBefore_);
}

TEST_F(UdpTest, AnUnreachablePeerClosesOnlyItsTransport) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family);
    UdpPeer live(family);
    if (live.addr.GetPort() == 0) GTEST_SKIP() << "no loopback for this family";
    uint16_t closedPort = FreePort(family);
    CRtInetAddr closed = live.addr;
    closed.SetPort(closedPort);
    CRtInetAddr local = Loopback(family, FreePort(family));
    RecordingSink liveSink, deadSink;
    CRtTransportUdp* dead = Connect(closed, &local, &deadSink);
    CRtTransportUdp* alive = Connect(live.addr, &local, &liveSink);
    ASSERT_TRUE(dead && alive);
    RunOn(net_, [&] {
      CRtMessageBlock mb(4u, "ping", 0, 4);
      EXPECT_EQ(dead->SendData(mb), RT_OK);
    });
    ASSERT_TRUE(WaitUntil([&] { return !deadSink.Disconnects().empty(); }));
    EXPECT_EQ(deadSink.Disconnects(), std::vector<RtResult>{RT_ERROR_NETWORK_SOCKET_ERROR});
    live.SendTo(local, "one");
    live.SendTo(local, "two");
    ASSERT_TRUE(WaitUntil([&] { return liveSink.Data() == "onetwo"; }));
    EXPECT_TRUE(liveSink.Disconnects().empty());
    RunOn(net_, [&] { dead->ReleaseReference(); });
    Drop(alive);
  }
}

TEST(UdpPairKey, HashesAndEquality) {
  TestLog log;
  CRtInetAddr peer("10.0.0.1", 5000), local("10.0.0.2", 6000);
  CRtPairInetAddr k1(peer, local), k2(peer, local);
  EXPECT_TRUE(k1 == k2);
  EXPECT_EQ(k1.HashV4(), k2.HashV4());
  CRtPairInetAddr other(CRtInetAddr("10.0.0.1", 5001), local);
  EXPECT_FALSE(k1 == other);
  // IPv6 keys whose local addresses differ only in the first twelve bytes hash alike.
  CRtInetAddr p6("[2001:db8::1]:443");
  CRtPairInetAddr a(p6, CRtInetAddr("[2001:db8:aaaa::7]:9000")), b(p6, CRtInetAddr("[2001:db8:bbbb::7]:9000"));
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.HashV6(), b.HashV6());
  EXPECT_EQ(a.Hash(), a.HashV6());
  // A port of 0 is reported, and the key still works.
  CRtInetAddr zero("10.0.0.3", 1);
  zero.SetPort(0);
  CRtPairInetAddr z1(zero, local), z2(zero, local);
  EXPECT_EQ(log.Count("Assert failed: m_wPeerPort && m_wLocalPort"), 2);
  EXPECT_TRUE(z1 == z2);
  EXPECT_EQ(z1.Hash(), z2.Hash());
}

}  // namespace

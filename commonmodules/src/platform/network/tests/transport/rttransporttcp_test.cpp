// The TCP transport over loopback sockets on the framework's two network threads.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <thread>

#include "rtnetworkthreadmanager.h"
#include "rttransporttcp.h"
#include "rttransporttesthelpers.h"

namespace {

class TcpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nets_ = NetworkThreads();
    ASSERT_EQ(nets_.size(), 2u);
  }
  CRtTransportTcp* Make(CRtThread* aThread, int aFd) {
    auto* t = new CRtTransportTcp(aThread);
    t->AddReference();
    t->GetPeer().SetHandle(aFd);
    return t;
  }
  RtResult Open(CRtTransportTcp* aTrpt, IRtTransportSink* aSink, CRtThread* aThread) {
    RtResult rv = RT_ERROR_FAILURE;
    RunOn(aThread, [&] { rv = aTrpt->OpenWithSink(aSink); });
    return rv;
  }
  void Drop(CRtTransportTcp* aTrpt, CRtThread* aThread) {
    RunOn(aThread, [&] {
      aTrpt->Disconnect(RT_ERROR_FAILURE);
      aTrpt->ReleaseReference();
    });
  }
  uint32_t Counter(CRtTransportTcp* aTrpt, CRtThread* aThread, uint32_t aOption) {
    uint32_t v = 0;
    RunOn(aThread, [&] { aTrpt->GetOption(aOption, &v); });
    return v;
  }
  int Load(CRtThread* aThread) {
    int load = 0;
    CRtNetworkThreadManager::Instance()->GetThreadLoad(aThread->GetThreadId(), load);
    return load;
  }
  std::vector<CRtThread*> nets_;
};

// A full send buffer: the chain advances by exactly what was written, nothing more goes out until
// OnSend, one OnSend follows each refusal, and every byte arrives in order.
TEST_F(TcpTransportTest, PartialWritesAdvanceTheChainAndOneOnSendFollowsEachRefusal) {
  CRtThread* net = nets_[0];
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* t = Make(net, pair.a);
  ASSERT_EQ(Open(t, &sink, net), RT_OK);
  const std::string payload = Pattern(4 << 20);
  CRtMessageBlock* chain = MakeChain(payload, 64);
  std::vector<RtResult> results;
  std::atomic<bool> done{false};
  // Set before the first send: an FD_WRITE of the registration may already be on its way.
  sink.onSend = [&](IRtTransport*) {
    if (done) return;
    RtResult rv = t->SendData(*chain, 0, true);
    results.push_back(rv);
    if (rv == RT_OK) done = true;
  };
  RunOn(net, [&] {
    int32_t small = 4096;
    t->SetOption(RT_OPT_TRANSPORT_SND_BUF_LEN, &small);
    RtResult rv = t->SendData(*chain, 0, true);
    results.push_back(rv);
    uint32_t sent = 0;
    t->GetOption(RT_OPT_TRANSPORT_SND_BYTES, &sent);
    EXPECT_EQ(rv, RT_ERROR_PARTIAL_DATA);
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(sent + chain->GetChainedLength(), payload.size());
    // While data waits for OnSend, even a tiny send is refused and writes nothing.
    CRtMessageBlock tiny(1u, "x", 0, 1);
    EXPECT_EQ(t->SendData(tiny, 0, false), RT_ERROR_PARTIAL_DATA);
    EXPECT_EQ(tiny.GetChainedLength(), 1u);
    t->GetOption(RT_OPT_TRANSPORT_SND_BYTES, &sent);
    EXPECT_EQ(sent, 0u);
  });
  std::string got;
  std::thread reader([&] { got = pair.ReadPeer(payload.size(), 60); });
  reader.join();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  EXPECT_EQ(got.size(), payload.size());
  EXPECT_TRUE(got == payload);
  RunOn(net, [] {});
  int partials = 0;
  for (RtResult r : results) partials += r == RT_ERROR_PARTIAL_DATA;
  EXPECT_EQ(results.back(), RT_OK);
  // Each refusal is answered by one OnSend (the registration may add one early FD_WRITE).
  EXPECT_GE(sink.Sends(), partials);
  EXPECT_LE(sink.Sends(), partials + 1);
  sink.onSend = nullptr;
  Drop(t, net);
}

TEST_F(TcpTransportTest, LongChainsAndByteCounters) {
  CRtThread* net = nets_[1];
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* t = Make(net, pair.a);
  ASSERT_EQ(Open(t, &sink, net), RT_OK);
  const std::string payload = Pattern(200 * 1000, 3);
  CRtMessageBlock* chain = MakeChain(payload, 200);
  RtResult rv = RT_ERROR_FAILURE;
  RunOn(net, [&] { rv = t->SendData(*chain, 0, true); });
  EXPECT_EQ(rv, RT_OK);  // 200 blocks go out in several gather writes within the call
  EXPECT_TRUE(pair.ReadPeer(payload.size()) == payload);
  EXPECT_EQ(Counter(t, net, RT_OPT_TRANSPORT_SND_BYTES), payload.size());
  EXPECT_EQ(Counter(t, net, RT_OPT_TRANSPORT_SND_BYTES), 0u);
  const std::string in = Pattern(3000, 4);
  ASSERT_EQ(::send(pair.b, in.data(), in.size(), 0), static_cast<ssize_t>(in.size()));
  ASSERT_TRUE(WaitUntil([&] { return sink.DataSize() == in.size(); }));
  EXPECT_EQ(sink.Data(), in);
  EXPECT_EQ(Counter(t, net, RT_OPT_TRANSPORT_RCV_BYTES), 3000u);
  EXPECT_EQ(Counter(t, net, RT_OPT_TRANSPORT_RCV_BYTES), 0u);
  for (uint32_t tid : sink.RecvThreads()) EXPECT_EQ(tid, net->GetThreadId());
  Drop(t, net);
}

TEST_F(TcpTransportTest, OptionTable) {
  TestLog log;
  CRtThread* net = nets_[0];
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* t = Make(net, pair.a);
  ASSERT_EQ(Open(t, &sink, net), RT_OK);
  auto intOpt = [&](int level, int name) {
    int v = -1;
    socklen_t len = sizeof(v);
    getsockopt(pair.a, level, name, &v, &len);
    return v;
  };
  EXPECT_EQ(intOpt(IPPROTO_TCP, TCP_NODELAY), 1);  // set by the open
  RunOn(net, [&] {
    uint32_t seconds = 30;
    EXPECT_EQ(t->SetOption(RT_OPT_TRANSPORT_KEEPALIVE, &seconds), RT_OK);
    EXPECT_EQ(intOpt(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOpt(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(intOpt(IPPROTO_TCP, TCP_KEEPINTVL), 1);
    seconds = 0;
    EXPECT_EQ(t->SetOption(RT_OPT_TRANSPORT_KEEPALIVE, &seconds), RT_OK);
    EXPECT_EQ(intOpt(SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(intOpt(IPPROTO_TCP, TCP_KEEPIDLE), 30);  // no timing is set for 0

    struct SetCase {
      uint32_t option;
      RtResult expected;
    } sets[] = {{RT_OPT_TRANSPORT_IGNORED, RT_OK},
                {RT_OPT_TRANSPORT_UNSUPPORTED, RT_ERROR_NOT_IMPLEMENTED},
                {555, RT_ERROR_INVALID_ARG}};
    uint32_t any = 1;
    for (const SetCase& c : sets) EXPECT_EQ(t->SetOption(c.option, &any), c.expected) << c.option;
    EXPECT_EQ(t->SetOption(RT_OPT_TRANSPORT_KEEPALIVE, nullptr), RT_ERROR_INVALID_ARG);

    uint32_t kind = 0;
    EXPECT_EQ(t->GetOption(RT_OPT_TRANSPORT_KIND, &kind), RT_OK);
    EXPECT_EQ(kind, 1u);
    int32_t alive = -1;
    EXPECT_EQ(t->GetOption(RT_OPT_TRANSPORT_SOCK_ALIVE, &alive), RT_OK);
    EXPECT_EQ(alive, 1);
    uint32_t tid = 0;
    EXPECT_EQ(t->GetOption(RT_OPT_BIND_THREAD, &tid), RT_OK);
    EXPECT_EQ(tid, net->GetThreadId());
    int32_t rcv = 65536;
    EXPECT_EQ(t->SetOption(RT_OPT_TRANSPORT_RCV_BUF_LEN, &rcv), RT_OK);
    rcv = 0;
    EXPECT_EQ(t->GetOption(RT_OPT_TRANSPORT_RCV_BUF_LEN, &rcv), RT_OK);
    EXPECT_EQ(rcv, 2 * 65536);  // Linux doubles what it is given

    // The peer address read back prefers one stored with a port.
    CRtInetAddr peer;
    EXPECT_EQ(t->GetOption(RT_OPT_TRANSPORT_PEER_ADDR, &peer), RT_OK);
    EXPECT_EQ(peer.GetIpDisplayName(), "127.0.0.1");
    CRtInetAddr stored("10.1.2.3", 4321);
    EXPECT_EQ(t->SetOption(RT_OPT_TRANSPORT_PEER_ADDR, &stored), RT_OK);
    EXPECT_EQ(t->GetOption(RT_OPT_TRANSPORT_PEER_ADDR, &peer), RT_OK);
    EXPECT_EQ(peer.GetPort(), 4321);
    CRtInetAddr local;
    EXPECT_EQ(t->GetOption(RT_OPT_TRANSPORT_LOCAL_ADDR, &local), RT_OK);
    EXPECT_NE(local.GetPort(), 0);
  });
  EXPECT_EQ(log.Count("CRtTransportTcp::SetOption, unknow aCommand=555"), 1);
  EXPECT_EQ(log.Count("Assert failed: aArg"), 1);

  // Detaching leaves the descriptor open for whoever took it over; only -1 is accepted.
  RunOn(net, [&] {
    RT_HANDLE other = 77;
    EXPECT_EQ(t->SetOption(RT_OPT_TRANSPORT_FD, &other), RT_ERROR_INVALID_ARG);
    RT_HANDLE h = 0;
    t->GetOption(RT_OPT_TRANSPORT_FD, &h);
    EXPECT_EQ(h, pair.a);
    // The reactor must forget the socket before it changes hands.
    net->GetReactor()->RemoveHandler(t, IRtEventHandler::ALL_EVENTS_MASK);
    RT_HANDLE none = RT_INVALID_HANDLE;
    EXPECT_EQ(t->SetOption(RT_OPT_TRANSPORT_FD, &none), RT_OK);
    t->GetOption(RT_OPT_TRANSPORT_FD, &h);
    EXPECT_EQ(h, RT_INVALID_HANDLE);
    int32_t alive = 1;
    EXPECT_EQ(t->GetOption(RT_OPT_TRANSPORT_SOCK_ALIVE, &alive), RT_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(alive, 0);
  });
  EXPECT_NE(fcntl(pair.a, F_GETFD), -1);
  EXPECT_EQ(::send(pair.a, "ok", 2, 0), 2);
  EXPECT_EQ(pair.ReadPeer(2), "ok");
  ::close(pair.a);
  Drop(t, net);
}

class RecordEvent : public IRtEvent {
 public:
  RecordEvent(std::vector<std::pair<int, uint32_t>>* aLog, std::mutex* aMutex, int aId)
      : m_log(aLog), m_mutex(aMutex), m_id(aId) {}
  RtResult OnEventFire() override {
    std::lock_guard<std::mutex> lock(*m_mutex);
    m_log->emplace_back(m_id, ::GetCurrentThreadId());
    return RT_OK;
  }

 private:
  std::vector<std::pair<int, uint32_t>>* m_log;
  std::mutex* m_mutex;
  int m_id;
};

// Moving to the other network thread keeps data flowing both ways, moves the load and runs the
// listed events there, last first; a move to the same thread posts nothing.
TEST_F(TcpTransportTest, RebindMovesTheTransportItsLoadAndItsEvents) {
  CRtThread* a = nets_[0];
  CRtThread* b = nets_[1];
  TcpPair pair;
  RecordingSink sink;
  CRtTransportTcp* t = Make(a, pair.a);
  ASSERT_EQ(Open(t, &sink, a), RT_OK);
  int loadA = Load(a), loadB = Load(b);
  std::vector<std::pair<int, uint32_t>> ran;
  std::mutex ranMutex;

  CRtBindThreadParam toB(b);
  toB.m_events = {new RecordEvent(&ran, &ranMutex, 1), new RecordEvent(&ran, &ranMutex, 2)};
  RtResult rv = RT_ERROR_FAILURE;
  RunOn(a, [&] { rv = t->SetOption(RT_OPT_BIND_THREAD, &toB); });
  ASSERT_EQ(rv, RT_OK);
  RunOn(b, [] {});
  {
    std::lock_guard<std::mutex> lock(ranMutex);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].first, 2);
    EXPECT_EQ(ran[1].first, 1);
    EXPECT_EQ(ran[0].second, b->GetThreadId());
  }
  EXPECT_EQ(Load(a), loadA);
  EXPECT_EQ(Load(b), loadB + 1);

  ASSERT_EQ(::send(pair.b, "moved", 5, 0), 5);
  ASSERT_TRUE(WaitUntil([&] { return sink.Data() == "moved"; }));
  EXPECT_EQ(sink.RecvThreads().back(), b->GetThreadId());
  RunOn(b, [&] {
    CRtMessageBlock mb(4u, "back", 0, 4);
    EXPECT_EQ(t->SendData(mb), RT_OK);
  });
  EXPECT_EQ(pair.ReadPeer(4), "back");

  CRtBindThreadParam toA(a);
  RunOn(b, [&] { rv = t->SetOption(RT_OPT_BIND_THREAD, &toA); });
  ASSERT_EQ(rv, RT_OK);
  RunOn(a, [] {});
  EXPECT_EQ(Load(a), loadA + 1);
  EXPECT_EQ(Load(b), loadB);
  uint32_t tid = 0;
  RunOn(a, [&] { t->GetOption(RT_OPT_BIND_THREAD, &tid); });
  EXPECT_EQ(tid, a->GetThreadId());

  // Same thread: nothing is posted, the listed event never runs.
  auto* stay = new RecordEvent(&ran, &ranMutex, 3);
  CRtBindThreadParam same(a);
  same.m_events = {stay};
  RunOn(a, [&] { rv = t->SetOption(RT_OPT_BIND_THREAD, &same); });
  EXPECT_EQ(rv, RT_OK);
  RunOn(a, [] {});
  RunOn(b, [] {});
  {
    std::lock_guard<std::mutex> lock(ranMutex);
    EXPECT_EQ(ran.size(), 2u);
  }
  delete stay;

  RunOn(a, [&] { t->Disconnect(RT_OK); });
  EXPECT_EQ(Load(a), loadA);
  RunOn(a, [&] { EXPECT_EQ(t->GetOption(RT_OPT_BIND_THREAD, &tid), RT_ERROR_NOT_AVAILABLE); });
  RunOn(a, [&] { t->ReleaseReference(); });
}

TEST_F(TcpTransportTest, ThePeersCloseEndsInOnDisconnectWithSocketError) {
  TestLog log;
  CRtThread* net = nets_[1];
  auto* pair = new TcpPair();
  RecordingSink sink;
  CRtTransportTcp* t = Make(net, pair->a);
  ASSERT_EQ(Open(t, &sink, net), RT_OK);
  delete pair;  // the peer closes
  ASSERT_TRUE(WaitUntil([&] { return !sink.Disconnects().empty(); }));
  EXPECT_EQ(sink.Disconnects(), std::vector<RtResult>{RT_ERROR_NETWORK_SOCKET_ERROR});
  EXPECT_EQ(sink.DiscThreads()[0], net->GetThreadId());
  RunOn(net, [&] {
    CRtMessageBlock mb(1u, "x", 0, 1);
    EXPECT_EQ(t->SendData(mb), RT_ERROR_NOT_AVAILABLE);
    t->ReleaseReference();
  });
  // A read that meets the end of the stream says so and asks the reactor to close.
  TcpPair other;
  CRtTransportTcp* u = Make(net, other.a);
  ::close(other.b);
  other.b = -1;
  int rv = 0;
  RunOn(net, [&] { rv = u->OnInput(); });
  EXPECT_EQ(rv, -1);
  EXPECT_EQ(log.Count("CRtTransportTcp::Recv_i, recv() 0! fd="), 1);
  EXPECT_EQ(log.LevelOf("recv() 0!"), RT_LOG_LEVEL_WARN);
  RunOn(net, [&] { u->ReleaseReference(); });
}

TEST_F(TcpTransportTest, AThreadTheManagerDoesNotKnowCannotOpen) {
  UserThread user;
  TcpPair pair;
  RecordingSink sink;
  auto* t = new CRtTransportTcp(user.Get());
  t->AddReference();
  t->GetPeer().SetHandle(pair.a);
  RtResult rv = RT_ERROR_FAILURE;
  RunOn(user.Get(), [&] {
    rv = t->OpenWithSink(&sink);
    t->ReleaseReference();
  });
  EXPECT_EQ(rv, RT_ERROR_NOT_FOUND);
}

}  // namespace

// The reliable connection wrappers with small client and server classes that meet their contract.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "rtconnbase.h"
#include "rttransporttesthelpers.h"

namespace {

class TestClient;
class TestServer;
std::vector<TestServer*> g_servers;

// A reliable client: records what the connector gives it.
class TestClient : public IRtAcceptorConnectorSink, public CRtReferenceControlT<CRtMutexThread> {
 public:
  TestClient(RtConnectionType aType, CRtThread* aThread) : type(aType), thread(aThread) {}
  uint32_t AddReference() { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  void SetClientOption(bool aOption) { option = aOption; }
  void SetConnector(CConnConnectorT<TestClient>* aConnector) { connector = aConnector; }
  void CancelHandShake() { ++cancels; }
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    // The handshake would run here; report straight away.
    if (connector && connector->GetSink()) connector->GetSink()->OnConnectIndication(aReason, aTrpt, connector.Get());
  }
  RtConnectionType type;
  CRtThread* thread;
  bool option = false;
  CRtAutoPtr<CConnConnectorT<TestClient>> connector;
  int cancels = 0;
};

// A reliable server: registers in its acceptor's server list and records disconnects.
class TestServer : public IRtAcceptorConnectorSink,
                   public IRtTransportSink,
                   public CRtReferenceControlT<CRtMutexThread> {
 public:
  TestServer(RtConnectionType aType, CRtThread*) : type(aType) { g_servers.push_back(this); }
  ~TestServer() override { g_servers.erase(std::find(g_servers.begin(), g_servers.end(), this)); }
  uint32_t AddReference() { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  void SetAcceptor(CConnAcceptorT<TestServer>* aAcceptor) { acceptor = aAcceptor; }
  void OnConnectIndication(RtResult, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    lower = aTrpt;
    if (auto* list = acceptor->GetServerList()) list->m_svrList[++list->m_channel - 1] = this;
  }
  IRtTransport* GetLowerTransport() { return lower; }
  void OnReceive(CRtMessageBlock&, IRtTransport*) override {}
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult aReason, IRtTransport* aTrpt) override {
    disconnects.push_back(aReason);
    disconnectedFrom = aTrpt;
  }
  RtConnectionType type;
  CConnAcceptorHoldT<TestServer> acceptor;
  IRtTransport* lower = nullptr;
  std::vector<RtResult> disconnects;
  IRtTransport* disconnectedFrom = nullptr;
};

// Base connector and acceptor that count what is asked of them.
class BaseConnector : public IRtConnector, public CRtReferenceControlT<CRtMutexThread> {
 public:
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  bool IsConnector() override { return true; }
  int AsycConnect(IRtAcceptorConnectorSink* aSink, const CRtInetAddr&, CRtTimeValue*, CRtInetAddr*) override {
    sink = aSink;
    return 0;
  }
  void CancelConnect() override { ++cancels; }
  IRtAcceptorConnectorSink* sink = nullptr;
  int cancels = 0;
};

class Recorder : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport*, IRtAcceptorConnectorId* aId) override {
    reasons.push_back(aReason);
    ids.push_back(aId);
  }
  std::vector<RtResult> reasons;
  std::vector<IRtAcceptorConnectorId*> ids;
};

class ConnBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { net_ = CRtThreadManager::Instance()->GetDefaultNetworkThread(); }
  CRtThread* net_ = nullptr;
};

TEST_F(ConnBaseTest, ConnectorCancelsOnlyTheBaseWithoutAnAttemptAndPassesTheClientsReport) {
  RunOn(net_, [&] {
    CRtAutoPtr<BaseConnector> base(new BaseConnector);
    CRtAutoPtr<CConnConnectorT<TestClient>> conn(new CConnConnectorT<TestClient>(base.Get(), 0x120002, true));
    conn->CancelConnect();
    EXPECT_EQ(1, base->cancels) << "without an attempt only the base connector is cancelled";

    Recorder rec;
    EXPECT_EQ(0, conn->AsycConnect(&rec, CRtInetAddr("127.0.0.1", 9)));
    TestClient* client = conn->GetClient();
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(0x120002u, client->type);
    EXPECT_EQ(net_, client->thread);
    EXPECT_TRUE(client->option) << "the flag reaches the client";
    EXPECT_EQ(static_cast<IRtAcceptorConnectorSink*>(client), base->sink) << "the client is the base's sink";
    base->sink->OnConnectIndication(20001, nullptr, base.Get());
    EXPECT_EQ(std::vector<RtResult>{20001}, rec.reasons);
    EXPECT_EQ(conn.Get(), rec.ids[0]);

    CRtAutoPtr<TestClient> keep(client);
    conn->CancelConnect();
    EXPECT_EQ(1, keep->cancels) << "the handshake is stopped";
    EXPECT_EQ(nullptr, conn->GetClient());
    EXPECT_EQ(2, base->cancels);
    keep->connector = nullptr;  // the back reference a real client drops when it reports
  });
}

TEST_F(ConnBaseTest, AcceptorTypeStopBeforeStartAndTheServerList) {
  RunOn(net_, [&] {
    // Without CTYPE_CONN_RECONNECT: no server list; StopListen before StartListen is the base's.
    CRtAutoPtr<HandAcceptor> base(new HandAcceptor);
    base->stopResult = 4711;
    CRtAutoPtr<CConnAcceptorT<TestServer>> plain(
        new CConnAcceptorT<TestServer>(base.Get(), new CConnAcceptorSinkT<TestServer>(), 0x120002, 0));
    EXPECT_EQ(nullptr, plain->GetServerList());
    EXPECT_EQ(4711u, plain->StopListen(0));
    int type = 0;
    EXPECT_EQ(RT_OK, plain->GetType(type));
    EXPECT_EQ(0x120002, type);

    // With it: servers made per accepted transport; destroying the list disconnects each with 20003.
    CRtAutoPtr<HandAcceptor> base2(new HandAcceptor);
    auto* acc = new CConnAcceptorT<TestServer>(base2.Get(), new CConnAcceptorSinkT<TestServer>(), 0x1A0001, 1);
    acc->AddReference();
    ASSERT_NE(nullptr, acc->GetServerList());
    EXPECT_EQ(65535u, acc->GetServerList()->m_svrList.size());
    EXPECT_EQ(RT_OK, acc->GetType(type));
    EXPECT_EQ(0x1A0001, type) << "the full type, not its low half";
    Recorder rec;
    EXPECT_EQ(RT_OK, acc->StartListen(&rec, CRtInetAddr("127.0.0.1", 9)));
    IRtTransport* fakeA = reinterpret_cast<IRtTransport*>(0x10);
    IRtTransport* fakeB = reinterpret_cast<IRtTransport*>(0x20);
    base2->sink.load()->OnConnectIndication(RT_OK, fakeA, base2.Get());
    base2->sink.load()->OnConnectIndication(RT_OK, fakeB, base2.Get());
    ASSERT_EQ(2u, g_servers.size());
    std::vector<CRtAutoPtr<TestServer>> servers(g_servers.begin(), g_servers.end());
    for (auto& s : servers) {
      EXPECT_EQ(0x1A0001u, s->type);
      s->acceptor = nullptr;  // let the acceptor go
    }
    acc->StopListen(0);
    acc->ReleaseReference();  // the server list goes with the acceptor
    EXPECT_EQ(std::vector<RtResult>{20003}, servers[0]->disconnects);
    EXPECT_EQ(fakeA, servers[0]->disconnectedFrom);
    EXPECT_EQ(std::vector<RtResult>{20003}, servers[1]->disconnects);
    EXPECT_EQ(fakeB, servers[1]->disconnectedFrom);
  });
  EXPECT_TRUE(g_servers.empty());
}

// The user's last reference goes on another thread while the acceptor listens: its stop and
// deletion wait for the network thread, where a connection arrives first. That connection makes
// no server for the acceptor on its way out (a reference taken from its zero count would delete it
// twice), and the deletion stops the base acceptor.
TEST_F(ConnBaseTest, AConnectionArrivingBehindTheLastReleaseMakesNoServer) {
  CRtAutoPtr<HandAcceptor> base(new HandAcceptor);
  auto* acc = new CConnAcceptorT<TestServer>(base.Get(), new CConnAcceptorSinkT<TestServer>(), 0x120002, 0);
  acc->AddReference();
  Recorder rec;
  RunOn(net_, [&] { EXPECT_EQ(RT_OK, acc->StartListen(&rec, CRtInetAddr("127.0.0.1", 9))); });
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  bool arrived = false;
  // Holds the network thread until the release has posted the deletion behind this event.
  net_->PostNetworkEvent([&] {
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return released; });
    }
    base->sink.load()->OnConnectIndication(RT_OK, reinterpret_cast<IRtTransport*>(0x10), base.Get());
    arrived = true;
  });
  acc->ReleaseReference();
  {
    std::lock_guard<std::mutex> lock(mu);
    released = true;
  }
  cv.notify_all();
  RunOn(net_, [] {});  // behind the deletion
  EXPECT_TRUE(arrived);
  EXPECT_TRUE(g_servers.empty());
  EXPECT_TRUE(rec.reasons.empty());
  EXPECT_EQ(1, base->stops.load());
}

}  // namespace

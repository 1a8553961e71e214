// The proxy connector and its HTTP CONNECT tunnel against a scripted proxy on loopback, with the
// proxy manager fed by a getter of the test's own (installed through the browser settings, so the
// process-wide manager is the real one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../transport/rthttptesthelpers.h"
#include "../transport/rttransporttesthelpers.h"
#include "rtconnectorproxyt.h"
#include "rtregistry.h"

namespace {

// Hands out the test's candidates in order, then nothing.
class ListGetter : public IRtHttpProxyInfoGetter {
 public:
  uint32_t AddReference() override { return ++m_nRef; }
  uint32_t ReleaseReference() override { return --m_nRef; }
  RtResult StartUp(const std::string&) override { return RT_OK; }
  bool Reset(const std::string&, uint16_t) override {
    std::lock_guard<std::mutex> l(m);
    next = 0;
    return true;
  }
  int GetProxyInfo(const std::string&, uint16_t, CRtHttpProxyInfo*& aInfo) override {
    std::lock_guard<std::mutex> l(m);
    if (pending) return 2;
    if (next >= proxies.size()) return 1;
    const auto& p = proxies[next++];
    return CRtHttpProxyManager::Instance()->CreateProxyInfo(p.first, p.second, aInfo) ? 0 : 1;
  }
  std::mutex m;
  std::vector<std::pair<std::string, int>> proxies;
  size_t next = 0;
  bool pending = false;
  uint32_t m_nRef = 0;
};

ListGetter* g_getter = nullptr;

// Candidates for the next attempts; the manager starts over with them.
void SetCandidates(std::vector<std::pair<std::string, int>> aProxies, bool aPending = false) {
  {
    std::lock_guard<std::mutex> l(g_getter->m);
    g_getter->proxies = std::move(aProxies);
    g_getter->pending = false;
  }
  CRtHttpProxyManager* mgr = CRtHttpProxyManager::Instance();
  for (int i = 0; i < 100 && mgr->RefreshProxyInfo("x", 1) != RT_OK; ++i) {
  }
  std::lock_guard<std::mutex> l(g_getter->m);
  g_getter->pending = aPending;
}

class Upper {
 public:
  int OnConnectIndication(int aReason, IRtTransport* aTrpt, IRtConnectorInternal*) {
    std::lock_guard<std::mutex> lock(m_lock);
    reasons.push_back(aReason);
    threads.push_back(::GetCurrentThreadId());
    if (aTrpt) {
      transports.push_back(aTrpt);  // takes the reference handed up
      aTrpt->OpenWithSink(&sink);
    }
    return 0;
  }
  std::vector<int> Reasons() {
    std::lock_guard<std::mutex> lock(m_lock);
    return reasons;
  }
  std::mutex m_lock;
  std::vector<int> reasons;
  std::vector<uint32_t> threads;
  std::vector<IRtTransport*> transports;
  RecordingSink sink;
};

using Proxy = CRtConnectorProxyT<Upper, CRtTransportTcp, CRtSocketStream>;

class ProxyConnectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_getter) return;
    g_getter = new ListGetter();
    CRtHttpProxyManager::SetGetterFactory([](int, const std::string&, int, int) -> IRtHttpProxyInfoGetter* {
      return g_getter;
    });
    const char* kIE = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    CRtRegistry& reg = CRtRegistry::Instance();
    reg.SetString(CRtRegistry::ROOT_CLASSES, "http\\shell\\open\\command", "", "iexplore.exe");
    reg.SetDword(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyEnable", 1);
    reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyServer", "127.0.0.1:9");
    CRtHttpProxyManager::Instance();
  }
  void SetUp() override { net_ = NetworkThreads().at(0); }
  void TearDown() override {
    RunOn(net_, [&] {
      proxy_.reset();
      for (auto* t : upper_.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
    });
  }
  int Connect(const CRtInetAddr& aAddr) {
    int rv = 99;
    RunOn(net_, [&] {
      if (!proxy_) proxy_.reset(new Proxy(upper_));
      rv = proxy_->Connect(aAddr);
    });
    return rv;
  }
  bool WaitReasons(size_t aCount) {
    return WaitUntil([&] { return upper_.Reasons().size() >= aCount; });
  }
  CRtThread* net_ = nullptr;
  Upper upper_;
  std::unique_ptr<Proxy> proxy_;
};

std::string Addr(uint16_t aPort) { return "127.0.0.1:" + std::to_string(aPort); }

}  // namespace

// Answers of the proxy to CONNECT, with the target it was asked for and what reaches the layer
// above; the proxy record stays current only for server errors.
TEST_F(ProxyConnectorTest, ConnectAnswersAndTargets) {
  struct Case {
    uint16_t port;
    std::string answer;
    int reason;
    std::string target;
    bool kept;
  } cases[] = {
      {443, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", RT_ERROR_NETWORK_PROXY_SERVER_ERROR,
       "CONNECT dest.test:443 HTTP/1.1\r\n", true},
      {8443, "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 0\r\n\r\n", RT_ERROR_NETWORK_PROXY_SERVER_ERROR,
       "CONNECT dest.test:8443 HTTP/1.1\r\n", true},
      {80, "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nnope!", RT_ERROR_FAILURE,
       "CONNECT dest.test:80 HTTP/1.1\r\n", false},
      {81, "", RT_ERROR_NETWORK_SOCKET_ERROR, "CONNECT dest.test:81 HTTP/1.1\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TestLog log;
    ScriptedServer first, second;
    first.Push(c.answer, c.answer.empty());
    SetCandidates({{Addr(first.port), CRtHttpProxyInfo::HTTPS_PROXY}, {Addr(second.port), CRtHttpProxyInfo::HTTP_PROXY}});
    upper_.reasons.clear();
    ASSERT_EQ(0, Connect(CRtInetAddr("dest.test", c.port)));
    ASSERT_TRUE(WaitReasons(1));
    RunOn(net_, [] {});
    EXPECT_EQ(std::vector<int>{c.reason}, upper_.Reasons());
    ASSERT_EQ(1u, first.Requests().size());
    EXPECT_EQ(0u, first.Requests()[0].find(c.target)) << first.Requests()[0];
    if (!c.answer.empty()) EXPECT_EQ(1, log.Count("CRtConnectorHttpProxyT::OnReceive, content: "));
    // The manager's current proxy: still the first after a server error, else the next one.
    CRtHttpProxyInfo* info = nullptr;
    EXPECT_EQ(0, CRtHttpProxyManager::Instance()->GetProxyInfo("dest.test", c.port, info));
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(c.kept ? first.port : second.port, info->GetPort());
    info->ReleaseReference();
    EXPECT_TRUE(upper_.transports.empty());
  }
}

// A 200 hands up a transport on the proxy's socket whose peer is the destination; bytes that came
// with the 200 reach the layer above first, and the stream goes on both ways.
TEST_F(ProxyConnectorTest, TunnelCarriesTheStreamWithItsFirstBytes) {
  ScriptedServer proxy;
  proxy.PushAnswer([](const std::string&) { return std::string("HTTP/1.1 200 Connection established\r\n\r\nHELLO"); });
  // The next "request" on the same connection is the tunnelled bytes the test sends.
  proxy.Push("WORLD");
  SetCandidates({{Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}});
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.9", 7000)));
  ASSERT_TRUE(WaitReasons(1));
  EXPECT_EQ(std::vector<int>{0}, upper_.Reasons());
  ASSERT_EQ(1u, upper_.transports.size());
  ASSERT_TRUE(WaitUntil([&] { return upper_.sink.Data() == "HELLO"; })) << upper_.sink.Data();
  RunOn(net_, [&] {
    CRtInetAddr peer;
    EXPECT_EQ(RT_OK, upper_.transports[0]->GetOption(RT_OPT_TRANSPORT_PEER_ADDR, &peer));
    EXPECT_EQ("127.0.0.9", peer.GetIpDisplayName());
    EXPECT_EQ(7000, peer.GetPort());
    const std::string req = "GET / HTTP/1.1\r\n\r\n";
    CRtMessageBlock mb(static_cast<uint32_t>(req.size()), req.data(), 0, static_cast<uint32_t>(req.size()));
    EXPECT_EQ(RT_OK, upper_.transports[0]->SendData(mb));
    EXPECT_EQ(0, proxy_->CancelConnect()) << "touches nothing after the hand-over";
  });
  ASSERT_TRUE(WaitUntil([&] { return upper_.sink.Data() == "HELLOWORLD"; })) << upper_.sink.Data();
  EXPECT_EQ(1, proxy.Accepted());
  EXPECT_EQ("GET / HTTP/1.1\r\n\r\n", proxy.Requests().at(1));
}

// Nothing to tunnel through: no proxy, DIRECT, and a pending answer that turns into nothing.
TEST_F(ProxyConnectorTest, NoProxyDirectAndPendingThenNothing) {
  TestLog log;
  SetCandidates({});
  EXPECT_EQ(-1, Connect(CRtInetAddr("127.0.0.1", 80)));
  EXPECT_EQ(1, log.Count("CRtConnectorProxyT::Connect, GetProxyInfo() none. addr=127.0.0.1 port=80"));
  SetCandidates({{"", CRtHttpProxyInfo::HTTP_PROXY}});
  EXPECT_EQ(-1, Connect(CRtInetAddr("127.0.0.1", 80)));
  EXPECT_EQ(1, log.Count("we don't support \"DIRECT\"!"));

  // Pending: the notification comes from another thread and the attempt goes on on the
  // connector's thread; with nothing found then, one 20009.
  SetCandidates({}, true);
  EXPECT_EQ(0, Connect(CRtInetAddr("127.0.0.1", 80)));
  {
    std::lock_guard<std::mutex> l(g_getter->m);
    g_getter->pending = false;
  }
  std::thread([] { CRtHttpProxyManager::Instance()->OnObserve("HttpProxyInfoGetterFile", nullptr); }).join();
  ASSERT_TRUE(WaitReasons(1));
  RunOn(net_, [] {});
  EXPECT_EQ(std::vector<int>{RT_ERROR_NETWORK_PROXY_NOTIFY_FAILED}, upper_.Reasons());
  uint32_t netTid = 0;
  RunOn(net_, [&] { netTid = ::GetCurrentThreadId(); });
  EXPECT_EQ(netTid, upper_.threads.at(0));

  // Cancelled while waiting: the later notification reaches nobody.
  SetCandidates({}, true);
  EXPECT_EQ(0, Connect(CRtInetAddr("127.0.0.1", 80)));
  RunOn(net_, [&] { proxy_->CancelConnect(); });
  CRtHttpProxyManager::Instance()->OnObserve("HttpProxyInfoGetterFile", nullptr);
  RunOn(net_, [] {});
  EXPECT_EQ(1u, upper_.Reasons().size());
}

// Pending, then a proxy: the tunnel starts on the connector's thread after the notification.
TEST_F(ProxyConnectorTest, PendingThenTunnel) {
  ScriptedServer proxy;
  proxy.Push("HTTP/1.1 200 OK\r\n\r\n");
  SetCandidates({{Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}}, true);
  EXPECT_EQ(0, Connect(CRtInetAddr("127.0.0.1", 5555)));
  EXPECT_EQ(0, proxy.Accepted());
  {
    std::lock_guard<std::mutex> l(g_getter->m);
    g_getter->pending = false;
  }
  std::thread([] { CRtHttpProxyManager::Instance()->OnObserve("HttpProxyInfoGetterFile", nullptr); }).join();
  ASSERT_TRUE(WaitReasons(1));
  EXPECT_EQ(std::vector<int>{0}, upper_.Reasons());
  uint32_t netTid = 0;
  RunOn(net_, [&] { netTid = ::GetCurrentThreadId(); });
  EXPECT_EQ(netTid, upper_.threads.at(0));
}

// A proxy nobody listens on: 20001 and the manager moves on to the next candidate, which works;
// with none left the connect fails at once rather than looping.
TEST_F(ProxyConnectorTest, UnreachableProxyMovesOn) {
  uint16_t refused = 0;
  {
    ScriptedServer gone;
    refused = gone.port;
  }
  ScriptedServer proxy;
  proxy.Push("HTTP/1.1 200 OK\r\n\r\n");
  SetCandidates({{Addr(refused), CRtHttpProxyInfo::HTTP_PROXY}, {Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}});
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.1", 5555)));
  ASSERT_TRUE(WaitReasons(1));
  EXPECT_EQ(std::vector<int>{RT_ERROR_NETWORK_SOCKET_ERROR}, upper_.Reasons());
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.1", 5555)));
  ASSERT_TRUE(WaitReasons(2));
  EXPECT_EQ((std::vector<int>{RT_ERROR_NETWORK_SOCKET_ERROR, 0}), upper_.Reasons());
  EXPECT_EQ(1, proxy.Accepted());
}

// Types without a tunnel here yet fail at once, after moving through every candidate once.
TEST_F(ProxyConnectorTest, RecordsWithoutATunnelEndTheConnect) {
  TestLog log;
  SetCandidates({{"127.0.0.1:1080", CRtHttpProxyInfo::SOCK5_PROXY}, {"127.0.0.1:1081", CRtHttpProxyInfo::SOCK4_PROXY}});
  EXPECT_EQ(-1, Connect(CRtInetAddr("127.0.0.1", 80)));
  EXPECT_EQ(2, log.Count("CRtConnectorProxyT::Connect, no tunnel for proxy type"));
  EXPECT_TRUE(upper_.Reasons().empty());
}

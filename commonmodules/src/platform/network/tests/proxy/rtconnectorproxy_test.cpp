// The proxy connector and its HTTP CONNECT tunnel against a scripted proxy on loopback, with the
// proxy manager fed by a getter of the test's own (installed through the browser settings, so the
// process-wide manager is the real one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../transport/rthttptesthelpers.h"
#include "rtpeertesthelpers.h"
#include "rttransporttesthelpers.h"
#include "rtproxypeers.h"
#include "rtconnectorproxyt.h"
#include "rtconnectorsocksproxyt.h"
#include "rtconnectorproxyprotocolt.h"
#include "rthttpauthinfo.h"
#include "rtregistry.h"

namespace {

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
    if (then) {
      auto f = std::move(then);
      then = nullptr;
      f();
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
  std::function<void()> then;  // run at the end of the next indication
};

using Proxy = CRtConnectorProxyT<Upper, CRtTransportTcp, CRtSocketStream>;

class ProxyConnectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallListGetter(); }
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

// A destination name left for the proxy to resolve.
CRtInetAddr Named(const char* aName, uint16_t aPort) {
  CRtInetAddr a;
  a.SetHostName(aName, aPort);
  return a;
}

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
       "CONNECT localhost:443 HTTP/1.1\r\n", true},
      {8443, "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 0\r\n\r\n", RT_ERROR_NETWORK_PROXY_SERVER_ERROR,
       "CONNECT localhost:8443 HTTP/1.1\r\n", true},
      {80, "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nnope!", RT_ERROR_FAILURE,
       "CONNECT localhost:80 HTTP/1.1\r\n", false},
      {81, "", RT_ERROR_NETWORK_SOCKET_ERROR, "CONNECT localhost:81 HTTP/1.1\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TestLog log;
    ScriptedServer first, second;
    first.Push(c.answer, c.answer.empty());
    SetCandidates({{Addr(first.port), CRtHttpProxyInfo::HTTPS_PROXY}, {Addr(second.port), CRtHttpProxyInfo::HTTP_PROXY}});
    upper_.reasons.clear();
    ASSERT_EQ(0, Connect(Named("localhost", c.port)));
    ASSERT_TRUE(WaitReasons(1));
    RunOn(net_, [] {});
    EXPECT_EQ(std::vector<int>{c.reason}, upper_.Reasons());
    ASSERT_EQ(1u, first.Requests().size());
    EXPECT_EQ(0u, first.Requests()[0].find(c.target)) << first.Requests()[0];
    if (!c.answer.empty()) {
      EXPECT_EQ(1, log.Count("CRtConnectorHttpProxyT::OnReceive, content: "));
    }
    // The manager's current proxy: still the first after a server error, else the next one.
    CRtHttpProxyInfo* info = nullptr;
    EXPECT_EQ(0, CRtHttpProxyManager::Instance()->GetProxyInfo("localhost", c.port, info));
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
  const RefusedPort notListening;
  const uint16_t refused = notListening.port;
  ASSERT_NE(0, refused);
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


namespace {

std::string Bytes(std::initializer_list<int> aBytes) {
  std::string s;
  for (int b : aBytes) s += static_cast<char>(b);
  return s;
}

// A peer that speaks bytes, not HTTP: on one connection it reads each step's exact count, records
// it and writes the step's answer in the pieces given (a pause between pieces lets the reader see
// them apart), or closes.
class ByteServer {
 public:
  struct Step {
    size_t expect;
    std::vector<std::string> pieces;
    bool close = false;
  };
  explicit ByteServer(std::vector<Step> aSteps) : m_steps(std::move(aSteps)) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(m_listen, 4);
    m_thread = std::thread([this] { Run(); });
  }
  ~ByteServer() {
    m_stop = true;
    m_thread.join();
    close(m_listen);
  }
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_received;
  }
  uint16_t port = 0;

 private:
  bool ReadSome(int aFd, std::string& aBuf) {
    while (!m_stop) {
      pollfd p{aFd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char b[4096];
      ssize_t n = read(aFd, b, sizeof(b));
      if (n <= 0) return false;
      aBuf.append(b, static_cast<size_t>(n));
      return true;
    }
    return false;
  }
  void Run() {
    int c = -1;
    while (!m_stop && c < 0) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) c = accept(m_listen, nullptr, nullptr);
    }
    std::string buf;
    for (const Step& step : m_steps) {
      while (buf.size() < step.expect && ReadSome(c, buf)) {
      }
      if (buf.size() < step.expect) break;
      {
        std::lock_guard<std::mutex> l(m_mutex);
        m_received.push_back(buf.substr(0, step.expect));
      }
      buf.erase(0, step.expect);
      for (size_t i = 0; i < step.pieces.size(); ++i) {
        if (i) usleep(50000);
        if (write(c, step.pieces[i].data(), step.pieces[i].size()) < 0) break;
      }
      if (step.close) break;
    }
    // Hold the connection until the test ends, unless a step closed it.
    while (!m_stop && !(m_steps.size() && m_received.size() == m_steps.size() && m_steps.back().close)) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char b[256];
        if (read(c, b, sizeof(b)) <= 0) break;
      }
    }
    if (c >= 0) close(c);
  }
  std::vector<Step> m_steps;
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<std::string> m_received;
};

CRtInetAddr V6(const char* aText, uint16_t aPort) {
  CRtInetAddr a(AF_INET6);
  a.SetIpAddr(aText);
  a.SetPort(aPort);
  return a;
}

}  // namespace

// The request bytes of SOCKS and the PROXY header for each kind of destination.
TEST(SocksMessages, RequestBytes) {
  using M = CRtSocksMessages;
  CRtInetAddr name = Named("localhost", 443);
  ASSERT_FALSE(name.IsResolved());
  const std::string longName(256, 'a');
  struct Case {
    const char* what;
    std::string got, want;
  } cases[] = {
      {"socks4 v4", M::Socks4Request(M::DestOf(CRtInetAddr("10.1.2.3", 443))),
       Bytes({4, 1, 1, 0xBB, 10, 1, 2, 3, 'q', 't', 'z', 0})},
      {"socks4a name", M::Socks4Request(M::DestOf(name)),
       Bytes({4, 1, 1, 0xBB, 0, 0, 0, 1, 'q', 't', 'z', 0}) + std::string("localhost", 10)},
      {"socks4 v6 refused", M::Socks4Request(M::DestOf(V6("::1", 443))), ""},
      {"socks5 v4", M::Socks5Request(M::DestOf(CRtInetAddr("10.1.2.3", 443))),
       Bytes({5, 1, 0, 1, 10, 1, 2, 3, 1, 0xBB})},
      {"socks5 name", M::Socks5Request(M::DestOf(name)), Bytes({5, 1, 0, 3, 9}) + "localhost" + Bytes({1, 0xBB})},
      {"socks5 v6", M::Socks5Request(M::DestOf(V6("2001:db8::7", 80))),
       Bytes({5, 1, 0, 4, 0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 80})},
      {"socks5 name too long", M::Socks5Request(M::DestOf(Named(longName.c_str(), 80))), ""},
      {"login none", M::LoginRequest("", ""), Bytes({1, 0, 0})},
      {"login no password", M::LoginRequest("bob", ""), Bytes({1, 0, 0})},
      {"login", M::LoginRequest("bob", "pw"), Bytes({1, 3, 'b', 'o', 'b', 2, 'p', 'w'})},
      {"login 255", M::LoginRequest(std::string(255, 'u'), "p").substr(0, 2), Bytes({1, 255})},
      {"login over 255", M::LoginRequest(std::string(256, 'u'), "p"), ""},
      {"proxy v4", RtProxyProtocolHeader(CRtInetAddr("192.0.2.10", 8443)),
       Bytes({0x0D, 0x0A, 0x0D, 0x0A, 0, 0x0D, 0x0A, 'Q', 'U', 'I', 'T', 0x0A, 0x21, 0x11, 0, 0x0C, 0, 0, 0, 0,
              0xC0, 0, 2, 0x0A, 0, 0, 0x20, 0xFB})},
      {"proxy v6", RtProxyProtocolHeader(V6("::1", 80)).substr(12),
       Bytes({0x21, 0x21, 0, 36}) + std::string(16, '\0') + std::string(15, '\0') + Bytes({1, 0, 0, 0, 80})},
      {"proxy name", RtProxyProtocolHeader(name), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
}

// Answers read from a stream: how long each is once its first bytes are known, and which pass.
TEST(SocksMessages, AnswersFromAStream) {
  using M = CRtSocksMessages;
  struct Case {
    int state;
    bool socks4;
    std::string bytes;
    int length;
    bool accepted;  // of the whole answer, when its length is known and there
  } cases[] = {
      {M::STATE_METHOD, false, Bytes({5}), 2, false},
      {M::STATE_METHOD, false, Bytes({5, 2}), 2, true},
      {M::STATE_METHOD, false, Bytes({5, 0}), 2, false},
      {M::STATE_METHOD, false, Bytes({4}), -1, false},
      {M::STATE_AUTH, false, Bytes({5, 0}), 2, true},
      {M::STATE_AUTH, false, Bytes({1, 0}), 2, true},
      {M::STATE_AUTH, false, Bytes({5, 0xFF}), 2, false},
      {M::STATE_REQUEST, true, Bytes({0, 90, 0, 0}), 8, false},
      {M::STATE_REQUEST, true, Bytes({0, 90, 0, 0, 0, 0, 0, 0}), 8, true},
      {M::STATE_REQUEST, true, Bytes({0, 91}), -1, false},
      {M::STATE_REQUEST, false, Bytes({5, 0}), 0, false},
      {M::STATE_REQUEST, false, Bytes({5, 1}), -1, false},
      {M::STATE_REQUEST, false, Bytes({5, 0, 0, 1, 0}), 10, false},
      {M::STATE_REQUEST, false, Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}), 10, true},
      {M::STATE_REQUEST, false, Bytes({5, 0, 0, 4, 0}), 22, false},
      {M::STATE_REQUEST, false, Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 80}), 11, true},
      {M::STATE_REQUEST, false, Bytes({5, 0, 0, 9, 0}), -1, false},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(c.length, M::AnswerLength(c.state, c.socks4, p, c.bytes.size())) << testing::PrintToString(c.bytes);
    const bool whole = c.length > 0 && c.bytes.size() >= static_cast<size_t>(c.length);
    EXPECT_EQ(c.accepted, whole && M::Accepted(c.state, c.socks4, p, static_cast<size_t>(c.length)))
        << testing::PrintToString(c.bytes);
  }
}

// SOCKS handshakes against a scripted proxy: the bytes it receives, the result, the failure line,
// and the destination's bytes that came with the reply reaching the layer above first.
TEST_F(ProxyConnectorTest, SocksHandshakes) {
  const std::string v4Reply = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});
  const std::string req5 = Bytes({5, 1, 0, 1, 127, 0, 0, 9, 0x1B, 0x58});  // 127.0.0.9:7000
  struct Case {
    const char* what;
    int type;
    std::string user, password;
    CRtInetAddr dest;
    std::vector<ByteServer::Step> steps;
    int reason;
    const char* line;  // failure line, or null
    std::string early;
  } cases[] = {
      {"socks4", CRtHttpProxyInfo::SOCK4_PROXY, "", "", CRtInetAddr("127.0.0.9", 7000),
       {{12, {Bytes({0, 90, 0, 0, 0, 0, 0, 0}) + "HELLO"}}},
       0, nullptr, "HELLO"},
      {"socks4a", CRtHttpProxyInfo::SOCK4_PROXY, "", "", Named("localhost", 7000),
       {{22, {Bytes({0, 90, 0, 0, 0, 0, 0, 0})}}},
       0, nullptr, ""},
      {"socks4 rejected", CRtHttpProxyInfo::SOCK4_PROXY, "", "", CRtInetAddr("127.0.0.9", 7000),
       {{12, {Bytes({0, 91, 0, 0, 0, 0, 0, 0})}}},
       RT_ERROR_NETWORK_SOCKET_ERROR, "CRtConnectorSocksProxyT::OnReceive, fail2, len=8 buf[0]=0 buf[1]=91", ""},
      {"socks5 reply split", CRtHttpProxyInfo::SOCK5_PROXY, "", "", CRtInetAddr("127.0.0.9", 7000),
       {{3, {Bytes({5, 0})}}, {10, {v4Reply.substr(0, 2), v4Reply.substr(2) + "HI"}}},
       0, nullptr, "HI"},
      {"socks5 name, domain bound address", CRtHttpProxyInfo::SOCK5_PROXY, "", "", Named("localhost", 443),
       {{3, {Bytes({5, 0})}}, {16, {Bytes({5, 0, 0, 3, 4}) + "prox" + Bytes({4, 56})}}},
       0, nullptr, ""},
      {"socks5 login", CRtHttpProxyInfo::SOCK5_PROXY, "bob", "pw", CRtInetAddr("127.0.0.9", 7000),
       {{3, {Bytes({5, 2})}}, {8, {Bytes({1, 0})}}, {10, {Bytes({5, 0, 0, 4}) + std::string(16, '\0') + Bytes({0, 1})}}},
       0, nullptr, ""},
      {"socks5 no method", CRtHttpProxyInfo::SOCK5_PROXY, "", "", CRtInetAddr("127.0.0.9", 7000),
       {{3, {Bytes({5, 0xFF})}}},
       RT_ERROR_NETWORK_SOCKET_ERROR, "CRtConnectorSocksProxyT::OnReceive, fail1, len=2 buf[0]=5 buf[1]=-1", ""},
      {"socks5 login not chosen", CRtHttpProxyInfo::SOCK5_PROXY, "bob", "pw", CRtInetAddr("127.0.0.9", 7000),
       {{3, {Bytes({5, 0})}}},
       RT_ERROR_NETWORK_SOCKET_ERROR, "CRtConnectorSocksProxyT::OnReceive, fail4, len=2 buf[0]=5 buf[1]=0", ""},
      {"socks5 refused", CRtHttpProxyInfo::SOCK5_PROXY, "", "", CRtInetAddr("127.0.0.9", 7000),
       {{3, {Bytes({5, 0})}}, {10, {Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}}},
       RT_ERROR_NETWORK_SOCKET_ERROR, "CRtConnectorSocksProxyT::OnReceive, fail3, len=10 buf[0]=5 buf[1]=5", ""},
      {"closed after greeting", CRtHttpProxyInfo::SOCK5_PROXY, "", "", CRtInetAddr("127.0.0.9", 7000),
       {{3, {}, true}},
       RT_ERROR_NETWORK_SOCKET_ERROR, nullptr, ""},
  };
  std::string seen;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLog log;
    ByteServer proxy(c.steps);
    SetCandidates({{Addr(proxy.port), c.type}}, false, c.user, c.password);
    upper_.reasons.clear();
    ASSERT_EQ(0, Connect(c.dest));
    ASSERT_TRUE(WaitReasons(1));
    RunOn(net_, [] {});
    EXPECT_EQ(std::vector<int>{c.reason}, upper_.Reasons());
    if (c.line) {
      EXPECT_EQ(1, log.Count(c.line));
    }
    if (!c.line) {
      EXPECT_EQ(0, log.Count("CRtConnectorSocksProxyT::OnReceive, fail"));
    }
    auto got = proxy.Received();
    ASSERT_EQ(c.reason ? got.size() : c.steps.size(), got.size());
    if (c.type == CRtHttpProxyInfo::SOCK5_PROXY) {
      EXPECT_EQ(Bytes({5, 1, c.user.empty() ? 0 : 2}), got.at(0));
      if (c.user == "bob" && c.reason == 0) {
        EXPECT_EQ(Bytes({1, 3, 'b', 'o', 'b', 2, 'p', 'w'}), got.at(1));
      }
      if (std::string(c.what) == "socks5 reply split") {
        EXPECT_EQ(req5, got.at(1));
      }
    }
    if (c.reason == 0) {
      ASSERT_EQ(1u, upper_.transports.size());
      seen += c.early;
      ASSERT_TRUE(WaitUntil([&] { return upper_.sink.Data() == seen; })) << upper_.sink.Data();
      RunOn(net_, [&] {
        proxy_.reset();
        upper_.transports[0]->Disconnect(RT_OK);
        upper_.transports[0]->ReleaseReference();
        upper_.transports.clear();
      });
    }
  }
}

// A PROXY header goes first, the layer above's bytes right behind it on the same connection.
TEST_F(ProxyConnectorTest, ProxyProtocolHeaderThenStream) {
  const std::string header = RtProxyProtocolHeader(CRtInetAddr("127.0.0.9", 7000));
  ByteServer relay({{header.size() + 4, {"PONG"}}});
  SetCandidates({{Addr(relay.port), CRtHttpProxyInfo::PROXY_PROTOCOL_v2}});
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.9", 7000)));
  ASSERT_TRUE(WaitReasons(1));
  ASSERT_EQ(std::vector<int>{0}, upper_.Reasons());
  RunOn(net_, [&] {
    CRtMessageBlock mb(4, "PING", 0, 4);
    EXPECT_EQ(RT_OK, upper_.transports.at(0)->SendData(mb));
  });
  ASSERT_TRUE(WaitUntil([&] { return upper_.sink.Data() == "PONG"; })) << upper_.sink.Data();
  EXPECT_EQ(header + "PING", relay.Received().at(0));

  // No relay: one indication with the TCP connector's code.
  const RefusedPort notListening;
  const uint16_t refused = notListening.port;
  ASSERT_NE(0, refused);
  SetCandidates({{Addr(refused), CRtHttpProxyInfo::PROXY_PROTOCOL_v2}});
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.9", 7000)));
  ASSERT_TRUE(WaitReasons(2));
  RunOn(net_, [] {});
  EXPECT_EQ((std::vector<int>{0, RT_ERROR_NETWORK_SOCKET_ERROR}), upper_.Reasons());
}

// The layer above deletes the connector from inside its indication (as the front does when its
// user lets go there): through each kind of tunnel, handed a transport or a failure, nothing of the
// deleted connector is used afterwards (the sanitizer build sees it).
TEST_F(ProxyConnectorTest, TheLayerAboveDeletesTheConnectorInsideItsIndication) {
  const std::string v4Reply = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});
  const std::string header = RtProxyProtocolHeader(CRtInetAddr("127.0.0.9", 7000));
  struct Case {
    const char* what;
    int type;
    std::vector<ByteServer::Step> steps;
    int reason;
  } cases[] = {
      {"socks5 connected", CRtHttpProxyInfo::SOCK5_PROXY, {{3, {Bytes({5, 0})}}, {10, {v4Reply}}}, 0},
      {"socks5 refused", CRtHttpProxyInfo::SOCK5_PROXY,
       {{3, {Bytes({5, 0})}}, {10, {Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}}}, RT_ERROR_NETWORK_SOCKET_ERROR},
      {"proxy protocol connected", CRtHttpProxyInfo::PROXY_PROTOCOL_v2, {{header.size(), {}}}, 0},
      {"http connected", CRtHttpProxyInfo::HTTP_PROXY,
       {{1, {"HTTP/1.1 200 Connection established\r\n\r\n"}}}, 0},
      {"http refused", CRtHttpProxyInfo::HTTP_PROXY,
       {{1, {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}}}, RT_ERROR_FAILURE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteServer server(c.steps);
    SetCandidates({{Addr(server.port), c.type}});
    upper_.reasons.clear();
    upper_.then = [this] { proxy_.reset(); };
    ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.9", 7000)));
    ASSERT_TRUE(WaitReasons(1));
    RunOn(net_, [] {});
    EXPECT_EQ(std::vector<int>{c.reason}, upper_.Reasons());
    EXPECT_EQ(nullptr, proxy_.get());
    RunOn(net_, [&] {
      for (auto* t : upper_.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      upper_.transports.clear();
    });
  }
}

namespace {

// Debian's proxies on loopback in front of nginx, which listens at every loopback host and answers
// /dst with the address the connection reached; each case fails, naming it, when its program is not
// installed.
class ProxyPeersTest : public ProxyConnectorTest {
 protected:
  void SetUp() override {
    ProxyConnectorTest::SetUp();
    if (!Exists("/usr/sbin/nginx")) FAIL() << "nginx is not installed (Debian package nginx, tools/packages.txt)";
    const std::string d = dir_.path;
    mkdir((d + "/www").c_str(), 0755);
    dir_.Write("www/a.txt", "file a\n");
    nginxPort_ = nginx_.StartOnAFreePort([&](uint16_t aPort) {
      dir_.Write("nginx.conf", NginxConfig(d, " server {\n " + NginxListens(aPort) + "  root " + d + "/www;\n"
                                                 "  location = /dst { return 200 \"dst=$server_addr\\n\"; }\n }\n"));
      return std::vector<std::string>{"/usr/sbin/nginx", "-c", d + "/nginx.conf", "-p", d};
    });
    ASSERT_NE(0, nginxPort_) << "nginx did not come up";
  }
  // Connects through the current candidate and fetches aPath over the tunnel; the answer.
  std::string Fetch(const CRtInetAddr& aDest, const std::string& aPath) {
    // As the front does once it has the transport.
    RunOn(net_, [&] {
      if (proxy_) proxy_->CancelConnect();
    });
    upper_.reasons.clear();
    EXPECT_EQ(0, Connect(aDest));
    if (!WaitReasons(1) || upper_.Reasons() != std::vector<int>{0}) return "connect failed";
    std::string before = upper_.sink.Data();
    RunOn(net_, [&] {
      const std::string req = "GET " + aPath + " HTTP/1.0\r\nHost: origin\r\n\r\n";
      CRtMessageBlock mb(static_cast<uint32_t>(req.size()), req.data(), 0, static_cast<uint32_t>(req.size()));
      upper_.transports.back()->SendData(mb);
    });
    EXPECT_TRUE(WaitUntil([&] {
      std::string d = upper_.sink.Data();
      return d.size() > before.size() && d.find("\r\n\r\n", before.size()) != std::string::npos &&
             (d.find("file a\n", before.size()) != std::string::npos || d.find("dst=", before.size()) != std::string::npos);
    })) << "no whole answer to " << aPath;
    return upper_.sink.Data().substr(before.size());
  }
  TempDir dir_;
  Daemon nginx_, proxyd_;
  uint16_t nginxPort_ = 0;
};

}  // namespace

// SOCKS5 through microsocks, without and with a login, to a numeric destination and to a name the
// proxy resolves; SOCKS4 through dante.
TEST_F(ProxyPeersTest, SocksProxiesReachTheOrigin) {
  if (!Exists("/usr/bin/microsocks")) FAIL() << "microsocks is not installed (Debian package microsocks, tools/packages.txt)";
  for (bool login : {false, true}) {
    SCOPED_TRACE(login ? "login" : "no login");
    Daemon socks;
    const uint16_t port = socks.StartOnAFreePort([&](uint16_t aPort) {
      std::vector<std::string> args{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(aPort)};
      if (login) args.insert(args.end(), {"-u", "carol", "-P", "s0cks-pw"});
      return args;
    });
    ASSERT_NE(0, port) << "microsocks did not come up";
    SetCandidates({{Addr(port), CRtHttpProxyInfo::SOCK5_PROXY}}, false, login ? "carol" : "",
                  login ? "s0cks-pw" : "");
    EXPECT_NE(std::string::npos, Fetch(CRtInetAddr("127.0.0.1", nginxPort_), "/a.txt").find("file a\n"));
    EXPECT_NE(std::string::npos, Fetch(Named("localhost", nginxPort_), "/a.txt").find("file a\n"));
    if (login) {
      // A wrong password: the proxy refuses the login.
      SetCandidates({{Addr(port), CRtHttpProxyInfo::SOCK5_PROXY}}, false, "carol", "wrong");
      RunOn(net_, [&] { proxy_->CancelConnect(); });
      upper_.reasons.clear();
      ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.1", nginxPort_)));
      ASSERT_TRUE(WaitReasons(1));
      EXPECT_EQ(std::vector<int>{RT_ERROR_NETWORK_SOCKET_ERROR}, upper_.Reasons());
    }
  }
  if (!Exists("/usr/sbin/danted")) FAIL() << "dante is not installed (Debian package dante-server, tools/packages.txt)";
  const std::string d = dir_.path;
  // Run by root, dante does its work as nobody; run by anyone else, it cannot switch users and
  // stays the user that runs the test.
  const uint16_t port = proxyd_.StartOnAFreePort([&](uint16_t aPort) {
    dir_.Write("danted.conf", "logoutput: " + d + "/danted.log\ninternal: 127.0.0.1 port = " + std::to_string(aPort) +
                                  "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n" +
                                  (geteuid() == 0 ? "user.privileged: root\nuser.unprivileged: nobody\n" : "") +
                                  "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                  "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n");
    return std::vector<std::string>{"/usr/sbin/danted", "-f", d + "/danted.conf", "-p", d + "/danted.pid"};
  });
  ASSERT_NE(0, port) << "dante did not come up: " << dir_.Read("danted.log");
  SetCandidates({{Addr(port), CRtHttpProxyInfo::SOCK4_PROXY}});
  EXPECT_NE(std::string::npos, Fetch(CRtInetAddr("127.0.0.1", nginxPort_), "/a.txt").find("file a\n"));
}

namespace {

// aArgs run with aHosts as their /etc/hosts: in a mount name space of their own, made in a user
// name space of their own when the test is not root.
std::vector<std::string> WithHosts(const std::string& aHosts, const std::vector<std::string>& aArgs) {
  std::vector<std::string> all{"/usr/bin/unshare"};
  if (geteuid() != 0) all.insert(all.end(), {"--user", "--map-root-user"});
  all.insert(all.end(), {"--mount", "--propagation", "private", "/bin/sh", "-c",
                         "mount --bind \"$0\" /etc/hosts && exec \"$@\"", aHosts});
  all.insert(all.end(), aArgs.begin(), aArgs.end());
  return all;
}

}  // namespace

// The proxies that resolve a destination name themselves, each under the /etc/hosts a machine may
// have: Debian's installer names localhost for ::1 as well as 127.0.0.1 (and the resolver puts
// ::1 first where the machine has it), others name 127.0.0.1 alone. microsocks connects to the
// first address only, tinyproxy tries them in turn; either way the origin answers at the first.
TEST_F(ProxyPeersTest, ProxiesResolveLocalhostUnderEachHostsFile) {
  if (!Exists("/usr/bin/microsocks")) FAIL() << "microsocks is not installed (Debian package microsocks, tools/packages.txt)";
  if (!Exists("/usr/bin/tinyproxy")) FAIL() << "tinyproxy is not installed (Debian package tinyproxy, tools/packages.txt)";
  dir_.Write("hosts-probe", "127.0.0.1 localhost\n");
  if (const int rc = RunProgram(WithHosts(dir_.path + "/hosts-probe", {"/bin/true"})); rc != 0)
    GTEST_SKIP() << "this machine refuses the proxies a hosts file of their own (unshare and mount --bind: exit "
                 << "status " << rc << ")";
  const struct {
    const char* what;
    const char* hosts;
  } files[] = {
      {"Debian's installer: ::1 as well", "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n"},
      {"127.0.0.1 alone", "127.0.0.1\tlocalhost\n"},
  };
  for (size_t i = 0; i < std::size(files); ++i) {
    const std::string hosts = dir_.path + "/hosts-" + std::to_string(i);
    dir_.Write("hosts-" + std::to_string(i), files[i].hosts);
    // The first address the proxies' resolver gives under this file.
    ASSERT_EQ(0, RunProgram(WithHosts(hosts, {"/bin/sh", "-c", "exec getent ahosts localhost > " + hosts + ".got"})));
    const std::string got = dir_.Read("hosts-" + std::to_string(i) + ".got");
    const std::string first = got.substr(0, got.find_first_of(" \t\n"));
    ASSERT_FALSE(first.empty()) << got;
    const struct {
      const char* name;
      std::function<std::vector<std::string>(uint16_t)> args;
      int type;
    } proxies[] = {
        {"microsocks",
         [](uint16_t aPort) {
           return std::vector<std::string>{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(aPort)};
         },
         CRtHttpProxyInfo::SOCK5_PROXY},
        {"tinyproxy",
         [&](uint16_t aPort) {
           dir_.Write("tinyproxy-hosts.conf", "Port " + std::to_string(aPort) +
                                                  "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\n"
                                                  "ConnectPort " + std::to_string(nginxPort_) + "\n");
           return std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", dir_.path + "/tinyproxy-hosts.conf"};
         },
         CRtHttpProxyInfo::HTTP_PROXY},
    };
    for (const auto& p : proxies) {
      SCOPED_TRACE(std::string(files[i].what) + ", " + p.name + ", first address " + first);
      Daemon proxy;
      const uint16_t port = proxy.StartOnAFreePort([&](uint16_t aPort) { return WithHosts(hosts, p.args(aPort)); });
      ASSERT_NE(0, port) << p.name << " did not come up";
      SetCandidates({{Addr(port), p.type}});
      const std::string answer = Fetch(Named("localhost", nginxPort_), "/dst");
      EXPECT_NE(std::string::npos, answer.find("dst=" + first + "\n")) << answer;
    }
  }
}

// A PROXY v2 header through haproxy with accept-proxy: haproxy reports the destination the header
// named, and passes other requests on to the origin.
TEST_F(ProxyPeersTest, ProxyProtocolThroughHaproxy) {
  if (!Exists("/usr/sbin/haproxy")) FAIL() << "haproxy is not installed (Debian package haproxy, tools/packages.txt)";
  const uint16_t port = proxyd_.StartOnAFreePort([&](uint16_t aPort) {
    dir_.Write("haproxy.cfg",
               "global\n maxconn 64\ndefaults\n mode http\n timeout connect 5s\n timeout client 30s\n"
               " timeout server 30s\nfrontend f\n bind 127.0.0.1:" + std::to_string(aPort) + " accept-proxy\n"
               " http-request return status 200 content-type text/plain lf-string \"dst=%[dst]:%[dst_port]\\n\""
               " if { path /where }\n default_backend origin\nbackend origin\n server o 127.0.0.1:" +
               std::to_string(nginxPort_) + "\n");
    return std::vector<std::string>{"/usr/sbin/haproxy", "-db", "-f", dir_.path + "/haproxy.cfg"};
  });
  ASSERT_NE(0, port) << "haproxy did not come up";
  SetCandidates({{Addr(port), CRtHttpProxyInfo::PROXY_PROTOCOL_v2}});
  EXPECT_NE(std::string::npos, Fetch(CRtInetAddr("127.0.0.9", 7000), "/where").find("dst=127.0.0.9:7000"));
  EXPECT_NE(std::string::npos, Fetch(CRtInetAddr("127.0.0.1", nginxPort_), "/a.txt").find("file a\n"));
}

// HTTP CONNECT through tinyproxy, and a CONNECT it refuses for a port outside its list.
TEST_F(ProxyPeersTest, ConnectThroughTinyproxy) {
  if (!Exists("/usr/bin/tinyproxy")) FAIL() << "tinyproxy is not installed (Debian package tinyproxy, tools/packages.txt)";
  const uint16_t port = proxyd_.StartOnAFreePort([&](uint16_t aPort) {
    dir_.Write("tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(aPort) +
                                     "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\nConnectPort " +
                                     std::to_string(nginxPort_) + "\n");
    return std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", dir_.path + "/tinyproxy.conf"};
  });
  ASSERT_NE(0, port) << "tinyproxy did not come up";
  SetCandidates({{Addr(port), CRtHttpProxyInfo::HTTP_PROXY}});
  EXPECT_NE(std::string::npos, Fetch(CRtInetAddr("127.0.0.1", nginxPort_), "/a.txt").find("file a\n"));
  RunOn(net_, [&] { proxy_->CancelConnect(); });
  upper_.reasons.clear();
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.1", 7)));
  ASSERT_TRUE(WaitReasons(1));
  EXPECT_EQ(std::vector<int>{RT_ERROR_FAILURE}, upper_.Reasons()) << "403 for a port not allowed";
}

// tinyproxy asking for a Basic login: the tunnel answers its 407 with the record's login and
// goes through; a wrong login ends in a failure, not a loop.
TEST_F(ProxyPeersTest, ConnectThroughTinyproxyWithBasicLogin) {
  if (!Exists("/usr/bin/tinyproxy")) FAIL() << "tinyproxy is not installed (Debian package tinyproxy, tools/packages.txt)";
  const uint16_t port = proxyd_.StartOnAFreePort([&](uint16_t aPort) {
    dir_.Write("tinyproxy.conf", "User nobody\nGroup nogroup\nPort " + std::to_string(aPort) +
                                     "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\nConnectPort " +
                                     std::to_string(nginxPort_) + "\nBasicAuth carol t1ny-pw\n");
    return std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", dir_.path + "/tinyproxy.conf"};
  });
  ASSERT_NE(0, port) << "tinyproxy did not come up";
  SetCandidates({{Addr(port), CRtHttpProxyInfo::HTTP_PROXY}}, false, "carol", "t1ny-pw");
  EXPECT_NE(std::string::npos, Fetch(CRtInetAddr("127.0.0.1", nginxPort_), "/a.txt").find("file a\n"));
  SetCandidates({{Addr(port), CRtHttpProxyInfo::HTTP_PROXY}}, false, "carol", "wrong");
  RunOn(net_, [&] { proxy_->CancelConnect(); });
  upper_.reasons.clear();
  ASSERT_EQ(0, Connect(CRtInetAddr("127.0.0.1", nginxPort_)));
  ASSERT_TRUE(WaitReasons(1));
  EXPECT_NE(std::vector<int>{0}, upper_.Reasons());
}

// TLS to nginx through the tunnels, as a TLS connection with the browser's proxy makes it: the
// certificate is checked against the destination the caller named, never the proxy's, so a
// server whose certificate names another host is refused even though the tunnel stands.
TEST_F(ProxyConnectorTest, TlsToNginxThroughTheTunnels) {
  ProxyPeers peers;
  if (!peers.missing.empty()) FAIL() << "not installed: " << peers.missing << " (Debian packages, tools/packages.txt)";
  ASSERT_EQ("", peers.failed) << "did not come up";
  setenv("SSL_CERT_FILE", peers.pki.Path("ca.pem").c_str(), 1);
  const RefusedPort notListening;
  const uint16_t refused = notListening.port;
  ASSERT_NE(0, refused);
  struct Case {
    const char* what;
    uint16_t proxy;
    int type;
    bool login;
    CRtInetAddr dest;
    bool ok;
  } cases[] = {
      {"CONNECT, address", peers.tiny, CRtHttpProxyInfo::HTTP_PROXY, false, CRtInetAddr("127.0.0.1", peers.tls), true},
      {"CONNECT, name", peers.tiny, CRtHttpProxyInfo::HTTP_PROXY, false, Named("localhost", peers.tls), true},
      {"CONNECT, Basic login", peers.tinyLogin, CRtHttpProxyInfo::HTTP_PROXY, true, Named("localhost", peers.tls), true},
      {"CONNECT, certificate of another name", peers.tiny, CRtHttpProxyInfo::HTTP_PROXY, false,
       Named("localhost", peers.tlsOther), false},
      {"SOCKS5, name", peers.socks, CRtHttpProxyInfo::SOCK5_PROXY, false, Named("localhost", peers.tls), true},
      {"SOCKS5, address, certificate of another name", peers.socks, CRtHttpProxyInfo::SOCK5_PROXY, false,
       CRtInetAddr("127.0.0.1", peers.tlsOther), false},
      {"proxy not listening", refused, CRtHttpProxyInfo::HTTP_PROXY, false, CRtInetAddr("127.0.0.1", peers.tls), false},
  };
  UserThread user;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestLog log;
    SetCandidates({{Addr(c.proxy), c.type}}, false, c.login ? ProxyPeers::kUser : "",
                  c.login ? ProxyPeers::kPassword : "");
    const TunnelFetch got = FetchThrough(user.Get(), CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY, c.dest);
    if (c.ok) {
      EXPECT_TRUE(got.Ok()) << got.reason << " " << got.answer;
      EXPECT_EQ(std::string(100, 's'), got.Body());
    } else {
      EXPECT_EQ(RT_ERROR_NETWORK_SOCKET_ERROR, got.reason);
      EXPECT_EQ("", got.answer);
      // The tunnel stood and the handshake refused the server's certificate.
      if (c.proxy != refused) {
        EXPECT_EQ(1, log.Count("SSL_connect() failed! ssl err_str=error:0A000086"));
      }
    }
    // Their deletion runs on the user thread, which goes with the test.
    EXPECT_TRUE(WaitTransportsGone());
  }
  unsetenv("SSL_CERT_FILE");
}

namespace {

// The browser-proxy channel on a user thread: the destination's port refuses, so every open goes
// on to the manager's candidates.
class BrowserProxyChannelTest : public ProxyConnectorTest {
 protected:
  void SetUp() override {
    ProxyConnectorTest::SetUp();
    notListening_ = std::make_unique<RefusedPort>();
    refused_ = notListening_->port;
    ASSERT_NE(0, refused_);
    url_ = "http://127.0.0.1:" + std::to_string(refused_) + "/page?q=1";
    // Each successful connect sends the request; the answer's body ends the story.
    sink_->onConnect = [](RtResult aReason, IRtChannel* aChannel) {
      if (aReason != RT_OK) return;
      CRtMessageBlock mb(0u);
      static_cast<IRtChannelHttpClient*>(aChannel)->SendData(mb);
    };
  }
  void TearDown() override {
    if (channel_) {
      RunOn(user_.Get(), [&] {
        channel_->Disconnect(RT_OK);
        channel_->ReleaseReference();
      });
    }
    // The channel's transports are deleted on the user thread, which goes with the fixture.
    EXPECT_TRUE(WaitTransportsGone());
    ProxyConnectorTest::TearDown();
  }
  RtResult Open() {
    RtResult rv = RT_ERROR_FAILURE;
    RunOn(user_.Get(), [&] {
      CRtHttpUrl* url = nullptr;
      CRtChannelManager::Instance()->CreateUrl(url, url_);
      IRtChannelHttpClient* client = nullptr;
      CRtChannelManager::Instance()->CreateChannelHttpClient(client, url, CRtChannelManager::CFLAG_WITH_BROWER_PROXY);
      url->ReleaseReference();
      channel_ = dynamic_cast<CRtChannelHttpClientWithBrowerProxy*>(client);
      ASSERT_NE(channel_, nullptr);
      rv = channel_->AsyncOpen(sink_.get());
    });
    return rv;
  }
  int OpenTimes() {
    int n = 0;
    RunOn(user_.Get(), [&] { n = channel_->GetOpenTimes(); });
    return n;
  }
  UserThread user_;
  std::unique_ptr<RefusedPort> notListening_;  // until the origin takes the port
  uint16_t refused_ = 0;
  std::string url_;
  std::unique_ptr<ChannelSink> sink_ = std::make_unique<ChannelSink>();
  CRtChannelHttpClientWithBrowerProxy* channel_ = nullptr;
};

const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

}  // namespace

// Direct fails; then a proxy record, DIRECT, nothing, and a refused proxy before a working one.
// Whatever the road, the sink hears one OnConnect.
TEST_F(BrowserProxyChannelTest, DirectFirstThenTheBrowserCandidates) {
  struct Case {
    const char* name;
    int refusedProxies;  // candidates nobody listens on, ahead of the working proxy
    bool direct;         // a DIRECT candidate instead of the proxy
    bool proxy;
    RtResult connect;
    int openTimes;
  } cases[] = {
      {"proxy", 0, false, true, RT_OK, 2},
      {"refused proxy then the next", 1, false, true, RT_OK, 3},
      {"DIRECT", 0, true, false, RT_ERROR_NOT_FOUND, 2},
      {"nothing", 0, false, false, RT_ERROR_FAILURE, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog log;
    ScriptedServer proxy;
    proxy.Push(kAnswer);
    std::vector<std::pair<std::string, int>> candidates;
    for (int i = 0; i < c.refusedProxies; ++i) candidates.emplace_back(Addr(refused_), CRtHttpProxyInfo::HTTP_PROXY);
    if (c.direct) candidates.emplace_back("", CRtHttpProxyInfo::HTTP_PROXY);
    if (c.proxy) candidates.emplace_back(Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY);
    SetCandidates(candidates);
    sink_ = std::make_unique<ChannelSink>();
    SetUp();
    ASSERT_EQ(RT_OK, Open());
    ASSERT_TRUE(WaitUntil([&] { return sink_->Connects() == 1; }));
    if (c.proxy) {
      ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 1; }));
    }
    RunOn(user_.Get(), [] {});
    EXPECT_EQ(std::vector<RtResult>{c.connect}, sink_->connects);
    EXPECT_EQ(c.openTimes, OpenTimes());
    if (c.proxy) {
      ASSERT_EQ(1u, proxy.Requests().size());
      const std::string req = proxy.Requests()[0];
      EXPECT_EQ(0u, req.find("GET " + url_ + " HTTP/1.1\r\n")) << req;
      EXPECT_NE(std::string::npos, req.find("Proxy-Connection: keep-alive")) << req;
      EXPECT_EQ(std::vector<std::string>{"ok"}, sink_->bodies);
    } else {
      EXPECT_EQ(0, proxy.Accepted());
    }
    if (!c.proxy && !c.direct) {
      EXPECT_EQ(1, log.Count("CRtChannelHttpClientWithBrowerProxy::AsyncOpen, GetProxyInfo() none. addr=127.0.0.1 port="));
    }
    RunOn(user_.Get(), [&] {
      channel_->Disconnect(RT_OK);
      channel_->ReleaseReference();
      channel_ = nullptr;
    });
    EXPECT_TRUE(WaitTransportsGone());
  }
}

// The proxy script is still being fetched: nothing reaches the sink until the manager's
// notification, which comes from another thread; the retry runs on the channel's thread.
// After Disconnect, an open starts with the direct connection again.
TEST_F(BrowserProxyChannelTest, WaitsForTheProxyConfiguration) {
  ScriptedServer proxy;
  proxy.Push(kAnswer);
  proxy.Push(kAnswer);
  SetCandidates({{Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}}, true);
  std::atomic<uint32_t> connectTid{0};
  sink_->onConnect = [&](RtResult aReason, IRtChannel* aChannel) {
    connectTid = ::GetCurrentThreadId();
    if (aReason != RT_OK) return;
    CRtMessageBlock mb(0u);
    static_cast<IRtChannelHttpClient*>(aChannel)->SendData(mb);
  };
  ASSERT_EQ(RT_OK, Open());
  ASSERT_TRUE(WaitUntil([&] { return OpenTimes() == 2; }));
  RunOn(user_.Get(), [] {});
  EXPECT_EQ(0u, sink_->Connects());
  {
    std::lock_guard<std::mutex> l(g_getter->m);
    g_getter->pending = false;
  }
  std::thread([] { CRtHttpProxyManager::Instance()->OnObserve("HttpProxyInfoGetterFile", nullptr); }).join();
  ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 1; }));
  EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink_->connects);
  uint32_t userTid = 0;
  RunOn(user_.Get(), [&] { userTid = ::GetCurrentThreadId(); });
  EXPECT_EQ(userTid, connectTid.load());
  EXPECT_EQ(3, OpenTimes());

  // Closed and opened again: direct first (refused), then the proxy, one more OnConnect.
  RunOn(user_.Get(), [&] {
    channel_->Disconnect(RT_OK);
    EXPECT_EQ(0, channel_->GetOpenTimes());
    EXPECT_EQ(RT_OK, channel_->AsyncOpen(sink_.get()));
  });
  ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 2; }));
  EXPECT_EQ((std::vector<RtResult>{RT_OK, RT_OK}), sink_->connects);
  EXPECT_EQ(2, OpenTimes());
}

// The user lets go of a channel that waits for the proxy configuration, and the manager's notice
// comes from another thread before the channel's thread has deleted it: the channel has left the
// manager with its last reference, so the notice reaches nothing, and no retry runs on the freed
// channel.
TEST_F(BrowserProxyChannelTest, ANoticeAfterTheLastReleaseReachesNothing) {
  TestLog log;
  ScriptedServer proxy;
  SetCandidates({{Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}}, true);
  ASSERT_EQ(RT_OK, Open());
  ASSERT_TRUE(WaitUntil([&] { return OpenTimes() == 2; }));
  // The user thread lets go and stays busy, so that its deletion cannot come before the notice.
  std::promise<void> released, go;
  std::shared_future<void> gate = go.get_future().share();
  CRtChannelHttpClientWithBrowerProxy* channel = channel_;
  channel_ = nullptr;
  user_.Get()->PostNetworkEvent([&released, gate, channel] {
    channel->ReleaseReference();
    released.set_value();
    gate.wait();
  });
  released.get_future().wait();
  {
    std::lock_guard<std::mutex> l(g_getter->m);
    g_getter->pending = false;
  }
  std::thread([] { CRtHttpProxyManager::Instance()->OnObserve("HttpProxyInfoGetterFile", nullptr); }).join();
  go.set_value();
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
  RunOn(user_.Get(), [] {});
  EXPECT_EQ(0, proxy.Accepted()) << "no retry after the release";
  EXPECT_EQ(0u, sink_->Connects());
}

// The sink of a browser-proxy channel that reached the origin through a proxy candidate (direct
// refused) hangs up, lets go or sends from inside each of its callbacks, on a network thread and on
// a user thread: nothing faults (the sanitizer build watches), it hears nothing once it has hung up
// or let go, a send after the hang-up fails, a request sent inside is answered, and all goes.
TEST_F(BrowserProxyChannelTest, ASinkActingInsideItsCallbacksThroughTheProxy) {
  const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  for (bool onUserThread : {false, true}) {
    CRtThread* thread = onUserThread ? user_.Get() : NetworkThreads().at(0);
    for (SinkAt at : {SinkAt::kConnect, SinkAt::kReceive, SinkAt::kDisconnect}) {
      for (SinkAct act : {SinkAct::kHangUp, SinkAct::kRelease, SinkAct::kSend}) {
        SCOPED_TRACE(std::string(onUserThread ? "user thread " : "network thread ") + Name(at) + " " + Name(act));
        TestLog log;
        ScriptedServer proxy;
        proxy.Push(kOk, at == SinkAt::kDisconnect);
        for (int i = 0; i < 4; ++i) proxy.Push(kOk);
        SetCandidates({{Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}});
        ActingChannelSink sink(act, at);
        RunOn(thread, [&] {
          CRtHttpUrl* url = nullptr;
          ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, url_));
          ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(
                               sink.channel, url, CRtChannelManager::CFLAG_WITH_BROWER_PROXY));
          url->ReleaseReference();
          ASSERT_EQ(RT_OK, sink.channel->AsyncOpen(&sink));
        });
        ASSERT_TRUE(WaitUntil([&] { return sink.connects.load() >= 1; }));
        ASSERT_FALSE(sink.connectFailed.load());
        ASSERT_TRUE(WaitUntil([&] { return sink.acted.load(); }));
        RunOn(thread, [] {});
        if (act == SinkAct::kSend) {
          EXPECT_EQ(RT_OK, sink.actResult.load());
          EXPECT_TRUE(WaitUntil([&] { return sink.bodiesAfterAct.load() >= 1; })) << "the answer to the act's request";
        } else {
          if (act == SinkAct::kHangUp) {
            EXPECT_NE(RT_OK, sink.afterResult.load()) << "a send after the hang-up";
          } else {
            EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
          }
          RunOn(thread, [] {});
          EXPECT_EQ(0, sink.late.load()) << "the sink heard from the channel after it let go";
        }
        EXPECT_TRUE(WaitUntil([&] { return proxy.Accepted() >= 1; })) << "the road went through the proxy";
        RunOn(thread, [&] {
          if (!sink.released) sink.channel->ReleaseReference();
        });
        EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
        RunOn(thread, [] {});
        EXPECT_TRUE(WaitTransportsGone());
      }
    }
  }
}

// Where the browser-proxy channel goes on reopen, and which answer header goes with it: a proxy's
// login stays with that proxy, and a login to the origin leaves the proxies usable.
TEST_F(BrowserProxyChannelTest, ReopenRoadsCarryTheirOwnAnswerHeadersOnly) {
  // The origin's credentials, given at once; it outlives a case that stops early.
  static class FixedGetter : public IRtHttpAuthInfoGetter {
   public:
    int GetAuthInfoBlocked(const std::string&, int, std::string& aUser, std::string& aPassword, IRtObserver*) override {
      aUser = "w";
      aPassword = "x";
      return AUTH_OBTAINED;
    }
    void InterruptGetAuthInfoBlocked(IRtObserver*) override {}
  } origin_login;
  const std::string k407 = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"q\"\r\n"
                           "Content-Length: 0\r\n\r\n";
  // The close is announced, so that the login goes on a new connection whenever the close is seen.
  const std::string k407Close = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"q\"\r\n"
                                "Connection: close\r\nContent-Length: 0\r\n\r\n";
  const std::string k401 = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"o\"\r\n"
                           "Content-Length: 0\r\n\r\n";
  const std::string kProxyLogin = "Proxy-Authorization: Basic dTpw";  // u:p
  const std::string kOriginLogin = "Authorization: Basic dzp4";       // w:x
  CRtHttpProxyManager::Instance()->SetAuthInfoGetterForTest(&origin_login);
  auto reopen = [&] {
    RunOn(user_.Get(), [&] {
      channel_->Disconnect(RT_OK);
      EXPECT_EQ(RT_OK, channel_->AsyncOpen(sink_.get()));
    });
  };
  auto finish = [&] {
    RunOn(user_.Get(), [&] {
      channel_->Disconnect(RT_OK);
      channel_->ReleaseReference();
      channel_ = nullptr;
    });
    EXPECT_TRUE(WaitTransportsGone());
  };
  {
    SCOPED_TRACE("proxy, then direct");
    ScriptedServer proxy;
    proxy.Push(k407);
    proxy.Push(kAnswer);
    SetCandidates({{Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}}, false, "u", "p");
    sink_ = std::make_unique<ChannelSink>();
    SetUp();
    ASSERT_EQ(RT_OK, Open());
    ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 1; }));
    ASSERT_EQ(2u, proxy.Requests().size());
    EXPECT_NE(std::string::npos, proxy.Requests()[1].find(kProxyLogin)) << proxy.Requests()[1];
    notListening_.reset();
    ScriptedServer origin(refused_);  // the origin answers now
    origin.Push(kAnswer);
    reopen();
    ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 2; }));
    ASSERT_EQ(1u, origin.Requests().size());
    const std::string req = origin.Requests()[0];
    EXPECT_EQ(0u, req.find("GET /page?q=1 HTTP/1.1\r\n")) << req;
    EXPECT_EQ(std::string::npos, req.find("Proxy-Authorization")) << "the proxy's password went to the origin: " << req;
    EXPECT_EQ(2u, proxy.Requests().size());
    finish();
  }
  {
    SCOPED_TRACE("proxy, then the next proxy");
    ScriptedServer second;
    second.Push(kAnswer);
    ScriptedServer first;
    // The login's new connection to the first proxy is refused: the channel goes on to the next.
    first.PushAnswer([&](const std::string&) {
      first.StopListening();
      return k407Close;
    }, true);
    SetCandidates({{Addr(first.port), CRtHttpProxyInfo::HTTP_PROXY}, {Addr(second.port), CRtHttpProxyInfo::HTTP_PROXY}},
                  false, "u", "p");
    sink_ = std::make_unique<ChannelSink>();
    SetUp();
    ASSERT_EQ(RT_OK, Open());
    ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 1; }));
    EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink_->connects);
    ASSERT_EQ(1u, second.Requests().size());
    const std::string req = second.Requests()[0];
    EXPECT_EQ(0u, req.find("GET " + url_ + " HTTP/1.1\r\n")) << req;
    EXPECT_EQ(std::string::npos, req.find("Proxy-Authorization")) << "the first proxy's login went to the second: " << req;
    finish();
  }
  {
    SCOPED_TRACE("a login to the origin, then a proxy");
    ScriptedServer proxy;
    proxy.Push(kAnswer);
    SetCandidates({{Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}});
    sink_ = std::make_unique<ChannelSink>();
    SetUp();
    notListening_.reset();
    {
      ScriptedServer origin(refused_);
      origin.Push(k401);
      origin.Push(kAnswer);
      ASSERT_EQ(RT_OK, Open());
      ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 1; }));
      ASSERT_EQ(2u, origin.Requests().size());
      EXPECT_NE(std::string::npos, origin.Requests()[1].find(kOriginLogin)) << origin.Requests()[1];
      EXPECT_EQ(0, proxy.Accepted());
    }
    // The origin is out of reach now: the reopen goes through the proxy, with the origin's login.
    reopen();
    auto failed = [&] {
      std::lock_guard<std::mutex> l(sink_->m);
      return sink_->connects.size() == 2 && sink_->connects[1] != RT_OK;
    };
    ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 2 || failed(); }));
    ASSERT_FALSE(failed()) << "the reopen went straight to the unreachable origin again";
    ASSERT_EQ(1u, proxy.Requests().size());
    const std::string req = proxy.Requests()[0];
    EXPECT_EQ(0u, req.find("GET " + url_ + " HTTP/1.1\r\n")) << req;
    EXPECT_NE(std::string::npos, req.find(kOriginLogin)) << req;
    EXPECT_EQ(std::string::npos, req.find("Proxy-Authorization")) << req;
    finish();
  }
  CRtHttpProxyManager::Instance()->SetAuthInfoGetterForTest(nullptr);
}

// A 407 that says "Connection: close": the authorization opens a new connection to the same
// proxy, which sends the request again with the login by itself, whether or not the close has
// reached the channel yet; the sink hears no second OnConnect.
TEST_F(BrowserProxyChannelTest, AuthorizationReconnectResendsTheRequest) {
  for (bool closes : {true, false}) {
    SCOPED_TRACE(closes ? "the proxy closes" : "the close not seen yet");
    ScriptedServer proxy;
    proxy.Push("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"q\"\r\n"
               "Connection: close\r\nContent-Length: 0\r\n\r\n",
               closes);
    proxy.Push(kAnswer);
    SetCandidates({{Addr(proxy.port), CRtHttpProxyInfo::HTTP_PROXY}}, false, "u", "p");
    sink_ = std::make_unique<ChannelSink>();
    SetUp();
    ASSERT_EQ(RT_OK, Open());
    ASSERT_TRUE(WaitUntil([&] { return sink_->Bodies() == 1; }));
    RunOn(user_.Get(), [] {});
    EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink_->connects);
    EXPECT_EQ(std::vector<std::string>{"ok"}, sink_->bodies);
    EXPECT_EQ(2, proxy.Accepted());
    const auto requests = proxy.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(0u, requests[1].find("GET " + url_ + " HTTP/1.1\r\n")) << requests[1];
    EXPECT_NE(std::string::npos, requests[1].find("Proxy-Authorization: Basic dTpw")) << requests[1];
    RunOn(user_.Get(), [&] {
      channel_->Disconnect(RT_OK);
      channel_->ReleaseReference();
      channel_ = nullptr;
    });
    EXPECT_TRUE(WaitTransportsGone());
  }
}

// The HTTP client channel against a scripted loopback server (exact bytes) and over a fake
// transport (send results), driven from a user thread as its callers do.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "rthttpchannel.h"
#include "rthttptesthelpers.h"
#include "rttlstesthelpers.h"
#include "rttransporttesthelpers.h"

namespace {

class HttpClientChannelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (channel_) ReleaseOn(user_.Get(), channel_);
    EXPECT_TRUE(WaitUntil([] { return SharedLog::Instance().Count("~CRtChannelHttpClient") >= 1; }));
    EXPECT_TRUE(WaitTransportsGone());
  }
  std::string Url(const std::string& aPath) { return "http://127.0.0.1:" + std::to_string(server_.port) + aPath; }
  // Creates the channel through the factory and opens it on the user thread.
  void Open(const std::string& aUrl, CRtHttpProxyInfo* aPi = nullptr,
            const std::function<void(IRtChannelHttpClient*)>& aBefore = nullptr) {
    RunOn(user_.Get(), [&] {
      CRtHttpUrl* url = nullptr;
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, aUrl));
      if (aPi) {
        ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClientWithProxyInfo(channel_, url, aPi));
      } else {
        ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(channel_, url, 0));
      }
      url->ReleaseReference();
      if (aBefore) aBefore(channel_);
      ASSERT_EQ(RT_OK, channel_->AsyncOpen(&sink_));
    });
    ASSERT_TRUE(WaitUntil([&] { return sink_.Connects() == 1; }));
  }
  RtResult Send(const std::string& aBody = std::string()) {
    RtResult rv = -1;
    RunOn(user_.Get(), [&] {
      CRtMessageBlock mb(static_cast<uint32_t>(aBody.size()), aBody.data(), CRtMessageBlock::DONT_DELETE,
                         static_cast<uint32_t>(aBody.size()));
      rv = channel_->SendData(mb);
    });
    return rv;
  }
  TestLog log_;
  ScriptedServer server_;
  UserThread user_;
  ChannelSink sink_;
  IRtChannelHttpClient* channel_ = nullptr;
};

TEST_F(HttpClientChannelTest, KeepAliveRequestsWithGoldenHeads) {
  server_.Push("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  server_.Push("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  Open(Url("/p?q=1#frag"), nullptr, [](IRtChannelHttpClient* c) { c->SetOrAddRequestHeader("X-Mine", "1"); });
  ASSERT_EQ(RT_OK, sink_.connects[0]);
  ASSERT_EQ(RT_OK, Send());
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  RunOn(user_.Get(), [&] { channel_->SetRequestMethod("POST"); });
  ASSERT_EQ(RT_OK, Send("body!"));
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 2; }));
  EXPECT_EQ("hello", sink_.bodies[0]);
  EXPECT_EQ("abc", sink_.bodies[1]);
  EXPECT_EQ(1, server_.Accepted()) << "the second request reuses the connection";
  auto reqs = server_.Requests();
  ASSERT_EQ(2u, reqs.size());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_.port) + "\r\n";
  EXPECT_EQ("GET /p?q=1 HTTP/1.1\r\n" + host +
                "Accept: */*\r\nUser-Agent: orvo httpclient\r\nX-Mine: 1\r\nConnection: keep-alive\r\n\r\n",
            reqs[0]);
  EXPECT_EQ("POST /p?q=1 HTTP/1.1\r\n" + host +
                "Accept: */*\r\nUser-Agent: orvo httpclient\r\nX-Mine: 1\r\nConnection: keep-alive\r\n"
                "Content-Length: 5\r\n\r\nbody!",
            reqs[1]);
  int status = 0;
  RunOn(user_.Get(), [&] { EXPECT_EQ(RT_OK, channel_->GetResponseStatus(status)); });
  EXPECT_EQ(200, status);
}

TEST_F(HttpClientChannelTest, ProxyRecordAndConnectHeads) {
  struct Case {
    const char* url;
    const char* method;
    const char* line;
  };
  const Case cases[] = {
      {"http://origin.invalid:8080/x", nullptr, "GET http://origin.invalid:8080/x HTTP/1.1\r\n"},
      {"https://origin.invalid/", "CONNECT", "CONNECT origin.invalid:443 HTTP/1.1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    server_.Push("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
    pi->AddReference();
    ASSERT_EQ(RT_OK, pi->Init("127.0.0.1:" + std::to_string(server_.port), 1));
    sink_.connects.clear();
    sink_.bodies.clear();
    Open(c.url, pi, [&](IRtChannelHttpClient* ch) {
      if (c.method) {
        EXPECT_EQ(RT_OK, ch->SetRequestMethod(c.method));
      }
    });
    ReleaseOn(user_.Get(), pi);
    ASSERT_EQ(RT_OK, sink_.connects[0]);
    ASSERT_EQ(RT_OK, Send());
    ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
    std::string req = server_.Requests().back();
    EXPECT_EQ(0u, req.find(c.line)) << req;
    EXPECT_NE(std::string::npos, req.find("\r\nProxy-Connection: keep-alive\r\n"));
    EXPECT_EQ(std::string::npos, req.find("\r\nConnection:"));
    if (&c != &cases[1]) {
      ReleaseOn(user_.Get(), channel_);
      channel_ = nullptr;
    }
  }
}

// The constructors' lines name the URL without its query and fragment, where a signed link carries
// its signature; the request still asks for the whole path.
TEST_F(HttpClientChannelTest, ConstructorLinesLeaveOutTheQuery) {
  const std::string query = "?X-Amz-Credential=AK%2F1&X-Amz-Signature=5ecret#f";
  struct Case {
    std::string url;
    bool proxy;
    std::string line;
  };
  const Case cases[] = {
      {Url("/p.png") + query, false,
       "CRtChannelHttpClient::CRtChannelHttpClient, aURL=" + Url("/p.png") + " aFlag=0 this="},
      {"http://origin.invalid/o.png" + query, true,
       "CRtChannelHttpClient::CRtChannelHttpClient, aURL=http://origin.invalid/o.png aPi="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CRtHttpProxyInfo* pi = nullptr;
    if (c.proxy) {
      pi = new CRtHttpProxyInfo();
      pi->AddReference();
      ASSERT_EQ(RT_OK, pi->Init("127.0.0.1:" + std::to_string(server_.port), 1));
    }
    sink_.connects.clear();
    Open(c.url, pi);
    if (pi) ReleaseOn(user_.Get(), pi);
    EXPECT_EQ(1, log_.Count(c.line)) << log_.Lines("CRtChannelHttpClient::CRtChannelHttpClient");
    ReleaseOn(user_.Get(), channel_);
    channel_ = nullptr;
  }
  server_.Push("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  sink_.connects.clear();
  Open(Url("/p.png") + query);
  ASSERT_EQ(RT_OK, Send());
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  EXPECT_EQ(0u, server_.Requests().back().find("GET /p.png?X-Amz-Credential=AK%2F1&X-Amz-Signature=5ecret HTTP/1.1"));
  EXPECT_EQ(0, log_.Count("5ecret")) << log_.Lines("5ecret");
}

TEST_F(HttpClientChannelTest, ResponsesOfEveryFramingReachTheSinkWhole) {
  const std::string big(4 * 1024 * 1024, 'b');
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t off = 0; off < big.size(); off += 100000) {
    size_t n = std::min<size_t>(100000, big.size() - off);
    char size[32];
    snprintf(size, sizeof(size), "%zx\r\n", n);
    chunked += size + big.substr(off, n) + "\r\n";
  }
  chunked += "0\r\n\r\n";
  struct Case {
    const char* name;
    std::string response;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
      {"304 with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", 304, ""},
      {"302", "HTTP/1.1 302 Found\r\nLocation: http://elsewhere.invalid/\r\nContent-Length: 2\r\n\r\nmv", 302, "mv"},
      {"4 MiB chunked", chunked, 200, big},
  };
  for (const auto& c : cases) server_.Push(c.response);
  Open(Url("/"));
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(RT_OK, Send());
    ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == i + 1; }));
    EXPECT_TRUE(sink_.bodies[i] == cases[i].body) << sink_.bodies[i].size();
    int status = 0;
    std::string location;
    RunOn(user_.Get(), [&] {
      channel_->GetResponseStatus(status);
      channel_->GetResponseHeader("location", location);
    });
    EXPECT_EQ(cases[i].status, status);
    if (cases[i].status == 302) {
      EXPECT_EQ("http://elsewhere.invalid/", location);
    }
  }
  EXPECT_EQ(1, server_.Accepted());
  EXPECT_EQ(0u, sink_.Disconnects());
}

TEST_F(HttpClientChannelTest, CloseDelimitedBodyArrivesWholeBeforeTheDisconnect) {
  server_.Push("HTTP/1.0 200 OK\r\n\r\nfirst part, " + std::string(200000, 'x') + " last part", true);
  Open(Url("/"));
  ASSERT_EQ(RT_OK, Send());
  ASSERT_TRUE(WaitUntil([&] { return sink_.Disconnects() == 1; }));
  ASSERT_EQ(1u, sink_.Bodies());
  EXPECT_EQ("first part, " + std::string(200000, 'x') + " last part", sink_.bodies[0]);
}

TEST_F(HttpClientChannelTest, MalformedResponseDisconnectsWithTheParserCode) {
  server_.Push("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n");
  Open(Url("/"));
  ASSERT_EQ(RT_OK, Send());
  ASSERT_TRUE(WaitUntil([&] { return sink_.Disconnects() == 1; }));
  EXPECT_EQ(RT_ERROR_FAILURE, sink_.disconnects[0]);
  EXPECT_EQ(0u, sink_.Bodies());
}

// Option 314 bounds the client's response bodies (none at the start): a response of the bound
// is delivered, a longer one on the same connection ends the channel with RT_ERROR_TOO_LARGE.
TEST_F(HttpClientChannelTest, ABoundOnResponseBodiesEndsALongerOneWithTooLarge) {
  server_.Push("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a'));
  server_.Push("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'b'));
  uint32_t before = 0;
  uint32_t after = 0;
  Open(Url("/"), nullptr, [&](IRtChannelHttpClient* ch) {
    ch->GetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &before);
    uint32_t max = 1000;
    EXPECT_EQ(RT_OK, ch->SetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &max));
    ch->GetOption(RT_OPT_CHANNEL_MAX_CONTENT_LENGTH, &after);
  });
  EXPECT_EQ(0xFFFFFFFFu, before);
  EXPECT_EQ(1000u, after);
  ASSERT_EQ(RT_OK, Send());
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  EXPECT_EQ(std::string(1000, 'a'), sink_.bodies[0]);
  ASSERT_EQ(RT_OK, Send());
  ASSERT_TRUE(WaitUntil([&] { return sink_.Disconnects() == 1; }));
  EXPECT_EQ(RT_ERROR_TOO_LARGE, sink_.disconnects[0]);
  EXPECT_EQ(1u, sink_.Bodies());
}

TEST_F(HttpClientChannelTest, ReleasedInsideOnReceiveLivesUntilTheTimer) {
  server_.Push("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  Open(Url("/"));
  std::atomic<bool> aliveAfterRelease{false};
  sink_.onReceive = [&](IRtTransport* t) {
    if (!channel_) return;
    IRtChannelHttpClient* c = channel_;
    channel_ = nullptr;
    c->ReleaseReference();
    // Still usable until this callback has returned.
    int status = 0;
    aliveAfterRelease = c->GetResponseStatus(status) == RT_OK && status == 200 && t == c;
  };
  ASSERT_EQ(RT_OK, Send());
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("~CRtChannelHttpClient") == 1; }));
  EXPECT_TRUE(aliveAfterRelease);
  EXPECT_EQ(1u, sink_.Bodies()) << "nothing reaches the sink once it has let go";
  EXPECT_EQ(0u, sink_.Disconnects());
}

TEST(HttpClientChannelConnect, RefusedPortGivesOnConnectWithTheFailure) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t port = ntohs(a.sin_port);
  close(s);  // nobody listens there now
  UserThread user;
  ChannelSink sink;
  IRtChannelHttpClient* ch = nullptr;
  TestLog log;
  RunOn(user.Get(), [&] {
    CRtHttpUrl* url = nullptr;
    ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, "http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(ch, url, 0));
    url->ReleaseReference();
    EXPECT_EQ(RT_ERROR_INVALID_ARG, ch->AsyncOpen(nullptr));
    ASSERT_EQ(RT_OK, ch->AsyncOpen(&sink));
  });
  ASSERT_TRUE(WaitUntil([&] { return sink.Connects() == 1; }));
  EXPECT_NE(RT_OK, sink.connects[0]);
  EXPECT_EQ(0u, sink.Disconnects());
  ReleaseOn(user.Get(), ch);
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
  EXPECT_TRUE(WaitTransportsGone());
}

// A channel whose own connect the test stops, so that only the result it hands in arrives.
class ChannelWithoutConnect : public CRtChannelHttpClient {
 public:
  using CRtChannelHttpClient::CRtChannelHttpClient;
  void CancelOwnConnect() {
    if (m_pConnector) m_pConnector->CancelConnect();
  }
};

TEST(HttpClientChannelSend, TransportResultsAndThePendingLimit) {
  UserThread user;
  ChannelSink sink;
  FakeTransport trpt;
  TestLog log;
  ChannelWithoutConnect* ch = nullptr;
  RunOn(user.Get(), [&] {
    CRtHttpUrl* url = nullptr;
    ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, "http://127.0.0.1:9/"));
    ch = new ChannelWithoutConnect(url, 0u);
    ch->AddReference();
    url->ReleaseReference();
    ASSERT_EQ(RT_OK, ch->AsyncOpen(&sink));
    ch->CancelOwnConnect();
    // The connect result arrives as the connector would give it.
    ch->OnConnectIndication(RT_OK, &trpt, nullptr);
  });
  ASSERT_EQ(1u, sink.Connects());
  ASSERT_EQ(RT_OK, sink.connects[0]);
  struct Step {
    RtResult transport;
    size_t body;
    RtResult expected;
    int onSends;
  };
  // A failing transport gives its error; a full one queues; at 1 MiB pending sends are refused
  // with 10013 until the transport takes the data again, which is told once.
  const Step steps[] = {
      {RT_ERROR_NETWORK_SOCKET_ERROR, 10, RT_ERROR_NETWORK_SOCKET_ERROR, 0},
      {RT_ERROR_NOT_AVAILABLE, 10, RT_ERROR_NOT_AVAILABLE, 0},
      {RT_ERROR_PARTIAL_DATA, 0x100000, RT_OK, 0},
      {RT_ERROR_PARTIAL_DATA, 10, RT_ERROR_PARTIAL_DATA, 0},
      {RT_ERROR_PARTIAL_DATA, 10, RT_ERROR_PARTIAL_DATA, 0},
  };
  RunOn(user.Get(), [&] { ch->SetRequestMethod("POST"); });
  for (const auto& s : steps) {
    trpt.result = s.transport;
    std::string body(s.body, 'p');
    RtResult rv = -1;
    RunOn(user.Get(), [&] {
      CRtMessageBlock mb(static_cast<uint32_t>(body.size()), body.data(), CRtMessageBlock::DONT_DELETE,
                         static_cast<uint32_t>(body.size()));
      rv = ch->SendData(mb);
    });
    EXPECT_EQ(s.expected, rv) << s.transport;
    EXPECT_EQ(s.onSends, sink.sends.load());
  }
  trpt.result = RT_OK;
  RunOn(user.Get(), [&] {
    ch->OnSend(&trpt);
    ch->OnSend(&trpt);  // nothing pending any more: no second OnSend up
  });
  EXPECT_EQ(1, sink.sends.load());
  EXPECT_EQ(0u, trpt.sent.find("POST / HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, trpt.sent.find("Content-Length: 1048576\r\n"));
  EXPECT_EQ(0x100000u + trpt.sent.find("\r\n\r\n") + 4, trpt.sent.size());
  ReleaseOn(user.Get(), ch);
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
  EXPECT_EQ(1, trpt.disconnects);
  EXPECT_EQ(0, trpt.refs.load());
}

// The sink lets go of the channel inside OnConnect (or of a channel still connecting), and before
// the channel's deletion comes the lower layer has more for it in the same run of the thread (a
// response, room to send, the loss, the connect's result): none of it reaches the sink, the
// channel closes its transport, and it goes.
TEST(HttpClientChannelSend, NothingReachesASinkAfterItLetGo) {
  struct Case {
    const char* name;
    std::function<void(CRtChannelHttpClient*, FakeTransport*)> next;
    bool whileConnecting = false;
  };
  const Case cases[] = {
      {"the connect's result",
       [](CRtChannelHttpClient* aCh, FakeTransport* aTrpt) { aCh->OnConnectIndication(RT_OK, aTrpt, nullptr); }, true},
      {"a response",
       [](CRtChannelHttpClient* aCh, FakeTransport* aTrpt) {
         std::string r = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
         CRtMessageBlock mb(static_cast<uint32_t>(r.size()), r.data(), CRtMessageBlock::DONT_DELETE,
                            static_cast<uint32_t>(r.size()));
         aCh->OnReceive(mb, aTrpt);
       }},
      {"room to send", [](CRtChannelHttpClient* aCh, FakeTransport* aTrpt) { aCh->OnSend(aTrpt); }},
      {"the loss",
       [](CRtChannelHttpClient* aCh, FakeTransport* aTrpt) { aCh->OnDisconnect(RT_ERROR_NETWORK_SOCKET_ERROR, aTrpt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserThread user;
    ChannelSink sink;
    FakeTransport trpt;
    TestLog log;
    ChannelWithoutConnect* ch = nullptr;
    sink.onConnect = [&](RtResult, IRtChannel* aChannel) {
      if (c.whileConnecting) return;  // let go already
      // Sends that the transport cannot take yet, the second held back: room to send is news for
      // the sink.
      uint32_t one = 1;
      aChannel->SetOption(RT_OPT_CHANNEL_SEND_BUF_LEN, &one);
      trpt.result = RT_ERROR_PARTIAL_DATA;
      CRtMessageBlock mb(0u);
      EXPECT_EQ(RT_OK, aChannel->SendData(mb));
      EXPECT_EQ(RT_ERROR_PARTIAL_DATA, aChannel->SendData(mb));
      trpt.result = RT_OK;
      aChannel->ReleaseReference();
    };
    RunOn(user.Get(), [&] {
      CRtHttpUrl* url = nullptr;
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, "http://127.0.0.1:9/"));
      ch = new ChannelWithoutConnect(url, 0u);
      ch->AddReference();
      url->ReleaseReference();
      ASSERT_EQ(RT_OK, ch->AsyncOpen(&sink));
      ch->CancelOwnConnect();
      if (c.whileConnecting) {
        ch->ReleaseReference();
      } else {
        ch->OnConnectIndication(RT_OK, &trpt, nullptr);
      }
      c.next(ch, &trpt);
    });
    EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
    RunOn(user.Get(), [] {});
    EXPECT_EQ(c.whileConnecting ? 0u : 1u, sink.Connects());
    EXPECT_EQ(0u, sink.Bodies());
    EXPECT_EQ(0, sink.sends.load());
    EXPECT_EQ(0u, sink.Disconnects());
    EXPECT_EQ(1, trpt.disconnects);
    EXPECT_EQ(0, trpt.refs.load());
  }
}

// One TLS connection: reads one request head and answers it.
class TlsHttpServer {
 public:
  TlsHttpServer(const TestPki& aPki, const std::string& aCert, const std::string& aReply) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), len);
    listen(m_fd, 4);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    std::string cert = aPki.Path(aCert + ".pem"), key = aPki.Path(aCert + ".key");
    m_thread = std::thread([this, cert, key, aReply] {
      int fd = accept(m_fd, nullptr, nullptr);
      if (fd < 0) return;
      timeval tv{20, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(ctx, cert.c_str());
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::string req;
        char b[4096];
        while (req.find("\r\n\r\n") == std::string::npos) {
          int n = SSL_read(ssl, b, sizeof b);
          if (n <= 0) break;
          req.append(b, static_cast<size_t>(n));
        }
        {
          std::lock_guard<std::mutex> lock(m_lock);
          m_sni = sni ? sni : "";
          m_request = req;
        }
        SSL_write(ssl, aReply.data(), static_cast<int>(aReply.size()));
        SSL_read(ssl, b, 1);  // until the client goes
      }
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      close(fd);
    });
  }
  ~TlsHttpServer() {
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  std::string Sni() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sni;
  }
  std::string Request() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_request;
  }
  uint16_t port = 0;

 private:
  int m_fd = -1;
  std::thread m_thread;
  std::mutex m_lock;
  std::string m_sni, m_request;
};

TEST(HttpClientChannelTls, HttpsGoesThroughTlsWithTheServerNameChecked) {
  std::string dir = MakeTempDir("httpstls");
  TestPki pki(dir);
  pki.Issue("localhost", "localhost", "DNS:localhost,IP:127.0.0.1");
  pki.Issue("wrong", "other.example", "DNS:other.example");
  setenv("SSL_CERT_FILE", pki.Path("ca.pem").c_str(), 1);
  struct Case {
    const char* cert;
    bool ok;
  };
  for (const Case& c : {Case{"localhost", true}, Case{"wrong", false}}) {
    SCOPED_TRACE(c.cert);
    TlsHttpServer server(pki, c.cert, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret");
    UserThread user;
    ChannelSink sink;
    IRtChannelHttpClient* ch = nullptr;
    TestLog log;
    uint32_t kind = 0;
    RunOn(user.Get(), [&] {
      CRtHttpUrl* url = nullptr;
      ASSERT_EQ(RT_OK,
                CRtChannelManager::Instance()->CreateUrl(url, "https://localhost:" + std::to_string(server.port) + "/s"));
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(ch, url, 0));
      url->ReleaseReference();
      ch->GetOption(RT_OPT_TRANSPORT_KIND, &kind);
      ASSERT_EQ(RT_OK, ch->AsyncOpen(&sink));
    });
    EXPECT_EQ(RT_TRANSPORT_KIND_HTTPS, kind);
    ASSERT_TRUE(WaitUntil([&] { return sink.Connects() == 1; }));
    if (c.ok) {
      ASSERT_EQ(RT_OK, sink.connects[0]);
      RunOn(user.Get(), [&] {
        CRtMessageBlock mb(0u);
        EXPECT_EQ(RT_OK, ch->SendData(mb));
      });
      ASSERT_TRUE(WaitUntil([&] { return sink.Bodies() == 1; }));
      EXPECT_EQ("secret", sink.bodies[0]);
      EXPECT_EQ("localhost", server.Sni());
      EXPECT_EQ(0u, server.Request().find("GET /s HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port)));
    } else {
      EXPECT_NE(RT_OK, sink.connects[0]) << "a certificate for another name is refused";
    }
    ReleaseOn(user.Get(), ch);
    EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
    EXPECT_TRUE(WaitTransportsGone());
  }
  unsetenv("SSL_CERT_FILE");
  RemoveTree(dir);
}

}  // namespace

TEST(HttpChannelFactory, UrlsAndFlagTable) {
  TestLog log;
  struct Case {
    const char* text;
    RtResult rv;
  };
  const Case cases[] = {{"http://host/x", RT_OK}, {"https://host:8443/", RT_OK}, {"host/x", RT_ERROR_FAILURE},
                        {"ftp://host/x", RT_ERROR_FAILURE}, {"http://", RT_ERROR_FAILURE}};
  CRtChannelManager* factory = CRtChannelManager::Instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CRtHttpUrl* url = nullptr;
    EXPECT_EQ(c.rv, factory->CreateUrl(url, c.text));
    EXPECT_EQ(c.rv == RT_OK, url != nullptr) << "untouched on failure";
    if (url) url->ReleaseReference();
  }
  UserThread user;
  RunOn(user.Get(), [&] {
    IRtChannelHttpClient* channel = nullptr;
    EXPECT_EQ(RT_ERROR_INVALID_ARG, factory->CreateChannelHttpClient(channel, nullptr, 0));
    CRtHttpUrl* url = nullptr;
    ASSERT_EQ(RT_OK, factory->CreateUrl(url, "https://host/x"));
    // An https URL with the browser-proxy flag gets the plain client.
    ASSERT_EQ(RT_OK, factory->CreateChannelHttpClient(channel, url, CRtChannelManager::CFLAG_WITH_BROWER_PROXY));
    EXPECT_NE(nullptr, dynamic_cast<CRtChannelHttpClient*>(channel));
    channel->ReleaseReference();
    url->ReleaseReference();
  });
  EXPECT_TRUE(WaitUntil([&] { return log.Count("~CRtChannelHttpClient") == 1; }));
}

// The TLS connector behind the connector front, against an OpenSSL server thread on a loopback
// listener, with certificates made at test start.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "rtconnectoropensslt.h"
#include "rtconnectorwrapper.h"
#include "rtreactorwin32message.h"
#include "rtthreadmanager.h"
#include "win32/clock.h"
#include "rttlstesthelpers.h"
#include "rttransportopenssl.h"
#include "rttransporttesthelpers.h"

namespace {

// What the server thread does with its one connection.
enum class Serve { TLS, TLS_GREETING, PLAIN_TEXT, CLOSE_AT_ONCE };

class TlsServer {
 public:
  TlsServer(const TestPki& aPki, const std::string& aCert, Serve aMode) {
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
    m_thread = std::thread([this, cert, key, aMode] {
      int fd = accept(m_fd, nullptr, nullptr);
      if (fd < 0) return;
      timeval tv{20, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (aMode == Serve::CLOSE_AT_ONCE) {
        char b[16];
        recv(fd, b, sizeof b, 0);  // the client hello has started
        // Close only once the test has seen the client wait for the server's answer.
        for (int i = 0; i < 10000 && !closeNow; ++i) usleep(1000);
        close(fd);
        return;
      }
      if (aMode == Serve::PLAIN_TEXT) {
        const char reply[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
        send(fd, reply, sizeof reply - 1, 0);
        char b[1024];
        while (recv(fd, b, sizeof b, 0) > 0) {
        }
        close(fd);
        return;
      }
      SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(ctx, cert.c_str());
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::lock_guard<std::mutex> lock(m_lock);
        m_sni = sni ? sni : "";
        if (aMode == Serve::TLS_GREETING) SSL_write(ssl, "hello", 5);
        char b;
        SSL_read(ssl, &b, 1);  // until the client goes
      }
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      close(fd);
    });
  }
  ~TlsServer() {
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  std::string Sni() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sni;
  }
  uint16_t port = 0;
  std::atomic<bool> closeNow{false};

 private:
  int m_fd = -1;
  std::thread m_thread;
  std::mutex m_lock;
  std::string m_sni = "(none)";
};

class ResultSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    std::lock_guard<std::mutex> lock(m_lock);
    reasons.push_back(aReason);
    if (aTrpt) {
      aTrpt->AddReference();
      aTrpt->OpenWithSink(&transportSink);
      transports.push_back(aTrpt);
    }
  }
  std::vector<RtResult> Reasons() {
    std::lock_guard<std::mutex> lock(m_lock);
    return reasons;
  }
  std::mutex m_lock;
  std::vector<RtResult> reasons;
  std::vector<IRtTransport*> transports;
  RecordingSink transportSink;
};

class TlsConnectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new std::string(MakeTempDir("tlsconn"));
    s_pki = new TestPki(*s_dir);
    s_pki->Issue("localhost", "localhost", "DNS:localhost,IP:127.0.0.1");
    s_pki->Issue("wrong", "other.example", "DNS:other.example");
    s_pki->Issue("rogue", "localhost", "DNS:localhost,IP:127.0.0.1", -60, 86400, true);
    setenv("SSL_CERT_FILE", s_pki->Path("ca.pem").c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("SSL_CERT_FILE");
    delete s_pki;
    RemoveTree(*s_dir);
    delete s_dir;
  }
  void SetUp() override { net_ = CRtThreadManager::Instance()->GetDefaultNetworkThread(); }
  // A connector front of the type started on the network thread, with no time-out of its own;
  // the caller releases it with Release.
  CRtConnectorWrapper* Start(RtConnectionType aType, const CRtInetAddr& aPeer, ResultSink& aSink,
                             CRtInetAddr* aLocal = nullptr) {
    CRtConnectorWrapper* front = nullptr;
    RunOn(net_, [&] {
      front = new CRtConnectorWrapper();
      front->AddReference();
      EXPECT_EQ(RT_OK, front->Init(aType));
      EXPECT_EQ(0, front->AsycConnect(&aSink, aPeer, nullptr, aLocal));
    });
    return front;
  }
  void Release(CRtConnectorWrapper* aFront) {
    RunOn(net_, [&] { aFront->ReleaseReference(); });
  }
  // Until the first handshake step ran (inside the indication of the TCP leg): the client then
  // waits for the server.
  static bool WaitForFirstHandshakeStep(TestLog& aLog) {
    return WaitUntil([&] { return aLog.Count("CRtConnectorOpenSslT::OnConnectIndication, aReason=0") == 1; });
  }
  // One attempt of the type on the network thread; its one result, and the sink for more.
  RtResult Attempt(RtConnectionType aType, const CRtInetAddr& aPeer, ResultSink& aSink, CRtInetAddr* aLocal = nullptr) {
    CRtConnectorWrapper* front = Start(aType, aPeer, aSink, aLocal);
    bool got = WaitUntil([&] { return !aSink.Reasons().empty(); });
    RunOn(net_, [&] {
      for (auto* t : aSink.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      aSink.transports.clear();
    });
    Release(front);
    return got ? aSink.Reasons()[0] : RtResult(-1);
  }
  static std::string* s_dir;
  static TestPki* s_pki;
  CRtThread* net_ = nullptr;
};
std::string* TlsConnectorTest::s_dir = nullptr;
TestPki* TlsConnectorTest::s_pki = nullptr;

TEST_F(TlsConnectorTest, HandshakeOutcomes) {
  struct Case {
    const char* name;
    RtConnectionType type;
    const char* cert;
    Serve mode;
    const char* host;  // the host the caller asks for
    RtResult result;
    const char* log;
  };
  const Case cases[] = {
      {"trusted CA, right name", 4, "localhost", Serve::TLS, "localhost", RT_OK, ""},
      {"type 12: the proxy leg fails, the direct one connects", 12, "localhost", Serve::TLS, "localhost", RT_OK,
       "CRtConnectorProxyT::Connect, GetProxyInfo() none. addr=localhost"},
      {"IP literal checked as the IP", 5, "localhost", Serve::TLS, "127.0.0.1", RT_OK, ""},
      {"unknown CA", 4, "rogue", Serve::TLS, "localhost", RT_ERROR_NETWORK_SOCKET_ERROR,
       "CRtConnectorOpenSslT::DoHandshake, SSL_connect() failed! ssl err_str="},
      {"wrong name", 4, "wrong", Serve::TLS, "localhost", RT_ERROR_NETWORK_SOCKET_ERROR,
       "CRtConnectorOpenSslT::DoHandshake, SSL_connect() failed! ssl err_str="},
      {"plain TCP server", 4, "localhost", Serve::PLAIN_TEXT, "localhost", RT_ERROR_NETWORK_SOCKET_ERROR,
       "CRtConnectorOpenSslT::DoHandshake, SSL_connect() failed! ssl err_str="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog log;
    TlsServer server(*s_pki, c.cert, c.mode);
    ResultSink sink;
    EXPECT_EQ(c.result, Attempt(c.type, CRtInetAddr(c.host, server.port), sink));
    RunOn(net_, [] {});
    EXPECT_EQ(1u, sink.Reasons().size()) << "one result";
    if (*c.log) {
      EXPECT_GE(log.Count(c.log), 1);
    }
    if (c.result == RT_OK && std::string(c.host) == "localhost") {
      EXPECT_TRUE(WaitUntil([&] { return server.Sni() == "localhost"; })) << "SNI: " << server.Sni();
    }
  }
}

// The server closes while the client waits for its answer: 20001 through OnClose, with the
// handshake handler's mask (read and write).
TEST_F(TlsConnectorTest, ServerClosingMidHandshakeEndsThroughOnClose) {
  TestLog log;
  TlsServer server(*s_pki, "localhost", Serve::CLOSE_AT_ONCE);
  ResultSink sink;
  CRtConnectorWrapper* front = Start(4, CRtInetAddr("localhost", server.port), sink);
  ASSERT_TRUE(WaitForFirstHandshakeStep(log));
  RunOn(net_, [] {});
  ASSERT_TRUE(sink.Reasons().empty());
  server.closeNow = true;
  ASSERT_TRUE(WaitUntil([&] { return !sink.Reasons().empty(); }));
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_SOCKET_ERROR}, sink.Reasons());
  EXPECT_EQ(1, log.Count("CRtConnectorOpenSslT::OnClose aFd="));
  EXPECT_EQ(1, log.Count(" aMask=12 this="));
  Release(front);
}

// A server that accepts and never answers, with no time-out at the front: the connector's own
// handshake bound ends the attempt with 20006 (on the manual clock).
TEST_F(TlsConnectorTest, ASilentServerEndsAtTheHandshakeBound) {
  qev::win32::clock::ManualScope manual;
  TestLog log;
  TlsServer server(*s_pki, "localhost", Serve::CLOSE_AT_ONCE);
  ResultSink sink;
  CRtConnectorWrapper* front = Start(4, CRtInetAddr("localhost", server.port), sink);
  ASSERT_TRUE(WaitForFirstHandshakeStep(log));
  RunOn(net_, [] {});  // the bound is scheduled before the clock moves
  qev::win32::clock::advanceMs(CRtConnectorOpenSslT<CRtConnectorWrapper>::kHandshakeTimeoutSec * 1000 - 1000);
  RunOn(net_, [] {});
  EXPECT_TRUE(sink.Reasons().empty());
  qev::win32::clock::advanceMs(2000);
  ASSERT_TRUE(WaitUntil([&] { return !sink.Reasons().empty(); }));
  EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NETWORK_CONNECT_TIMEOUT}, sink.Reasons());
  EXPECT_EQ(1, log.Count("CRtConnectorOpenSslT::OnTimer, handshake timeout."));
  server.closeNow = true;
  Release(front);
}

// A connect started on the network thread that is not the default one (the front's reactor is
// the default thread's): the legs, the handshake and the indication all stay on the calling
// thread, and nothing of the attempt is left in the default thread's reactor.
TEST_F(TlsConnectorTest, HandshakeRunsOnTheThreadOfTheConnect) {
  std::list<CRtThread*> threads;
  CRtThreadManager::Instance()->GetNetworkThreads(threads);
  CRtThread* other = nullptr;
  for (CRtThread* t : threads)
    if (t != net_) other = t;
  ASSERT_NE(other, nullptr);
  auto* reactor = dynamic_cast<CRtReactor*>(net_->GetReactor());
  auto* defaultReactor = reactor ? dynamic_cast<CRtReactorWin32Message*>(reactor->GetImp()) : nullptr;
  ASSERT_NE(defaultReactor, nullptr);
  size_t handlersBefore = 0;
  RunOn(net_, [&] { handlersBefore = defaultReactor->GetHandlerCount(); });

  struct ThreadSink : ResultSink {
    void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aId) override {
      tid = ::GetCurrentThreadId();
      ResultSink::OnConnectIndication(aReason, aTrpt, aId);
    }
    std::atomic<uint32_t> tid{0};
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TlsServer server(*s_pki, "localhost", Serve::TLS);
    ThreadSink sink;
    CRtConnectorWrapper* front = nullptr;
    RunOn(other, [&] {
      front = new CRtConnectorWrapper();
      front->AddReference();
      EXPECT_EQ(RT_OK, front->Init(4));
      EXPECT_EQ(0, front->AsycConnect(&sink, CRtInetAddr("localhost", server.port)));
    });
    ASSERT_TRUE(WaitUntil([&] { return !sink.Reasons().empty(); }));
    EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink.Reasons());
    EXPECT_EQ(other->GetThreadId(), sink.tid.load());
    RunOn(other, [&] {
      for (auto* t : sink.transports) {
        t->Disconnect(RT_OK);
        t->ReleaseReference();
      }
      sink.transports.clear();
      front->ReleaseReference();
    });
    size_t handlersAfter = 0;
    RunOn(net_, [&] { handlersAfter = defaultReactor->GetHandlerCount(); });
    EXPECT_EQ(handlersBefore, handlersAfter);
  }
}

// A user that keeps the transport and opens it later: the server's first bytes, sent as the
// handshake ends, reach the transport once it is open and never the connector, which has left the
// reactor with the hand-over (one result, no second one from the connector).
TEST_F(TlsConnectorTest, ATransportOpenedLaterHearsWhatCameBefore) {
  auto* reactor = dynamic_cast<CRtReactor*>(net_->GetReactor());
  auto* impl = reactor ? dynamic_cast<CRtReactorWin32Message*>(reactor->GetImp()) : nullptr;
  ASSERT_NE(impl, nullptr);
  size_t handlersBefore = 0;
  RunOn(net_, [&] { handlersBefore = impl->GetHandlerCount(); });
  TlsServer server(*s_pki, "localhost", Serve::TLS_GREETING);
  struct KeepingSink : ResultSink {
    void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
      std::lock_guard<std::mutex> lock(m_lock);
      reasons.push_back(aReason);
      if (aTrpt) {
        aTrpt->AddReference();
        transports.push_back(aTrpt);  // not opened yet
      }
    }
  } sink;
  CRtConnectorWrapper* front = Start(4, CRtInetAddr("localhost", server.port), sink);
  ASSERT_TRUE(WaitUntil([&] { return !sink.Reasons().empty(); }));
  size_t handlersHeld = 0;
  RunOn(net_, [&] { handlersHeld = impl->GetHandlerCount(); });
  EXPECT_EQ(handlersBefore, handlersHeld) << "nothing watches the socket until the transport is opened";
  ASSERT_EQ(1u, sink.transports.size());
  RunOn(net_, [&] { EXPECT_EQ(RT_OK, sink.transports[0]->OpenWithSink(&sink.transportSink)); });
  EXPECT_TRUE(WaitUntil([&] { return sink.transportSink.Data() == "hello"; })) << sink.transportSink.Data();
  RunOn(net_, [] {});
  EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink.Reasons());
  RunOn(net_, [&] {
    sink.transports[0]->Disconnect(RT_OK);
    sink.transports[0]->ReleaseReference();
    sink.transports.clear();
  });
  Release(front);
}

// No leg starts (the direct leg cannot bind its local address): "wrong type=" with what is left.
TEST_F(TlsConnectorTest, NoLegStarts) {
  for (RtConnectionType type : {4u, 5u}) {
    SCOPED_TRACE(type);
    TlsServer server(*s_pki, "localhost", Serve::TLS);
    CRtInetAddr busy("127.0.0.1", server.port);  // in use: the bind fails at once
    TestLog log;
    ResultSink sink;
    EXPECT_EQ(RT_ERROR_NETWORK_CONNECT_ERROR, Attempt(type, CRtInetAddr("127.0.0.1", server.port), sink, &busy));
    EXPECT_EQ(1, log.Count("CRtConnectorOpenSslT::Connect, wrong type=" + std::to_string(type & 1)));
    // Let the listener's accept end.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(fd);
  }
}

}  // namespace

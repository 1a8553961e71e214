// The TLS transport against plain OpenSSL peers, with certificates made at test start.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <thread>

#include "rttlstesthelpers.h"
#include "rttrace.h"
#include "rttransportopenssl.h"
#include "rttransporttesthelpers.h"

namespace {

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new std::string(MakeTempDir("tls"));
    s_pki = new TestPki(*s_dir);
    s_pki->Issue("localhost", "localhost", "DNS:localhost,IP:127.0.0.1");
    s_pki->Issue("wrong", "other.example", "DNS:other.example");
    s_pki->Issue("expired", "localhost", "DNS:localhost,IP:127.0.0.1", -3 * 86400, -86400);
    s_pki->Issue("rogue", "localhost", "DNS:localhost,IP:127.0.0.1", -60, 86400, true);
    s_pki->Issue("alpha", "alpha.test", "DNS:alpha.test");
    s_pki->Issue("beta", "beta.test", "DNS:beta.test");
    // The client trusts the test CA through the system trust path's variable.
    setenv("SSL_CERT_FILE", s_pki->Path("ca.pem").c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("SSL_CERT_FILE");
    delete s_pki;
    RemoveTree(*s_dir);
    delete s_dir;
  }
  void SetUp() override { net_ = NetworkThreads()[0]; }

  // A plain OpenSSL server on the peer socket, serving <cert>.pem (up to TLS aMaxVersion when not
  // 0), running aBody after the handshake.
  std::thread Serve(int aFd, const std::string& aCert, std::function<void(SSL*)> aBody, int aMaxVersion = 0) {
    return std::thread([this, aFd, aCert, aBody, aMaxVersion] {
      SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
      if (aMaxVersion) SSL_CTX_set_max_proto_version(ctx, aMaxVersion);
      SSL_CTX_use_certificate_chain_file(ctx, s_pki->Path(aCert + ".pem").c_str());
      SSL_CTX_use_PrivateKey_file(ctx, s_pki->Path(aCert + ".key").c_str(), SSL_FILETYPE_PEM);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, aFd);
      timeval tv{20, 0};
      setsockopt(aFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      if (SSL_accept(ssl) == 1) {
        const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_sni = sni ? sni : "";
          m_serverOk = true;
        }
        if (aBody) aBody(ssl);
      }
      SSL_free(ssl);
      SSL_CTX_free(ctx);
    });
  }

  // What the TLS connector does after the TCP connection: TLS set up in the client role, the socket
  // attached (through aBio when given), and the client handshake. 0 or 20001.
  RtResult Handshake(CRtTransportOpenSsl* aTrpt, int aFd, const std::string& aHost, BIO* aBio = nullptr) {
    if (!aHost.empty()) aTrpt->SetExpectedHost(aHost);
    if (aTrpt->InitSsl(CRtConnectionManager::CTYPE_SSL_DIRECT, CRtTransportOpenSsl::ROLE_CLIENT) != 0)
      return RT_ERROR_NETWORK_SOCKET_ERROR;
    timeval tv{20, 0};
    setsockopt(aFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (aBio) SSL_set_bio(aTrpt->GetSsl(), aBio, aBio);
    else SSL_set_fd(aTrpt->GetSsl(), aFd);
    SSL_set_connect_state(aTrpt->GetSsl());
    ERR_clear_error();
    if (SSL_connect(aTrpt->GetSsl()) != 1) {
      RtLogSslError("CRtConnectorOpenSslT::DoHandshake, SSL_connect() failed!", aTrpt);
      return RT_ERROR_NETWORK_SOCKET_ERROR;
    }
    return RT_OK;
  }

  CRtTransportOpenSsl* Make(int aFd) {
    auto* t = new CRtTransportOpenSsl(net_);
    t->AddReference();
    t->GetPeer().SetHandle(aFd);
    return t;
  }
  void Drop(CRtTransportOpenSsl* aTrpt) {
    RunOn(net_, [&] {
      aTrpt->Disconnect(RT_OK);
      aTrpt->ReleaseReference();
    });
  }
  // Sends the whole chain on the network thread, continuing on each OnSend; the number of partial
  // results goes to aPartials.
  bool SendAll(CRtTransportOpenSsl* aTrpt, RecordingSink& aSink, CRtMessageBlock* aChain, int* aPartials) {
    std::atomic<bool> done{false};
    std::atomic<int> partials{0};
    auto attempt = [&] {
      if (done) return;
      RtResult rv = aTrpt->SendData(*aChain, 0, true);
      if (rv == RT_OK) done = true;
      else if (rv == RT_ERROR_PARTIAL_DATA) ++partials;
      else ADD_FAILURE() << "send failed " << rv;
    };
    aSink.onSend = [&](IRtTransport*) { attempt(); };
    RunOn(net_, attempt);
    bool ok = WaitUntil([&] { return done.load(); }, 60000);
    RunOn(net_, [&] { aSink.onSend = nullptr; });
    if (aPartials) *aPartials = partials;
    return ok;
  }

  static std::string* s_dir;
  static TestPki* s_pki;
  CRtThread* net_ = nullptr;
  std::mutex m_mutex;
  std::string m_sni;
  bool m_serverOk = false;
};

std::string* TlsTest::s_dir = nullptr;
TestPki* TlsTest::s_pki = nullptr;

TEST_F(TlsTest, ServerIsVerifiedByCaNameAndDates) {
  struct Case {
    const char* title;
    const char* cert;
    const char* host;
    bool ok;
    const char* sni;
  } cases[] = {
      {"trusted, right name", "localhost", "localhost", true, "localhost"},
      {"trusted, the peer's IP", "localhost", "", true, ""},
      {"unknown CA", "rogue", "localhost", false, ""},
      {"wrong name", "wrong", "localhost", false, ""},
      {"expired", "expired", "localhost", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TestLog log;
    m_serverOk = false;
    m_sni.clear();
    TcpPair pair;
    std::thread server = Serve(pair.b, c.cert, nullptr);
    CRtTransportOpenSsl* t = Make(pair.a);
    RtResult rv = Handshake(t, pair.a, c.host);
    server.join();
    if (c.ok) {
      EXPECT_EQ(rv, RT_OK);
      EXPECT_TRUE(m_serverOk);
      EXPECT_EQ(m_sni, c.sni);
    } else {
      EXPECT_EQ(rv, RT_ERROR_NETWORK_SOCKET_ERROR);
      EXPECT_FALSE(m_serverOk);
      EXPECT_EQ(log.Count("CRtConnectorOpenSslT::DoHandshake, SSL_connect() failed! ssl err_str="), 1);
      EXPECT_EQ(log.Count("certificate verify failed"), 1);
    }
    Drop(t);
  }
}

// The client context (with its loaded trust store) is built once per trust configuration: two
// clients under one configuration share it, and another configuration gets its own, which
// verifies by its own store.
TEST_F(TlsTest, ClientsShareOneContextPerTrustConfiguration) {
  auto handshake = [&](RtResult aExpected, SSL_CTX** aCtx) {
    TcpPair pair;
    std::thread server = Serve(pair.b, "localhost", nullptr);
    CRtTransportOpenSsl* t = Make(pair.a);
    EXPECT_EQ(Handshake(t, pair.a, "localhost"), aExpected);
    *aCtx = t->GetSslCtx();
    server.join();
    Drop(t);
  };
  SSL_CTX* first = nullptr;
  SSL_CTX* second = nullptr;
  SSL_CTX* other = nullptr;
  handshake(RT_OK, &first);
  handshake(RT_OK, &second);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // A store that does not hold the test CA: a context of its own, and the server is not trusted.
  setenv("SSL_CERT_FILE", s_pki->Path("rogue.pem").c_str(), 1);
  handshake(RT_ERROR_NETWORK_SOCKET_ERROR, &other);
  setenv("SSL_CERT_FILE", s_pki->Path("ca.pem").c_str(), 1);
  EXPECT_NE(other, first);
  SSL_CTX* again = nullptr;
  handshake(RT_OK, &again);
  EXPECT_EQ(again, first);
}

// A trust file rewritten with another CA is what the next handshake verifies by, without a restart;
// and written back, the first CA counts again.
TEST_F(TlsTest, ARewrittenTrustFileIsReadAgainAtTheNextConnection) {
  const std::string trust = s_pki->Path("trust.pem");
  auto handshake = [&](const char* aCert) {
    TcpPair pair;
    std::thread server = Serve(pair.b, aCert, nullptr);
    CRtTransportOpenSsl* t = Make(pair.a);
    RtResult rv = Handshake(t, pair.a, "localhost");
    server.join();
    Drop(t);
    return rv;
  };
  setenv("SSL_CERT_FILE", trust.c_str(), 1);
  const struct {
    const char* trusted;  // the CA the trust file holds
    const char* cert;     // the server's certificate
    RtResult result;
  } steps[] = {
      {"ca.pem", "localhost", RT_OK},
      {"ca.pem", "rogue", RT_ERROR_NETWORK_SOCKET_ERROR},
      {"rogue-ca.pem", "rogue", RT_OK},
      {"rogue-ca.pem", "localhost", RT_ERROR_NETWORK_SOCKET_ERROR},
      {"ca.pem", "localhost", RT_OK},
  };
  std::string held;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.trusted) + " trusted, server " + step.cert);
    if (held != step.trusted) {
      // Rewritten in place, as an editor or a package update does.
      std::ifstream in(s_pki->Path(step.trusted), std::ios::binary);
      std::ofstream(trust, std::ios::binary | std::ios::trunc) << in.rdbuf();
      held = step.trusted;
    }
    EXPECT_EQ(handshake(step.cert), step.result);
  }
  setenv("SSL_CERT_FILE", s_pki->Path("ca.pem").c_str(), 1);
}

TEST_F(TlsTest, DataBothWaysAcrossTheFlatteningBoundary) {
  TcpPair pair;
  const size_t sizes[] = {8191, 8192, 1 << 20};
  size_t total = 0;
  for (size_t s : sizes) total += s;
  std::thread server = Serve(pair.b, "localhost", [total](SSL* ssl) {
    std::vector<char> buf(65536);
    size_t echoed = 0;
    while (echoed < total) {
      int n = SSL_read(ssl, buf.data(), static_cast<int>(buf.size()));
      if (n <= 0) return;
      for (int off = 0; off < n;) {
        int w = SSL_write(ssl, buf.data() + off, n - off);
        if (w <= 0) return;
        off += w;
      }
      echoed += static_cast<size_t>(n);
    }
    char c;
    SSL_read(ssl, &c, 1);  // until the client closes
  });
  CRtTransportOpenSsl* t = Make(pair.a);
  ASSERT_EQ(Handshake(t, pair.a, "localhost"), RT_OK);
  RecordingSink sink;
  RtResult rv = RT_ERROR_FAILURE;
  RunOn(net_, [&] { rv = t->OpenWithSink(&sink); });
  ASSERT_EQ(rv, RT_OK);
  std::string expected;
  unsigned seed = 7;
  for (size_t s : sizes) {
    std::string payload = Pattern(s, seed++);
    expected += payload;
    ASSERT_TRUE(SendAll(t, sink, MakeChain(payload, s > 8192 ? 16 : 2), nullptr)) << s;
    ASSERT_TRUE(WaitUntil([&] { return sink.DataSize() >= expected.size(); }, 60000)) << s;
  }
  EXPECT_TRUE(sink.Data() == expected);
  uint32_t kind = 0;
  RunOn(net_, [&] { t->GetOption(RT_OPT_TRANSPORT_KIND, &kind); });
  EXPECT_EQ(kind, CRtConnectionManager::CTYPE_SSL_DIRECT);
  Drop(t);
  server.join();
}

// A write the socket cannot take whole: the chain advances by exactly what TLS took, and the rest
// follows OnSend.
TEST_F(TlsTest, AWantWritePartialWriteContinuesAfterOnSend) {
  TcpPair pair;
  const std::string payload = Pattern(4 << 20, 11);
  std::mutex mu;
  std::condition_variable cv;
  bool readNow = false;
  std::string got;
  std::thread server = Serve(pair.b, "localhost", [&](SSL* ssl) {
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return readNow; });
    }
    std::vector<char> buf(65536);
    while (got.size() < payload.size()) {
      int n = SSL_read(ssl, buf.data(), static_cast<int>(buf.size()));
      if (n <= 0) break;
      got.append(buf.data(), static_cast<size_t>(n));
    }
  });
  CRtTransportOpenSsl* t = Make(pair.a);
  ASSERT_EQ(Handshake(t, pair.a, "localhost"), RT_OK);
  RecordingSink sink;
  CRtMessageBlock* chain = MakeChain(payload, 8);
  std::atomic<bool> done{false};
  std::atomic<int> partials{0};
  sink.onSend = [&](IRtTransport*) {
    if (done) return;
    RtResult rv = t->SendData(*chain, 0, true);
    if (rv == RT_OK) done = true;
    else if (rv == RT_ERROR_PARTIAL_DATA) ++partials;
  };
  uint32_t left = 0;
  RtResult first = RT_ERROR_FAILURE;
  RunOn(net_, [&] {
    ASSERT_EQ(t->OpenWithSink(&sink), RT_OK);
    int32_t small = 4096;
    t->SetOption(RT_OPT_TRANSPORT_SND_BUF_LEN, &small);
    first = t->SendData(*chain, 0, true);
    if (first == RT_ERROR_PARTIAL_DATA) {
      ++partials;
      left = chain->GetChainedLength();
    }
  });
  EXPECT_EQ(first, RT_ERROR_PARTIAL_DATA);
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, payload.size());
  {
    std::lock_guard<std::mutex> lock(mu);
    readNow = true;
  }
  cv.notify_all();
  server.join();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  EXPECT_EQ(got.size(), payload.size());
  EXPECT_TRUE(got == payload);
  EXPECT_GE(sink.Sends(), partials.load());
  RunOn(net_, [&] { sink.onSend = nullptr; });
  Drop(t);
}

// Records are waiting when the sink disconnects inside the first OnReceive: the read loop stops
// there, without touching the freed session.
TEST_F(TlsTest, ASinkDisconnectingInsideOnReceiveEndsTheReadLoop) {
  TcpPair pair;
  std::atomic<bool> written{false};
  std::thread server = Serve(pair.b, "localhost", [&](SSL* ssl) {
    for (int i = 0; i < 3; ++i) SSL_write(ssl, "0123456789", 10);
    written = true;
    char c;
    SSL_read(ssl, &c, 1);
  });
  CRtTransportOpenSsl* t = Make(pair.a);
  ASSERT_EQ(Handshake(t, pair.a, "localhost"), RT_OK);
  ASSERT_TRUE(WaitUntil([&] { return written.load(); }));
  RecordingSink sink;
  sink.onReceive = [&](CRtMessageBlock&, IRtTransport* aTrpt) { aTrpt->Disconnect(RT_OK); };
  RunOn(net_, [&] { ASSERT_EQ(t->OpenWithSink(&sink), RT_OK); });
  ASSERT_TRUE(WaitUntil([&] { return sink.Receives() >= 1; }));
  RunOn(net_, [] {});
  EXPECT_EQ(sink.Receives(), 1);
  EXPECT_EQ(sink.Data(), "0123456789");
  server.join();
  RunOn(net_, [&] { t->ReleaseReference(); });
}

// The server renegotiates while the client's side of the session waits on the other direction:
// its answer to the HelloRequest, written inside its read, meets a full socket (full at a record
// boundary, so the session has nothing of its own left to send), or a send made while the
// renegotiation waits for the server cannot go on until the server answers. Either way the
// renegotiation completes, the waiting send hears OnSend, and data flows both ways after it.
TEST_F(TlsTest, ARenegotiationCompletesWhateverTheClientWaitsFor) {
  const struct Case {
    const char* title;
    bool full;        // the client's socket is full when the HelloRequest comes
    bool sendDuring;  // the client sends while the renegotiation waits for the server
  } cases[] = {
      {"the answer meets a full socket", true, false},
      {"a send waits for the server's answer", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TcpPair pair;
    // A fixed send buffer (no growth while the test fills it).
    int small = 4096;
    setsockopt(pair.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    int sndBuf = 0, rcvBuf = 0;
    socklen_t len = sizeof(int);
    getsockopt(pair.a, SOL_SOCKET, SO_SNDBUF, &sndBuf, &len);
    getsockopt(pair.b, SOL_SOCKET, SO_RCVBUF, &rcvBuf, &len);
    // Kept beyond what the socket and the peer's buffer can take, the client's data holds the
    // socket full until the peer reads.
    const size_t toHold = 2 * static_cast<size_t>(sndBuf + rcvBuf);
    HoldingBio bio;
    std::mutex mu;
    std::condition_variable cv;
    bool filled = false;
    bool sentDuring = false;
    std::string sent;  // what the client sent before the renegotiation
    std::string got;
    bool held = false;  // the server held back until the client waited
    bool peerRenegotiated = false;
    std::thread server = Serve(pair.b, "localhost", [&](SSL* ssl) {
      auto waitFor = [&](bool& aFlag) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return aFlag; });
      };
      if (!waitFor(filled)) return;
      if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) return;
      // Nothing is read before the client waits.
      held = c.full ? bio.WaitForRefusal() : waitFor(sentDuring);
      if (!held) return;
      std::vector<char> buf(65536);
      while (got.size() < sent.size() + 4) {
        int n = SSL_read(ssl, buf.data(), static_cast<int>(buf.size()));
        if (n <= 0) return;
        got.append(buf.data(), static_cast<size_t>(n));
      }
      peerRenegotiated = SSL_renegotiate_pending(ssl) == 0;
      SSL_write(ssl, "pong", 4);
      char ch;
      SSL_read(ssl, &ch, 1);  // until the client closes
    }, TLS1_2_VERSION);
    CRtTransportOpenSsl* t = Make(pair.a);
    ASSERT_EQ(Handshake(t, pair.a, "localhost", bio.Make(pair.a)), RT_OK);
    // Handshakes the client starts and completes from here on: the renegotiation's.
    struct Handshakes {
      std::atomic<int> started{0}, done{0};
    } handshakes;
    SSL_set_app_data(t->GetSsl(), &handshakes);
    SSL_set_info_callback(t->GetSsl(), [](const SSL* aSsl, int aWhere, int) {
      auto* h = static_cast<Handshakes*>(SSL_get_app_data(aSsl));
      if (aWhere & SSL_CB_HANDSHAKE_START) ++h->started;
      if (aWhere & SSL_CB_HANDSHAKE_DONE) ++h->done;
    });
    RecordingSink sink;
    auto ended = [&] { return !sink.Disconnects().empty(); };
    const std::string record = Pattern(16384, 5);
    bio.Hold(c.full);
    RunOn(net_, [&] {
      ASSERT_EQ(t->OpenWithSink(&sink), RT_OK);
      while (c.full && bio.Held() < toHold) {
        CRtMessageBlock mb(static_cast<uint32_t>(record.size()), record.data(), CRtMessageBlock::DONT_DELETE,
                           static_cast<uint32_t>(record.size()));
        ASSERT_EQ(t->SendData(mb), RT_OK);
        sent += record;
      }
    });
    bio.Hold(false);
    auto release = [&](bool& aFlag) {
      {
        std::lock_guard<std::mutex> lock(mu);
        aFlag = true;
      }
      cv.notify_all();
    };
    release(filled);
    CRtMessageBlock ping(4, "ping", CRtMessageBlock::DONT_DELETE, 4);
    RtResult during = RT_OK;
    if (c.sendDuring) {
      // The client has sent its hello and waits for the server's, which the server holds back.
      EXPECT_TRUE(WaitUntil([&] { return handshakes.started > 0 || ended(); }, 60000));
      RunOn(net_, [&] { during = t->SendData(ping); });
      release(sentDuring);
    }
    bool renegotiated = WaitUntil([&] { return handshakes.done > 0 || ended(); }, 60000) && handshakes.done > 0;
    RtResult after = RT_ERROR_FAILURE;
    if (renegotiated) {
      RunOn(net_, [&] {
        // A send that waited has heard OnSend by the end of the read that completed the
        // renegotiation, and goes now.
        if (!c.sendDuring || sink.Sends() > 0) after = t->SendData(ping);
      });
      if (after == RT_OK) {
        EXPECT_TRUE(WaitUntil([&] { return sink.DataSize() >= 4 || ended(); }, 60000));
      }
    }
    std::vector<RtResult> disconnects = sink.Disconnects();
    int sends = sink.Sends();
    Drop(t);
    server.join();
    if (!held) {
      ADD_FAILURE() << "the client never waited";
      continue;
    }
    if (!renegotiated) {
      ADD_FAILURE() << "the connection ended: " << ::testing::PrintToString(disconnects);
      continue;
    }
    if (c.sendDuring) {
      EXPECT_EQ(during, RT_ERROR_PARTIAL_DATA);
      if (sends == 0) {
        ADD_FAILURE() << "the waiting send never heard OnSend";
        continue;
      }
    }
    EXPECT_EQ(after, RT_OK);
    EXPECT_EQ(sink.Data(), "pong");
    EXPECT_EQ(disconnects, std::vector<RtResult>{});
    EXPECT_TRUE(peerRenegotiated);
    EXPECT_TRUE(got == sent + "ping") << got.size() << " bytes of " << sent.size() + 4;
  }
}

TEST_F(TlsTest, AnUnexpectedTypeIsLoggedButInitialisationCompletes) {
  TestLog log;
  TcpPair pair;
  CRtTransportOpenSsl* t = Make(pair.a);
  EXPECT_EQ(t->InitSsl(16, CRtTransportOpenSsl::ROLE_CLIENT), 0);
  EXPECT_NE(t->GetSsl(), nullptr);
  EXPECT_EQ(log.Count("Assert failed: m_Type == CRtConnectionManager::CTYPE_SSL_DIRECT"), 1);
  Drop(t);
}

// ---- server role ----

class TlsServerTest : public TlsTest {
 protected:
  void SetUp() override {
    TlsTest::SetUp();
    prog_ = MakeTempDir("prog");
    CRtTransportOpenSsl::SetProgramDir(prog_);
    SetConfigFilePath((prog_ + "/config.ini").c_str());
  }
  void TearDown() override {
    SetConfigFilePath("NULL");
    CRtTransportOpenSsl::SetProgramDir("");
    RemoveTree(prog_);
  }
  void WriteConfig(const std::string& aSsl) {
    std::ofstream f(prog_ + "/config.ini");
    f << "[SSL]\n" << aSsl;
  }
  std::string Entry(int aIndex, const std::string& aName, const std::string& aCert) {
    std::string suffix = aIndex ? std::to_string(aIndex) : "";
    return "servername" + suffix + "=" + aName + "\ncert" + suffix + "=" + s_pki->Path(aCert + ".pem") + "\nkey" +
           suffix + "=" + s_pki->Path(aCert + ".key") + "\n";
  }
  class AcceptSink : public IRtAcceptorConnectorSink {
   public:
    void OnConnectIndication(RtResult aReason, IRtTransport*, IRtAcceptorConnectorId*) override {
      results.push_back(aReason);
    }
    std::vector<RtResult> results;
  };
  // A server transport on aFd, opened with aSink, telling aAccept the handshake's outcome.
  CRtTransportOpenSsl* MakeServer(int aFd, AcceptSink& aAccept, RecordingSink& aSink) {
    auto* t = new CRtTransportOpenSsl(net_);
    t->AddReference();
    t->GetPeer().SetHandle(aFd);
    t->SetAcceptorSink(&aAccept);
    EXPECT_EQ(t->InitSsl(CRtConnectionManager::CTYPE_SSL_DIRECT, CRtTransportOpenSsl::ROLE_SERVER), 0);
    RunOn(net_, [&] { EXPECT_EQ(t->OpenWithSink(&aSink), RT_OK); });
    return t;
  }
  // One server transport, one OpenSSL client asking for aSni (none when empty); the common name
  // of the certificate the client saw.
  std::string Connect(const std::string& aSni) {
    TcpPair pair;
    AcceptSink accept;
    RecordingSink sink;
    CRtTransportOpenSsl* t = MakeServer(pair.a, accept, sink);
    std::string cn;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    if (!aSni.empty()) SSL_set_tlsext_host_name(ssl, aSni.c_str());
    SSL_set_fd(ssl, pair.b);
    timeval tv{20, 0};
    setsockopt(pair.b, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (SSL_connect(ssl) == 1) {
      cn = PeerCommonName(ssl);
      SSL_write(ssl, "hello", 5);
      EXPECT_TRUE(WaitUntil([&] { return sink.Data() == "hello"; }));
    }
    RunOn(net_, [&] {
      EXPECT_EQ(accept.results, std::vector<RtResult>{RT_OK});
      t->Disconnect(RT_OK);
      t->ReleaseReference();
    });
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return cn;
  }
  std::string prog_;
};

TEST_F(TlsServerTest, OneConfiguredCertificateServesEveryName) {
  struct Case {
    const char* title;
    std::string config;
  } cases[] = {
      {"certCount 0", "certCount=0\n" + Entry(0, "alpha.test", "alpha")},
      {"certCount missing", Entry(0, "alpha.test", "alpha")},
      {"certCount 1", "certCount=1\n" + Entry(0, "alpha.test", "alpha")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WriteConfig(c.config);
    ASSERT_EQ(CRtTransportOpenSsl::RefreshCerts(), RT_OK);
    for (const char* sni : {"alpha.test", "beta.test", ""}) EXPECT_EQ(Connect(sni), "alpha.test") << sni;
  }
}

TEST_F(TlsServerTest, TwoCertificatesAreChosenByServerName) {
  WriteConfig("certCount=2\n" + Entry(0, "alpha.test", "alpha") + Entry(1, "beta.test", "beta"));
  ASSERT_EQ(CRtTransportOpenSsl::RefreshCerts(), RT_OK);
  struct Case {
    const char* sni;
    const char* served;
  } cases[] = {{"beta.test", "beta.test"}, {"unknown.test", "alpha.test"}, {"", "alpha.test"}};
  for (const Case& c : cases) EXPECT_EQ(Connect(c.sni), c.served) << c.sni;
}

// The server's answer to the client's hello meets a full socket: the client waits for that answer
// and sends nothing more, so the handshake must go on when the socket can take more. The socket is
// filled beforehand with bytes the client reads away once the server has met the full socket.
TEST_F(TlsServerTest, AHandshakeWhoseAnswerMeetsAFullSocketCompletes) {
  WriteConfig(Entry(0, "alpha.test", "alpha"));
  ASSERT_EQ(CRtTransportOpenSsl::RefreshCerts(), RT_OK);
  TcpPair pair;
  // Fixed buffers (no growth while the test fills them).
  int small = 4096;
  setsockopt(pair.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  setsockopt(pair.b, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  const std::string filler(65536, 'x');
  size_t filled = 0;
  for (;;) {
    ssize_t n = ::send(pair.a, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ASSERT_GT(filled, 0u);
  AcceptSink accept;
  RecordingSink sink;
  CRtTransportOpenSsl* t = MakeServer(pair.a, accept, sink);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  // The hello goes out; the client reads nothing (an empty memory source) until the filler is
  // read away.
  BIO* nothing = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(nothing, -1);
  SSL_set_bio(ssl, nothing, BIO_new_socket(pair.b, BIO_NOCLOSE));
  int rv = SSL_connect(ssl);
  EXPECT_EQ(SSL_get_error(ssl, rv), SSL_ERROR_WANT_READ);
  bool serverWaits = WaitUntil([&] {
    bool wants = false;
    RunOn(net_, [&] { wants = t->GetSsl() && SSL_want_write(t->GetSsl()); });
    return wants;
  });
  EXPECT_TRUE(serverWaits) << "the server never met the full socket";
  EXPECT_EQ(pair.ReadPeer(filled).size(), filled);
  SSL_set0_rbio(ssl, BIO_new_socket(pair.b, BIO_NOCLOSE));
  bool connected = serverWaits && SSL_connect(ssl) == 1;
  EXPECT_TRUE(connected) << "the server's answer never came";
  if (connected) {
    EXPECT_EQ(PeerCommonName(ssl), "alpha.test");
    SSL_write(ssl, "hello", 5);
    EXPECT_TRUE(WaitUntil([&] { return sink.Data() == "hello"; }));
  }
  RunOn(net_, [&] {
    EXPECT_EQ(accept.results, std::vector<RtResult>{RT_OK});
    t->Disconnect(RT_OK);
    t->ReleaseReference();
  });
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

TEST_F(TlsServerTest, RefreshCertsWritesOwnerOnlyKeysAndFailsOnAMissingSource) {
  WriteConfig("certCount=2\n" + Entry(0, "alpha.test", "alpha") + Entry(1, "beta.test", "beta"));
  // A link planted at a target is replaced by nothing: the copy refuses to follow it.
  ASSERT_EQ(CRtTransportOpenSsl::RefreshCerts(), RT_OK);
  for (const char* key : {"server.key", "server1.key"}) {
    struct stat st {};
    ASSERT_EQ(stat((prog_ + "/" + key).c_str(), &st), 0) << key;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
  }
  std::ifstream copied(prog_ + "/server1.pem");
  std::string first;
  std::getline(copied, first);
  EXPECT_EQ(first, "-----BEGIN CERTIFICATE-----");

  std::string outside = prog_ + "/outside.txt";
  std::ofstream(outside) << "keep";
  unlink((prog_ + "/server.key").c_str());
  ASSERT_EQ(symlink(outside.c_str(), (prog_ + "/server.key").c_str()), 0);
  EXPECT_EQ(CRtTransportOpenSsl::RefreshCerts(), RT_ERROR_FAILURE);
  std::ifstream kept(outside);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep");

  WriteConfig("certCount=1\nservername=alpha.test\ncert=" + prog_ + "/missing.pem\nkey=" + prog_ + "/missing.key\n");
  TestLog log;
  EXPECT_EQ(CRtTransportOpenSsl::RefreshCerts(), RT_ERROR_FAILURE);
  EXPECT_EQ(log.Count("copyFile, Fail to open source:"), 1);
  EXPECT_EQ(log.Count("RefreshCerts failed, "), 1);
  WriteConfig("certCount=1\nservername=alpha.test\n");
  EXPECT_EQ(CRtTransportOpenSsl::RefreshCerts(), RT_ERROR_FAILURE);
  EXPECT_EQ(log.Count("GetCertPath, get SSL cert file path failed,key:cert"), 1);
}

}  // namespace

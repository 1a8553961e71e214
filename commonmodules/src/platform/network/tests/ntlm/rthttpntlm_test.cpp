// NTLM: the authenticator's steps against a GSSAPI NTLM acceptor (gss-ntlmssp) in the same
// process, its failures, and the client channel through a scripted proxy and server that speak
// NTLM with that acceptor.
#include <gssapi/gssapi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include "../transport/rthttptesthelpers.h"
#include "rtbase.h"
#include "rthttpauth.h"
#include "rthttpauthinfo.h"
#include "rthttpchannel.h"
#include "rthttpproxy.h"
#include "sspi_test.h"
#include "win32/dialog_test.h"

namespace {

gss_OID_desc g_ntlm = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

// The server side of NTLM exchanges, one context per connection.
class NtlmAcceptor {
 public:
  NtlmAcceptor() {
    gss_OID_set_desc mechs{1, &g_ntlm};
    OM_uint32 minor;
    gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT, &cred_, nullptr, nullptr);
  }
  ~NtlmAcceptor() {
    OM_uint32 minor;
    Reset();
    if (cred_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred_);
  }
  void Reset() {
    OM_uint32 minor;
    if (ctx_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx_, GSS_C_NO_BUFFER);
    ctx_ = GSS_C_NO_CONTEXT;
  }
  // The raw token in; GSS major status, the answer token and the client's name out.
  OM_uint32 Accept(const std::string& aIn, std::string& aOut, std::string* aClient = nullptr) {
    OM_uint32 minor;
    gss_buffer_desc in{aIn.size(), const_cast<char*>(aIn.data())}, out{0, nullptr};
    gss_name_t src = GSS_C_NO_NAME;
    OM_uint32 major = gss_accept_sec_context(&minor, &ctx_, cred_, &in, GSS_C_NO_CHANNEL_BINDINGS, &src, nullptr,
                                             &out, nullptr, nullptr, nullptr);
    aOut.assign(static_cast<char*>(out.value), out.length);
    gss_release_buffer(&minor, &out);
    if (src != GSS_C_NO_NAME) {
      gss_buffer_desc name{0, nullptr};
      gss_display_name(&minor, src, &name, nullptr);
      // The mechanism counts the terminating zero in the length.
      if (aClient) aClient->assign(static_cast<char*>(name.value), strnlen(static_cast<char*>(name.value), name.length));
      gss_release_buffer(&minor, &name);
      gss_release_name(&minor, &src);
    }
    return major;
  }

 private:
  gss_cred_id_t cred_ = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t ctx_ = GSS_C_NO_CONTEXT;
};

std::string B64(const std::string& aRaw) {
  std::string s;
  Base64EncodeToString(reinterpret_cast<const unsigned char*>(aRaw.data()), static_cast<int>(aRaw.size()), s);
  return s;
}
std::string Unb64(const std::string& aText) {
  std::string s;
  Base64DecodeToString(aText.c_str(), s);
  return s;
}

std::string ComputerName() {
  char buf[16];
  DWORD size = sizeof(buf);
  return GetComputerNameA(buf, &size) ? std::string(buf) : std::string();
}

class NtlmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::sspi::test::reset();
    CRtHttpNTLMAuth::UnloadForTest();
    char path[] = "/tmp/qev-ntlm-users-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string lines = "CORP:alice:s3cret-pw\n" + ComputerName() + ":bob:pw2\n";
    ASSERT_EQ(static_cast<ssize_t>(lines.size()), write(fd, lines.data(), lines.size()));
    close(fd);
    file_ = path;
    qev::sspi::test::setLoggedOnUserFile(file_);
  }
  void TearDown() override {
    qev::sspi::test::setLoggedOnUserFile("");
    qev::sspi::test::reset();
    CRtHttpNTLMAuth::UnloadForTest();
    unlink(file_.c_str());
    EXPECT_EQ(0, log_.Count("s3cret-pw")) << "the password is never logged";
  }
  TestLog log_;
  std::string file_;
  // Any channel pointer: the authenticator only checks it is there.
  IRtChannelHttpClient* const channel_ = reinterpret_cast<IRtChannelHttpClient*>(this);
};

}  // namespace

TEST_F(NtlmTest, TwoStepsAcceptedForTheLoggedOnUserAndForIdentities) {
  struct Case {
    const char* user;
    const char* password;
    bool accepted;
    std::string client;  // as the acceptor names it
  };
  const Case cases[] = {
      {"", nullptr, true, "CORP\\alice"},
      {"CORP\\alice", "s3cret-pw", true, "CORP\\alice"},
      {"bob", "pw2", true, ComputerName() + "\\bob"},  // no domain: the computer name
      {"CORP\\alice", "wrong", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    CRtHttpNTLMAuth auth;
    std::string first = auth.GenerateCredentials(channel_, "NTLM", c.user, c.password);
    ASSERT_EQ(0u, first.find("NTLM TlRMTVNTUAAB")) << first;  // "NTLMSSP\0" type 1
    EXPECT_FALSE(auth.HaveAuthenticateComplete());
    NtlmAcceptor server;
    std::string challenge, none, client;
    ASSERT_EQ(static_cast<OM_uint32>(GSS_S_CONTINUE_NEEDED), server.Accept(Unb64(first.substr(5)), challenge));
    // Blanks between the word and the token are skipped.
    std::string second = auth.GenerateCredentials(channel_, ("NTLM    " + B64(challenge)).c_str(), c.user, c.password);
    ASSERT_EQ(0u, second.find("NTLM TlRMTVNTUAAD")) << second;  // type 3
    EXPECT_TRUE(auth.HaveAuthenticateComplete());
    OM_uint32 major = server.Accept(Unb64(second.substr(5)), none, &client);
    EXPECT_EQ(c.accepted, major == GSS_S_COMPLETE);
    if (c.accepted) {
      EXPECT_EQ(c.client, client);
    }
  }
}

TEST_F(NtlmTest, EmptyValuesAndTheirLogLines) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* challenge2;  // null: only the first step
    const char* firstChallenge;
    const char* logLine;     // null: nothing logged at error level by the authenticator
  };
  const Case cases[] = {
      {"another scheme", [] { qev::sspi::test::setLibraryPresent(false); }, nullptr, "Basic realm=\"x\"", nullptr},
      {"library missing", [] { qev::sspi::test::setLibraryPresent(false); }, nullptr, "NTLM",
       "CRtHttpNTLMAuth::InitAuthorizationHeader, LoadLibrary failed! lpszDLL=security.dll"},
      {"logon denied", [] { qev::sspi::test::setLogonDenied(true); }, nullptr, "NTLM",
       "CRtHttpNTLMAuth::do_GenerateCredentials, InitializeSecurityContext failed! ss=1326"},
      {"no user file", [] { qev::sspi::test::setLoggedOnUserFile(""); }, nullptr, "NTLM",
       "CRtHttpNTLMAuth::do_GenerateCredentials, InitializeSecurityContext failed! ss=1326"},
      {"second step without a token", [] {}, "NTLM", "NTLM", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qev::sspi::test::reset();
    qev::sspi::test::setLoggedOnUserFile(file_);
    CRtHttpNTLMAuth::UnloadForTest();
    c.arrange();
    SharedLog::Instance().Clear();
    CRtHttpNTLMAuth auth;
    std::string first = auth.GenerateCredentials(channel_, c.firstChallenge, "", nullptr);
    if (c.challenge2) {
      EXPECT_FALSE(first.empty());
      EXPECT_EQ("", auth.GenerateCredentials(channel_, c.challenge2, "", nullptr));
    } else {
      EXPECT_EQ("", first);
    }
    if (c.logLine) {
      EXPECT_EQ(1, log_.Count(c.logLine));
    } else {
      EXPECT_EQ(0, log_.Count("failed!"));
    }
  }
}

TEST_F(NtlmTest, CompleteAuthTokenMayBeMissing) {
  qev::sspi::test::setCompleteAuthTokenPresent(false);
  CRtHttpNTLMAuth auth;
  EXPECT_EQ(0u, auth.GenerateCredentials(channel_, "NTLM", "", nullptr).find("NTLM TlRMTVNTUAAB"));
}

namespace {

const char kPassword[] = "s3cret-pw";

// A proxy or server that speaks NTLM: 407/401 with the bare word, then its challenge on the same
// connection, then 200 once the acceptor is satisfied. Answers are made on the server's thread.
class NtlmPeer {
 public:
  explicit NtlmPeer(bool aOrigin) : origin_(aOrigin) {}
  std::function<std::string(const std::string&)> Answer() {
    return [this](const std::string& aRequest) {
      const std::string field = origin_ ? "\r\nAuthorization: NTLM " : "\r\nProxy-Authorization: NTLM ";
      const std::string status = origin_ ? "401 Unauthorized" : "407 Proxy Authentication Required";
      const std::string challenge = origin_ ? "WWW-Authenticate: " : "Proxy-Authenticate: ";
      size_t p = aRequest.find(field);
      if (p == std::string::npos) {
        acceptor_.Reset();
        return "HTTP/1.1 " + status + "\r\n" + challenge + "NTLM\r\nContent-Length: 0\r\n\r\n";
      }
      std::string token = aRequest.substr(p + field.size(), aRequest.find("\r\n", p + 2) - p - field.size());
      std::string out, client;
      OM_uint32 major = acceptor_.Accept(Unb64(token), out, &client);
      if (major == GSS_S_CONTINUE_NEEDED)
        return "HTTP/1.1 " + status + "\r\n" + challenge + "NTLM " + B64(out) + "\r\nContent-Length: 0\r\n\r\n";
      if (major == GSS_S_COMPLETE) {
        std::lock_guard<std::mutex> l(m);
        clients.push_back(client);
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      }
      acceptor_.Reset();
      return "HTTP/1.1 " + status + "\r\n" + challenge + "NTLM\r\nContent-Length: 0\r\n\r\n";
    };
  }
  std::mutex m;
  std::vector<std::string> clients;

 private:
  bool origin_;
  NtlmAcceptor acceptor_;
};

class NtlmChannelTest : public NtlmTest {
 protected:
  void SetUp() override {
    NtlmTest::SetUp();
    sink_.onConnect = [this](RtResult aReason, IRtChannel*) {
      if (aReason == RT_OK && sink_.Connects() > 1) Request();
    };
  }
  void TearDown() override {
    if (channel_h_) ReleaseOn(user_.Get(), channel_h_);
    EXPECT_TRUE(WaitUntil([] { return SharedLog::Instance().Count("~CRtChannelHttpClient") >= 1; }));
    EXPECT_TRUE(WaitTransportsGone());
    qev::win32::dialog::setPromptHandler(nullptr);
    NtlmTest::TearDown();
  }
  void Request() {
    CRtMessageBlock mb(0u);
    channel_h_->SendData(mb);
  }
  void Open(CRtHttpProxyInfo* aPi) {
    RunOn(user_.Get(), [&] {
      CRtHttpUrl* url = nullptr;
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(
                           url, "http://127.0.0.1:" + std::to_string(server_.port) + "/doc"));
      if (aPi) {
        ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClientWithProxyInfo(channel_h_, url, aPi));
      } else {
        ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(channel_h_, url, 0));
      }
      url->ReleaseReference();
      ASSERT_EQ(RT_OK, channel_h_->AsyncOpen(&sink_));
    });
    ASSERT_TRUE(WaitUntil([&] { return sink_.Connects() == 1; }));
    RunOn(user_.Get(), [&] { Request(); });
  }
  ScriptedServer server_;
  UserThread user_;
  ChannelSink sink_;
  IRtChannelHttpClient* channel_h_ = nullptr;
};

}  // namespace

TEST_F(NtlmChannelTest, ProxyGetsTheLoggedOnUsersHandshakeOnAFreshConnection) {
  NtlmPeer proxy(false);
  for (int i = 0; i < 3; ++i) server_.PushAnswer(proxy.Answer());
  CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
  pi->AddReference();
  ASSERT_EQ(RT_OK, pi->Init("127.0.0.1:" + std::to_string(server_.port), CRtHttpProxyInfo::HTTP_PROXY));
  Open(pi);
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1 || sink_.Disconnects() == 1; }));
  EXPECT_EQ(std::vector<std::string>{"ok"}, sink_.bodies);
  EXPECT_EQ(0u, sink_.Disconnects());
  EXPECT_EQ(2u, sink_.Connects()) << "the handshake runs on a re-opened connection";
  EXPECT_EQ(2, server_.Accepted());
  auto reqs = server_.Requests();
  ASSERT_EQ(3u, reqs.size());
  EXPECT_NE(std::string::npos, reqs[1].find("Proxy-Authorization: NTLM TlRMTVNTUAAB"));
  EXPECT_NE(std::string::npos, reqs[2].find("Proxy-Authorization: NTLM TlRMTVNTUAAD"));
  EXPECT_EQ(std::vector<std::string>{"CORP\\alice"}, proxy.clients);
  ReleaseOn(user_.Get(), pi);
}

TEST_F(NtlmChannelTest, DeniedLogonEndsTheChannel) {
  qev::sspi::test::setLogonDenied(true);
  NtlmPeer proxy(false);
  server_.PushAnswer(proxy.Answer());
  CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
  pi->AddReference();
  ASSERT_EQ(RT_OK, pi->Init("127.0.0.1:" + std::to_string(server_.port), CRtHttpProxyInfo::HTTP_PROXY));
  Open(pi);
  ASSERT_TRUE(WaitUntil([&] { return sink_.Disconnects() == 1; }));
  EXPECT_EQ(RT_ERROR_FAILURE, sink_.disconnects[0]);
  EXPECT_EQ(1, log_.Count("InitializeSecurityContext failed! ss=1326"));
  ReleaseOn(user_.Get(), pi);
}

TEST_F(NtlmChannelTest, OriginAsksTheUserInsteadOfSendingTheLoggedOnUser) {
  NtlmPeer origin(true);
  for (int i = 0; i < 3; ++i) server_.PushAnswer(origin.Answer());
  std::atomic<int> dialogs{0};
  qev::win32::dialog::setPromptHandler([&](HWND dlg, int id) {
    ++dialogs;
    EXPECT_EQ(CRtHttpAuthInfoGetterWin32::IDD_AUTH_NTLM, id);
    SetDlgItemTextA(dlg, CRtHttpAuthInfoGetterWin32::IDC_DOMAIN, "CORP");
    SetDlgItemTextA(dlg, CRtHttpAuthInfoGetterWin32::IDC_USER, "alice");
    SetDlgItemTextA(dlg, CRtHttpAuthInfoGetterWin32::IDC_PASSWORD, kPassword);
    qev::win32::dialog::pressButton(dlg, IDOK);
  });
  Open(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1 || sink_.Disconnects() == 1; }));
  EXPECT_EQ(std::vector<std::string>{"ok"}, sink_.bodies);
  EXPECT_EQ(1, dialogs.load());
  EXPECT_EQ(0, log_.Count("First Try Without User Name")) << "no server gets the logged-on user's answer unasked";
  auto reqs = server_.Requests();
  ASSERT_EQ(3u, reqs.size());
  EXPECT_EQ(0u, reqs[1].find("GET /doc HTTP/1.1\r\n")) << "still the origin, not a proxy";
  EXPECT_NE(std::string::npos, reqs[2].find("\r\nAuthorization: NTLM TlRMTVNTUAAD"));
  EXPECT_EQ(std::vector<std::string>{"CORP\\alice"}, origin.clients);
}

// Authorization of the HTTP client channel against a scripted loopback server: 401/407 answered
// with credentials from the dialog (answered by a prompt handler), from the proxy record, or later
// through the observer; the failures the upper layer sees; and the password never in the log.
#include <gtest/gtest.h>

#include <windows.h>

#include <future>

#include "rthttpauthinfo.h"
#include "rthttpchannel.h"
#include "rthttpproxy.h"
#include "rthttptesthelpers.h"
#include "win32/dialog_test.h"

namespace {

const char kPassword[] = "s3cret-pw";
const char kBasicToken[] = "YWxpY2U6czNjcmV0LXB3";  // base64("alice:s3cret-pw")

std::string Response(const std::string& aStatus, const std::string& aHeaders, const std::string& aBody) {
  return "HTTP/1.1 " + aStatus + "\r\n" + aHeaders + "Content-Length: " + std::to_string(aBody.size()) +
         "\r\n\r\n" + aBody;
}
const std::string k401Basic = Response("401 Unauthorized", "WWW-Authenticate: Basic realm=\"files\"\r\n", "");
const std::string k200 = Response("200 OK", "", "ok");

// Stands for the user: answers each dialog with the set button and fields, or leaves it open.
struct Prompt {
  std::atomic<int> shown{0};
  std::atomic<HWND> open{nullptr};
  bool answer = true;
  int button = IDOK;
  std::string user = "alice";
  std::string password = kPassword;
  std::string show, realm;
  int templateId = 0;
};

class HttpAuthorizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = user_.Get();
    InstallPrompt();
    // A re-opened channel hears OnConnect again and sends its request again.
    sink_.onConnect = [this](RtResult aReason, IRtChannel*) {
      if (aReason == RT_OK && sink_.Connects() > 1) SendNow(body_);
    };
  }
  void InstallPrompt() {
    qev::win32::dialog::setPromptHandler([this](HWND dlg, int id) {
      char buf[256];
      GetDlgItemTextA(dlg, CRtHttpAuthInfoGetterWin32::IDC_SHOW, buf, sizeof(buf));
      prompt_.show = buf;
      GetDlgItemTextA(dlg, CRtHttpAuthInfoGetterWin32::IDC_REALM, buf, sizeof(buf));
      prompt_.realm = buf;
      prompt_.templateId = id;
      ++prompt_.shown;
      if (!prompt_.answer) {
        prompt_.open = dlg;
        return;
      }
      Fill(dlg);
    });
  }
  void TearDown() override {
    if (channel_) ReleaseOn(thread_, channel_);
    EXPECT_TRUE(WaitUntil([] { return SharedLog::Instance().Count("~CRtChannelHttpClient") >= 1; }));
    EXPECT_TRUE(WaitTransportsGone());
    qev::win32::dialog::setPromptHandler(nullptr);
    EXPECT_EQ(0, log_.Count(kPassword)) << "the password is never logged";
    EXPECT_EQ(0, log_.Count(kBasicToken)) << "nor its encoded form";
  }
  void Fill(HWND aDlg) {
    if (prompt_.button == IDOK) {
      SetDlgItemTextA(aDlg, CRtHttpAuthInfoGetterWin32::IDC_USER, prompt_.user.c_str());
      SetDlgItemTextA(aDlg, CRtHttpAuthInfoGetterWin32::IDC_PASSWORD, prompt_.password.c_str());
    }
    qev::win32::dialog::pressButton(aDlg, prompt_.button);
  }
  std::string Url(const std::string& aPath = "/f") {
    return "http://127.0.0.1:" + std::to_string(server_.port) + aPath;
  }
  void Open(CRtHttpProxyInfo* aPi = nullptr, const char* aMethod = nullptr, const std::string& aPath = "/f") {
    RunOn(thread_, [&] {
      CRtHttpUrl* url = nullptr;
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, Url(aPath)));
      if (aPi) {
        ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClientWithProxyInfo(channel_, url, aPi));
      } else {
        ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(channel_, url, 0));
      }
      url->ReleaseReference();
      if (aMethod) channel_->SetRequestMethod(aMethod);
      ASSERT_EQ(RT_OK, channel_->AsyncOpen(&sink_));
    });
    ASSERT_TRUE(WaitUntil([&] { return sink_.Connects() == 1; }));
    ASSERT_EQ(RT_OK, sink_.connects[0]);
  }
  void SendNow(const std::string& aBody) {
    CRtMessageBlock mb(static_cast<uint32_t>(aBody.size()), aBody.data(), CRtMessageBlock::DONT_DELETE,
                       static_cast<uint32_t>(aBody.size()));
    channel_->SendData(mb);
  }
  void Send(const std::string& aBody = std::string()) {
    body_ = aBody;
    RunOn(thread_, [&] { SendNow(aBody); });
  }
  static int CountIn(const std::vector<std::string>& aRequests, const std::string& aText) {
    int n = 0;
    for (const auto& r : aRequests) n += r.find(aText) != std::string::npos;
    return n;
  }
  TestLog log_;
  ScriptedServer server_;
  UserThread user_;
  CRtThread* thread_ = nullptr;
  ChannelSink sink_;
  Prompt prompt_;
  std::string body_;
  IRtChannelHttpClient* channel_ = nullptr;
};

// An IRtHttpAuthInfoGetter that answers "pending" and keeps the asker.
class PendingGetter : public IRtHttpAuthInfoGetter {
 public:
  int GetAuthInfoBlocked(const std::string&, int, std::string&, std::string&, IRtObserver* aObserver) override {
    asker = aObserver;
    return AUTH_PENDING;
  }
  void InterruptGetAuthInfoBlocked(IRtObserver* aObserver) override {
    if (aObserver == asker) ++interrupts;
  }
  std::atomic<IRtObserver*> asker{nullptr};
  std::atomic<int> interrupts{0};
};

}  // namespace

TEST_F(HttpAuthorizationTest, OriginChallengesTable) {
  struct Case {
    const char* name;
    std::vector<std::string> responses;
    bool promptThere;
    int button;
    std::vector<std::string> bodies;         // reaching the sink
    std::vector<RtResult> disconnects;
    int requests;                            // seen by the server
    std::string answerHeader;                // in the last request
    int answered;                            // requests carrying an "Authorization" line
    const char* logLine;
  };
  const std::string negotiate = "WWW-Authenticate: Negotiate\r\n";
  const std::vector<Case> cases = {
      {"basic", {k401Basic, k200}, true, IDOK, {"ok"}, {}, 2, std::string("Authorization: Basic ") + kBasicToken, 1,
       "CRtChannelHttpClient::ProcessAuthorization, need input user name and password."},
      {"wrong password four times", {k401Basic, k401Basic, k401Basic, k401Basic, k401Basic}, true, IDOK, {},
       {RT_ERROR_FAILURE}, 5, "Authorization: Basic", 4, "CRtChannelHttpClient::ProcessAuthorization, exceed auth times."},
      {"negotiate first, basic second",
       {Response("401 No", negotiate + "WWW-Authenticate: Basic realm=\"files\"\r\n", ""), k200}, true, IDOK, {"ok"},
       {}, 2, "Authorization: Basic", 1, nullptr},
      {"negotiate only", {Response("401 No", negotiate, "denied")}, true, IDOK, {"denied"},
       {RT_ERROR_NETWORK_NO_AUTH_SCHEME}, 1, "", 0,
       "CRtChannelHttpClient::ProcessAuthorization, unknown strChallengeAll=Negotiate"},
      {"cancelled", {k401Basic}, true, IDCANCEL, {}, {RT_ERROR_NETWORK_AUTH_CANCELLED}, 1, "", 0,
       "CRtHttpProxyManager::GetAuthInfoFromDialog, user canneled the dialog."},
      {"nobody at the screen", {k401Basic}, false, IDOK, {}, {RT_ERROR_FAILURE}, 1, "", 0,
       "CRtHttpAuthInfoGetterWin32::GetAuthInfoBlocked, nDlg=-1 err=1459"},
      {"digest",
       {Response("401 No", "WWW-Authenticate: Digest realm=\"files\", nonce=\"abc\", qop=\"auth\"\r\n", ""), k200},
       true, IDOK, {"ok"}, {}, 2, "Authorization: Digest username=\"alice\", realm=\"files\", nonce=\"abc\", uri=\"/f\"",
       1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    for (const auto& r : c.responses) server.Push(r);
    if (!c.promptThere) qev::win32::dialog::setPromptHandler(nullptr);
    prompt_.button = c.button;
    ChannelSink sink;
    IRtChannelHttpClient* channel = nullptr;
    RunOn(thread_, [&] {
      CRtHttpUrl* url = nullptr;
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateUrl(url, "http://127.0.0.1:" + std::to_string(server.port) + "/f"));
      ASSERT_EQ(RT_OK, CRtChannelManager::Instance()->CreateChannelHttpClient(channel, url, 0));
      url->ReleaseReference();
      ASSERT_EQ(RT_OK, channel->AsyncOpen(&sink));
    });
    ASSERT_TRUE(WaitUntil([&] { return sink.Connects() == 1; }));
    RunOn(thread_, [&] {
      CRtMessageBlock mb(0u);
      channel->SendData(mb);
    });
    ASSERT_TRUE(WaitUntil([&] {
      return sink.Disconnects() == c.disconnects.size() && sink.Bodies() == c.bodies.size() &&
             server.Requests().size() == static_cast<size_t>(c.requests);
    }));
    EXPECT_EQ(c.bodies, sink.bodies);
    EXPECT_EQ(c.disconnects, sink.disconnects);
    auto reqs = server.Requests();
    ASSERT_EQ(static_cast<size_t>(c.requests), reqs.size());
    EXPECT_NE(std::string::npos, reqs.back().find(c.answerHeader)) << reqs.back();
    EXPECT_EQ(c.answered, CountIn(reqs, "\r\nAuthorization: "));
    EXPECT_EQ(1, server.Accepted()) << "the answers go on the same connection";
    if (c.logLine) {
      EXPECT_GE(log_.Count(c.logLine), 1);
    }
    ReleaseOn(thread_, channel);
    EXPECT_TRUE(WaitTransportsGone());
    if (!c.promptThere) InstallPrompt();
  }
}

TEST_F(HttpAuthorizationTest, DialogShowsTheServerAndTheRealm) {
  server_.Push(k401Basic);
  server_.Push(k200);
  Open();
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  EXPECT_EQ(CRtHttpAuthInfoGetterWin32::IDD_AUTH_BASIC, prompt_.templateId);
  EXPECT_EQ("127.0.0.1:" + std::to_string(server_.port), prompt_.show);
  EXPECT_EQ("files", prompt_.realm);
  // The server's record holds credentials only: the request line stays the origin form and the
  // keep-alive header is the origin's.
  auto reqs = server_.Requests();
  ASSERT_EQ(2u, reqs.size());
  EXPECT_EQ(0u, reqs[1].find("GET /f HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, reqs[1].find("Connection: keep-alive"));
  EXPECT_EQ(std::string::npos, reqs[1].find("Proxy-"));
  // A later request of the channel keeps the answer.
  server_.Push(k200);
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 2; }));
  EXPECT_NE(std::string::npos, server_.Requests()[2].find(kBasicToken));
  EXPECT_EQ(1, prompt_.shown.load());
}

// The origin server's challenge is logged with the URL without its query, where a signed link
// carries its signature; the answered request asks for the whole path again.
TEST_F(HttpAuthorizationTest, TheServersChallengeIsLoggedWithoutTheQuery) {
  server_.Push(k401Basic);
  server_.Push(k200);
  Open(nullptr, nullptr, "/f?X-Amz-Signature=5ecret#frag");
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  EXPECT_EQ(1, log_.Count("CRtChannelHttpClient::ProcessAuthorization, there is no proxy, should be www "
                          "authorization, url=" + Url() + " this="))
      << log_.Lines("ProcessAuthorization");
  EXPECT_EQ(0, log_.Count("5ecret")) << log_.Lines("5ecret");
  auto reqs = server_.Requests();
  ASSERT_EQ(2u, reqs.size());
  EXPECT_EQ(0u, reqs[1].find("GET /f?X-Amz-Signature=5ecret HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, reqs[1].find(kBasicToken));
}

TEST_F(HttpAuthorizationTest, ProxyRecordWithCredentialsAnswersWithoutDialogAndServesTheNextChannel) {
  server_.Push(Response("407 Proxy", "Proxy-Authenticate: Basic realm=\"gw\"\r\n", ""));
  server_.Push(k200);
  CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
  pi->AddReference();
  ASSERT_EQ(RT_OK, pi->Init("127.0.0.1:" + std::to_string(server_.port), CRtHttpProxyInfo::HTTP_PROXY));
  pi->SetCredentials("alice", kPassword);
  Open(pi);
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  EXPECT_EQ(0, prompt_.shown.load());
  auto reqs = server_.Requests();
  ASSERT_EQ(2u, reqs.size());
  EXPECT_NE(std::string::npos, reqs[1].find(std::string("Proxy-Authorization: Basic ") + kBasicToken));
  EXPECT_NE(std::string::npos, reqs[1].find("GET " + Url() + " HTTP/1.1"));
  EXPECT_EQ("Basic", pi->GetAuthScheme());
  ReleaseOn(thread_, channel_);
  channel_ = nullptr;
  ASSERT_TRUE(WaitUntil([] { return SharedLog::Instance().Count("~CRtChannelHttpClient") >= 1; }));

  // A second channel through the same record sends the answer with its first request.
  server_.Push(k200);
  sink_.connects.clear();
  sink_.bodies.clear();
  Open(pi);
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  reqs = server_.Requests();
  ASSERT_EQ(3u, reqs.size());
  EXPECT_NE(std::string::npos, reqs[2].find(std::string("Proxy-Authorization: Basic ") + kBasicToken));
  ReleaseOn(thread_, pi);
}

// Through a proxy, the origin server's 401 is answered from "WWW-Authenticate" with an
// "Authorization" header of the server's own credentials; the proxy's answer header stays and the
// proxy's shared record keeps the proxy's credentials.
TEST_F(HttpAuthorizationTest, AServersLoginThroughAProxyKeepsTheProxysLogin) {
  server_.Push(Response("407 Proxy", "Proxy-Authenticate: Basic realm=\"gw\"\r\n", ""));
  server_.Push(k401Basic);
  server_.Push(k200);
  CRtHttpProxyInfo* pi = new CRtHttpProxyInfo();
  pi->AddReference();
  ASSERT_EQ(RT_OK, pi->Init("127.0.0.1:" + std::to_string(server_.port), CRtHttpProxyInfo::HTTP_PROXY));
  pi->SetCredentials("proxyuser", "proxy-pw");
  const std::string proxyToken = "cHJveHl1c2VyOnByb3h5LXB3";  // base64("proxyuser:proxy-pw")
  Open(pi);
  Send();
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1 || sink_.Disconnects() > 0; }));
  ASSERT_EQ(1, sink_.Bodies());
  EXPECT_EQ(1, prompt_.shown.load());  // the server's credentials come from the user
  EXPECT_EQ("files", prompt_.realm);
  auto reqs = server_.Requests();
  ASSERT_EQ(3u, reqs.size());
  EXPECT_NE(std::string::npos, reqs[1].find("Proxy-Authorization: Basic " + proxyToken));
  EXPECT_EQ(std::string::npos, reqs[1].find("\r\nAuthorization:"));
  EXPECT_NE(std::string::npos, reqs[2].find("Proxy-Authorization: Basic " + proxyToken));
  EXPECT_NE(std::string::npos, reqs[2].find(std::string("\r\nAuthorization: Basic ") + kBasicToken));
  EXPECT_NE(std::string::npos, reqs[2].find("GET " + Url() + " HTTP/1.1"));  // still through the proxy
  EXPECT_EQ("proxyuser", pi->GetUserName());
  EXPECT_EQ("proxy-pw", pi->GetPassword());
  ReleaseOn(thread_, pi);
}

TEST_F(HttpAuthorizationTest, ResentRequestCarriesItsOwnBody) {
  server_.Push(k200);
  server_.Push(k401Basic);
  server_.Push(k200);
  Open(nullptr, "POST");
  Send("first");
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  Send("second!");
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 2; }));
  auto reqs = server_.Requests();
  ASSERT_EQ(3u, reqs.size());
  EXPECT_NE(std::string::npos, reqs[2].find("Content-Length: 7\r\n"));
  EXPECT_EQ("second!", reqs[2].substr(reqs[2].size() - 7));
  EXPECT_NE(std::string::npos, reqs[2].find(kBasicToken));
}

TEST_F(HttpAuthorizationTest, PendingAnswerArrivesThroughTheObserver) {
  struct Case {
    int result;
    std::vector<std::string> bodies;
    std::vector<RtResult> disconnects;
  };
  const Case cases[] = {{IRtHttpAuthInfoGetter::AUTH_OBTAINED, {"ok"}, {}},
                        {IRtHttpAuthInfoGetter::AUTH_CANCELLED, {}, {RT_ERROR_FAILURE}}};
  PendingGetter getter;
  CRtHttpProxyManager::Instance()->SetAuthInfoGetterForTest(&getter);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    getter.asker = nullptr;
    ScriptedServer server;
    server.Push(k401Basic);
    server.Push(k200);
    ChannelSink sink;
    IRtChannelHttpClient* channel = nullptr;
    RunOn(thread_, [&] {
      CRtHttpUrl* url = nullptr;
      CRtChannelManager::Instance()->CreateUrl(url, "http://127.0.0.1:" + std::to_string(server.port) + "/f");
      CRtChannelManager::Instance()->CreateChannelHttpClient(channel, url, 0);
      url->ReleaseReference();
      channel->AsyncOpen(&sink);
    });
    ASSERT_TRUE(WaitUntil([&] { return sink.Connects() == 1; }));
    RunOn(thread_, [&] {
      CRtMessageBlock mb(0u);
      channel->SendData(mb);
    });
    ASSERT_TRUE(WaitUntil([&] { return getter.asker.load() != nullptr; }));
    EXPECT_EQ(0u, sink.Bodies()) << "nothing reaches the sink while the answer is pending";
    // The answer comes from another thread; the channel handles it on its own.
    AuthInfoGetterResult answer;
    answer.m_Result = c.result;
    if (c.result == IRtHttpAuthInfoGetter::AUTH_OBTAINED) {
      answer.m_strUserName = "alice";
      answer.m_strPassword = kPassword;
    }
    getter.asker.load()->OnObserve("AuthInfoGetter", &answer);
    ASSERT_TRUE(WaitUntil([&] { return sink.Bodies() == c.bodies.size() && sink.Disconnects() == c.disconnects.size(); }));
    EXPECT_EQ(c.bodies, sink.bodies);
    EXPECT_EQ(c.disconnects, sink.disconnects);
    if (c.result == IRtHttpAuthInfoGetter::AUTH_OBTAINED) {
      EXPECT_NE(std::string::npos, server.Requests().back().find(kBasicToken));
    }
    EXPECT_GE(log_.Count("CRtChannelHttpClient::OnObserve, m_Result=" + std::to_string(c.result)), 1);
    ReleaseOn(thread_, channel);
    EXPECT_TRUE(WaitTransportsGone());
  }
  EXPECT_GE(getter.interrupts.load(), 2) << "each channel's disconnect drops its request";
  CRtHttpProxyManager::Instance()->SetAuthInfoGetterForTest(nullptr);
}

// On a network thread the dialog's modal loop keeps the thread's sockets and events running.
TEST_F(HttpAuthorizationTest, ServerClosesWhileTheDialogIsOpenThenTheChannelReopens) {
  thread_ = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  prompt_.answer = false;
  server_.Push(k401Basic, true);
  server_.Push(k200);
  Open();
  Send();
  ASSERT_TRUE(WaitUntil([&] { return prompt_.open.load() != nullptr; }));
  ASSERT_TRUE(WaitUntil([&] {
    return log_.Count("CRtChannelHttpClient::OnDisconnect, dialog auth, don't callback OnDisconnect().") == 1;
  }));
  Fill(prompt_.open);
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  EXPECT_EQ(0u, sink_.Disconnects());
  EXPECT_EQ(2u, sink_.Connects()) << "the re-open is reported with OnConnect";
  EXPECT_EQ(2, server_.Accepted());
  EXPECT_NE(std::string::npos, server_.Requests().back().find(kBasicToken));
}

TEST_F(HttpAuthorizationTest, ClosingTheChannelEndsItsDialog) {
  thread_ = CRtThreadManager::Instance()->GetDefaultNetworkThread();
  prompt_.answer = false;
  server_.Push(k401Basic);
  Open();
  Send();
  ASSERT_TRUE(WaitUntil([&] { return prompt_.open.load() != nullptr; }));
  // Runs inside the dialog's modal loop.
  RunOn(thread_, [&] { channel_->Disconnect(RT_OK); });
  ASSERT_TRUE(WaitUntil([&] { return qev::win32::dialog::openDialogs().empty(); }));
  ASSERT_TRUE(WaitUntil([&] {
    return log_.Count("CRtChannelHttpClient::ParserHttpProtocol_t, channel is closed when dialog.") == 1;
  }));
  EXPECT_EQ(1, log_.Count("CRtHttpProxyManager::GetAuthInfoFromDialog, user interepted the dialog."));
  EXPECT_EQ(0u, sink_.Disconnects());
}

// A channel parked on the dialog's outcome is let go by its user while the network thread tells
// the parked askers that outcome (held by the asker told before it): the channel leaves the
// credential source with its last release, so the outcome reaches it before its deletion can
// start, and the deletion waits for the event that hands the outcome to the channel's thread.
TEST_F(HttpAuthorizationTest, AChannelLetGoWhileTheDialogsOutcomeIsToldIsNotFreedUnderIt) {
  class HoldingObserver : public IRtObserver {
   public:
    void OnObserve(const char*, void*) override {
      entered.set_value();
      gate.wait();
    }
    std::promise<void> entered;
    std::shared_future<void> gate;
  };
  prompt_.answer = false;
  server_.Push(k401Basic);
  Open();
  const std::string show = "127.0.0.1:" + std::to_string(server_.port) + "\nfiles";
  class Owner : public IRtObserver {
    void OnObserve(const char*, void*) override {}
  } owner;
  auto asking = std::async(std::launch::async, [&] {
    std::string u, p;
    return CRtHttpAuthInfoGetterWin32::Instance()->GetAuthInfoBlocked(show, 0, u, p, &owner);
  });
  ASSERT_TRUE(WaitUntil([&] { return prompt_.open.load() != nullptr; }));
  std::promise<void> go;
  HoldingObserver first;
  first.gate = go.get_future().share();
  std::string user, password;
  ASSERT_EQ(IRtHttpAuthInfoGetter::AUTH_PENDING,
            CRtHttpAuthInfoGetterWin32::Instance()->GetAuthInfoBlocked(show, 0, user, password, &first));
  Send();
  // The channel parks behind the first asker.
  ASSERT_TRUE(WaitUntil([&] { return log_.Count("CRtHttpAuthInfoGetterWin32::DoGetAuthInfo_i, dialog is popuping") == 2; }));
  Fill(prompt_.open);
  EXPECT_EQ(IRtHttpAuthInfoGetter::AUTH_OBTAINED, asking.get());
  first.entered.get_future().wait();
  IRtChannelHttpClient* channel = channel_;
  channel_ = nullptr;
  ASSERT_EQ(RT_OK, thread_->PostNetworkEvent([channel] { channel->ReleaseReference(); }));
  // The release waits for the telling (or, were it not to, has deleted the channel already).
  EXPECT_TRUE(WaitUntil([&] {
    return log_.Count("CRtHttpAuthInfoGetterWin32::RemoveWaitingObserver, waits for the answer being told") == 1 ||
           log_.Count("~CRtChannelHttpClient") == 1;
  }));
  EXPECT_EQ(0, log_.Count("~CRtChannelHttpClient")) << "deleted while its outcome was being told";
  go.set_value();
  EXPECT_TRUE(WaitUntil([&] { return log_.Count("~CRtChannelHttpClient") == 1; }));
  RunOn(thread_, [] {});
  EXPECT_EQ(0u, sink_.Bodies()) << "a released channel handles no outcome";
  EXPECT_EQ(0u, sink_.Disconnects());
}

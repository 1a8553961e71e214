// PAC and INS getters against a loopback HTTP server and local files: answers in order, retries,
// the time-out, INS indirection and its refusal of local scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "rthttppacscript.h"
#include "rthttpproxy.h"
#include "rthttpproxygetter.h"
#include "rthttptesthelpers.h"
#include "rtpeertesthelpers.h"
#include "win32/clock.h"

namespace {

class CountingObserver : public IRtObserver {
 public:
  void OnObserve(const char* aTopic, void* aData) override {
    std::lock_guard<std::mutex> l(m);
    topics.push_back(aTopic ? aTopic : "");
    data.push_back(aData);
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(m);
    return topics.size();
  }
  std::mutex m;
  std::vector<std::string> topics;
  std::vector<void*> data;
};

const char kPac[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (url == 'https://' + host) return 'PROXY s.test:443';\n"
    "  return 'PROXY a.test:8080; DIRECT';\n"
    "}\n";

std::string Http200(const std::string& aBody) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(aBody.size()) + "\r\n\r\n" + aBody;
}

class ProxyGetterTest : public ::testing::Test {
 protected:
  void SetUp() override { thread_ = user_.Get(); }
  void TearDown() override {
    if (getter_) ReleaseOn(thread_, static_cast<IRtHttpProxyInfoGetter*>(getter_));
    EXPECT_TRUE(WaitTransportsGone());
    // The getters make their records through the process's proxy manager, and a "DIRECT" answer
    // became its current choice: leave it with none, as the next test expects.
    EXPECT_EQ(RT_OK, CRtHttpProxyManager::Instance()->RefreshProxyInfo("h", 80));
  }
  template <class Getter>
  RtResult Start(const std::string& aUrl, int* aAnswerAtOnce = nullptr) {
    RtResult rv = -1;
    RunOn(thread_, [&] {
      getter_ = new Getter(&observer_);
      getter_->AddReference();
      rv = getter_->StartUp(aUrl);
      CRtHttpProxyInfo* info = nullptr;
      if (aAnswerAtOnce) *aAnswerAtOnce = getter_->GetProxyInfo("h", 80, info);
    });
    return rv;
  }
  // The getter's answers for host h until it has none: "host:port" texts, "DIRECT" for null.
  std::vector<std::string> Answers(uint16_t aPort) {
    std::vector<std::string> out;
    RunOn(thread_, [&] {
      for (int i = 0; i < 5; ++i) {
        CRtHttpProxyInfo* info = nullptr;
        int rv = getter_->GetProxyInfo("h", aPort, info);
        if (rv != 0) {
          out.push_back("rv=" + std::to_string(rv));
          break;
        }
        out.push_back(info ? info->GetHost() + ":" + std::to_string(info->GetPort()) : "DIRECT");
        if (info) info->ReleaseReference();
      }
    });
    return out;
  }
  TestLog log_;
  TempDir dir_;
  UserThread user_;
  CRtThread* thread_ = nullptr;
  CRtHttpProxyInfoGetterFileBase* getter_ = nullptr;
  CountingObserver observer_;
};

}  // namespace

// The same script over HTTP and from a file URL: pending while it downloads, then the entries of
// one answer in order, DIRECT as a null record, then nothing; port 443 shows the script https.
TEST_F(ProxyGetterTest, PacOverHttpAndFromFile) {
  const std::vector<std::string> want{"a.test:8080", "DIRECT", "rv=1"};
  {
    ScriptedServer server;
    server.Push(Http200(kPac));
    int atOnce = 0;
    ASSERT_EQ(RT_OK, Start<CRtHttpProxyInfoGetterPacFile>("http://127.0.0.1:" + std::to_string(server.port) + "/p.pac",
                                                         &atOnce));
    EXPECT_EQ(2, atOnce);
    ASSERT_TRUE(WaitUntil([&] { return observer_.Count() == 1; }));
    EXPECT_EQ("HttpProxyInfoGetterFile", observer_.topics[0]);
    EXPECT_EQ(want, Answers(80));
    EXPECT_EQ(0u, server.Requests().at(0).find("GET /p.pac HTTP/1.1\r\n"));
    RunOn(thread_, [&] { EXPECT_TRUE(getter_->Reset("h", 443)); });
    EXPECT_EQ((std::vector<std::string>{"s.test:443", "rv=1"}), Answers(443));
    ReleaseOn(thread_, static_cast<IRtHttpProxyInfoGetter*>(getter_));
    getter_ = nullptr;
  }
  dir_.Write("p.pac", kPac);
  ASSERT_EQ(RT_OK, Start<CRtHttpProxyInfoGetterPacFile>("file://" + dir_.path + "/p.pac"));
  ASSERT_TRUE(WaitUntil([&] { return observer_.Count() == 2; }));
  EXPECT_EQ(want, Answers(80));
  EXPECT_EQ(0, log_.Count("PROXY a.test")) << "the script is not logged";
}

// A proxy script runs outside the proxy manager's lock: while one thread's request waits inside the
// script (held in its name lookup), another thread's request is answered at once ("not ready"),
// and the getter's observer hears when the run has ended.
TEST_F(ProxyGetterTest, AnotherThreadIsAnsweredWhileAScriptRuns) {
  std::promise<void> entered, go;
  std::shared_future<void> gate = go.get_future().share();
  std::atomic<bool> first{true};
  CIWLAutoConfigJSParser::SetResolver([&](const std::string&, std::string&) {
    if (first.exchange(false)) {
      entered.set_value();
      gate.wait();
    }
    return false;
  });
  dir_.Write("p.pac", "function FindProxyForURL(url, host) { dnsResolve('hold.test'); return 'PROXY a.test:8080'; }");
  ASSERT_EQ(RT_OK, Start<CRtHttpProxyInfoGetterPacFile>("file://" + dir_.path + "/p.pac"));
  ASSERT_TRUE(WaitUntil([&] { return observer_.Count() == 1; }));
  IRtHttpProxyInfoGetter* const getters[3] = {getter_, nullptr, nullptr};
  {
    CRtHttpProxyManager manager(getters);
    std::thread running([&] {
      CRtHttpProxyInfo* info = nullptr;
      manager.GetProxyInfo("h", 80, info);
      if (info) info->ReleaseReference();
    });
    entered.get_future().wait();
    std::atomic<int> answer{-1};
    std::thread other([&] {
      CRtHttpProxyInfo* info = nullptr;
      answer = manager.GetProxyInfo("h", 80, info);
      if (info) info->ReleaseReference();
    });
    const bool answered = WaitUntil([&] { return answer.load() != -1; }, 5000);
    go.set_value();
    running.join();
    other.join();
    EXPECT_TRUE(answered) << "the other request waited for the script";
    EXPECT_EQ(2, answer.load());
    EXPECT_TRUE(WaitUntil([&] { return observer_.Count() == 2; })) << "told when the run ended";
  }
  CIWLAutoConfigJSParser::SetResolver(nullptr);
}

// A 404 is asked again five times, a silent server times out each time; then one notice and
// nothing to hand out. A file the channel refuses fails at once.
TEST_F(ProxyGetterTest, FailuresRetryThenEnd) {
  {
    ScriptedServer server;
    for (int i = 0; i < 7; ++i) server.Push("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(RT_OK, Start<CRtHttpProxyInfoGetterPacFile>("http://127.0.0.1:" + std::to_string(server.port) + "/p.pac"));
    ASSERT_TRUE(WaitUntil([&] { return observer_.Count() == 1; }));
    EXPECT_EQ(6u, server.Requests().size());
    EXPECT_EQ(std::vector<std::string>{"rv=1"}, Answers(80));
    ReleaseOn(thread_, static_cast<IRtHttpProxyInfoGetter*>(getter_));
    getter_ = nullptr;
  }
  {
    // On the manual clock, moved on the getter's own thread between two of its events, so that
    // its next look at its timers sees the new time: each attempt's time-out comes once its
    // request has reached the server, and not a millisecond early.
    namespace clk = qev::win32::clock;
    clk::ManualScope manual;
    const auto timeout = std::chrono::milliseconds(CRtHttpProxyInfoGetterFileBase::kDownloadTimeoutMs);
    const std::string timedOut = "CRtHttpProxyInfoGetterFileBase::OnDisconnect, aReason=10014";
    ScriptedServer silent;
    for (int i = 0; i < 7; ++i) silent.Push("");
    ASSERT_EQ(RT_OK, Start<CRtHttpProxyInfoGetterPacFile>("http://127.0.0.1:" + std::to_string(silent.port) + "/p.pac"));
    for (int attempt = 1; attempt <= 6; ++attempt) {
      SCOPED_TRACE(attempt);
      // Its time-out was scheduled before the request went out.
      ASSERT_TRUE(WaitUntil([&] { return silent.Requests().size() == static_cast<size_t>(attempt); }));
      RunOn(thread_, [&] { clk::advance(timeout - std::chrono::milliseconds(1)); });
      RunOn(thread_, [] {});
      EXPECT_EQ(attempt - 1, log_.Count(timedOut));
      RunOn(thread_, [] { clk::advanceMs(1); });
      ASSERT_TRUE(WaitUntil([&] { return log_.Count(timedOut) == attempt; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return observer_.Count() == 2; }));
    EXPECT_EQ(6u, silent.Requests().size());
    EXPECT_EQ(6, log_.Count(timedOut));
    ReleaseOn(thread_, static_cast<IRtHttpProxyInfoGetter*>(getter_));
    getter_ = nullptr;
  }
  EXPECT_EQ(RT_ERROR_FAILURE, Start<CRtHttpProxyInfoGetterPacFile>("file://" + dir_.path + "/missing.pac"));
}

// An answer longer than a script may be ends as soon as that shows, before it is buffered whole
// (a declared length at once, a chunked body once its bytes pass the bound), and is not asked for
// again: the server would send it again.
TEST_F(ProxyGetterTest, ATooLargeAnswerEndsAtOnceWithoutARetry) {
  const size_t over = CRtHttpProxyInfoGetterFileBase::kMaxContent + 1;
  char size[32];
  snprintf(size, sizeof size, "%zx", over);
  struct Case {
    const char* what;
    std::string answer;
  } cases[] = {
      {"declared", "HTTP/1.1 200 OK\r\nContent-Length: 150000000\r\n\r\nfunction"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" +
                      std::string(over, 'x') + "\r\n0\r\n\r\n"},
  };
  size_t told = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server;
    for (int i = 0; i < 6; ++i) server.Push(c.answer);
    ASSERT_EQ(RT_OK, Start<CRtHttpProxyInfoGetterPacFile>("http://127.0.0.1:" + std::to_string(server.port) + "/p.pac"));
    ASSERT_TRUE(WaitUntil([&] { return observer_.Count() == told + 1; }));
    ++told;
    EXPECT_EQ(1u, server.Requests().size());
    EXPECT_EQ(1, log_.Count("CRtHttpProxyInfoGetterFileBase::OnDisconnect, aReason=10019"));
    EXPECT_EQ(std::vector<std::string>{"rv=1"}, Answers(80));
    ReleaseOn(thread_, static_cast<IRtHttpProxyInfoGetter*>(getter_));
    getter_ = nullptr;
    log_.Clear();
  }
}

// INS files: AutoConfig 1 hands over to a PAC getter whose end comes through the INS getter;
// AutoConfig 0 and a downloaded INS naming a local script fail with one notice.
TEST_F(ProxyGetterTest, InsFiles) {
  ScriptedServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
  server.Push(Http200("[URL]\r\nAutoConfig=1\r\nAutoConfigJSURL=" + base + "/p.pac\r\n"));
  server.Push(Http200(kPac));
  ASSERT_EQ(RT_OK, Start<CRtHttpProxyInfoGetterInsFile>(base + "/a.ins"));
  ASSERT_TRUE(WaitUntil([&] { return observer_.Count() == 1; }));
  EXPECT_EQ(static_cast<void*>(static_cast<IRtHttpProxyInfoGetter*>(getter_)), observer_.data[0]);
  EXPECT_EQ((std::vector<std::string>{"a.test:8080", "DIRECT", "rv=1"}), Answers(80));
  ReleaseOn(thread_, static_cast<IRtHttpProxyInfoGetter*>(getter_));
  getter_ = nullptr;

  struct Case {
    std::string ins, line;
  } cases[] = {
      {"AutoConfig=0\nAutoConfigJSURL=" + base + "/p.pac\n",
       "CRtHttpProxyInfoGetterInsFile::OnReceiveResonpse, nAutoConfig=0"},
      {"AutoConfig=1\nAutoConfigJSURL=file:///etc/hostname\n", "a downloaded INS names a local script"},
      {"AutoConfig=1\n", "can't find AutoConfigJSURL"},
  };
  size_t told = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    server.Push(Http200(c.ins));
    ASSERT_EQ(RT_OK, Start<CRtHttpProxyInfoGetterInsFile>(base + "/a.ins"));
    ASSERT_TRUE(WaitUntil([&] { return observer_.Count() == told + 1; }));
    ++told;
    EXPECT_EQ(1, log_.Count(c.line));
    EXPECT_EQ(std::vector<std::string>{"rv=1"}, Answers(80));
    ReleaseOn(thread_, static_cast<IRtHttpProxyInfoGetter*>(getter_));
    getter_ = nullptr;
  }
  std::string v;
  EXPECT_EQ(RT_OK, CRtHttpProxyInfoGetterInsFile::GetInsValue("x\nAutoConfigJSURL=u\r\n", "AutoConfigJSURL", v));
  EXPECT_EQ("u", v);
  EXPECT_EQ(RT_ERROR_NOT_FOUND, CRtHttpProxyInfoGetterInsFile::GetInsValue("x", "AutoConfig", v));
}


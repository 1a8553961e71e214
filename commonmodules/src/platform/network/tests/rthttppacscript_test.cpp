// PAC scripts through the script host: the helper functions' meaning on a fixed clock and with a
// resolver the test answers, and the bounds that downloaded code meets (time, heap, no text in
// the log, no engine).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "activescript/activescript_test.h"
#include "rthttppacscript.h"
#include "rttesthelpers.h"

namespace {

class PacScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CIWLAutoConfigJSParser::SetNow(1734172215000);  // Saturday 2024-12-14 10:30:15 UTC
    CIWLAutoConfigJSParser::SetResolver([](const std::string& aHost, std::string& aAddr) {
      if (aHost != "intranet.test") return false;
      aAddr = "10.1.9.9";
      return true;
    });
  }
  void TearDown() override {
    CIWLAutoConfigJSParser::SetNow(0);
    CIWLAutoConfigJSParser::SetResolver(nullptr);
    EXPECT_EQ(0, qev::activescript::liveEngines());
  }
  // Loads aScript and calls FindProxyForURL(aUrl, aHost): the answer, or "-1".
  static std::string Run(const char* aScript, const char* aHost, const char* aUrl = "http://x/") {
    CIWLAutoConfigJSParser parser;
    if (parser.Init() != 0 || parser.LoadScript(aScript) != 0) return "load -1";
    char* out = nullptr;
    if (parser.FindProxyFromURL(aUrl, aHost, &out) != 0) return "-1";
    std::string s(out);
    delete[] out;
    return s;
  }
  LogCapture log_;
};

}  // namespace

// Each expression is evaluated inside the script, next to the helpers.
TEST_F(PacScriptTest, HelperSemantics) {
  const char* kEval = "function FindProxyForURL(url, host) { return String(eval(host)); }";
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"isPlainHostName('www')", "true"},
      {"isPlainHostName('www.a.com')", "false"},
      {"dnsDomainIs('www.a.com', '.a.com')", "true"},
      {"dnsDomainIs('a.com', '.a.com')", "false"},
      {"dnsDomainLevels('a.b.c')", "2"},
      {"localHostOrDomainIs('www', 'www.a.com')", "true"},
      {"localHostOrDomainIs('www.a.com', 'www.a.com')", "true"},
      {"localHostOrDomainIs('www.b.com', 'www.a.com')", "false"},
      {"isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", "true"},
      {"isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')", "false"},
      {"isInNet('256.1.2.3', '0.0.0.0', '0.0.0.0')", "false"},
      {"isInNet('intranet.test', '10.1.0.0', '255.255.0.0')", "true"},
      {"isInNet('unknown.test', '0.0.0.0', '0.0.0.0')", "false"},
      {"dnsResolve('intranet.test')", "10.1.9.9"},
      {"dnsResolve('unknown.test')", "null"},
      {"isResolvable('unknown.test')", "false"},
      {"isResolvable('intranet.test')", "true"},
      {"/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", "true"},
      {"shExpMatch('http://a.b.com/x', '*.b.com/*')", "true"},
      {"shExpMatch('abc', 'a?c')", "true"},
      {"shExpMatch('aXbc', 'a?c')", "false"},
      {"shExpMatch('a.b', 'a?b') && !shExpMatch('axb', 'a.b')", "true"},
      {"weekdayRange('SAT', 'GMT')", "true"},
      {"weekdayRange('MON', 'FRI', 'GMT')", "false"},
      {"weekdayRange('FRI', 'MON', 'GMT')", "true"},
      {"weekdayRange('XYZ', 'GMT')", "false"},
      {"weekdayRange()", "false"},
      {"dateRange('DEC', 'GMT')", "true"},
      {"dateRange('JAN', 'NOV', 'GMT')", "false"},
      {"dateRange('NOV', 'DEC', 'GMT')", "true"},
      {"dateRange(14, 'GMT')", "true"},
      {"dateRange(2024, 'GMT')", "true"},
      {"dateRange(1, 13, 'GMT')", "false"},
      {"dateRange(1, 15, 'GMT')", "true"},
      {"dateRange(1, 'DEC', 2024, 31, 'DEC', 2024, 'GMT')", "true"},
      {"timeRange(10, 'GMT')", "true"},
      {"timeRange(11, 12, 'GMT')", "false"},
      {"timeRange(10, 0, 10, 30, 'GMT')", "true"},
      {"timeRange(10, 31, 11, 0, 'GMT')", "false"},
      {"timeRange(10, 30, 0, 10, 30, 10, 'GMT')", "false"},
      {"timeRange(10, 30, 0, 10, 30, 20, 'GMT')", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Run(kEval, c.expr)) << c.expr;
  // The script sees FindProxyForURL(url, host) and its answer comes back unchanged.
  EXPECT_EQ("PROXY p.test:8080; DIRECT https://h/ h",
            Run("function FindProxyForURL(url, host) { return 'PROXY p.test:8080; DIRECT ' + url + ' ' + host; }",
                "h", "https://h/"));
}

// Faulty and hostile scripts: each fails with -1 (the getter then has no proxy), within its time
// limit, and no script text reaches the log. Name lookups take 50 ms each here, as from a slow name
// server; some scripts spend their time where the engine's instruction check does not look (a
// regular expression that backtracks without end, a global replace that backtracks at every
// position, one lookup after the other).
TEST_F(PacScriptTest, FaultyScriptsAreBounded) {
  std::atomic<int> lookups{0};
  CIWLAutoConfigJSParser::SetResolver([&lookups](const std::string&, std::string&) {
    ++lookups;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return false;
  });
  struct Case {
    const char* what;
    const char* script;
    const char* want;
  } cases[] = {
      {"syntax", "function FindProxyForURL(url, host) { return SECRETWORD 'x'; }", "load -1"},
      {"throws", "function FindProxyForURL(url, host) { throw new Error('SECRETWORD'); }", "-1"},
      {"endless call", "function FindProxyForURL(url, host) { for (;;) {} } // SECRETWORD", "-1"},
      {"endless load", "for (;;) {} // SECRETWORD", "load -1"},
      {"100 MiB", "function FindProxyForURL(url, host) { return 'x'.repeat(100 << 20); } // SECRETWORD", "-1"},
      {"not a text", "function FindProxyForURL(url, host) { return 42; } // SECRETWORD", "-1"},
      {"catastrophic expression",
       "function FindProxyForURL(url, host) { return String(/^(a+)+$/.test('a'.repeat(40) + 'b')); } // SECRETWORD",
       "-1"},
      {"global replace",
       "function FindProxyForURL(url, host) { return 'a'.repeat(21000).replace(/(a|a)+b|c/g, 'x'); } // SECRETWORD",
       "-1"},
      {"endless lookups",
       "function FindProxyForURL(url, host) { for (var i = 0;; ++i) dnsResolve('h' + i + '.test'); } // SECRETWORD",
       "-1"},
  };
  // A run's limit, one lookup under way at the stop, loading the helpers (a call's run loads the
  // script first), and the engine's way out: the sanitizer build needs most of it.
  const auto slack = std::chrono::milliseconds(50 + 1500);
  for (const auto& c : cases) {
    const bool load = std::string(c.want) == "load -1";
    const auto limit = std::chrono::milliseconds(load ? CIWLScriptHost::kScriptLoadLimitMs
                                                      : CIWLScriptHost::kScriptTimeLimitMs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.want, Run(c.script, "h")) << c.what;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, limit + slack) << c.what << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                   << " ms";
  }
  EXPECT_GT(lookups.load(), 1);
  EXPECT_LE(lookups.load(), CIWLScriptHost::kScriptTimeLimitMs / 50 + 1) << "lookups went on after the time limit";
  EXPECT_EQ(0, log_.Count("SECRETWORD"));
  EXPECT_EQ(2, log_.Count("CIWLScriptHost::ParseScript, ParseScriptText() failed!hr="));
  EXPECT_EQ(2, log_.Count(" md5="));
  EXPECT_EQ(6, log_.Count("CIWLAutoConfigJSParser::FindProxyFromURL, CallFunction() failed!  hr="));

  // A second load on the same parser does nothing.
  CIWLAutoConfigJSParser parser;
  ASSERT_EQ(0, parser.Init());
  ASSERT_EQ(0, parser.LoadScript("function FindProxyForURL(u, h) { return 'DIRECT'; }"));
  EXPECT_EQ(0, parser.LoadScript("this is no script"));
}

TEST_F(PacScriptTest, NoEngine) {
  qev::activescript::setEngineRegistered(false);
  CIWLAutoConfigJSParser parser;
  EXPECT_EQ(-1, parser.Init());
  EXPECT_EQ(-1, parser.LoadScript("function FindProxyForURL(u, h) { return 'DIRECT'; }"));
  qev::activescript::setEngineRegistered(true);
  EXPECT_EQ(1, log_.Count("CIWLScriptHost::CreateEngine, CoCreateInstance() failed! hr="));
}

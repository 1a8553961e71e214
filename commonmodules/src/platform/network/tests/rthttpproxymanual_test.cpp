#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "rthttpproxy.h"
#include "rthttpproxygetter.h"
#include "rtregistry.h"

namespace {
using Answer = std::tuple<std::string, uint16_t, int>;

// Every answer until the getter has nothing more; a DIRECT answer is ("", 0, 0).
std::vector<Answer> Drain(IRtHttpProxyInfoGetter& aGetter, const std::string& aHost, uint16_t aPort) {
  std::vector<Answer> out;
  for (int guard = 0; guard < 8; ++guard) {
    CRtHttpProxyInfo* info = nullptr;
    if (aGetter.GetProxyInfo(aHost, aPort, info) != 0) break;
    out.emplace_back(info ? info->GetHost() : "", info ? info->GetPort() : 0, info ? info->GetType() : 0);
    if (info) info->ReleaseReference();
  }
  return out;
}

class ManualGetterTest : public ::testing::Test {
 protected:
  // The records are made by the process-wide manager: build it before any setting is written.
  void SetUp() override {
    CRtRegistry::Instance().Clear();
    CRtHttpProxyManager::Instance();
  }
  void TearDown() override { CRtRegistry::Instance().Clear(); }
};
}  // namespace

TEST_F(ManualGetterTest, AnswersHttpsThenHttpThenSocksWhateverTheListOrder) {
  struct Case {
    const char* list;
    std::vector<Answer> answers;
  };
  const Case cases[] = {
      {"http=a:80;https=b:443", {Answer{"b", 443, 2}, Answer{"a", 80, 1}}},
      {"socks5=s5:1081;socks=s4:1080;http=a:8080", {Answer{"a", 8080, 1}, Answer{"s4", 1080, 3}}},
      {"socks5=s5:1081", {Answer{"s5", 1081, 4}}},
      {"https=;http=a", {Answer{"a", 80, 1}}},
      {"ftp=f:21;http=:80;https=c:1", {Answer{"c", 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    CRtHttpProxyInfoGetterManual getter;
    ASSERT_EQ(getter.StartUp(c.list), RT_OK);
    EXPECT_EQ(Drain(getter, "dest", 80), c.answers);
    EXPECT_TRUE(getter.Reset("dest", 80));
    EXPECT_EQ(Drain(getter, "dest", 80), c.answers);
  }
  CRtHttpProxyInfoGetterManual empty;
  EXPECT_EQ(empty.StartUp(""), RT_ERROR_INVALID_ARG);
}

TEST_F(ManualGetterTest, ByPassListsInBothModes) {
  struct Case {
    const char* list;
    int mode;
    const char* host;
    uint16_t port;
    bool bypass;
  };
  const Case cases[] = {
      {"*.lan", 0, "a.lan", 80, true},        {"*.lan", 0, ".lan", 80, true},
      {"*.lan", 0, "lan", 80, false},         {"intra*", 0, "intranet", 80, true},
      {"intra*", 0, "intra", 80, false},      {"Host", 0, "host", 80, true},
      {"a**b", 0, "ab", 80, true},            {"a*b*c", 0, "axxbyybc", 80, true},
      {"a*b", 0, "axbxc", 80, false},         {"*", 0, "", 80, false},
      {"x;*.lan", 0, "b.lan", 1, true},       {"10.0.*", 0, "10.0.0.1", 80, true},
      {".lan:8080", 1, "B.Lan", 8080, true},  {".lan:8080", 1, "B.Lan", 80, false},
      {"localhost", 1, "LOCALHOST", 80, true}, {"localhost", 1, "localhost.x", 80, false},
      {"localhost", 1, "", 80, false},        {".lan", 1, "lan", 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.host + ":" + std::to_string(c.port));
    CRtHttpProxyInfoGetterManual getter;
    getter.SetByPass(c.list, c.mode);
    EXPECT_EQ(getter.IsByPass(c.host, c.port), c.bypass);
  }
  CRtHttpProxyInfoGetterManual getter;
  getter.SetByPass(" a;b,\tc\nd:81 :9 e:", 0);
  std::vector<std::pair<std::string, uint16_t>> items;
  for (const auto& i : getter.GetByPassItems()) items.emplace_back(i.m_strHost, i.m_wPort);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, uint16_t>>{
                       {"a", 0}, {"b", 0}, {"c", 0}, {"d", 81}, {":9", 0}, {"e", 0}}));
}

// A bypassed host is sent directly, once per round: when that connect fails the next refresh
// finds no further candidate instead of handing out the direct connection again.
TEST_F(ManualGetterTest, BypassedHostGoesDirectOncePerRound) {
  CRtHttpProxyInfoGetterManual getter;
  ASSERT_EQ(getter.StartUp("http=p:3128"), RT_OK);
  getter.SetByPass("<local>;*.lan", 0);
  const std::vector<Answer> direct{Answer{"", 0, 0}};
  EXPECT_EQ(Drain(getter, "b.lan", 80), direct);
  getter.Reset("b.lan", 80);
  EXPECT_EQ(Drain(getter, "b.lan", 80), direct);
  getter.Reset("web", 80);
  EXPECT_EQ(Drain(getter, "web", 80), (std::vector<Answer>{Answer{"p", 3128, 1}}));
}

TEST_F(ManualGetterTest, UpperLayerGetterKeepsItsProxyUntilReset) {
  CRtHttpProxyInfoGetterByUpperLayer getter;
  EXPECT_EQ(getter.StartUp("ignored"), RT_OK);
  getter.SetHttpsProxy("tls:443");
  for (int i = 0; i < 2; ++i) {
    CRtHttpProxyInfo* info = nullptr;
    ASSERT_EQ(getter.GetProxyInfo("x", 80, info), 0);
    EXPECT_EQ(Answer(info->GetHost(), info->GetPort(), info->GetType()), Answer("tls", 443, 2));
    info->ReleaseReference();
  }
  getter.Reset("x", 80);
  CRtHttpProxyInfo* info = nullptr;
  EXPECT_EQ(getter.GetProxyInfo("x", 80, info), 1);
  getter.Reset("x", 80);
  getter.SetHttpProxy("plain:8080");
  getter.SetHttpsProxy("tls:443");
  ASSERT_EQ(getter.GetProxyInfo("x", 80, info), 0);
  EXPECT_EQ(info->GetHost(), "plain");
  info->ReleaseReference();
}

// Without a factory the manager serves the IE manual list through this getter.
TEST_F(ManualGetterTest, ManagerMakesTheManualGetterFromTheSettings) {
  const char kIE[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  CRtRegistry& reg = CRtRegistry::Instance();
  reg.SetString(CRtRegistry::ROOT_CLASSES, "http\\shell\\open\\command", "", "iexplore.exe %1");
  reg.SetDword(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyEnable", 1);
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyServer", "p:3128");
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyOverride", "*.lan");
  CRtHttpProxyManager mgr;
  ASSERT_TRUE(mgr.HasProxyInfoGetter());
  CRtHttpProxyInfo* info = nullptr;
  ASSERT_EQ(mgr.GetProxyInfo("a.lan", 80, info), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(mgr.RefreshProxyInfo("web", 80), RT_OK);
  ASSERT_EQ(mgr.GetProxyInfo("web", 80, info), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Answer(info->GetHost(), info->GetPort(), info->GetType()), Answer("p", 3128, 1));
  info->ReleaseReference();
}

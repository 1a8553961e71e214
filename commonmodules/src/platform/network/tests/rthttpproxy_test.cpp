#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rthttpauthinfo.h"
#include "rthttpproxy.h"
#include "rtregistry.h"
#include "rttesthelpers.h"

namespace {
// A proxy source that offers a fixed list of candidates, then nothing.
class FakeGetter : public IRtHttpProxyInfoGetter {
 public:
  FakeGetter(CRtHttpProxyManager** aManager, std::vector<std::string> aProxies)
      : m_ppManager(aManager), m_Proxies(std::move(aProxies)) {}
  uint32_t AddReference() override { return ++m_nRef; }
  uint32_t ReleaseReference() override { return --m_nRef; }
  RtResult StartUp(const std::string&) override { return RT_OK; }
  bool Reset(const std::string&, uint16_t) override {
    ++m_nResets;
    m_nNext = 0;
    return true;
  }
  int GetProxyInfo(const std::string&, uint16_t, CRtHttpProxyInfo*& aInfo) override {
    ++m_nAsked;
    if (m_nNext >= m_Proxies.size()) return 1;
    return (*m_ppManager)->CreateProxyInfo(m_Proxies[m_nNext++], 1, aInfo) ? 0 : 1;
  }
  CRtHttpProxyManager** m_ppManager;
  std::vector<std::string> m_Proxies;
  size_t m_nNext = 0;
  int m_nAsked = 0;
  int m_nResets = 0;
  uint32_t m_nRef = 0;
};
}  // namespace

TEST(ProxyInfo, InitRules) {
  struct Case {
    const char* text;
    int type;
    RtResult rv;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"proxy:8080", CRtHttpProxyInfo::HTTP_PROXY, RT_OK, "proxy", 8080},
      {"proxy", CRtHttpProxyInfo::HTTP_PROXY, RT_OK, "proxy", 80},
      {"proxy", CRtHttpProxyInfo::SOCK5_PROXY, RT_OK, "proxy", 1080},
      {" proxy :3128", CRtHttpProxyInfo::HTTP_PROXY, RT_OK, "proxy", 3128},
      {"proxy:0", CRtHttpProxyInfo::HTTPS_PROXY, RT_OK, "proxy", 80},
      {"proxy:abc", CRtHttpProxyInfo::SOCK4_PROXY, RT_OK, "proxy", 1080},
      {"proxy:65616", CRtHttpProxyInfo::HTTP_PROXY, RT_OK, "proxy", 80},  // cut to 16 bits
      {"[::1]:8080", CRtHttpProxyInfo::HTTP_PROXY, RT_OK, "[", 80},       // the first colon splits
      {":8080", CRtHttpProxyInfo::HTTP_PROXY, RT_ERROR_INVALID_ARG, "", 0},
      {"", CRtHttpProxyInfo::HTTP_PROXY, RT_ERROR_INVALID_ARG, "", 0},
      {"   :80", CRtHttpProxyInfo::HTTP_PROXY, RT_ERROR_INVALID_ARG, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CRtHttpProxyInfo pi;
    EXPECT_EQ(c.rv, pi.Init(c.text, c.type));
    if (c.rv != RT_OK) continue;
    EXPECT_EQ(c.host, pi.GetHostName());
    EXPECT_EQ(c.port, pi.GetPort());
    EXPECT_EQ(c.type, pi.GetProxyType());
  }
}

TEST(ProxyInfo, EqualityNeedsHostPortAndTypeAndInitForgetsTheScheme) {
  CRtHttpProxyInfo a, b, c, d;
  ASSERT_EQ(RT_OK, a.Init("proxy:1080", CRtHttpProxyInfo::HTTP_PROXY));
  ASSERT_EQ(RT_OK, b.Init("proxy:1080", CRtHttpProxyInfo::SOCK5_PROXY));
  ASSERT_EQ(RT_OK, c.Init("Proxy:1080", CRtHttpProxyInfo::HTTP_PROXY));
  ASSERT_EQ(RT_OK, d.Init("proxy", 1080, CRtHttpProxyInfo::HTTP_PROXY));
  EXPECT_FALSE(a == b) << "an HTTP and a SOCKS proxy on one address speak different protocols";
  EXPECT_FALSE(a == c) << "host bytes, case counts";
  EXPECT_TRUE(a == d);
  EXPECT_TRUE(a == a);
  d.SetCredentials("u", "p");
  d.SetAuthScheme("Basic");
  EXPECT_TRUE(a == d) << "credentials take no part";
  ASSERT_EQ(RT_OK, d.Init("proxy:1080", CRtHttpProxyInfo::HTTP_PROXY));
  EXPECT_EQ("", d.GetAuthScheme());
  EXPECT_EQ("u", d.GetUserName());
}

TEST(ProxyCache, SocksAndHttpOnOneAddressAreKeptApart) {
  IRtHttpProxyInfoGetter* none[3] = {nullptr, nullptr, nullptr};
  CRtHttpProxyManager mgr(none);
  CRtHttpProxyInfo *http = nullptr, *socks = nullptr;
  ASSERT_TRUE(mgr.CreateProxyInfo("proxy:1080", CRtHttpProxyInfo::HTTP_PROXY, http));
  ASSERT_TRUE(mgr.CreateProxyInfo("proxy:1080", CRtHttpProxyInfo::SOCK5_PROXY, socks));
  EXPECT_NE(http, socks);
  EXPECT_EQ(CRtHttpProxyInfo::SOCK5_PROXY, socks->GetProxyType());
  EXPECT_EQ(3u, mgr.GetProxyCount());
  http->ReleaseReference();
  socks->ReleaseReference();
}

TEST(ProxyCache, NoGettersMeansExhaustedAndRefreshRearmsNothing) {
  IRtHttpProxyInfoGetter* none[3] = {nullptr, nullptr, nullptr};
  CRtHttpProxyManager mgr(none);
  CRtHttpProxyInfo* info = nullptr;
  EXPECT_EQ(mgr.GetProxyInfo("a", 80, info), 1);
  EXPECT_EQ(mgr.RefreshProxyInfo("a", 80), RT_OK);
}

TEST(ProxyCache, WalkKeepsTheChoiceUntilRefreshAndDeduplicates) {
  CRtHttpProxyManager* mgr = nullptr;
  FakeGetter wpad(&mgr, {"p1:8080", "p2:3128"});
  FakeGetter manual(&mgr, {"p1:8080"});
  IRtHttpProxyInfoGetter* getters[3] = {&wpad, nullptr, &manual};
  CRtHttpProxyManager manager(getters);
  mgr = &manager;
  CRtHttpProxyInfo* info = nullptr;
  ASSERT_EQ(manager.GetProxyInfo("x.com", 443, info), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetHost(), "p1");
  info->ReleaseReference();
  ASSERT_EQ(manager.GetProxyInfo("other.com", 80, info), 0);  // same choice, getter not asked
  EXPECT_EQ(info->GetHost(), "p1");
  info->ReleaseReference();
  EXPECT_EQ(wpad.m_nAsked, 1);

  EXPECT_EQ(manager.RefreshProxyInfo("x.com", 443), RT_ERROR_FOUND);  // p2 is next
  ASSERT_EQ(manager.GetProxyInfo("x.com", 443, info), 0);
  EXPECT_EQ(info->GetHost(), "p2");
  info->ReleaseReference();
  EXPECT_EQ(manager.RefreshProxyInfo("x.com", 443), RT_ERROR_FOUND);  // the manual p1 again
  EXPECT_EQ(manager.GetProxyCount(), 3u);  // direct, p1, p2: p1 seen twice, kept once
  EXPECT_EQ(manager.RefreshProxyInfo("x.com", 443), RT_OK);  // all exhausted: re-armed
  EXPECT_EQ(wpad.m_nResets, 1);
  EXPECT_EQ(manual.m_nResets, 1);
  ASSERT_EQ(manager.GetProxyInfo("x.com", 443, info), 0);
  EXPECT_EQ(info->GetHost(), "p1");
  info->ReleaseReference();
}

TEST(ProxyCache, EmptyTextChoosesTheDirectConnection) {
  IRtHttpProxyInfoGetter* none[3] = {nullptr, nullptr, nullptr};
  CRtHttpProxyManager mgr(none);
  CRtHttpProxyInfo* info = reinterpret_cast<CRtHttpProxyInfo*>(1);
  EXPECT_TRUE(mgr.CreateProxyInfo("", 1, info));
  EXPECT_EQ(info, nullptr);
  info = reinterpret_cast<CRtHttpProxyInfo*>(1);
  EXPECT_EQ(mgr.GetProxyInfo("x", 80, info), 0);
  EXPECT_EQ(info, nullptr);
  LogCapture log;
  EXPECT_FALSE(mgr.CreateProxyInfo(" :1", 1, info));
  EXPECT_EQ(log.Count("CRtHttpProxyManager::CreateProxyInfo, Init() failed!"), 1);
}

namespace {
class BrowserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { CRtRegistry::Instance().Clear(); }
  void TearDown() override { CRtRegistry::Instance().Clear(); }
  static constexpr const char* kIE = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  static void SetBrowser(const char* aCommand) {
    CRtRegistry::Instance().SetString(CRtRegistry::ROOT_CLASSES, "http\\shell\\open\\command", "",
                                      aCommand);
  }
  static std::vector<uint8_t> Blob(uint32_t aFlags, const std::string& aWpad, size_t aCut = 0) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto text = [&](const std::string& s) {
      u32(static_cast<uint32_t>(s.size()));
      b.insert(b.end(), s.begin(), s.end());
    };
    u32(70);
    u32(3);
    u32(aFlags);
    text("server:1");
    text("<local>");
    text("http://cfg/proxy.pac");
    u32(0);
    text(aWpad);
    if (aCut) b.resize(b.size() - aCut);
    return b;
  }
};
}  // namespace

TEST_F(BrowserSettingsTest, EmptyRegistryFindsNothing) {
  CRtHttpProxySettingWin32 s;
  EXPECT_FALSE(s.Init());
  EXPECT_EQ(s.m_BrowserType, CRtHttpProxySettingWin32::BROWSER_NONE);
  EXPECT_TRUE(s.m_strManual.empty());
}

TEST_F(BrowserSettingsTest, DefaultBrowserTable) {
  const std::pair<const char*, int> kCases[] = {
      {"\"C:\\Program Files\\IE\\IEXPLORE.EXE\" %1", 0}, {"netscape.exe -url %1", 1},
      {"NETSCP6.EXE %1", 2}, {"c:\\ff\\firefox.exe -url %1", 3}, {"c:\\other\\browser.exe", 0}};
  for (const auto& c : kCases) {
    SetBrowser(c.first);
    CRtHttpProxySettingWin32 s;
    EXPECT_TRUE(s.GetDefaultBrowser());
    EXPECT_EQ(s.m_BrowserType, c.second) << c.first;
  }
}

TEST_F(BrowserSettingsTest, InternetSettingsValues) {
  SetBrowser("iexplore.exe");
  CRtRegistry& reg = CRtRegistry::Instance();
  reg.SetDword(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyEnable", 1);
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyServer", "proxyhost:8080");
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyOverride", "<local>");
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "AutoConfigURL", "http://cfg/x.pac");
  std::string wpad, url, manual, bypass;
  int type = -1;
  CRtHttpProxySettingWin32 s;
  EXPECT_TRUE(s.GetProxySetting(wpad, url, manual, bypass, type));
  EXPECT_EQ(manual, "http=proxyhost:8080");
  EXPECT_EQ(bypass, "<local>");
  EXPECT_EQ(url, "http://cfg/x.pac");
  EXPECT_EQ(type, 0);

  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyServer", "http=a:80;https=b:443");
  CRtHttpProxySettingWin32 s2;
  EXPECT_TRUE(s2.Init());
  EXPECT_EQ(s2.m_strManual, "http=a:80;https=b:443");

  reg.SetDword(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyEnable", 0);
  CRtHttpProxySettingWin32 s3;
  EXPECT_TRUE(s3.Init());
  EXPECT_TRUE(s3.m_strManual.empty());
  EXPECT_EQ(s3.m_strAutoConfigURL, "http://cfg/x.pac");
}

TEST_F(BrowserSettingsTest, ConnectionSettingsBlob) {
  CRtRegistry& reg = CRtRegistry::Instance();
  std::string key = std::string(kIE) + "\\Connections";
  reg.SetValue(CRtRegistry::ROOT_CURRENT_USER, key, "DefaultConnectionSettings",
               Blob(0x09, "http://wpad/wpad.dat"));
  CRtHttpProxySettingWin32 s;
  EXPECT_TRUE(s.GetIEWpadSetting());
  EXPECT_EQ(s.m_strWpad, "http://wpad/wpad.dat");

  reg.SetValue(CRtRegistry::ROOT_CURRENT_USER, key, "DefaultConnectionSettings",
               Blob(0x01, "http://wpad/wpad.dat"));
  CRtHttpProxySettingWin32 clear;
  clear.m_strWpad = "kept";
  EXPECT_TRUE(clear.GetIEWpadSetting());
  EXPECT_EQ(clear.m_strWpad, "kept");

  LogCapture log;
  reg.SetValue(CRtRegistry::ROOT_CURRENT_USER, key, "DefaultConnectionSettings",
               Blob(0x08, "http://wpad/wpad.dat", 5));
  CRtHttpProxySettingWin32 cut;
  EXPECT_FALSE(cut.GetIEWpadSetting());
  EXPECT_EQ(log.Count("CRtHttpProxySettingWin32::GetIEWpadSetting, wrong setting."), 1);
}

TEST_F(BrowserSettingsTest, ManagerBuildsGettersFromTheSettings) {
  SetBrowser("iexplore.exe");
  CRtRegistry& reg = CRtRegistry::Instance();
  reg.SetDword(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyEnable", 1);
  reg.SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "ProxyServer", "proxyhost:8080");
  std::vector<int> made;
  static CRtHttpProxyManager* s_mgr = nullptr;
  static FakeGetter* s_getter = nullptr;
  s_getter = new FakeGetter(&s_mgr, {"proxyhost:8080"});
  CRtHttpProxyManager::SetGetterFactory([&](int aIndex, const std::string&, int, int aKind) -> IRtHttpProxyInfoGetter* {
    EXPECT_EQ(CRtHttpProxyManager::GETTER_MANUAL, aKind);
    made.push_back(aIndex);
    return s_getter;
  });
  {
    CRtHttpProxyManager mgr;
    s_mgr = &mgr;
    EXPECT_EQ(made, std::vector<int>{2});
    CRtHttpProxyInfo* info = nullptr;
    ASSERT_EQ(mgr.GetProxyInfo("x", 80, info), 0);
    EXPECT_EQ(info->GetHost(), "proxyhost");
    info->ReleaseReference();
  }
  EXPECT_EQ(s_getter->m_nRef, 0u);
  delete s_getter;
  CRtHttpProxyManager::SetGetterFactory(nullptr);
}

TEST_F(BrowserSettingsTest, AutoConfigurationSourceChoosesTheGetterKind) {
  struct Case {
    const char* url;
    int kind;
  };
  const Case cases[] = {{"http://corp/proxy.ins", CRtHttpProxyManager::GETTER_INS_FILE},
                        {".ins", CRtHttpProxyManager::GETTER_PAC_FILE},
                        {"http://corp/PROXY.INS", CRtHttpProxyManager::GETTER_PAC_FILE},
                        {"http://corp/proxy.pac", CRtHttpProxyManager::GETTER_PAC_FILE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    SetBrowser("iexplore.exe");
    CRtRegistry::Instance().SetString(CRtRegistry::ROOT_CURRENT_USER, kIE, "AutoConfigURL", c.url);
    std::vector<std::pair<int, int>> made;
    CRtHttpProxyManager::SetGetterFactory([&](int aIndex, const std::string&, int, int aKind) -> IRtHttpProxyInfoGetter* {
      made.emplace_back(aIndex, aKind);
      return nullptr;
    });
    {
      CRtHttpProxyManager mgr;
      EXPECT_FALSE(mgr.HasProxyInfoGetter());
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, c.kind}}), made);
    CRtHttpProxyManager::SetGetterFactory(nullptr);
  }
}

namespace {
class CountingObserver : public IRtObserver {
 public:
  void OnObserve(const char* aTopic, void* aData) override {
    topics.push_back(aTopic);
    data.push_back(aData);
    if (onObserve) onObserve();
  }
  std::vector<std::string> topics;
  std::vector<void*> data;
  std::function<void()> onObserve;
};

// Records what the manager asks and answers with a set result and credentials.
class ScriptedSource : public IRtHttpAuthInfoGetter {
 public:
  int GetAuthInfoBlocked(const std::string& aShow, int aType, std::string& aUser, std::string& aPassword,
                         IRtObserver*) override {
    shows.push_back(aShow);
    types.push_back(aType);
    if (result == AUTH_OBTAINED) {
      aUser = "alice";
      aPassword = "pw";
    }
    return result;
  }
  void InterruptGetAuthInfoBlocked(IRtObserver*) override {}
  int result = AUTH_OBTAINED;
  std::vector<std::string> shows;
  std::vector<int> types;
};
}  // namespace

TEST(ProxyManagerObservers, ToldOnceRemovedNeverAndTwiceRefused) {
  IRtHttpProxyInfoGetter* none[3] = {nullptr, nullptr, nullptr};
  CRtHttpProxyManager mgr(none);
  CountingObserver a, b, c;
  EXPECT_EQ(RT_OK, mgr.AddObserver(&a));
  EXPECT_EQ(RT_ERROR_FOUND, mgr.AddObserver(&a));
  EXPECT_EQ(RT_OK, mgr.AddObserver(&b));
  EXPECT_EQ(RT_OK, mgr.AddObserver(&c));
  EXPECT_EQ(RT_OK, mgr.RemoveObserver(&b));
  EXPECT_EQ(RT_ERROR_NOT_FOUND, mgr.RemoveObserver(&b));
  EXPECT_EQ(RT_ERROR_INVALID_ARG, mgr.AddObserver(nullptr));
  EXPECT_EQ(RT_ERROR_INVALID_ARG, mgr.RemoveObserver(nullptr));
  // a removes c from inside its callback: c is not told; a registers again for the next report.
  a.onObserve = [&] {
    EXPECT_EQ(RT_OK, mgr.RemoveObserver(&c));
    EXPECT_EQ(RT_OK, mgr.AddObserver(&a));
  };
  mgr.OnObserve("HttpProxyInfoGetterFile", nullptr);
  ASSERT_EQ(1u, a.topics.size());
  EXPECT_EQ("HttpProxyManager", a.topics[0]);
  EXPECT_EQ(nullptr, a.data[0]);
  EXPECT_TRUE(b.topics.empty());
  EXPECT_TRUE(c.topics.empty());
  a.onObserve = nullptr;
  mgr.OnObserve("HttpProxyInfoGetterFile", nullptr);
  mgr.OnObserve("HttpProxyInfoGetterFile", nullptr);
  EXPECT_EQ(2u, a.topics.size()) << "told once per registration";
  EXPECT_FALSE(mgr.HasProxyInfoGetter());
}

TEST(ProxyManagerCredentials, TextShownTypeAndResult) {
  struct Case {
    const char* challenge;
    int result;
    int rv;
    const char* show;  // null: the source is not asked
    int type;
    const char* user;  // stored in the record afterwards
  };
  const Case cases[] = {
      {"Basic realm=\"corp\"", 1, 1, "proxy:8080\ncorp", 0, "alice"},
      {"basic realm=corp other", 1, 1, "proxy:8080\ncorp", 0, "alice"},
      {"Digest realm=\"x\", nonce=\"n\", REALM=\"last\"", 1, 1, "proxy:8080\nlast", 0, "alice"},
      {"NTLM", 1, 1, "proxy:8080\n", 1, "alice"},
      {"Basic realm=\"corp\"", 2, 2, "proxy:8080\ncorp", 0, ""},
      {"Basic realm=\"corp\"", 5, 5, "proxy:8080\ncorp", 0, ""},
      {"Negotiate", 1, 4, nullptr, 0, ""},
  };
  IRtHttpProxyInfoGetter* none[3] = {nullptr, nullptr, nullptr};
  CRtHttpProxyManager mgr(none);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.challenge);
    ScriptedSource source;
    source.result = c.result;
    mgr.SetAuthInfoGetterForTest(&source);
    CRtHttpProxyInfo pi;
    ASSERT_EQ(RT_OK, pi.Init("proxy:8080", CRtHttpProxyInfo::HTTP_PROXY));
    EXPECT_EQ(c.rv, mgr.GetAuthInfoFromDialog(c.challenge, &pi, nullptr));
    if (c.show) {
      ASSERT_EQ(1u, source.shows.size());
      EXPECT_EQ(c.show, source.shows[0]);
      EXPECT_EQ(c.type, source.types[0]);
    } else {
      EXPECT_TRUE(source.shows.empty());
    }
    EXPECT_EQ(c.user, pi.GetUserName());
  }
  EXPECT_EQ(4, mgr.GetAuthInfoFromDialog("Basic", nullptr, nullptr));
  mgr.SetAuthInfoGetterForTest(nullptr);
}

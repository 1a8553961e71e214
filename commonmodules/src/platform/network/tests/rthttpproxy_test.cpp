#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  CRtHttpProxyInfo a, b, c;
  EXPECT_EQ(a.Init("  proxy.host :8080", 1), RT_OK);
  EXPECT_EQ(a.GetHost(), "proxy.host");
  EXPECT_EQ(a.GetPort(), 8080);
  EXPECT_EQ(b.Init("proxy.host", 2), RT_OK);
  EXPECT_EQ(b.GetPort(), 80);
  EXPECT_EQ(c.Init("socks.host", 3), RT_OK);
  EXPECT_EQ(c.GetPort(), 1080);
  CRtHttpProxyInfo d;
  EXPECT_EQ(d.Init("   :80", 1), RT_ERROR_INVALID_ARG);
  EXPECT_EQ(d.Init("h:70000", 1), RT_ERROR_INVALID_ARG);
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
  CRtHttpProxyManager::SetGetterFactory([&](int aIndex, const std::string&, int) -> IRtHttpProxyInfoGetter* {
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

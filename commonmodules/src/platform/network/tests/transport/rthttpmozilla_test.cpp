// Browser profiles: the registry file and profiles.ini lead to prefs.js, whose proxy preferences
// become the settings the proxy manager starts from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "rthttpmozilla.h"
#include "rthttptesthelpers.h"
#include "rtpeertesthelpers.h"
#include "rtregfilewriter.h"
#include "rtregistry.h"

namespace {

using Writer = RegFileWriter;

class BrowserProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRtRegistry::Instance().Clear();
    appdata_ = dir_.path + "/appdata";
    windows_ = dir_.path + "/windows";
    std::filesystem::create_directories(appdata_ + "/Mozilla/firefox");
    std::filesystem::create_directories(windows_);
    setenv("QEV_FOLDER_APPDATA", appdata_.c_str(), 1);
    setenv("QEV_FOLDER_WINDOWS", windows_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QEV_FOLDER_APPDATA");
    unsetenv("QEV_FOLDER_WINDOWS");
    CRtRegistry::Instance().Clear();
  }
  // A Mozilla registry whose current profile "default" lies in aDir.
  static Writer Mozilla(const std::string& aDir, const std::string& aCurrent = "default") {
    return Writer(Writer::Standard(
        {}, {Writer::Key("Profiles", {Writer::Key("other", {}, {Writer::Entry("directory", "/elsewhere")}),
                                      Writer::Key("default", {}, {Writer::Entry("directory", aDir)})},
                         {Writer::Entry("CurrentProfile", aCurrent)})}));
  }
  void Write(const std::string& aPath, const std::string& aText) {
    std::filesystem::create_directories(std::filesystem::path(aPath).parent_path());
    std::ofstream(aPath, std::ios::binary) << aText;
  }
  TestLog log_;
  TempDir dir_;
  std::string appdata_, windows_;
};

}  // namespace

TEST_F(BrowserProfileTest, RegistryFilesLeadToTheProfileOrFailWithTheirLine) {
  struct Case {
    const char* name;
    std::function<void(Writer&)> damage;
    bool found;
    const char* line;  // expected log text on failure
  };
  const Case cases[] = {
      {"valid", [](Writer&) {}, true, nullptr},
      {"wrong magic", [](Writer& w) { w.Put32(0, 0x12345678); }, false, "OpenRegFile, magic=305419896"},
      {"verMajor 2", [](Writer& w) { w.Put16(4, 2); }, false, "OpenRegFile, verMajor=2"},
      {"deleted profile key",
       [](Writer& w) { w.Put16(w.at["Common/Profiles/default"] + 10, 0x80); }, false,
       "CRtHttpMozillaProfile::GetCurrentProfileDirectory"},
      {"selfOffset mismatch",
       [](Writer& w) { w.Put32(w.at["Common/Profiles/default"], 4096); }, false,
       "CRtHttpMozillaProfile::GetCurrentProfileDirectory"},
      {"missing standard key", [](Writer& w) { w.Put16(w.at["Private Arenas"] + 10, 0x80); }, false,
       "OpenRegFile, nr_InitStdRkeys"},
      {"directory not a text entry",
       [](Writer& w) { w.Put16(w.at["Common/Profiles/default/directory"] + 10, 0x12); }, false,
       "CRtHttpMozillaProfile::GetCurrentProfileDirectory"},
      {"sibling cycle",
       [](Writer& w) {
         // "default" points back to "other"; the current profile is in neither.
         w.Put32(w.at["Common/Profiles/default"] + 12, w.at["Common/Profiles/other"]);
         const uint32_t cur = w.at["Common/Profiles/CurrentProfile"];
         uint32_t data = w.bytes[cur + 20] | w.bytes[cur + 21] << 8 | w.bytes[cur + 22] << 16;
         w.bytes[data] = 'X';
       },
       false, "CRtHttpMozillaProfile::GetCurrentProfileDirectory"},
  };
  const std::string profile = dir_.path + "/prof";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    Writer w = Mozilla(profile);
    c.damage(w);
    w.Save(appdata_ + "/Mozilla/registry.dat");
    CRtHttpMozillaProfile p(CRtHttpProxySettingWin32::BROWSER_NETSCAPE6);
    std::string path;
    EXPECT_EQ(p.GetPrefsFilePath(path), c.found);
    if (c.found) {
      EXPECT_EQ(path, profile + "/prefs.js");
      EXPECT_NE(p.RegFile().fh, nullptr);  // open until the object goes
    } else {
      EXPECT_EQ(log_.Count(c.line), 1);
    }
  }
}

TEST_F(BrowserProfileTest, EntryAndKeyLookups) {
  const std::string longText(2047, 'd');
  Writer w(Writer::Standard({}, {Writer::Key("Profiles", {}, {Writer::Entry("ok", std::string(2046, 'd')),
                                                              Writer::Entry("long", longText),
                                                              Writer::Entry("quoted", "a\"b")})}));
  w.Save(dir_.path + "/r.dat");
  CRtHttpMozillaProfile p(CRtHttpProxySettingWin32::BROWSER_NETSCAPE6);
  ASSERT_TRUE(p.OpenRegFile(dir_.path + "/r.dat"));
  EXPECT_FALSE(p.OpenRegFile(dir_.path + "/r.dat"));  // already open
  uint32_t key = 0;
  EXPECT_FALSE(p.GetKey(CRtHttpMozillaProfile::ROOTKEY_COMMON, "profiles", key));  // names keep their case
  ASSERT_TRUE(p.GetKey(CRtHttpMozillaProfile::ROOTKEY_COMMON, "Profiles", key));
  std::string text;
  EXPECT_TRUE(p.GetEntryString(key, "ok", text));
  EXPECT_EQ(text.size(), 2046u);
  EXPECT_FALSE(p.GetEntryString(key, "long", text));  // 2,048 bytes with its NUL
  EXPECT_TRUE(p.GetEntryString(key, "quoted", text));
  EXPECT_EQ(text, "a\"b");
  EXPECT_FALSE(p.GetEntryString(key, "absent", text));
}

// Netscape 4: nsreg.dat in the Windows folder, the user named by the Windows registry.
TEST_F(BrowserProfileTest, NetscapeFourFindsTheUserFromTheRegistry) {
  Writer w(Writer::Standard({Writer::Key("alice", {}, {Writer::Entry("ProfileLocation", "/home/alice/ns")})}, {}));
  w.Save(windows_ + "/nsreg.dat");
  CRtHttpMozillaProfile p(CRtHttpProxySettingWin32::BROWSER_NETSCAPE);
  std::string path;
  EXPECT_FALSE(p.GetPrefsFilePath(path));  // no current user yet
  CRtRegistry::Instance().SetString(CRtRegistry::ROOT_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\biff",
                                    "CurrentUser", "alice");
  CRtHttpMozillaProfile q(CRtHttpProxySettingWin32::BROWSER_NETSCAPE);
  ASSERT_TRUE(q.GetPrefsFilePath(path));
  EXPECT_EQ(path, "/home/alice/ns/prefs.js");
}

TEST_F(BrowserProfileTest, FirefoxProfilesIni) {
  struct Case {
    const char* ini;
    const char* path;  // null: not found
  };
  const std::string ff = appdata_ + "/Mozilla/firefox/";
  const Case cases[] = {
      {"[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=a\nPath=Profiles/abc.default\n", "Profiles/abc.default"},
      {"[Profile0]\nPath=P/first\n\n[Profile1]\nPath=P/second\nDefault=1\n", "P/second"},
      {"[Profile0]\r\nIsRelative=0\r\nPath=/abs/dir\r\n", "/abs/dir"},
      {"[Profile0]\r\nPath=P/crlf\r\n", "P/crlf"},
      {"[Profile0]\nName=x\n[Install1]\nDefault=P/x\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Write(ff + "profiles.ini", c.ini);
    CRtHttpMozillaProfile p(CRtHttpProxySettingWin32::BROWSER_FIREFOX);
    std::string path;
    ASSERT_EQ(p.GetPrefsFilePath(path), c.path != nullptr);
    if (!c.path) continue;
    const std::string dir = c.path[0] == '/' ? c.path : ff + c.path;
    EXPECT_EQ(path, dir + "/prefs.js");
  }
}

TEST(PrefLine, KeysAndValues) {
  struct Case {
    const char* line;
    int key;
    const char* value;
  };
  const Case cases[] = {
      {"user_pref(\"network.proxy.http\", \"proxy1\");", 2, "proxy1"},
      {"user_pref(\"network.proxy.http_port\", 3128);", 1, "3128"},
      {"user_pref(\"network.proxy.type\",\t1 );", 4, "1 "},
      {"user_pref(\"network.proxy.http\", \"a\\\"b\");", 2, "a\\"},
      {"user_pref (\"network.proxy.http\", \"x\");", -1, ""},
      {" user_pref(\"network.proxy.http\", \"x\");", -1, ""},
      {"user_pref(\"network.proxy.httpx\", \"x\");", -1, ""},
      {"user_pref(\"network.proxy.http\", x);", -1, ""},
      {"user_pref(\"network.proxy.http_port\", 3128", -1, ""},
      {"user_pref(\"network.proxy.http\"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string value;
    EXPECT_EQ(CRtHttpProxySettingWin32::CNetscapePrefGet::ParsePrefLine(c.line, value), c.key);
    if (c.key >= 0) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// The whole road: the default browser is Firefox, its profile's prefs.js fills the settings.
TEST_F(BrowserProfileTest, PrefsFillTheBrowserSettings) {
  struct Case {
    const char* prefs;
    const char* manual;
    const char* bypass;
    const char* autoConfig;
    const char* wpad;
  };
  const std::string head = "# Mozilla User Preferences\r\n";
  const Case cases[] = {
      {"user_pref(\"network.proxy.http\", \"proxy1\");\nuser_pref(\"network.proxy.http_port\", 3128);\n"
       "user_pref(\"network.proxy.ssl\", \"proxy2\");\nuser_pref(\"network.proxy.socks\", \"s1\");\n"
       "user_pref(\"network.proxy.socks_port\", 1080);\nuser_pref(\"network.proxy.no_proxies_on\", \"localhost, .lan\");\n"
       "user_pref(\"network.proxy.type\", 1);\n",
       "http=proxy1:3128;https=proxy2;socks5=s1:1080;", "localhost, .lan", "", ""},
      {"user_pref(\"network.proxy.socks\", \"s1\");\r\nuser_pref(\"network.proxy.socks_version\", 4);\r\n"
       "user_pref(\"network.proxy.http\", \"old\");\r\nuser_pref(\"network.proxy.http\", \"new\");\r\n"
       "user_pref(\"network.proxy.type\", 1);\r\n",
       "http=new;socks=s1;", "", "", ""},
      {"user_pref(\"network.proxy.http\", \"p\");\nuser_pref(\"network.proxy.type\", 4);\n", "", "", "",
       "http://wpad/wpad.dat"},
      {"user_pref(\"network.proxy.autoconfig_url\", \"http://cfg/p.pac\");\nuser_pref(\"network.proxy.type\", 2);",
       "", "", "http://cfg/p.pac", ""},
      {"user_pref(\"network.proxy.http\", \"p\");\n", "", "", "", ""},
  };
  CRtRegistry::Instance().SetString(CRtRegistry::ROOT_CLASSES, "http\\shell\\open\\command", "", "firefox.exe -url %1");
  Write(appdata_ + "/Mozilla/firefox/profiles.ini", "[Profile0]\nPath=Profiles/t\n");
  const std::string prefs = appdata_ + "/Mozilla/firefox/Profiles/t/prefs.js";
  UserThread user;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    Write(prefs, head + c.prefs);
    RunOn(user.Get(), [&] {
      CRtHttpProxySettingWin32 s;
      EXPECT_TRUE(s.Init());
      EXPECT_EQ(s.m_BrowserType, CRtHttpProxySettingWin32::BROWSER_FIREFOX);
      EXPECT_EQ(s.m_strManual, c.manual);
      EXPECT_EQ(s.m_strByPass, c.bypass);
      EXPECT_EQ(s.m_strAutoConfigURL, c.autoConfig);
      EXPECT_EQ(s.m_strWpad, c.wpad);
      EXPECT_EQ(s.m_pPrefGet, nullptr);  // the reader ended with the file
    });
  }
  // No prefs.js: no browser settings at all.
  std::filesystem::remove(prefs);
  RunOn(user.Get(), [&] {
    CRtHttpProxySettingWin32 s;
    EXPECT_FALSE(s.Init());
    EXPECT_EQ(s.m_BrowserType, CRtHttpProxySettingWin32::BROWSER_NONE);
  });
}

// The graphics-driver profile check over the NVAPI stand-in's store.
#include "jix/driver_profile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "jix/win_sys_api.h"
#include "log_capture.h"
#include "nvapi_test.h"
#include "qev/testsupport/temp_folder.h"
#include "win32/system_test.h"
#include "win32/text.h"

namespace jix {
namespace {

namespace os = qev::win32::os;
namespace nv = nvapi::testing;

constexpr NvU32 kFlags = 0x10F9DC80;
constexpr NvU32 kEnable = 0x10F9DC81;

nv::Setting Dword(NvU32 id, const std::u16string& name, NvU32 value,
                  NVDRS_SETTING_LOCATION where = NVDRS_CURRENT_PROFILE_LOCATION) {
  nv::Setting s;
  s.id = id;
  s.name = name;
  s.value = value;
  s.location = where;
  return s;
}

std::u16string ExePath() {
  wchar_t buf[2048] = {};
  GetModuleFileNameW(nullptr, buf, 2048);
  return qev::text::wideToUtf16(buf);
}

const nv::Profile* Find(const nv::Store& s, const std::u16string& name) {
  for (const auto& p : s.profiles)
    if (p.name == name) return &p;
  return nullptr;
}

class DriverProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRelease(10, 0, 19045, true); }
  void TearDown() override {
    nv::removeDriver();
    os::reset();
    uninitWinSysApi();
    testing::resetWindowsVersionCache();
  }
  void SetRelease(DWORD major, DWORD minor, DWORD build, bool duplication) {
    os::Profile p;
    p.major = major;
    p.minor = minor;
    p.build = build;
    p.duplication = duplication;
    os::setProfile(p);
    testing::resetWindowsVersionCache();
  }
  nv::Store Driver(std::vector<nv::Setting> global) {
    nv::Store s;
    s.gpus = {nv::Gpu{}};
    s.global.name = u"Base Profile";
    s.global.settings = std::move(global);
    return s;
  }
  int32_t Check() {
    checkNvidiaSettings();
    EXPECT_EQ(nv::sessionsOpen(), 0) << "every session is destroyed";
    return nvidiaCheckAction();
  }
  testing::LogCapture log_;
};

TEST_F(DriverProfileTest, NoDriver) {
  SetRelease(6, 1, 7601, false);
  EXPECT_EQ(Check(), 0);
  for (auto& [level, text] : log_.take()) EXPECT_NE(level, 2) << text;
  SetRelease(10, 0, 19045, false);
  EXPECT_EQ(Check(), 3);
  EXPECT_EQ(log_.takeStarting("[NVAPI] Not NVIDIA and DXGI is not supported").size(), 1u);
  SetRelease(10, 0, 19045, true);
  EXPECT_EQ(Check(), 0);
  setDxgiSupportQuery([] { return false; });
  EXPECT_EQ(Check(), 3) << "the capture library's own answer";
  setDxgiSupportQuery(nullptr);
}

TEST_F(DriverProfileTest, GlobalOnWithoutAHostProfileCreatesOnePrunedAndSaved) {
  namespace fs = std::filesystem;
  const qev::testsupport::TempFolder tmp;
  const fs::path& dir = tmp.path();
  fs::create_directories(dir / "folder.exe");
  const fs::path alive = dir / "alive.exe";
  std::ofstream(alive) << "x";
  nv::Store s = Driver({Dword(kFlags, u"Optimus flags for enabled applications", 1)});
  nv::Profile host;
  host.name = u"Corvane Host";
  host.apps = {qev::text::wideToUtf16(alive.wstring()), qev::text::wideToUtf16((dir / "gone.exe").wstring()),
               qev::text::wideToUtf16((dir / "folder.exe").wstring())};
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    nv::installDriver(existing ? [&] { nv::Store t = s; t.profiles = {host}; return t; }() : s);
    EXPECT_EQ(Check(), 2);
    const nv::Store saved = nv::savedStore();
    const nv::Profile* p = Find(saved, u"Corvane Host");
    ASSERT_NE(p, nullptr);
    std::vector<std::u16string> apps = existing ? std::vector<std::u16string>{host.apps[0], ExePath()}
                                                : std::vector<std::u16string>{ExePath()};
    EXPECT_EQ(p->apps, apps) << "entries whose files are gone are deleted";
    ASSERT_EQ(p->settings.size(), 2u);
    EXPECT_EQ(p->settings[0].id, kFlags);
    EXPECT_EQ(p->settings[0].value, 0u);
    EXPECT_EQ(p->settings[1].id, kEnable);
    EXPECT_EQ(p->settings[1].value, 0u);
    EXPECT_EQ(nv::saveCount(), 1);
    EXPECT_EQ(nv::sessionsCreated(), 1);
  }
}

TEST_F(DriverProfileTest, TheHostsOwnProfile) {
  struct Case {
    const char* what;
    std::vector<nv::Setting> global;
    std::vector<nv::Setting> own;
    int32_t action;
    int saves;
  } cases[] = {
      {"own profile on: rewritten", {}, {Dword(kEnable, u"Enable application for Optimus", 1)}, 2, 1},
      {"own off, global on", {Dword(kFlags, u"Optimus flags for enabled applications", 1)},
       {Dword(kEnable, u"Enable application for Optimus", 0)}, 1, 0},
      {"own off, global off", {}, {Dword(kEnable, u"Enable application for Optimus", 0)}, 0, 0},
      {"lower-case names count", {}, {Dword(kEnable, u"enable application for optimus", 1)}, 2, 1},
      {"inherited settings are ignored", {},
       {Dword(kEnable, u"Enable application for Optimus", 1, NVDRS_GLOBAL_PROFILE_LOCATION)}, 0, 0},
      {"an inherited global on", {Dword(kFlags, u"Optimus flags for enabled applications", 1, NVDRS_BASE_PROFILE_LOCATION)},
       {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nv::Store s = Driver(c.global);
    nv::Profile own;
    own.name = u"Someone's Profile";
    own.apps = {ExePath()};
    own.settings = c.own;
    s.profiles = {own};
    nv::installDriver(s);
    EXPECT_EQ(Check(), c.action);
    EXPECT_EQ(nv::saveCount(), c.saves);
    if (c.saves > 0) {
      const nv::Store saved = nv::savedStore();
      const nv::Profile* p = Find(saved, u"Someone's Profile");
      ASSERT_NE(p, nullptr);
      for (const auto& st : p->settings) EXPECT_EQ(st.value, 0u);
      EXPECT_EQ(Find(nv::savedStore(), u"Corvane Host"), nullptr);
    }
  }
}

TEST_F(DriverProfileTest, FailuresBeforeTheUpdateGiveZeroAndDuringItThree) {
  const nv::Store s = Driver({Dword(kFlags, u"Optimus flags for enabled applications", 1)});
  for (const char* call : {"NvAPI_EnumPhysicalGPUs", "NvAPI_GPU_GetSystemType", "NvAPI_GPU_GetGPUType",
                           "NvAPI_DRS_CreateSession", "NvAPI_DRS_LoadSettings", "NvAPI_DRS_GetCurrentGlobalProfile"}) {
    nv::installDriver(s);
    nv::failCall(call, NVAPI_ERROR);
    EXPECT_EQ(Check(), 0) << call;
  }
  struct Case {
    const char* call;
    int after;
    const char* line;
  } during[] = {
      {"NvAPI_DRS_SetSetting", 0, "UpdateAppProfileSettings=>NvAPI_DRS_SetSetting 1, status=-1, desc=NVAPI_ERROR"},
      {"NvAPI_DRS_SetSetting", 1, "UpdateAppProfileSettings=>NvAPI_DRS_SetSetting 2, status=-1, desc=NVAPI_ERROR"},
      {"NvAPI_DRS_SaveSettings", 0, "UpdateAppProfileSettings=>NvAPI_DRS_SaveSettings, status=-1, desc=NVAPI_ERROR"},
      {"NvAPI_DRS_CreateProfile", 0, "UpdateAppProfile=>NvAPI_DRS_CreateProfile, status=-1, desc=NVAPI_ERROR"},
      {"NvAPI_DRS_CreateApplication", 0, "UpdateAppProfile=>NvAPI_DRS_CreateApplication, status=-1, desc=NVAPI_ERROR"},
      {"NvAPI_DRS_FindProfileByName", 0, "UpdateAppProfile=>NvAPI_DRS_FindProfileByName, status=-1, desc=NVAPI_ERROR"},
  };
  for (const auto& c : during) {
    SCOPED_TRACE(c.line);
    nv::installDriver(s);
    nv::failCall(c.call, NVAPI_ERROR, c.after);
    log_.take();
    EXPECT_EQ(Check(), 3);
    bool seen = false;
    for (auto& [level, text] : log_.take())
      if (level == 2 && text == c.line) seen = true;
    EXPECT_TRUE(seen);
    EXPECT_EQ(nv::saveCount(), 0);
  }
}

TEST_F(DriverProfileTest, LogLines) {
  nv::Store s = Driver({Dword(kFlags, u"Optimus flags for enabled applications", 1)});
  nv::installDriver(s);
  Check();
  const auto lines = log_.takeStarting("[NVAPI]");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "[NVAPI] checking settings...");
  EXPECT_EQ(lines[1], "[NVAPI] NVIDIA GPU, count: 1");
  EXPECT_EQ(lines.back(), "[NVAPI] done to check settings, action=2");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[NVAPI] PrintProfileSettings, profile: Base Profile, num=1"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[NVAPI] Optimus flags for enabled applications: 1"), lines.end());
}

}  // namespace
}  // namespace jix

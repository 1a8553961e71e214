#include "qevsdk/common_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "qevsdk/config_files.h"
#include "qevsdk/sdk_hooks.h"
#include "qev/testsupport/test_folder.h"
#include "tracekit/trace_kit.h"

using qev::testsupport::TestFolder;

namespace {

class CommonInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = CommonInfo::GetInstance();
    info->ResetMeetingState();
    info->CloseStatsLog();
    trace_kit::testing::reset();
    qev::sdk::SetHooks({});
  }
  void TearDown() override {
    info->CloseStatsLog();
    info->ResetMeetingState();
    info->SetSelfUserInfo({});
    info->SetHostId(0);
    qev::sdk::SetHooks({});
  }
  void SetSelf(uint64_t id) {
    JoinMediaOptions self;
    self.userId = id;
    info->SetSelfUserInfo(self);
  }
  std::shared_ptr<CommonInfo> info;
};

TEST_F(CommonInfoTest, RolePredicatesOverSelfHostAndShare) {
  struct Case {
    uint64_t self, host, shareUser;
    int32_t shareState;
    bool isHost, selfSharing, otherSharing;
    int32_t selfShareState;
  };
  const Case cases[] = {
      {1, 1, 0, 4, true, false, false, 4},
      {1, 2, 1, 2, false, true, false, 2},
      {1, 2, 2, 0, false, false, true, 4},
      {1, 2, 1, 4, false, false, false, 4},  // state 4: nobody shares
      {1, 2, 2, 1, false, false, true, 4},   // paused counts as sharing
      {0, 0, 0, 4, false, false, false, 4},  // no local user and no host: nobody is host
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.self << "/" << c.host << "/" << c.shareUser << "/"
                                    << c.shareState);
    SetSelf(c.self);
    info->SetHostId(c.host);
    info->SetShareUserId(c.shareUser);
    info->SetShareState(c.shareState);
    EXPECT_EQ(info->IsHost(), c.isHost);
    EXPECT_EQ(info->IsSelfSharing(), c.selfSharing);
    EXPECT_EQ(info->IsOtherSharing(), c.otherSharing);
    EXPECT_EQ(info->GetUserShareState(c.self), c.selfShareState);
    EXPECT_EQ(info->GetUserShareState(0), 4);
  }
}

TEST_F(CommonInfoTest, FormattedMeetingIdAndProfiles) {
  const std::pair<const char*, const char*> ids[] = {
      {"", ""}, {"12345", "123 45"}, {"123456789", "123 4567 89"},
      {"12345678901", "123 4567 8901"}, {"123", "123"}};
  for (auto& [id, formatted] : ids) {
    JoinMeetingInfo m;
    m.meetingId = id;
    info->SetMeetingInfo(m);
    EXPECT_EQ(info->GetFormattedMeetingId(), formatted) << id;
  }
  const std::pair<const char*, int> layers[] = {{"low", 2}, {"medium", 3}, {"high", 3}, {"bad", 3}};
  for (auto& [text, expected] : layers) {  // "bad" keeps the previous (high) type
    info->SetGlobalProfileType(text);
    EXPECT_EQ(info->GetMaxSimulcastLayerNum(), expected) << text;
  }
  info->SetGlobalProfileType("low");
}

TEST_F(CommonInfoTest, VideoSubscribeProfileRule) {
  UiConfig::GetInstance().SetPath("/nonexistent/uiconfig.ini");
  UiConfig::GetInstance().Load();  // C = 4
  info->SetMainViewUserId(10);
  info->SetSpeakerViewUserId(20);
  struct Case {
    bool unified;
    int mode, tiles, shareState;
    bool list;
    uint64_t user;
    int expected;
  };
  const Case cases[] = {
      {false, 1, 2, 4, false, 5, 4}, {false, 1, 4, 4, false, 5, 3}, {false, 1, 9, 4, false, 5, 2},
      {false, 1, 10, 4, false, 5, 1}, {false, 0, 0, 2, false, 10, 4}, {false, 0, 0, 2, false, 20, 1},
      {false, 0, 0, 4, false, 20, 4}, {false, 0, 0, 4, false, 5, 4}, {false, 0, 0, 4, true, 5, 1},
      {false, 0, 0, 4, true, 6, 2},  {true, 0, 0, 4, true, 6, 2},   {false, 3, 0, 4, false, 6, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unified << " mode " << c.mode << " tiles " << c.tiles
                                    << " share " << c.shareState << " user " << c.user);
    info->SetViewFlag(c.unified);
    info->SetVideoViewMode(c.mode);
    info->SetGalleryPageNum(c.tiles);
    info->SetShareState(c.shareState);
    info->SetUserProfileList(c.list ? std::map<uint64_t, int32_t>{{6, 2}} : std::map<uint64_t, int32_t>{});
    EXPECT_EQ(info->GetVideoSubscribeProfile(c.user), c.expected);
  }
  info->SetVideoViewMode(0);
  UiConfig::GetInstance().SetPath("");
}

TEST_F(CommonInfoTest, StatsEventsOnlyBetweenInitAndClose) {
  EXPECT_FALSE(info->AddStatsEventInt("error", "orvo_error_code", 1));
  info->InitStatsLog("{\"config\":1}");
  ASSERT_TRUE(info->IsStatsLogInited());
  EXPECT_TRUE(info->AddStatsEventInt("join_meeting_result", "join_meeting_result_code", 0));
  EXPECT_TRUE(info->AddStatsEventTextInt("start_sharing_result", "sharing_result_msg", "ok",
                                         "sharing_result", int64_t{1} << 33));
  info->AddShareStatsEvent("stop_sharing");
  info->ReportPerfData({1, 2, 3, 4, 5, 6});
  info->CloseStatsLog();
  info->CloseStatsLog();  // twice: shut down once
  EXPECT_FALSE(info->AddStatsEventText("e", "f", "t"));
  info->H5StatsEvent("{}");

  auto events = trace_kit::testing::events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "join_meeting_result");
  EXPECT_EQ(events[1].node.intOf("sharing_result"), int64_t{1} << 33);
  EXPECT_EQ(events[2].name, "stop_sharing");
  ASSERT_NE(events[3].node.objectOf("memory_usage"), nullptr);
  EXPECT_EQ(events[3].node.objectOf("memory_usage")->intOf("total_memory_usage"), 4);
  EXPECT_EQ(trace_kit::testing::shutdownCount(), 1);
  EXPECT_TRUE(trace_kit::testing::h5Events().empty());

  info->SetConfigStatsLog(false);  // switched off by configuration: Init does not start it
  info->InitStatsLog("{}");
  EXPECT_FALSE(info->IsStatsLogInited());
  info->SetConfigStatsLog(true);
}

TEST_F(CommonInfoTest, ClientInfoFromInjectedSources) {
  TestFolder dir;
  dir.write("config/version.json", "{\"version\":\"2.2.01.3\"}");
  dir.write("skin/lang/ChineseSimplified/zh-CN.lng", [] {
    std::string x = "<L>";
    for (int i = 0; i < 10; ++i) x += "<Text id=\"" + std::to_string(i) + "\" text=\"t\"/>";
    return x + "</L>";
  }());
  info->SetLanguageRoot(dir.path());
  info->SetLanguage("cn");  // resolved to the zh-CN package
  EXPECT_EQ(trace_kit::testing::language(), "zh-CN");
  CommonInfo::ClientInfoSources s;
  s.osVersion = [](int* ma, int* mi) {
    *ma = 6;
    *mi = 1;
    return true;
  };
  s.is64bit = [] { return true; };
  s.processorBrand = [] { return std::string("Test CPU"); };
  s.timeZoneHours = [] { return 13; };
  s.moduleFolder = dir.path();
  info->SetClientInfoSources(s);
  ClientInfo ci = info->GetClientInfo();
  EXPECT_EQ(ci.platform, "windows");
  EXPECT_EQ(ci.language, "zh-CN");
  EXPECT_EQ(ci.edition, std::string("\x6c\x6f\x63\x61\x6c\x2d\xb9\xfa\xc4\xda\xb0\xe6"));
  EXPECT_EQ(ci.timeZone, "-11");
  EXPECT_EQ(ci.device, "Windows 7 64bit  |  Test CPU");
  EXPECT_EQ(ci.version, "2.2.01");

  info->SetLanguage("en-US");  // package missing: still reported, international edition
  ci = info->GetClientInfo();
  EXPECT_EQ(ci.edition, std::string("\x69\x6e\x74\x6c\x2d\xb9\xfa\xbc\xca\xb0\xe6"));
  EXPECT_EQ(CommonInfo::NormaliseTimeZone(-13), 11);
  EXPECT_EQ(CommonInfo::NormaliseTimeZone(-5), -5);
  EXPECT_EQ(CommonInfo::OsNameOf(6, 3), "Windows 8.1");
  EXPECT_EQ(CommonInfo::OsNameOf(4, 0), "");
  info->SetClientInfoSources({});
  info->SetLanguageRoot("");
}

// The shipped packages: the raised hand's button (and the member row's hand button and menu entry)
// lowers the hand, as text 563 says; the member panel, the documents window and the share chooser
// are titled as the meeting's windows are.
// The zone as the local clock stands to UTC, whatever the hour of the day: not the difference of
// the two clock hours, which crosses midnight and moves with the minutes of a half-hour zone.
TEST_F(CommonInfoTest, TimeZoneHoursFromTheZonesOffset) {
  const char* saved = std::getenv("TZ");
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* tz;  // POSIX form: the offset is west of UTC
    int utcHour, utcMinute;
    int hours;
  };
  const Case cases[] = {
      {"UTC0", 12, 0, 0},       {"CST-8", 20, 0, 8},     {"CST-8", 3, 0, 8},
      {"EST+5", 2, 0, -5},      {"EST+5", 18, 0, -5},    {"IST-5:30", 10, 0, 5},
      {"IST-5:30", 10, 45, 5},  {"IST-5:30", 20, 0, 5},  {"NST+3:30", 10, 0, -3},
      {"NST+3:30", 10, 45, -3}, {"TOT-13", 12, 0, 13},   {"SST+11", 5, 0, -11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.utcHour) + ":" + std::to_string(c.utcMinute));
    setenv("TZ", c.tz, 1);
    tzset();
    std::tm utc{};
    utc.tm_year = 2026 - 1900;
    utc.tm_mon = 0;
    utc.tm_mday = 15;
    utc.tm_hour = c.utcHour;
    utc.tm_min = c.utcMinute;
    EXPECT_EQ(CommonInfo::TimeZoneHoursAt(timegm(&utc)), c.hours);
  }
  // The client description carries it when no source replaces the zone.
  setenv("TZ", "TOT-13", 1);
  tzset();
  auto info = CommonInfo::GetInstance();
  info->SetClientInfoSources({});
  EXPECT_EQ(info->GetClientInfo().timeZone, "13");
  if (saved) setenv("TZ", keep.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(CommonInfoTest, ShippedPackagesWordTheLoweringOfAHandAndThePopUpTitles) {
  info->SetLanguageRoot(QEV_BIN_DIR);
  for (const char* language : {"zh-CN", "zh-HK", "en-US"}) {
    SCOPED_TRACE(language);
    info->SetLanguage(language);
    ASSERT_FALSE(info->GetLangText(563).empty());
    EXPECT_EQ(info->GetLangText(20024), info->GetLangText(563));
    ASSERT_FALSE(info->GetLangText(4).empty());
    EXPECT_EQ(info->GetLangText(20051), info->GetLangText(4));
  }
  info->SetLanguageRoot("");
}

TEST_F(CommonInfoTest, LanguageTextAsPatternNeverReachesPrintf) {
  TestFolder dir;
  std::string x = "<L><Text id=\"30112\" text=\"%s%s%n%d minutes %d\"/>";
  for (int i = 0; i < 10; ++i) x += "<Text id=\"" + std::to_string(i) + "\" text=\"t\"/>";
  dir.write("skin/lang/ChineseSimplified/zh-CN.lng", x + "</L>");
  info->SetLanguageRoot(dir.path());
  info->SetLanguage("zh-CN");
  // A translation with too many or wrong conversions fills what it can and copies the rest.
  EXPECT_EQ(info->FormatLangText(30112, {int64_t{5}}), L"5%s%n%d minutes %d");
  EXPECT_EQ(qev::FormatPattern(L"%d%% of %ls", {int64_t{42}, std::wstring(L"all")}), L"42% of all");
  EXPECT_EQ(qev::CountConversions(L"%d minutes, 100%%"), 1);
  info->SetLanguageRoot("");
}

TEST_F(CommonInfoTest, CloudRecordStatusThroughTheHubHook) {
  EXPECT_EQ(info->GetCloudRecordStatus(), 0);
  const std::pair<const char*, int> cases[] = {{"{\"Status\":\"recording\"}", 1},
                                               {"{\"Status\":\"pause\"}", 2},
                                               {"{\"Status\":\"stop\"}", 0},
                                               {"not json", 0}};
  for (auto& [json, expected] : cases) {
    qev::sdk::Hooks h;
    std::string j = json;
    h.recordInfoJson = [j] { return j; };
    qev::sdk::SetHooks(h);
    EXPECT_EQ(info->GetCloudRecordStatus(), expected) << json;
  }
}

TEST_F(CommonInfoTest, ResetMeetingStateClearsWhatANewMeetingMustNotInherit) {
  info->SetMainVideoUserId(3);
  info->SetSpeakerViewUserId(4);
  info->SetLocalVideoStreamId(2);
  info->SetShareUserId(5);
  info->SetShareState(2);
  info->SetShareActive(true);
  info->SetViewFlag(true);
  JoinMeetingInfo m;
  m.meetingNumber = 123456;
  info->SetMeetingInfo(m);
  EXPECT_EQ(info->GetNativeSessionValue(), 123456u);
  info->ResetMeetingState();
  EXPECT_EQ(info->GetMainVideoUserId(), 0u);
  EXPECT_EQ(info->GetSpeakerViewUserId(), 0u);
  EXPECT_EQ(info->GetLocalVideoStreamId(), -1);
  EXPECT_EQ(info->GetShareState(), 4);
  EXPECT_FALSE(info->IsShareActive());
  EXPECT_FALSE(info->GetViewFlag());
  EXPECT_EQ(info->GetNativeSessionValue(), 0u);
}

// Readers on three threads while the "UI thread" writes records and flags (run it under
// ThreadSanitizer to check the locking; here every read must see a whole record).
TEST_F(CommonInfoTest, ConcurrentReadersAndWritersSeeWholeRecords) {
  // The records the readers may find before the first write: fresh ones, whatever an earlier
  // case left.
  info->SetMeetingInfo({});
  info->SetJoinUserInfo({});
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        auto ci = CommonInfo::GetInstance();
        JoinMeetingInfo m = ci->GetMeetingInfo();
        // Each writer round stores a record whose fields agree with each other.
        if (m.meetingId != std::to_string(m.meetingNumber) && !(m.meetingId.empty() && m.meetingNumber == 0))
          ++torn;
        JoinUserInfo u = ci->GetJoinUserInfo();
        bool fresh = u.nickname.empty() && u.videoFps == 30;  // the record before any write
        if (!fresh && u.nickname.size() != static_cast<size_t>(u.videoFps)) ++torn;
        (void)ci->GetMeetingId();
        (void)ci->IsSelfSharing();
        (void)ci->GetAudioRecordDevices();
        (void)ci->GetFormattedMeetingId();
      }
    });
  for (int i = 1; i <= 3000; ++i) {
    JoinMeetingInfo m;
    m.meetingNumber = static_cast<uint32_t>(i);
    m.meetingId = std::to_string(i);
    info->SetMeetingInfo(m);
    JoinUserInfo u;
    u.videoFps = i % 50;
    u.nickname.assign(static_cast<size_t>(u.videoFps), 'n');
    info->SetJoinUserInfo(u);
    info->SetShareState(i % 5);
    info->SetShareUserId(static_cast<uint64_t>(i));
    info->AddVideoCaptureDevice("cam", std::to_string(i));
    SetSelf(static_cast<uint64_t>(i));
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(info->GetVideoCaptureDevices().size() >= 3000u, true);
}

}  // namespace

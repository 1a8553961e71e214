// The meeting service: defaults, the settings upload, the configuration table, the waiting room's
// order of steps, and configuration updates on the library's thread against the UI's writes.
#include <json/json.h>

#include <functional>
#include <thread>

#include "qevsdk/common_info.h"
#include "qevsdk/qev_meeting_service.h"
#include "service_test_support.h"

namespace servicetest {
namespace {

using namespace Halvora;

// Records the configuration-side events as text, in order; the plain relays by name.
class RecordingServiceCallBack : public IQevMeetingService::CallBack {
 public:
  std::vector<std::string> events;
#define REC(decl, text) \
  void decl override { events.push_back(text); }
  REC(OnMeetingServiceNotify(std::string, std::string, std::string), "notify")
  REC(OnMeetingTitleChanged(std::string t), "title " + t)
  REC(OnMeetingConfigUpdate(std::string c), "config " + c)
  REC(OnContentShareChanged(std::string, int, int, const std::string&, const std::string&), "content")
  REC(OnWhiteboardShareChanged(std::string, std::string, int), "whiteboard")
  REC(OnDocumentShareChanged(std::string, std::string, int, int), "document")
  REC(OnStartShareWhiteboardFailed(int64_t, const char*), "whiteboard failed")
  REC(OnStartShareContentFailed(int64_t, const char*), "content failed")
  REC(OnSpeakerLayoutChanged(std::string, bool, bool), "speaker")
  REC(OnFocusLayoutChanged(std::string, bool), "focus")
  REC(OnConnectedStateChanged(int s, std::string), "connected " + std::to_string(s))
  REC(OnChatPermissionChanged(ChatPermission p), "chat " + std::to_string(p))
  REC(OnSharePermissionChanged(SharePermission p), "share " + std::to_string(p))
  REC(OnInvitePermissionChanged(InvitePermission p), "invite " + std::to_string(p))
  REC(OnVideoQualityChanged(VideoQuality q), "quality " + std::to_string(q))
  REC(OnStartShareAnnotation(bool, int64_t, int64_t, const char*), "annotation")
  REC(OnAnnotationConfigUpdate(bool, bool), "annotation config")
  REC(OnVoteStart(const char*), "vote")
  REC(OnVoteAmountChanged(const char*, int64_t), "vote")
  REC(OnVoteDelete(const char*), "vote")
  REC(OnVoteEnd(const char*), "vote")
  REC(OnVotePublish(const char*), "vote")
  REC(OnVoteCancel(const char*), "vote")
  REC(OnVoteCancelPublish(const char*), "vote")
  REC(OnRecordStatusChanged(const char*, int), "record")
  REC(OnMeetingExtendResult(int, int64_t, const char*), "extend result")
  REC(OnSetRecordResult(int, const char*, int64_t, const char*), "record result")
  REC(OnMeetingTimeExtend(int64_t, int64_t, int, const char*), "extend")
  REC(OnBannerStatusChanged(bool, const char*), "banner")
  REC(OnUnifiedLayoutChanged(const char*, const char*, const char*, const char*, const char*, const char*,
                             const char*),
      "unified")
  REC(OnCancelUnifiedLayout(const char*), "unified")
  REC(OnRequestFailed(int64_t, const char*), "request failed")
  REC(OnMeetingDetailResult(const char*), "detail")
  REC(OnCountDownNotify(const char*, const char*, int, const char*, int64_t, int64_t, const char*, const char*),
      "countdown")
  REC(OnCleanCountDown(int, int64_t, int64_t, const char*, const char*), "countdown")
  REC(OnMeetingControlSendFailed(const char*, int64_t, const char*), "send failed")
  REC(OnWaitingMemberChanged(const char*, const char*, const char*, const char*, const char*), "waiting")
  REC(OnWaitingRoomChanged(const char*, const char*), "waiting")
  REC(OnWaitingRoomOpened(const char*), "waiting")
  REC(OnWaitingRoomClosed(const char*, const char*), "waiting")
  REC(OnMeetingModeChanged(bool m), std::string("mode ") + (m ? "true" : "false"))
  REC(OnDocumentListReady(const char*), "documents")
  REC(OnDocumentAdded(const char*), "documents")
  REC(OnDocumentDeleted(const char*), "documents")
  REC(OnDeleteDocumentCommandResult(const char*), "documents")
  REC(OnCloudRecordEvent(const char*), "cloud record")
#undef REC
};

// Every setting, in one text, to compare states.
std::string Settings(IQevMeetingService& s) {
  return "chat " + std::to_string(s.GetChatPermission()) + ", share " + std::to_string(s.GetSharePermission()) +
         ", invite " + std::to_string(s.GetInvitePermission()) + ", join " +
         std::to_string(s.GetAllowJoinPermission()) + ", quality " + std::to_string(s.GetVideoQuality()) +
         ", micOff " + std::to_string(s.GetCloseMicWhenJoin()) + ", micSelf " + std::to_string(s.GetOpenMicBySelf()) +
         ", spkOff " + std::to_string(s.GetCloseSpeakerWhenJoin()) + ", spkSelf " +
         std::to_string(s.GetOpenSpeakerBySelf());
}
const std::string kDefaults = "chat 2, share 1, invite 0, join 0, quality 0, micOff 1, micSelf 1, spkOff 0, spkSelf 1";

// The text argument of a logged call, unquoted.
std::string Unquote(const std::string& arg) {
  std::string out;
  for (size_t i = 1; i + 1 < arg.size(); ++i) {
    if (arg[i] == '\\' && i + 2 < arg.size()) ++i;
    out += arg[i];
  }
  return out;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string err;
  r->parse(text.data(), text.data() + text.size(), &v, &err);
  return v;
}

class MeetingServiceTest : public WraperTest {
 protected:
  void SetUp() override {
    WraperTest::SetUp();
    auto ci = CommonInfo::GetInstance();
    ci->SetWaitingRoomEnabled(true);
    ci->SetMeetingModeFlag(0);
    ci->SetMeetingExtendFlag(0);
    ci->SetMeetingInfo(JoinMeetingInfo{});
    ci->SetMeetingCreatorInfo(MeetingCreatorInfo{});
    service.SetCallBack(&cb);
  }
  void TearDown() override {
    WraperTest::TearDown();
    CommonInfo::GetInstance()->SetWaitingRoomEnabled(true);
  }
  // The settings objects uploaded by `request`.
  std::vector<Json::Value> uploads(const std::function<void()>& request) {
    sessionkit::sim::clearCalls();
    request();
    std::vector<Json::Value> out;
    for (const auto& c : sessionkit::sim::calls())
      if (c.fn == "mc_setMeetingConfig") out.push_back(ParseJson(Unquote(c.args)));
    return out;
  }
  RecordingServiceCallBack cb;
  qevMeetingServiceImpl service;
};

TEST_F(MeetingServiceTest, DefaultsAfterConstructionAndReset) {
  EXPECT_EQ(Settings(service), kDefaults);
  service.SetWebsocketWraper(&wraper);
  service.ApplyMeetingConfig(R"({"ChatPermission":"free","SharePermission":"hostonly","InvitePermission":"all",
      "AllowJoinPermission":"onlyinvite","VideoQuality":"4k","CloseMicWhenJoin":false,"OpenMicBySelf":false,
      "OpenSpeakerBySelf":false,"OpenSpeakerWhenJoin":false})",
                             false);
  EXPECT_EQ(Settings(service), "chat 3, share 2, invite 1, join 1, quality 3, micOff 0, micSelf 0, spkOff 1, spkSelf 0");
  service.Reset();
  // Invitation, admission and quality keep the last meeting's values.
  EXPECT_EQ(Settings(service), "chat 2, share 1, invite 1, join 1, quality 3, micOff 1, micSelf 1, spkOff 0, spkSelf 1");
  service.Reset();
  EXPECT_EQ(Settings(service), "chat 2, share 1, invite 1, join 1, quality 3, micOff 1, micSelf 1, spkOff 0, spkSelf 1");
  EXPECT_TRUE(cb.events.empty());  // applied without notify
}

TEST_F(MeetingServiceTest, UploadCarriesTheSettingsThatHaveTexts) {
  ASSERT_TRUE(connect());
  service.SetWebsocketWraper(&wraper);
  const Json::Value defaults = ParseJson(R"({"CloseMicWhenJoin":true,"OpenMicBySelf":true,"ChatPermission":"forbid",
      "SharePermission":"all","InvitePermission":"assign","AllowJoinPermission":"free","WaitingRoomEnable":true})");
  auto sent = uploads([&] { service.UploadSettings(); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], defaults);

  Json::Value noShare = defaults;
  noShare.removeMember("SharePermission");
  sent = uploads([&] { service.SetSharePermission(SharePermission(0)); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], noShare);

  Json::Value noChat = noShare;
  noChat.removeMember("ChatPermission");
  sent = uploads([&] { service.SetChatPermission(ChatPermission(7)); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], noChat);

  // The microphone setters send nothing by themselves.
  sent = uploads([&] {
    service.SetCloseMicWhenJoin(false);
    service.SetOpenMicBySelf(false);
  });
  EXPECT_TRUE(sent.empty());
  sent = uploads([&] { service.SetInvitePermission(kInviteHostOnly); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0]["CloseMicWhenJoin"].asBool());
  EXPECT_EQ(sent[0]["InvitePermission"], "hostonly");
}

TEST_F(MeetingServiceTest, ConfigurationTable) {
  const std::string full = R"({"CloseMicWhenJoin":false,"OpenMicBySelf":false,"OpenSpeakerBySelf":false,
      "OpenSpeakerWhenJoin":false,"ChatPermission":"onlytohost","SharePermission":"hostonly",
      "InvitePermission":"all","AllowJoinPermission":"onlyinvite","VideoQuality":"720P"})";
  const struct {
    const char* name;
    std::string config;
    int modeFlag;
    std::string settings;
    std::vector<std::string> events;  // "config <text>" last, added below
  } cases[] = {
      {"full", full, 0, "chat 1, share 2, invite 1, join 1, quality 1, micOff 0, micSelf 0, spkOff 1, spkSelf 0",
       {"chat 1", "share 2", "invite 1", "quality 1"}},
      {"only chat free", R"({"ChatPermission":"free"})", 0,
       "chat 3, share 1, invite 0, join 0, quality 0, micOff 1, micSelf 1, spkOff 0, spkSelf 1", {"chat 3"}},
      {"texts are case-sensitive", R"({"ChatPermission":"FREE"})", 0, kDefaults, {}},
      {"quality is upper-cased", R"({"VideoQuality":"1080p"})", 0,
       "chat 2, share 1, invite 0, join 0, quality 2, micOff 1, micSelf 1, spkOff 0, spkSelf 1", {"quality 2"}},
      {"unchanged value still reported", R"({"ChatPermission":"forbid"})", 0, kDefaults, {"chat 2"}},
      {"mode on", R"({"MeetingMode":1})", 0, kDefaults, {"mode true"}},
      {"mode off, flag off", R"({"MeetingMode":0})", 0, kDefaults, {}},
      {"mode off, flag on", R"({"MeetingMode":0})", 1, kDefaults, {"mode false"}},
      {"not JSON", "{not json", 0, kDefaults, {}},
      {"array root", R"([{"ChatPermission":"free"}])", 0, kDefaults, {}},
      {"string root", R"("free")", 0, kDefaults, {}},
      {"wrong types", R"({"CloseMicWhenJoin":"yes","ChatPermission":3,"VideoQuality":[1],"MeetingMode":"1",
          "ExtendedFinish":{},"RealBeginTimestamp":"1","RealEndTimestamp":2,"SubscribeEndTimestamp":3,
          "CreatorInfo":"x","OpenMicBySelf":null})",
       0, kDefaults, {}},
      {"empty", "", 0, kDefaults, {}},
  };
  for (const auto& c : cases) {
    qevMeetingServiceImpl s;
    RecordingServiceCallBack rec;
    s.SetCallBack(&rec);
    CommonInfo::GetInstance()->SetMeetingModeFlag(c.modeFlag);
    EXPECT_NO_THROW(s.ApplyMeetingConfig(c.config, true)) << c.name;
    EXPECT_EQ(Settings(s), c.settings) << c.name;
    auto expected = c.events;
    expected.push_back("config " + c.config);
    EXPECT_EQ(rec.events, expected) << c.name;
  }
  CommonInfo::GetInstance()->SetMeetingModeFlag(0);
}

TEST_F(MeetingServiceTest, ModeIsReportedEvenWithoutNotify) {
  service.ApplyMeetingConfig(R"({"MeetingMode":1,"ChatPermission":"free"})", false);
  EXPECT_EQ(cb.events, (std::vector<std::string>{"mode true"}));
  service.SetCallBack(nullptr);
  service.ApplyMeetingConfig(R"({"ChatPermission":"onlypublic"})", true);  // applied, nothing reported
  EXPECT_EQ(service.GetChatPermission(), kChatOnlyPublic);
}

TEST_F(MeetingServiceTest, TimestampsExtensionAndCreator) {
  auto ci = CommonInfo::GetInstance();
  const struct {
    const char* name;
    std::string config;
    bool touched;
    int64_t subscribeEnd;
  } cases[] = {
      {"all three", R"({"RealBeginTimestamp":1700000000,"RealEndTimestamp":1700003600,"SubscribeEndTimestamp":1700007200})",
       true, 1700007200000},
      {"subscription end 0", R"({"RealBeginTimestamp":1700000000,"RealEndTimestamp":1700003600,"SubscribeEndTimestamp":0})",
       true, 1700003600000},
      {"one missing", R"({"RealBeginTimestamp":1700000000,"RealEndTimestamp":1700003600})", false, 0},
      {"milliseconds overflow", R"({"RealBeginTimestamp":1,"RealEndTimestamp":9223372036854775,"SubscribeEndTimestamp":0})",
       true, 9223372036854775000},
      {"past overflow", R"({"RealBeginTimestamp":1,"RealEndTimestamp":9223372036854776,"SubscribeEndTimestamp":0})",
       false, 0},
  };
  for (const auto& c : cases) {
    JoinMeetingInfo before;
    before.meetEndTime = "2026-12-13 10:00:00";
    before.endTime = 1;
    before.meetingName = "kept";
    ci->SetMeetingInfo(before);
    service.ApplyMeetingConfig(c.config, false);
    const JoinMeetingInfo m = ci->GetMeetingInfo();
    EXPECT_EQ(m.meetingName, "kept") << c.name;
    if (!c.touched) {
      EXPECT_EQ(m.meetEndTime, before.meetEndTime) << c.name;
      EXPECT_EQ(m.endTime, 1) << c.name;
      EXPECT_EQ(m.realEndTime, 0) << c.name;
      continue;
    }
    EXPECT_EQ(m.subscribeEndTime, c.subscribeEnd) << c.name;
    // The numeric end stays in seconds; the real times and the end text in milliseconds.
    EXPECT_EQ(m.realEndTime, m.endTime * 1000) << c.name;
    EXPECT_EQ(m.meetEndTime, std::to_string(m.realEndTime)) << c.name;
  }
  const JoinMeetingInfo m = (service.ApplyMeetingConfig(cases[0].config, false), ci->GetMeetingInfo());
  EXPECT_EQ(m.realBeginTime, 1700000000000);
  EXPECT_EQ(m.endTime, 1700003600);
  EXPECT_EQ(m.meetEndTime, "1700003600000");

  for (const auto& [value, flag] : std::vector<std::pair<std::string, bool>>{{"0", true}, {"5", false}, {"0", true}}) {
    service.ApplyMeetingConfig(R"({"ExtendedFinish":)" + value + "}", false);
    EXPECT_EQ(ci->GetMeetingExtendFlag(), flag) << value;
  }

  service.ApplyMeetingConfig(R"({"CreatorInfo":{"OId":12,"OuId":34,"OuPath":"/a/b","CreatorName":"Zoë",
      "CreatorId":"77","OName":"Org","OuName":"Unit"}})",
                             false);
  MeetingCreatorInfo creator = ci->GetMeetingCreatorInfo();
  EXPECT_EQ(creator.oId, 12);
  EXPECT_EQ(creator.ouId, 34);
  EXPECT_EQ(creator.ouPath, "/a/b");
  EXPECT_EQ(creator.creatorName, "Zo\xc3\xab");
  EXPECT_EQ(creator.creatorId, "77");
  EXPECT_EQ(creator.oName, "Org");
  EXPECT_EQ(creator.ouName, "Unit");
}

TEST_F(MeetingServiceTest, WaitingRoomFlagThenUploadThenRequest) {
  ASSERT_TRUE(connect());
  service.SetWebsocketWraper(&wraper);
  for (bool open : {true, false}) {
    CommonInfo::GetInstance()->SetWaitingRoomEnabled(!open);
    sessionkit::sim::clearCalls();
    if (open) service.OpenWaitingRoom(1);
    else service.CloseWaitingRoom(2);
    const auto calls = sessionkit::sim::calls();
    ASSERT_EQ(calls.size(), 2u) << open;
    EXPECT_EQ(calls[0].fn, "mc_setMeetingConfig");
    EXPECT_EQ(ParseJson(Unquote(calls[0].args))["WaitingRoomEnable"].asBool(), open);
    EXPECT_EQ(calls[1].fn, open ? "mc_openWaitingRoom" : "mc_closeWaitingRoom");
    EXPECT_EQ(CommonInfo::GetInstance()->IsWaitingRoomEnabled(), open);
  }
}

TEST_F(MeetingServiceTest, ConfigurationFromTheServerIsApplied) {
  ASSERT_TRUE(connect());
  service.SetWebsocketWraper(&wraper);
  sessionkit::sim::setRoomConfig("wraper-room", R"({"ChatPermission":"onlypublic","VideoQuality":"720p"})");
  const std::string text = service.GetMeetingConfig();
  EXPECT_NE(text.find("onlypublic"), std::string::npos);
  EXPECT_EQ(service.GetChatPermission(), kChatOnlyPublic);
  EXPECT_EQ(service.GetVideoQuality(), kQuality720P);
  EXPECT_TRUE(cb.events.empty());
  service.SetWebsocketWraper(nullptr);
  EXPECT_EQ(service.GetMeetingConfig(), "");
}

// Updates on a library-like thread while the UI thread writes settings and the meeting record:
// every UI write survives.
TEST_F(MeetingServiceTest, ConfigurationUpdatesLoseNoUiWrite) {
  auto ci = CommonInfo::GetInstance();
  std::atomic<bool> stop{false};
  std::thread library([&] {
    int64_t t = 1700000000;
    while (!stop) {
      service.ApplyMeetingConfig(R"({"RealBeginTimestamp":)" + std::to_string(t) + R"(,"RealEndTimestamp":)" +
                                     std::to_string(t + 60) + R"(,"SubscribeEndTimestamp":0,"VideoQuality":"480P"})",
                                 false);
      ++t;
    }
  });
  for (int i = 1; i <= 2000; ++i) {
    JoinMeetingInfo m = ci->GetMeetingInfo();  // a UI write as the windows make it
    m.meetingName = "n" + std::to_string(i);
    ci->SetMeetingInfo(m);
    service.SetCloseMicWhenJoin(i % 2 == 0);
    ASSERT_EQ(ci->GetMeetingInfo().meetingName, "n" + std::to_string(i));
    ASSERT_EQ(service.GetCloseMicWhenJoin(), i % 2 == 0);
  }
  stop = true;
  library.join();
}

}  // namespace
}  // namespace servicetest

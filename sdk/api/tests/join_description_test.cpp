#include "qevapi/join_description.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

namespace {

using qevapi::JoinDescription;
using qevapi::ReadJoinDescription;
using qevapi::ReadResult;

// A whole description; each case patches one part.
std::string Description(const std::string& joinOptions = R"("joinMeetingOptions":{"openCamera":true,"muteMic":false},)",
                        const std::string& meetingExtra = "", const std::string& uiOptions = "") {
  return std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"ct","token":"st","loginToken":"lt"},
    "meetingServerOptions":{"appid":"app","domain":"https://127.0.0.1","meetingSDKWSUrl":"wss://127.0.0.1:9/ws","baseUrl":"b"},)") +
         joinOptions + uiOptions +
         R"("meetingOptions":{"id":77,"cid":"c-1","meetPasswd":"pw","meetingName":"Review","host":"1001")" +
         meetingExtra + "}}";
}

JoinDescription Read(const std::string& text, bool atom = false) {
  JoinDescription d;
  EXPECT_EQ(ReadJoinDescription(text, atom, "/m/", d), ReadResult::kOk) << text;
  return d;
}

TEST(JoinDescriptionTest, MembersGoToTheirRecords) {
  JoinDescription d = Read(Description());
  EXPECT_TRUE(d.hasUserInfo && d.hasServerOptions && d.hasJoinOptions && d.hasMeetingOptions);
  EXPECT_FALSE(d.hasUIOptions);
  EXPECT_EQ(d.user.nid, "1001");
  EXPECT_EQ(d.user.token, "st");
  EXPECT_EQ(d.user.wsUrl, "wss://127.0.0.1:9/ws");
  EXPECT_EQ(d.meeting.joinToken, "ct");
  EXPECT_EQ(d.meeting.meetingId, "c-1");
  EXPECT_EQ(d.meeting.meetingNumber, 77u);
  EXPECT_EQ(d.meeting.hostId, 1001u);
  EXPECT_EQ(d.media.userId, 1001u);
  EXPECT_FALSE(d.media.cameraOff);
  EXPECT_FALSE(d.media.micMuted);
  EXPECT_FALSE(d.media.speakerOff);  // no "speakerStatus": the speaker is on
  EXPECT_EQ(d.loginToken, "lt");
  EXPECT_EQ(d.appId, "app");
}

TEST(JoinDescriptionTest, EdgeCases) {
  struct Case {
    const char* what;
    std::string text;
    bool atom;
    std::function<void(const JoinDescription&)> check;
  };
  const std::vector<Case> cases = {
      {"join options without the two flags: camera off, microphone on",
       Description(R"("joinMeetingOptions":{},)"), false,
       [](const JoinDescription& d) {
         // An empty object is still an object.
         EXPECT_TRUE(d.hasJoinOptions);
         EXPECT_TRUE(d.media.cameraOff);
         EXPECT_FALSE(d.media.micMuted);
         EXPECT_FALSE(d.meeting.openCamera);
         EXPECT_FALSE(d.meeting.muteMic);
         EXPECT_TRUE(d.mirror);
       }},
      {"no join options: the record defaults, camera open, microphone muted", Description(""), false,
       [](const JoinDescription& d) {
         EXPECT_FALSE(d.hasJoinOptions);
         EXPECT_TRUE(d.meeting.openCamera);
         EXPECT_TRUE(d.meeting.muteMic);
       }},
      {"mirror false", Description(R"("joinMeetingOptions":{"mirror":false},)"), false,
       [](const JoinDescription& d) { EXPECT_FALSE(d.mirror); }},
      {"device ids: %20 decoded in the settings only, a trailing %x empties it",
       Description(R"("joinMeetingOptions":{"cameraId":"USB%20Cam","micId":"mic%4","speakerId":"sp%41"},)"), false,
       [](const JoinDescription& d) {
         EXPECT_EQ(d.cameraIdDecoded, "USB Cam");
         EXPECT_EQ(d.meeting.cameraId, "USB%20Cam");
         EXPECT_EQ(d.micIdDecoded, "");
         EXPECT_EQ(d.speakerIdDecoded, "spA");
       }},
      {"begin and end as milliseconds; server 1,000 ms after the begin",
       Description("", R"(,"meetBeginTime":"1700000000000","meetEndTime":"1700003600123","serverTimeStamp":"1700000001000")"),
       false,
       [](const JoinDescription& d) {
         EXPECT_EQ(d.meeting.beginTime, 1700000000);
         EXPECT_EQ(d.meeting.beginTime2, 1700000000);
         EXPECT_EQ(d.meeting.endTime, 1700003600);
         EXPECT_EQ(d.meeting.endTime3, 1700003600);
         EXPECT_EQ(d.meeting.elapsedAtJoin, 1);
         EXPECT_FALSE(d.serverTimeBehind);
       }},
      {"server 30,000 ms before the begin: 0, no error",
       Description("", R"(,"meetBeginTime":"1700000030000","serverTimeStamp":"1700000000000")"), false,
       [](const JoinDescription& d) {
         EXPECT_EQ(d.meeting.elapsedAtJoin, 0);
         EXPECT_FALSE(d.serverTimeBehind);
       }},
      {"server 61,000 ms before the begin: 0 and the error",
       Description("", R"(,"meetBeginTime":"1700000061000","serverTimeStamp":"1700000000000")"), false,
       [](const JoinDescription& d) {
         EXPECT_EQ(d.meeting.elapsedAtJoin, 0);
         EXPECT_TRUE(d.serverTimeBehind);
       }},
      {"date-form begin: local seconds, elapsed from that date",
       Description("", R"(,"meetBeginTime":"2026-12-14 09:30:00","serverTimeStamp":"")"), false,
       [](const JoinDescription& d) {
         std::tm t{};
         t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 30, t.tm_isdst = -1;
         EXPECT_EQ(d.meeting.beginTime, static_cast<int64_t>(std::mktime(&t)));
         EXPECT_EQ(d.meeting.elapsedAtJoin, 0);  // no server time
       }},
      {"profiles: abc and 25fps, 1080p kept as text",
       Description("", R"(,"profiles":{"share":{"clear":{"profile":"480p","maxRate":"abc"},"smooth":{"maxRate":"20fps"}},"video":{"profile":"1080p","maxRate":"25fps"}})"),
       false,
       [](const JoinDescription& d) {
         EXPECT_EQ(d.user.shareClearLevel, 2);
         EXPECT_EQ(d.user.shareClearFps, 15);
         EXPECT_EQ(d.user.shareSmoothLevel, 4);  // no profile: the empty text maps to 4
         EXPECT_EQ(d.user.shareSmoothFps, 20);
         EXPECT_EQ(d.user.videoProfile, "1080p");
         EXPECT_EQ(d.user.videoFps, 25);
       }},
      {"invite \"True\" is off in atom mode; JSON true is on",
       Description("", "", R"("meetingUIOptions":{"inviteFuncEnabled":"True","advancedCtrlEnabled":true},)"), true,
       [](const JoinDescription& d) {
         EXPECT_FALSE(d.inviteFuncEnabled);
         EXPECT_TRUE(d.advancedCtrlEnabled);
       }},
      {"outside atom mode both are on and not read",
       Description("", "", R"("meetingUIOptions":{"inviteFuncEnabled":"no"},)"), false,
       [](const JoinDescription& d) { EXPECT_TRUE(d.inviteFuncEnabled && d.advancedCtrlEnabled); }},
      {"empty details store nothing", Description("", R"(,"meetingDetails":{})"), false,
       [](const JoinDescription& d) {
         EXPECT_FALSE(d.waitingRoomEnabled.has_value());
         EXPECT_EQ(d.meeting.creatorName, "");
       }},
      {"property with the waiting room on",
       Description("", R"(,"meetingDetails":{"property":"{\"waitingroomenabled\":true}","creatorName":"Bo"})"), false,
       [](const JoinDescription& d) {
         EXPECT_EQ(d.waitingRoomEnabled, std::optional<bool>(true));
         EXPECT_EQ(d.meeting.creatorName, "Bo");
       }},
      {"property an empty object: off", Description("", R"(,"meetingDetails":{"property":"{}"})"), false,
       [](const JoinDescription& d) { EXPECT_EQ(d.waitingRoomEnabled, std::optional<bool>(false)); }},
      {"property not JSON: unchanged", Description("", R"(,"meetingDetails":{"property":"{oops"})"), false,
       [](const JoinDescription& d) { EXPECT_FALSE(d.waitingRoomEnabled.has_value()); }},
      {"screen code", Description("", R"(,"screenCode":"123456")"), false,
       [](const JoinDescription& d) { EXPECT_TRUE(d.hasScreenCode); }},
      {"background from a data URL", Description(R"("joinMeetingOptions":{"beautyPramas":{"beautyNum":3,"backType":2,"img":{"url":"data:image/png;base64,AA=="}}},)"),
       false,
       [](const JoinDescription& d) {
         ASSERT_TRUE(d.beauty.has_value());
         EXPECT_EQ(d.beauty->imagePath, "/m/resource/backgroundImage/custom_img.png");
         EXPECT_EQ(d.beauty->beautyNum, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(Read(c.text, c.atom));
  }
}

TEST(JoinDescriptionTest, RefusedDescriptionsLeaveTheOutputAlone) {
  struct Case {
    const char* what;
    std::string text;
    ReadResult want;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{nope", ReadResult::kNotJson},
      {"a nickname that is an object", R"({"userInfo":{"nickname":{}},"meetingOptions":{}})", ReadResult::kWrongType},
      {"an id that is text", R"({"userInfo":{},"meetingOptions":{"id":"seven"}})", ReadResult::kWrongType},
      {"a flag that is text", R"({"userInfo":{},"joinMeetingOptions":{"openCamera":"yes"},"meetingOptions":{}})",
       ReadResult::kWrongType},
      {"a top level that is an array", "[1]", ReadResult::kWrongType},
      // The reader's stack limit makes it throw rather than fail.
      {"nested past the reader's limit", R"({"us":)" + std::string(1100, '['), ReadResult::kNotJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JoinDescription d;
    d.user.nid = "kept";
    EXPECT_EQ(ReadJoinDescription(c.text, false, "/m/", d), c.want);
    EXPECT_EQ(d.user.nid, "kept");
  }
  // A meeting property nested past the limit is only not read; the log copy says "not JSON".
  const std::string deep = std::string(1100, '[');
  JoinDescription d;
  EXPECT_EQ(ReadJoinDescription(R"({"meetingOptions":{"meetingDetails":{"property":")" + deep + R"("}}})", false, "/m/", d),
            ReadResult::kOk);
  EXPECT_FALSE(d.waitingRoomEnabled);
  EXPECT_EQ(qevapi::MaskedForLog(deep).rfind("<not JSON", 0), 0u);
}

TEST(JoinDescriptionTest, ProfileLevelsAndDecoding) {
  for (auto [text, level] : std::vector<std::pair<std::string, int>>{
           {"1080p", 4}, {"720p", 3}, {"480p", 2}, {"360p", 2}, {"240p", 1}, {"180p", 1}, {"120p", 0}, {"90p", 0},
           {"720P", 4}, {"", 4}}) {
    EXPECT_EQ(qevapi::ProfileLevelFromResolution(text), level) << text;
  }
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"a+b", "a+b"}, {"%41%42", "AB"}, {"x%", ""}, {"%zz", std::string(1, '\0')}}) {
    EXPECT_EQ(qevapi::UrlPercentDecode(in), out) << in;
  }
}

TEST(JoinDescriptionTest, LogCopyMasksEverySecret) {
  const std::string masked = qevapi::MaskedForLog(Description(
      R"("joinMeetingOptions":{},)", R"(,"lzKeyId":"qk-9","meetingDetails":{"apiKey":"k"})"));
  for (const char* secret : {"\"ct\"", "\"st\"", "\"lt\"", "\"pw\"", "qk-9", "\"k\""}) {
    EXPECT_EQ(masked.find(secret), std::string::npos) << secret << " in " << masked;
  }
  EXPECT_NE(masked.find("Review"), std::string::npos);
  EXPECT_EQ(qevapi::MaskedForLog("{nope").find("nope"), std::string::npos);
}

}  // namespace

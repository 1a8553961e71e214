#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qevapi/qev_api_impl.h"
#include "qevsdk/common_info.h"
#include "qevsdk/language.h"

namespace {

TEST(ApiStaticTest, VolumeReportIsBoundedAndTerminated) {
  struct Case {
    std::string id;
    float level;
    int32_t wantLevel;
    size_t wantLen;
  };
  const std::string longId(5000, 'd');
  for (const Case& c : {Case{"{0.0.1}", 57.9f, 57, 7}, Case{longId, 100.f, 100, 1019}, Case{"", 0.f, 0, 0}}) {
    DeviceVolumeReport r = qevApiImpl::MakeVolumeReport(c.id, c.level);
    EXPECT_EQ(r.level, c.wantLevel);
    EXPECT_EQ(strnlen(r.deviceId, sizeof(r.deviceId)), c.wantLen);
    EXPECT_EQ(r.deviceId[sizeof(r.deviceId) - 1], '\0');
  }
}

TEST(ApiStaticTest, UIMessagesInOrder) {
  EXPECT_EQ(qevApiImpl::UIMessageIds(), (std::vector<int>{132211, 132276, 132278, 132338, 132249, 197639, 197640,
                                                          197641, 132345, 132346, 134657, 134658}));
}

}  // namespace

namespace {

// What the API object reported, as a host sink sees it.
class Sink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override {}
  void OnMeetingEvent(int code, void* data) override {
    events.push_back(code);
    if (code == 13 && data) cameraStates.push_back(*static_cast<int32_t*>(data));
    if ((code == 23 || code == 24) && data) texts.push_back(static_cast<const char*>(data));
  }
  void OnLeaveMeeting() override { events.push_back(-1); }
  void OnError(int code, const char*) override { errors.push_back(code); }
  void OnVideoStart(int w, int h, int length, void* data) override {
    width = w, height = h;
    frame = static_cast<const uint8_t*>(data);
    bytes.assign(frame, frame + length);
  }
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}
  std::vector<int> events, errors, cameraStates;
  std::vector<std::string> texts;
  int width = 0, height = 0;
  const uint8_t* frame = nullptr;
  std::vector<uint8_t> bytes;
};

TEST(ApiStaticTest, MemberParser) {
  const auto one = qevApiImpl::GetMemberInfo(
      R"({"Id":"42","Name":"Ada","Status":"away","Microphone":"close","Camera":"open","HandsUp":true,"Role":"host",)"
      R"("JoinTime":1700,"Platform":"sipgateway","MemberType":3,"StreamVersion":"dh4.0","Action":"add"})");
  ASSERT_EQ(one.size(), 1u);
  const MemberInfo& m = one[0];
  EXPECT_EQ(m.Id, 42u);
  EXPECT_EQ(m.Name, "Ada");
  EXPECT_EQ(m.Status, 2);
  EXPECT_EQ(m.AudioOpen, 0);
  EXPECT_EQ(m.AudioState, 4);
  EXPECT_EQ(m.VideoOpen, 1);
  EXPECT_EQ(m.VideoState, 0);
  EXPECT_EQ(m.SpeakerOpen, 1);  // missing: not "close"
  EXPECT_TRUE(m.HandsUp);
  EXPECT_EQ(m.IsHost, 1);
  EXPECT_EQ(m.JoinTime, 1700u);
  EXPECT_EQ(m.Platform, "sipgateway");
  EXPECT_EQ(m.MemberType, 3);
  EXPECT_EQ(m.StreamVersion, "dh4.0");
  // Missing and mistyped members give the defaults; the parser never fails on an object.
  const auto bare = qevApiImpl::GetMemberInfo(R"({"Status":"online","Name":7,"JoinTime":"x"})");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].Id, 0u);
  EXPECT_EQ(bare[0].Status, 1);
  EXPECT_EQ(bare[0].Name, "7");
  EXPECT_EQ(bare[0].JoinTime, 0u);
  EXPECT_TRUE(qevApiImpl::GetMemberInfo("{broken").empty());
  const auto list = qevApiImpl::GetMemberInfoList(R"([{"Id":"1","Status":"offline"},{"Id":"2"}])");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Status, 0);
  EXPECT_EQ(list[1].Id, 2u);
  EXPECT_TRUE(qevApiImpl::GetMemberInfoList("{\"Id\":\"1\"}").empty());
}

// A receiver of the UI messages a recording result sends.
class Receiver : public qevUICallBack {
 public:
  explicit Receiver(const std::vector<int>& ids) {
    for (int id : ids) RegisterMsg(id);
  }
  void OnMsg(int id, void*, intptr_t) override { got.push_back(id); }
  std::vector<int> got;
};

TEST(ApiStaticTest, RecordResultsBecomeUIMessages) {
  Sink sink;
  qevApiImpl api(&sink, "", "");
  Receiver r({132232, 132233, 132241, 132242});
  struct Case {
    int success;
    const char* command;
    std::vector<int> want;
  };
  for (const Case& c : {Case{1, "start", {132232}}, Case{1, "pause", {132233}}, Case{1, "resume", {132241}},
                        Case{1, "stop", {132242}}, Case{1, "other", {}}, Case{0, "start", {}}}) {
    SCOPED_TRACE(c.command);
    r.got.clear();
    api.OnSetRecordResult(c.success, c.command, 0, "");
    EXPECT_EQ(r.got, c.want);
  }
}

TEST(ApiStaticTest, DeviceEventsOutsideAMeeting) {
  Sink sink;
  qevApiImpl api(&sink, "", "");
  // A microphone unplugged outside a meeting: the device handlers need the meeting window.
  api.onAudioDeviceStateChanged("mic-1", 1, 1);
  EXPECT_TRUE(sink.events.empty());
  // A new default speaker or microphone: the list events only (no meeting to switch).
  api.onAudioDefaultDeviceChanged("spk-2", 2);
  api.onAudioDefaultDeviceChanged("mic-2", 1);
  // A camera plugged: event 8 with the flag in the pointer's place.
  api.onVideoDeviceStateChanged("cam-9", 1, 1);
  EXPECT_EQ(sink.events, (std::vector<int>{7, 6, 8}));
  // An engine error reaches the host only in packed-skin mode (the process's: set here, then left
  // as the other suites expect it).
  CommonInfo::GetInstance()->SetAtomSdkMode(0);
  api.onEngineError(-5);
  EXPECT_TRUE(sink.errors.empty());
  CommonInfo::GetInstance()->SetAtomSdkMode(1);
  api.onEngineError(-5);
  CommonInfo::GetInstance()->SetAtomSdkMode(0);
  EXPECT_EQ(sink.errors, std::vector<int>{-5});
}

// An I420 frame of w x h with padded rows (stride) and planes placed at the given gaps; every
// byte tells its plane, row and column.
struct Frame {
  std::vector<uint8_t> data;
  orvortc::VideoFrameDesc desc{};
  std::vector<uint8_t> expectedPacked, expectedMirrored;
};

Frame MakeFrame(int w, int h, int pad, int gap) {
  Frame f;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const int widths[3] = {w, cw, cw}, heights[3] = {h, ch, ch};
  int offset = 0;
  f.desc.type = orvortc::kVideoFrameTypeI420;
  f.desc.width = w;
  f.desc.height = h;
  f.desc.planeCount = 3;
  for (int p = 0; p < 3; ++p) {
    offset += p ? gap : 0;
    const int stride = widths[p] + pad;
    f.desc.offsets[p] = offset;
    f.desc.strides[p] = stride;
    f.data.resize(offset + stride * heights[p], 0xEE);
    for (int y = 0; y < heights[p]; ++y)
      for (int x = 0; x < widths[p]; ++x) {
        const uint8_t v = static_cast<uint8_t>(p * 80 + y * 7 + x);
        f.data[offset + y * stride + x] = v;
        f.expectedPacked.push_back(v);
      }
    for (int y = 0; y < heights[p]; ++y)
      for (int x = widths[p] - 1; x >= 0; --x) f.expectedMirrored.push_back(f.data[offset + y * stride + x]);
    offset += stride * heights[p];
  }
  return f;
}

TEST(ApiStaticTest, PreviewFramesFromTheEngineThread) {
  struct Case {
    const char* what;
    int w, h, pad, gap;
    bool mirror;
    int lengthDelta;           // added to the frame's real length
    int moveVPlane;            // added to the V offset
    enum { kEngineBuffer, kPacked, kMirrored, kDropped } want;
  };
  const std::vector<Case> cases = {
      {"packed, mirror off", 8, 6, 0, 0, false, 0, 0, Case::kEngineBuffer},
      {"offsets moved", 8, 6, 0, 16, false, 0, 0, Case::kPacked},
      {"padded strides", 8, 6, 24, 0, false, 0, 0, Case::kPacked},
      {"mirrored", 8, 6, 0, 0, true, 0, 0, Case::kMirrored},
      {"mirrored, padded, odd size", 5, 3, 3, 4, true, 0, 0, Case::kMirrored},
      {"odd size, packed", 5, 3, 0, 0, false, 0, 0, Case::kEngineBuffer},
      {"short length", 8, 6, 0, 0, false, -1, 0, Case::kDropped},
      {"plane past the end", 8, 6, 0, 0, true, 0, 4, Case::kDropped},
  };
  Sink sink;
  qevApiImpl api(&sink, "", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f = MakeFrame(c.w, c.h, c.pad, c.gap);
    f.desc.offsets[2] += c.moveVPlane;
    const int length = static_cast<int>(f.data.size()) + c.lengthDelta;
    api.SetPreviewState(true, "cam", c.mirror);
    sink.frame = nullptr;
    sink.bytes.clear();
    std::thread engine([&] { EXPECT_EQ(api.onRenderData(f.data.data(), length, &f.desc), 0); });
    engine.join();
    switch (c.want) {
      case Case::kDropped:
        EXPECT_EQ(sink.frame, nullptr);
        break;
      case Case::kEngineBuffer:
        EXPECT_EQ(sink.frame, f.data.data());
        EXPECT_EQ(sink.bytes, f.data);
        break;
      case Case::kPacked:
        EXPECT_NE(sink.frame, f.data.data());
        EXPECT_EQ(sink.bytes, f.expectedPacked);
        break;
      case Case::kMirrored:
        EXPECT_EQ(sink.bytes, f.expectedMirrored);
        break;
    }
    if (c.want != Case::kDropped) {
      EXPECT_EQ(sink.width, c.w);
    }
  }
  // A null buffer is dropped.
  sink.frame = nullptr;
  orvortc::VideoFrameDesc d{};
  d.width = 4, d.height = 4;
  api.onRenderData(nullptr, 24, &d);
  EXPECT_EQ(sink.frame, nullptr);
}

TEST(ApiStaticTest, CameraOccupiedThenAFrameProvesItWorks) {
  Sink sink;
  qevApiImpl api(&sink, "", "");
  CommonInfo::GetInstance()->SetAtomSdkMode(0);
  api.onVideoStartResult(0, -401);  // preview closed: nothing for the host
  EXPECT_TRUE(sink.cameraStates.empty());
  api.SetPreviewState(true, "cam", false);
  api.onVideoStartResult(0, -401);
  EXPECT_EQ(sink.cameraStates, std::vector<int>{1});
  EXPECT_EQ(api.CameraState(), 1);
  Frame f = MakeFrame(4, 4, 0, 0);
  std::thread engine([&] { api.onRenderData(f.data.data(), static_cast<int>(f.data.size()), &f.desc); });
  engine.join();
  EXPECT_EQ(sink.cameraStates, (std::vector<int>{1, 0}));
  EXPECT_EQ(api.CameraState(), 0);
  EXPECT_TRUE(sink.errors.empty());  // not in packed-skin mode
}

}  // namespace

namespace {

// The shipped language packages: the same ids in all three, each loading whole, and the error
// text with exactly one integer conversion.
TEST(ApiStaticTest, ShippedLanguagePackagesHoldTheSameIds) {
  // Ids the API object and the meeting windows show.
  const std::vector<int> used = {4,     5,     636,   637,   20182, 30013, 30014, 30015, 30016, 30017,
                                 30018, 30019, 30020, 30021, 30023, 30026, 30032, 30045, 30048, 30092, 30095, 30097, 30098, 30099, 30100, 30101, 30102, 30103,
                                 30107, 30108, 30109, 30110, 30112};
  std::map<std::string, std::vector<int>> ids;
  for (const char* code : {"zh-CN", "zh-HK", "en-US"}) {
    SCOPED_TRACE(code);
    qevLanguageManager lang(QEV_BIN_DIR);
    lang.SetLanguage(code, true);
    ASSERT_TRUE(lang.IsLanguagePackageLoadingSuccess());
    EXPECT_EQ(lang.ResolvedCode(), code);
    for (int id : used) EXPECT_FALSE(lang.GetText(id).empty()) << id;
    const std::wstring error = lang.GetText(30112);
    EXPECT_NE(error.find(L"%d"), std::wstring::npos);
    EXPECT_EQ(std::count(error.begin(), error.end(), L'%'), 1);
    const std::string folder = std::string(code) == "zh-CN" ? "ChineseSimplified" : std::string(code) == "zh-HK" ? "ChineseTraditional" : "English";
    std::ifstream in(std::string(QEV_BIN_DIR) + "/skin/lang/" + folder + "/" + code + ".lng");
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("<Text id=\"");
      if (at != std::string::npos) ids[code].push_back(std::atoi(line.c_str() + at + 10));
    }
    std::sort(ids[code].begin(), ids[code].end());
  }
  EXPECT_FALSE(ids["en-US"].empty());
  EXPECT_EQ(ids["zh-HK"], ids["zh-CN"]);
  EXPECT_EQ(ids["en-US"], ids["zh-CN"]);
  // Traditional, not the simplified text again.
  qevLanguageManager cn(QEV_BIN_DIR), hk(QEV_BIN_DIR);
  cn.SetLanguage("zh-CN", true);
  hk.SetLanguage("zh-HK", true);
  EXPECT_NE(cn.GetText(30112), hk.GetText(30112));
}


// The login token is sent with every document address of the base host: a new host must not
// receive the old host's token.
TEST(ApiStaticTest, DocumentConfigurationKeepsTheTokenOnlyForItsHost) {
  Sink sink;
  qevApiImpl api(&sink, "", "");
  auto ci = CommonInfo::GetInstance();
  struct Case {
    const char* name;
    std::string second;  // after {"baseUrl":"https://docs-a.localhost","token":"token-a"}
    std::string baseUrl, token;
  };
  const std::vector<Case> cases = {
      {"another host", R"({"baseUrl":"https://docs-b.localhost"})", "https://docs-b.localhost", ""},
      {"another port", R"({"baseUrl":"https://docs-a.localhost:8443"})", "https://docs-a.localhost:8443", ""},
      {"another host and its token", R"({"baseUrl":"https://docs-b.localhost","token":"token-b"})",
       "https://docs-b.localhost", "token-b"},
      // An empty token is refused: the old host's token still goes.
      {"another host, empty token", R"({"baseUrl":"https://docs-b.localhost","token":""})",
       "https://docs-b.localhost", ""},
      {"same host, other path", R"({"baseUrl":"https://DOCS-A.localhost:443/v2"})",
       "https://DOCS-A.localhost:443/v2", "token-a"},
      {"no address", R"({"enabledMetricsFlag":0})", "https://docs-a.localhost", "token-a"},
      {"empty address", R"({"baseUrl":""})", "https://docs-a.localhost", "token-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first = R"({"baseUrl":"https://docs-a.localhost","token":"token-a"})";
    ASSERT_EQ(api.InvokeNativeCmd("notify_doc_configinfo", first.data()), 0);
    ASSERT_EQ(ci->GetToken(), "token-a");
    std::string second = c.second;
    EXPECT_EQ(api.InvokeNativeCmd("notify_doc_configinfo", second.data()), 0);
    EXPECT_EQ(ci->GetBaseUrl(), c.baseUrl);
    EXPECT_EQ(ci->GetToken(), c.token);
  }
  ci->SetBaseUrl("");
  ci->SetLoginToken("");
}

TEST(ApiStaticTest, AnotherMeetingOrItsDetailsWhileNotInOne) {
  Sink sink;
  qevApiImpl api(&sink, "", "");
  // Nothing to leave: the host hears "left, no window" and the text at once.
  // The payloads as the notification window sends them: the address of a std::string.
  std::string join = "{\"meetingOptions\":{\"cid\":\"b\"}}";
  std::string detail = "detail-7";
  api.OnMsg(197640, &join, 0);
  api.OnMsg(197639, &detail, 0);
  EXPECT_EQ(sink.events, (std::vector<int>{25, 23, 25, 24}));
  EXPECT_EQ(sink.texts, (std::vector<std::string>{join, detail}));
  // Asked to leave first: the text waits for the end of the leave, and goes once.
  sink.events.clear();
  sink.texts.clear();
  api.OnMsg(197640, &join, 1);
  EXPECT_TRUE(sink.events.empty());
  api.OnLeaveMeeting(0);
  api.OnLeaveMeeting(0);
  EXPECT_EQ(sink.events, (std::vector<int>{-1, 23, -1}));
  EXPECT_EQ(sink.texts, std::vector<std::string>{join});
  // 197641 drops what waits.
  sink.events.clear();
  api.OnMsg(197640, &join, 1);
  api.OnMsg(197641, nullptr, 0);
  api.OnLeaveMeeting(0);
  EXPECT_EQ(sink.events, std::vector<int>{-1});
}

}  // namespace

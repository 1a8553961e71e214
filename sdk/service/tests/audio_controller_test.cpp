// The audio controller: each request reaches the library as its one call, results stay 0 whether
// sent or dropped, and the four relays reach the CallBack only when one is set.
#include <functional>

#include <gmock/gmock.h>

#include "coreaudio/endpoints.h"
#include "qevsdk/qev_audio_controller.h"
#include "service_test_support.h"

namespace servicetest {
namespace {

using Halvora::qevAudioControllerImpl;

class AudioControllerTest : public WraperTest {
 protected:
  std::vector<std::string> callsAfter(const std::function<void()>& request) {
    sessionkit::sim::clearCalls();
    request();
    std::vector<std::string> out;
    for (const auto& c : sessionkit::sim::calls()) out.push_back(c.fn + "(" + c.args + ")");
    return out;
  }
  qevAudioControllerImpl audio;
};

TEST_F(AudioControllerTest, RequestsMakeTheirCallsWithFixedResults) {
  ASSERT_TRUE(connect());
  audio.SetWebsocketWraper(&wraper);
  const struct {
    const char* name;
    std::function<int()> request;
    std::string call;
  } cases[] = {
      {"mute all", [&] { return audio.MuteAllAudioStreams(); }, "mc_muteMicrophoneAll()"},
      {"mute id 0", [&] { return audio.MuteAudioStream(0); }, "mc_muteMicrophone(\"0\")"},
      {"mute max id", [&] { return audio.MuteAudioStream(UINT64_MAX); },
       "mc_muteMicrophone(\"18446744073709551615\")"},
      {"unmute all", [&] { return audio.UnMuteAllAudioStreams(); }, "mc_unMuteMicrophoneAll()"},
      {"ask to open", [&] { return audio.RequestOpenMicrophone(42); }, "mc_requestOpenMicrophone(\"42\")"},
      {"mic status", [&] { audio.UploadMicrophoneStatus("open"); return 0; }, "mc_uploadMicrophoneStatus(\"open\")"},
      {"speaker status", [&] { audio.UploadSpeakerStatus("close"); return 0; }, "mc_uploadSpeakerStatus(\"close\")"},
      {"close all speakers", [&] { audio.CloseSpeakerAll(); return 0; }, "mc_closeSpeakerAll()"},
      {"open all speakers", [&] { audio.OpenSpeakerAll(); return 0; }, "mc_openSpeakerAll()"},
      {"close one speaker", [&] { audio.CloseSpeaker("99"); return 0; }, "mc_closeSpeaker(\"99\")"},
      {"unmute all, any argument", [&] { audio.UnMuteAll(-5); return 0; }, "mc_unMuteMicrophoneAll()"},
  };
  for (const auto& c : cases) {
    int result = -1;
    const auto calls = callsAfter([&] { result = c.request(); });
    EXPECT_EQ(result, 0) << c.name;
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0], c.call) << c.name;
  }
}

TEST_F(AudioControllerTest, RequestsWithoutWraperOrConnectionAreDroppedWithResultZero) {
  for (bool attached : {false, true}) {
    audio.SetWebsocketWraper(attached ? &wraper : nullptr);  // attached but never connected
    const auto calls = callsAfter([&] {
      EXPECT_EQ(audio.MuteAudioStream(7), 0);
      EXPECT_EQ(audio.RequestOpenMicrophone(7), 0);
      EXPECT_EQ(audio.MuteAllAudioStreams(), 0);
      audio.UnMuteAll(1);
      audio.CloseSpeaker("7");
    });
    EXPECT_TRUE(calls.empty()) << "attached " << attached;
  }
}

class MockAudioCallBack : public Halvora::IQevAudioController::CallBack {
 public:
  MOCK_METHOD(void, OnMuteMicrophone, (), (override));
  MOCK_METHOD(void, OnRequestOpenMicrophone, (), (override));
  MOCK_METHOD(void, OnCloseSpeaker, (), (override));
  MOCK_METHOD(void, OnRequestOpenSpeaker, (), (override));
};

TEST(AudioControllerRelays, ReachTheCallBackOnlyWhenSet) {
  qevAudioControllerImpl audio;
  testing::StrictMock<MockAudioCallBack> cb;
  audio.OnMuteMicrophone();  // no CallBack yet: dropped
  audio.SetCallBack(&cb);
  {
    testing::InSequence order;
    EXPECT_CALL(cb, OnMuteMicrophone());
    EXPECT_CALL(cb, OnRequestOpenMicrophone());
    EXPECT_CALL(cb, OnCloseSpeaker());
    EXPECT_CALL(cb, OnRequestOpenSpeaker());
  }
  audio.OnMuteMicrophone();
  audio.OnRequestOpenMicrophone();
  audio.OnCloseSpeaker();
  audio.OnRequestOpenSpeaker();
  audio.SetCallBack(nullptr);
  audio.OnRequestOpenSpeaker();  // detached: dropped
}

}  // namespace
}  // namespace servicetest

namespace servicetest {
namespace {

TEST(AudioControllerMicrophone, FalseOnlyWhenAccessIsDenied) {
  using coreaudio::CaptureInit;
  coreaudio::testing::Reset();
  coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Capture, {L"mic-\u00e4", L"Mic", 1.0f});
  coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Render, {L"speaker", L"Speaker", 1.0f});
  const struct {
    CaptureInit result;
    const char* id;
    bool expected;
  } cases[] = {
      {CaptureInit::Ok, "mic-\xc3\xa4", true},
      {CaptureInit::AccessDenied, "mic-\xc3\xa4", false},
      {CaptureInit::OtherFailure, "mic-\xc3\xa4", true},
      {CaptureInit::AccessDenied, "unknown", true},
      {CaptureInit::AccessDenied, "", true},
      {CaptureInit::AccessDenied, "speaker", true},  // no capture endpoint
  };
  Halvora::qevAudioControllerImpl audio;
  for (const auto& c : cases) {
    coreaudio::testing::SetCaptureInitResult(L"mic-\u00e4", c.result);
    coreaudio::testing::SetCaptureInitResult(L"speaker", c.result);
    EXPECT_EQ(audio.CheckMicrophonePermission(c.id), c.expected) << c.id << " " << static_cast<int>(c.result);
  }
  coreaudio::testing::Reset();
}

}  // namespace
}  // namespace servicetest

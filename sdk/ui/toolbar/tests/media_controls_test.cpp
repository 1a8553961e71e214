// The toolbar's microphone, speaker and camera: permission prompts, the order of engine and service
// calls, refused microphone access, level icons, device notices on the manual clock, push-to-talk,
// the speaker lock, a failed camera start, the audio dump and the reports at meeting entry.
#include <qevsdk/config_files.h>

#include "qevtestbed/toolbar_testbed.h"

using namespace toolbartest;

namespace {

std::wstring WindowText(DuiLib::CWindowWnd* w) {
  wchar_t buf[128] = {};
  if (w) ::GetWindowTextW(w->GetHWND(), buf, 128);
  return buf;
}

class MediaControlsTest : public ToolbarTest {
 protected:
  // In the meeting with the microphone muted; the local user is a member unless `host`.
  void Muted(bool host) {
    EnterMeeting();
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(host ? kSelf : 2002);
    ci->SetSelfMicOpen(false);
    MakeToolbar();
    ASSERT_TRUE(bar_->IsAudioMuted());
  }
  std::vector<std::string> MicReports() { return Sent("mc_uploadMicrophoneStatus"); }
  OrderedLog log_;
};

TEST_F(MediaControlsTest, MicrophonePermissionTable) {
  struct Case {
    bool host, selfUnmute, handRaised;
    int requestState;
    bool byRequest;
    const wchar_t* window;  // the prompt shown; null: toggled open, or nothing at all
    bool opens;
  } cases[] = {
      {false, false, false, 0, false, L"request open micphone", false},
      {false, false, true, 0, false, L"continue request open micphone", false},
      {false, false, true, 1, false, L"request open micphone", false},
      {false, false, true, 3, false, nullptr, false},  // a request on its way: nothing, nothing reset
      {false, false, false, 0, true, nullptr, true},
      {false, true, false, 0, false, nullptr, true},
      {true, false, false, 0, false, nullptr, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << "host " << c.host << " self " << c.selfUnmute << " hand " << c.handRaised
                                      << " state " << c.requestState << " byRequest " << c.byRequest);
    Muted(c.host);
    hub_->GetMeetingService()->SetOpenMicBySelf(c.selfUnmute);
    owner_->handRaised = c.handRaised;
    owner_->handState = c.requestState;
    owner_->calls.clear();
    const size_t reportsBefore = MicReports().size();
    log_.Clear();
    Send(132101, nullptr, c.byRequest ? 1 : 0);
    EXPECT_EQ(!bar_->IsAudioMuted(), c.opens);
    EXPECT_EQ(CommonInfo::GetInstance()->IsSelfMicOpen(), c.opens);
    auto* shown = bar_->GetRequestMicPrompt() ? bar_->GetRequestMicPrompt() : bar_->GetNoPermitMicWnd();
    if (c.window) {
      EXPECT_EQ(WindowText(shown), c.window);
      EXPECT_EQ(owner_->calls, std::vector<std::string>{"clear hand state"});
    } else {
      EXPECT_EQ(shown, nullptr);
      EXPECT_TRUE(owner_->calls.empty());
    }
    auto reports = MicReports();
    if (c.opens) {
      ASSERT_EQ(reports.size(), reportsBefore + 1);
      EXPECT_NE(reports.back().find("\"open\""), std::string::npos);
      // The engine opens first, then the service hears it.
      int engine = log_.Find(kEngineUnmute), service = log_.Find(kServiceMic);
      EXPECT_GE(engine, 0);
      EXPECT_GT(service, engine);
      EXPECT_TRUE(Toasted(c.byRequest ? L"T30056" : L"T30055"));
    } else {
      EXPECT_EQ(reports.size(), reportsBefore);
      EXPECT_EQ(log_.Find(kEngineUnmute), -1);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(MediaControlsTest, MutingTellsTheServiceBeforeTheEngine) {
  EnterMeeting();
  MakeToolbar();
  ASSERT_FALSE(bar_->IsAudioMuted());
  MsgRecorder rec({132104});
  Send(132101);
  EXPECT_TRUE(bar_->IsAudioMuted());
  EXPECT_FALSE(CommonInfo::GetInstance()->IsSelfMicOpen());
  EXPECT_EQ(rec.Count(132104), 1);
  int service = log_.Find(kServiceMic), engine = log_.Find(kEngineMute);
  EXPECT_GE(service, 0);
  EXPECT_GT(engine, service);
  EXPECT_NE(MicReports().back().find("\"close\""), std::string::npos);
  EXPECT_TRUE(Toasted(L"T30054"));
  EXPECT_NE(ForeImage(L"btn_audio").find(L"toolbar_btn_micro_off.png"), std::wstring::npos);
}

TEST_F(MediaControlsTest, RefusedMicrophoneAccessLeavesEverythingMuted) {
  coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Capture, {L"mic-0", L"Mic 0"});
  coreaudio::testing::SetCaptureInitResult(L"mic-0", coreaudio::CaptureInit::AccessDenied);
  Muted(true);
  ASSERT_EQ(CommonInfo::GetInstance()->GetAudioRecordDevices().front().id, "mic-0");
  MsgRecorder rec({132104});
  const size_t reportsBefore = MicReports().size();
  log_.Clear();
  Send(132101);
  EXPECT_TRUE(bar_->IsAudioMuted());
  // The record follows the button back, so entry reports and other windows say closed.
  EXPECT_FALSE(CommonInfo::GetInstance()->IsSelfMicOpen());
  EXPECT_EQ(rec.Count(132104), 2);
  EXPECT_TRUE(Toasted(L"T30007"));
  EXPECT_EQ(log_.Find(kEngineUnmute), -1);
  EXPECT_EQ(MicReports().size(), reportsBefore);
  EXPECT_NE(ForeImage(L"btn_audio").find(L"toolbar_btn_micro_off.png"), std::wstring::npos);
}

TEST_F(MediaControlsTest, LevelIcons) {
  EnterMeeting();
  MakeToolbar();
  struct Case {
    int level;
    const wchar_t* icon;
  } cases[] = {{0, L"level2"}, {3000, L"level2"}, {3001, L"level3"}, {6001, L"level4"}, {9001, L"level5"},
               {12001, L"level6"}, {15000, L"level6"}, {15001, L"level7"}};
  for (auto c : cases) {
    bar_->UpdateMicLevel(c.level);
    EXPECT_NE(ForeImage(L"btn_audio").find(c.icon), std::wstring::npos) << c.level;
  }
  bar_->SetMicMuted(true);
  bar_->UpdateMicLevel(9000);
  EXPECT_NE(ForeImage(L"btn_audio").find(L"toolbar_btn_micro_off.png"), std::wstring::npos);
}

TEST_F(MediaControlsTest, DeviceNoticesOnTheManualClock) {
  EnterMeeting(1, 1, 0);
  MakeToolbar(/*newMeeting=*/true);
  Send(132103);  // no camera: the first notice of the process shows at once
  EXPECT_TRUE(Toasted(L"T30005"));
  qevNotifyMessageManager::GetInstance()->DestroyWindows();
  qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
  qev::win32::clock::advanceMs(2999);
  Send(132103);
  EXPECT_FALSE(Toasted(L"T30005"));
  // The first mute of the new meeting never shows the hint after another notice.
  Send(132101);
  EXPECT_FALSE(Toasted(L"T30051"));
  qev::win32::clock::advanceMs(2);
  Send(132103);
  EXPECT_TRUE(Toasted(L"T30005"));
  EXPECT_EQ(owner_->calls, std::vector<std::string>{});  // the camera was off: nothing to stop
}

TEST_F(MediaControlsTest, FirstMuteOfANewMeetingShowsTheHintOnce) {
  EnterMeeting();
  MakeToolbar(/*newMeeting=*/true);
  Send(132101);
  EXPECT_TRUE(Toasted(L"T30051"));
  qevNotifyMessageManager::GetInstance()->DestroyWindows();
  qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
  qev::win32::clock::advanceMs(10000);
  Send(132101);
  Send(132101);
  EXPECT_FALSE(Toasted(L"T30051"));
}

TEST_F(MediaControlsTest, PushToTalk) {
  Muted(true);
  // The focus in an edit box of the kit, the tip-edit control or the browser keeps the key away.
  for (const wchar_t* cls : {L"EditWnd", L"TipEditWnd", L"Chrome_WidgetWin_0"}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = cls;
    ::RegisterClassExW(&wc);
    HWND edit = ::CreateWindowExW(0, cls, L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ::SetFocus(edit);
    Send(132184);
    EXPECT_TRUE(bar_->IsAudioMuted()) << Utf8(cls);
    ::DestroyWindow(edit);
  }
  ::SetFocus(nullptr);
  // Another window's edit box announced its focus.
  Send(132197, reinterpret_cast<void*>(1));
  Send(132184);
  EXPECT_TRUE(bar_->IsAudioMuted());
  Send(132197, nullptr);
  log_.Clear();
  Send(132184);
  EXPECT_FALSE(bar_->IsAudioMuted());
  EXPECT_TRUE(bar_->IsPushToTalk());
  EXPECT_TRUE(Toasted(L"T30051"));  // the first notice of the process: kind 3 through push-to-talk
  Send(132184);  // key repeat
  EXPECT_FALSE(bar_->IsAudioMuted());
  EXPECT_EQ(log_.Find(kEngineUnmute, log_.Find(kEngineUnmute) + 1), -1);
  Send(132185);
  EXPECT_TRUE(bar_->IsAudioMuted());
  EXPECT_FALSE(bar_->IsPushToTalk());
  EXPECT_FALSE(Toasted(L"T30054"));  // no mute toast through the key
  // With the microphone open the key does nothing.
  Send(132101);
  ASSERT_FALSE(bar_->IsAudioMuted());
  Send(132184);
  Send(132185);
  EXPECT_FALSE(bar_->IsAudioMuted());
}

// A member who may not unmute holds Space: the first key-down shows the prompt and clears the hand;
// the key's repeats change nothing until it is released.
TEST_F(MediaControlsTest, HeldSpaceWithoutPermissionPromptsOnce) {
  struct Case {
    bool handRaised;
    const wchar_t* window;
  } cases[] = {{false, L"request open micphone"}, {true, L"continue request open micphone"}};
  for (auto c : cases) {
    SCOPED_TRACE(Utf8(c.window));
    Muted(false);
    hub_->GetMeetingService()->SetOpenMicBySelf(false);
    owner_->handRaised = c.handRaised;
    owner_->handState = 0;
    owner_->calls.clear();
    Send(132184);
    auto* shown = bar_->GetRequestMicPrompt() ? bar_->GetRequestMicPrompt() : bar_->GetNoPermitMicWnd();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(WindowText(shown), c.window);
    const HWND first = shown->GetHWND();
    for (int i = 0; i < 3; ++i) Send(132184);  // the key's repeats
    auto* after = bar_->GetRequestMicPrompt() ? bar_->GetRequestMicPrompt() : bar_->GetNoPermitMicWnd();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetHWND(), first);
    EXPECT_TRUE(::IsWindow(first));
    EXPECT_EQ(owner_->calls, std::vector<std::string>{"clear hand state"});
    EXPECT_TRUE(bar_->IsAudioMuted());
    Send(132185);
    EXPECT_FALSE(bar_->IsPushToTalk());
    // Pressed again, the key prompts again.
    Send(132184);
    EXPECT_EQ(owner_->calls, (std::vector<std::string>{"clear hand state", "clear hand state"}));
    Send(132185);
    TearDown();
    SetUp();
  }
}

TEST_F(MediaControlsTest, SpeakerLockAndShareTipFlag) {
  EnterMeeting();
  CommonInfo::GetInstance()->SetHostId(2002);
  MakeToolbar();
  MsgRecorder rec({132105});
  bar_->DoSetSoundState(true, false);  // switched off from outside, no way back for a member
  EXPECT_TRUE(bar_->IsSoundMuted());
  EXPECT_EQ(rec.Count(132105), 1);
  Send(132102);
  EXPECT_TRUE(bar_->IsSoundMuted());
  EXPECT_TRUE(Toasted(L"T30057"));
  bar_->DoSetSoundState(true, true);
  Send(132102);
  EXPECT_FALSE(bar_->IsSoundMuted());
  EXPECT_TRUE(Toasted(L"T30059"));
  EXPECT_NE(ForeImage(L"btn_sound").find(L"toolbar_btn_sound_on.png"), std::wstring::npos);
  auto speaker = Sent("mc_uploadSpeakerStatus");
  ASSERT_FALSE(speaker.empty());
  EXPECT_NE(speaker.back().find("\"open\""), std::string::npos);

  qevNotifyMessageManager::GetInstance()->DestroyWindows();
  qevNotifyMessageManager::GetInstance()->CreateWindows(main_->hwnd, nullptr, 3);
  CommonInfo::GetInstance()->SetShareTipFlag(1);
  Send(132102);
  EXPECT_TRUE(bar_->IsSoundMuted());
  EXPECT_TRUE(Toasts().empty());
  CommonInfo::GetInstance()->SetShareTipFlag(0);
}

TEST_F(MediaControlsTest, CameraStartFailureStaysOff) {
  EnterMeeting();
  MakeToolbar();
  ASSERT_TRUE(bar_->IsVideoMuted());
  MsgRecorder rec({132106});
  owner_->startVideoOk = false;
  const size_t before = Sent("mc_uploadCameraStatus").size();
  Send(132103);
  EXPECT_TRUE(bar_->IsVideoMuted());
  EXPECT_EQ(owner_->calls, std::vector<std::string>{"start video"});
  EXPECT_EQ(Sent("mc_uploadCameraStatus").size(), before);
  EXPECT_EQ(rec.Count(132106), 1);
  EXPECT_NE(log_.Find("start video stream fail"), -1);
  owner_->startVideoOk = true;
  Send(132103);
  EXPECT_FALSE(bar_->IsVideoMuted());
  EXPECT_TRUE(Toasted(L"T30064"));
  auto cams = Sent("mc_uploadCameraStatus");
  ASSERT_EQ(cams.size(), before + 1);
  EXPECT_NE(cams.back().find("\"open\""), std::string::npos);
}

TEST_F(MediaControlsTest, AudioDumpFileName) {
  // 2023-05-04 10:20:30 UTC; TZ is UTC in the test bed.
  const time_t when = 1683195630;
  EXPECT_EQ(qevMeetingUIToolbar::AudioDumpPath("12345", when), "./log/12345_2023-05-04-10-20-30.audiodump");
  EXPECT_EQ(qevMeetingUIToolbar::AudioDumpPath("../x", when), "./log/x_2023-05-04-10-20-30.audiodump");
  EXPECT_EQ(qevMeetingUIToolbar::AudioDumpPath("/..", when), "./log/meeting_2023-05-04-10-20-30.audiodump");
}

// The two keys are read once per process: each case runs in a fresh copy of the test program.
TEST_F(MediaControlsTest, AudioDumpNeedsBothKeys) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *dump, *debug;
    bool started;
  } cases[] = {{"1", "1", true}, {"0", "1", false}, {"1", "0", false}};
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dump << c.debug);
    auto run = [&] {
      auto dir = std::filesystem::path(::testing::TempDir()) / ("toolbar_cfg_" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      std::ofstream(dir / "config.ini") << "enableAudioDump=" << c.dump << "\ndebugMode=" << c.debug << "\n";
      AppConfig::GetInstance().SetPath((dir / "config.ini").string());
      EnterMeeting();
      qev::toolbar::ToolbarHooks hooks;
      hooks.wallClock = [] { return time_t(1683195630); };
      qev::toolbar::SetToolbarHooks(hooks);
      JoinMeetingInfo info;
      info.meetingId = "../12345";
      CommonInfo::GetInstance()->SetMeetingInfo(info);
      CommonInfo::GetInstance()->SetSelfMicOpen(false);
      MakeToolbar();
      Send(132101);
      bool ok = !bar_->IsAudioMuted() && sim::countCalls(0, "startAudioDump") == (c.started ? 1 : 0);
      if (c.started) {
        bool named = false;
        for (auto& call : sim::calls())
          if (call.op == "startAudioDump")
            named = call.args.find("path=./log/12345_2023-05-04-10-20-30.audiodump") != std::string::npos;
        Send(132101);
        ok = ok && named && sim::countCalls(0, "stopAudioDump") == 1;
        if (!named) for (auto& call : sim::calls()) fprintf(stderr, "%s %s\n", call.op.c_str(), call.args.c_str());
      }
      std::filesystem::remove_all(dir);
      lang_.reset();  // _Exit runs no destructor: the copy's language folder goes here
      fprintf(stderr, ok ? "dump case ok\n" : "dump case wrong\n");
      std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "dump case ok");
  }
}

TEST_F(MediaControlsTest, EntryReportsTheMediaStates) {
  EnterMeeting();
  auto ci = CommonInfo::GetInstance();
  ci->SetSelfCameraOpen(true);
  ci->SetSelfMicOpen(true);
  hub_->GetMeetingService()->SetCloseMicWhenJoin(false);
  MakeToolbar();
  const size_t mics = Sent("mc_uploadMicrophoneStatus").size(), cams = Sent("mc_uploadCameraStatus").size();
  Send(132214);
  auto m = Sent("mc_uploadMicrophoneStatus"), c = Sent("mc_uploadCameraStatus");
  ASSERT_EQ(m.size(), mics + 1);
  ASSERT_EQ(c.size(), cams + 1);
  EXPECT_NE(m.back().find("\"open\""), std::string::npos);
  EXPECT_NE(c.back().find("\"open\""), std::string::npos);
  // A meeting that closes microphones on joining hears "close" whatever the local state.
  hub_->GetMeetingService()->SetCloseMicWhenJoin(true);
  Send(132214);
  EXPECT_NE(Sent("mc_uploadMicrophoneStatus").back().find("\"close\""), std::string::npos);
  // The share-tip flag switches the speaker off and reports it.
  ci->SetShareTipFlag(1);
  Send(132214);
  EXPECT_TRUE(bar_->IsSoundMuted());
  auto s = Sent("mc_uploadSpeakerStatus");
  ASSERT_GE(s.size(), 2u);
  EXPECT_NE(s.back().find("\"close\""), std::string::npos);
  ci->SetShareTipFlag(0);
}

}  // namespace

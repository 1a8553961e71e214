// Membership events through the main window: the model, the view frames, the panels, the
// toolbars, the host notice, toasts and the join and leave sounds; then the members' media
// states, the host's requests and the choice of the big picture.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/device_settings.h>
#include <qevsdk/sdk_hooks.h>
#include <qevsdk/sound_player.h>
#include <win32/clock.h>

#include <chrono>
#include <thread>

#include "qevframe/tips_frame.h"

using namespace maintest;

namespace {

// A view frame in the collection: records the broadcasts it receives.
class RecordingFrame : public qevBaseViewFrame {
 public:
  DuiLib::CDuiString GetSkinFile() override { return L"<Window/>"; }
  void OnMemeberLists(const std::vector<MemberInfo>& list) override {
    std::string ids;
    for (auto& m : list) ids += " " + std::to_string(m.Id);
    g_calls.push_back("frame list" + ids);
  }
  void OnUserJoined(const MemberInfo& m) override { g_calls.push_back("frame joined " + std::to_string(m.Id)); }
  void UserLeave(uint64_t id) override { g_calls.push_back("frame leave " + std::to_string(id)); }
  void onUpdateMeetingHostFlag(uint64_t a, uint64_t b) override {
    g_calls.push_back("frame host " + std::to_string(a) + ">" + std::to_string(b));
  }
  void UpdateActiveSpeakers(std::vector<uint64_t> ids) override {
    std::string s;
    for (auto id : ids) s += " " + std::to_string(id);
    g_calls.push_back("frame speakers" + s);
  }
  void UpdateUserName(uint64_t id, const std::string& n) override {
    g_calls.push_back("frame name " + std::to_string(id) + " " + n);
  }
  void UpdateUserVideoStates(uint64_t id, bool on) override {
    g_calls.push_back("frame video " + std::to_string(id) + (on ? " on" : " off"));
  }
  void UpdateUserAudioStates(uint64_t id, bool on) override {
    g_calls.push_back("frame audio " + std::to_string(id) + (on ? " on" : " off"));
  }
};

std::wstring WindowText(HWND h) {
  wchar_t buf[128] = {};
  ::GetWindowTextW(h, buf, 128);
  return buf;
}

std::vector<uint8_t> TinyWave() {
  std::vector<uint8_t> v;
  auto tag = [&](const char* t) { v.insert(v.end(), t, t + 4); };
  auto u32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
  };
  auto u16 = [&](uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
  };
  tag("RIFF");
  u32(36 + 4);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  tag("data");
  u32(4);
  u32(0);
  return v;
}

// A present member who joined at `joinTime`, speaker on.
MemberInfo Joined(uint64_t id, const std::string& name, uint64_t joinTime, int status = 1) {
  MemberInfo m;
  m.Id = id;
  m.Name = name;
  m.JoinTime = joinTime;
  m.Status = status;
  m.SpeakerOpen = 1;
  return m;
}

class MembersTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    // Texts of this behaviour beyond the fixture's plain ranges.
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(
        std::vector<std::pair<int, std::wstring>>{{30104, L"T30104"}, {30105, L"T30105"}});
    sounds_ = dir_ / "sound";
    std::filesystem::create_directories(sounds_);
    for (const char* f : {"userJoinMusic.wav", "userLeaveMusic.wav"}) {
      auto w = TinyWave();
      std::ofstream(sounds_ / f, std::ios::binary).write(reinterpret_cast<const char*>(w.data()), w.size());
    }
    SetSoundFolder(sounds_.string() + "/");
    player_ = std::make_shared<RecordingWavePlayer>();
    SetWavePlayer(player_);
    DeviceSettings::Instance().SetTextAlert(true);
    DeviceSettings::Instance().SetVoiceAlert(true);
    SetSelf(1);
    CommonInfo::GetInstance()->SetHostId(0);
    CommonInfo::GetInstance()->SetSelfSpeakerOpen(true);
    CommonInfo::GetInstance()->SetSelfMicOpen(false);
    CommonInfo::GetInstance()->SetSelfCameraOpen(false);
    RegisterDoubles();
    Make();
    main->AddViewFrame(&frame_);
    // The service's online count, as the member controller would report it.
    qev::sdk::Hooks hooks;
    hooks.onlineCount = [this] {
      int n = 0;
      if (main)
        for (auto* m : main->GetMemberListInfo()->Self()) n += m->Status == 1;
      return n;
    };
    qev::sdk::SetHooks(hooks);
    g_calls.clear();
  }
  void TearDown() override {
    qev::sdk::SetHooks({});
    if (main) main->RemoveViewFrame(&frame_);
    DeviceSettings::Instance().SetTextAlert(false);
    DeviceSettings::Instance().SetVoiceAlert(false);
    SetWavePlayer(nullptr);
    SetSoundFolder("");
    MainWidgetTest::TearDown();
  }
  // The calls of one child kind (prefix "panel ", "frame " ...) since the last Take.
  std::vector<std::string> Take(const std::string& prefix) {
    std::vector<std::string> out, rest;
    for (auto& c : g_calls) (c.rfind(prefix, 0) == 0 ? out : rest).push_back(c);
    g_calls = rest;
    return out;
  }
  static std::wstring LastToast() {
    auto shown = qevNotifyMessageManager::GetInstance()->GetShownToasts();
    return shown.empty() ? std::wstring() : shown.back().text;
  }
  static bool HasToast(const std::wstring& text, int id = 0) {
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts())
      if (t.text == text && t.toastId == id) return true;
    return false;
  }
  // Waits (bounded) until the player has been given n sounds.
  std::vector<RecordingWavePlayer::Played> WaitSounds(size_t n) {
    for (int i = 0; i < 2000 && player_->played().size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return player_->played();
  }
  PanelDouble* Panel() { return static_cast<PanelDouble*>(main->GetParticipateList()); }

  std::filesystem::path sounds_;
  std::shared_ptr<RecordingWavePlayer> player_;
  RecordingFrame frame_;
};

TEST_F(MembersTest, ListJoinsUpdatesLeavesAndHostChangesReachEveryViewInOrder) {
  MsgRecorder leaves({132124});
  int pending = 0;
  main->AddPendingUserTask(4, [&] { ++pending; });

  // The first page: the local user, a host who was there before, and two offline members.
  auto hamilton = Joined(2, "Alexander Hamilton", 50);
  hamilton.IsHost = 1;
  main->OnMemeberLists({Joined(1, "Me", 100), hamilton, Joined(3, "Off", 0, 0), Joined(6, "Odd", 0, 2)});
  auto* model = main->GetMemberListInfo().get();
  ASSERT_EQ(model->GetUserCount(), 4);
  EXPECT_EQ(model->FindUser(1)->SortKey, 100);
  EXPECT_EQ(model->FindUser(2)->SortKey, 50);
  EXPECT_EQ(model->FindUser(3)->SortKey, -2);
  EXPECT_EQ(model->FindUser(6)->SortKey, -1);
  EXPECT_EQ(Take("panel"), (std::vector<std::string>{"panel joined 1", "panel2 joined 1", "panel joined 2",
                                                      "panel2 joined 2", "panel joined 3", "panel2 joined 3",
                                                      "panel joined 6", "panel2 joined 6"}));
  EXPECT_EQ(Take("frame "), (std::vector<std::string>{"frame list 1 2", "frame host 0>2"}));
  EXPECT_EQ(CommonInfo::GetInstance()->GetHostId(), 2u);
  EXPECT_EQ(Take("toolbar "), (std::vector<std::string>{"toolbar host 2", "toolbar count 2"}));
  EXPECT_EQ(Take("menu "), (std::vector<std::string>{"menu layout button 2"}));
  EXPECT_EQ(LastToast(), L"Alexander HamiltonT30047");  // no join alert: there before the local user
  EXPECT_TRUE(player_->played().empty());

  // A member already in the model arriving again goes to the update, not to a second add.
  main->OnMemeberLists({Joined(3, "Off", 0, 0)});
  EXPECT_EQ(Take("panel"), (std::vector<std::string>{"panel joined 3", "panel2 joined 3", "panel status 3",
                                                      "panel2 status 3"}));

  // Joiners after the local user: toast and sound, the second sound within 1000 ms is skipped;
  // the queued task runs when its member arrives.
  main->OnUserJoined({Joined(4, "Carol", 200)});
  EXPECT_EQ(LastToast(), L"CarolT30029");
  EXPECT_EQ(pending, 1);
  main->OnUserJoined({Joined(5, "Dan", 201)});
  EXPECT_EQ(LastToast(), L"DanT30029");
  EXPECT_EQ(Take("frame "), (std::vector<std::string>{"frame joined 4", "frame joined 5"}));
  EXPECT_EQ(Take("panel"), (std::vector<std::string>{"panel2 joined 4", "panel2 joined 5"}));
  // (the repeated page's update counted too)
  EXPECT_EQ(Take("toolbar count"),
            (std::vector<std::string>{"toolbar count 2", "toolbar count 2", "toolbar count 3", "toolbar count 4"}));
  qev::win32::clock::advanceMs(1001);
  main->OnUserJoined({Joined(7, "Eve", 300)});
  EXPECT_EQ(WaitSounds(2).size(), 2u);  // Carol and Eve; Dan's came too soon

  // An online member going offline leaves (leave toast with the panel's name, cut at 12 + "...").
  g_calls.clear();
  hamilton.Status = 0;
  main->UserUpdate({hamilton});
  EXPECT_EQ(leaves.Count(132124), 1);
  EXPECT_EQ(Take("frame "), (std::vector<std::string>{"frame leave 2", "frame audio 2 off"}));
  EXPECT_EQ(LastToast(), L"Alexander Ha...T30030");
  EXPECT_EQ(WaitSounds(3).size(), 3u);
  // ... and coming back online is a join with one record.
  hamilton.Status = 1;
  main->UserUpdate({hamilton});
  EXPECT_EQ(Take("frame "), (std::vector<std::string>{"frame joined 2"}));
  EXPECT_EQ(model->FindUser(2)->Status, 1);

  // Removal: rows, leave, then the model.
  g_calls.clear();
  main->UserRemove({Joined(4, "Carol", 200)});
  EXPECT_EQ(Take("panel"), (std::vector<std::string>{"panel removed 4", "panel2 removed 4"}));
  EXPECT_EQ(Take("frame "), (std::vector<std::string>{"frame leave 4", "frame audio 4 off"}));
  EXPECT_EQ(model->FindUser(4), nullptr);
  // The leave toast takes the name from the side panel, which lists online joiners only from the
  // first pages: none for Carol.
  EXPECT_EQ(LastToast(), L"Alexander Ha...T30030");

  // A leave of the local user is ignored after the synchronous notice.
  g_calls.clear();
  main->UserLeave(1);
  EXPECT_EQ(leaves.Count(132124), 3);
  EXPECT_TRUE(Take("frame ").empty());
}

TEST_F(MembersTest, LeaveToastCutsNamesByUtf16Units) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"},      // 14: whole
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKL..."},    // 15: 12 + "..."
      {"中文名字中文名字中文名字中文", "中文名字中文名字中文名字中文"},
      {"中文名字中文名字中文名字中文名", "中文名字中文名字中文名字..."},
      // A character outside the basic plane is two units and is never split.
      {"ABCDEFGHIJK\xF0\x9F\x98\x80XYZ", "ABCDEFGHIJK..."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qevMeetingMainWidget::CutName(c.name), c.shown);
  }
}

// A member removed by a "remove" event is named in the leave toast: the name is read before the
// panel's row goes.
TEST_F(MembersTest, ARemovedMemberIsNamedInTheLeaveToast) {
  main->OnMemeberLists({Joined(1, "Me", 100), Joined(2, "Grace", 50)});
  g_calls.clear();
  main->UserRemove({Joined(2, "Grace", 50)});
  EXPECT_EQ(LastToast(), L"GraceT30030");
  EXPECT_EQ(Take("panel"), (std::vector<std::string>{"panel removed 2", "panel2 removed 2"}));
}

TEST_F(MembersTest, ListReadyRunsItsTaskOnceAndFlushesThePanels) {
  int runs = 0;
  main->SetOnMemberListReady([&] { ++runs; });
  main->OnMemeberLists({Joined(1, "Me", 100), Joined(2, "B", 50)});
  g_calls.clear();
  main->OnMemeberListsReady();
  main->OnMemeberListsReady();  // after a reconnect: nothing stale runs again
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(main->IsMemberListReady());
  EXPECT_EQ(Take("panel"), (std::vector<std::string>{"panel flush", "panel2 flush", "panel flush", "panel2 flush"}));
}

TEST_F(MembersTest, HostNoticesAndNameChanges) {
  main->OnMemeberLists({Joined(1, "Me", 100), Joined(2, "B", 50), Joined(3, "", 60)});
  MsgRecorder rec({132114, 132115, 132113});
  // To another member without a name: nothing shown.
  main->ShowHostChangeTip(2, 3);
  EXPECT_TRUE(qevNotifyMessageManager::GetInstance()->GetShownToasts().empty());
  // To the local user with the same previous id: nothing.
  main->ShowHostChangeTip(1, 1);
  EXPECT_EQ(main->GetHostTip(), nullptr);
  // The role comes to the local user: the notice (kind 27) and 132114.
  main->OnHostChanged(2);
  main->OnHostChanged(1);
  ASSERT_NE(main->GetHostTip(), nullptr);
  EXPECT_EQ(main->GetHostTip()->GetKind(), 27);
  EXPECT_EQ(Utf8(WindowText(main->GetHostTip()->GetHWND())), "LocalSetHost");
  AdvanceMs(50, 10);
  EXPECT_EQ(rec.Count(132114), 1);
  EXPECT_TRUE(main->GetMemberListInfo()->FindUser(1)->IsHost);
  // And goes again: 132115 and the owner's event 19.
  owner.calls.clear();
  main->OnHostChanged(2);
  AdvanceMs(50, 10);
  EXPECT_EQ(rec.Count(132115), 1);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"RequestHostPage(19)"}));

  g_calls.clear();
  main->OnMemberNameChanged("1", "New me", true);
  EXPECT_EQ(main->GetUserName(1), "New me");
  EXPECT_EQ(CommonInfo::GetInstance()->GetSelfUserInfo().nickname, "New me");
  EXPECT_EQ(Take("frame "), (std::vector<std::string>{"frame name 1 New me"}));
  EXPECT_TRUE(HasToast(L"T30025"));
  AdvanceMs(50, 10);
  EXPECT_EQ(rec.Count(132113), 1);
}

TEST_F(MembersTest, ActiveSpeakersKeepOnlyOnlineMembersWithMicrophoneOn) {
  auto a = Joined(2, "A", 50);
  a.AudioOpen = 1;
  auto b = Joined(3, "B", 60);
  auto c = Joined(4, "C", 70, 0);
  c.AudioOpen = 1;
  main->SetInMeeting(true);
  main->SetActiveSpeakers({2, 3, 4});
  g_calls.clear();
  main->OnMemeberLists({Joined(1, "Me", 100), a, b, c});
  EXPECT_EQ(main->GetFilteredActiveSpeakers(), (std::vector<uint64_t>{2}));
  EXPECT_EQ(Take("frame speakers"), (std::vector<std::string>{"frame speakers 2"}));
  main->RefreshActiveSpeakers();
  EXPECT_EQ(Take("frame speakers"), (std::vector<std::string>{"frame speakers 2"}));
  EXPECT_TRUE(main->IsUserAudioOn(2));
  EXPECT_FALSE(main->IsUserAudioOn(3));
  EXPECT_FALSE(main->IsUserAudioOn(99));  // not in the model
  EXPECT_FALSE(main->IsSelfAudioOn());
}

TEST_F(MembersTest, SpeakerTipShowsFromTheMinimumMemberCount) {
  UiConfigText("[ui]\nMinShowSpeakerUserMemberCnt=3\n");
  UiConfig::GetInstance().Load();
  ::ShowWindow(main->GetHWND(), SW_SHOW);
  HWND tip = main->GetSpeakerTips()->GetHWND();
  main->OnMemeberLists({Joined(1, "Me", 100), Joined(2, "B", 50)});
  EXPECT_FALSE(::IsWindowVisible(tip));
  g_calls.clear();
  main->OnUserJoined({Joined(3, "C", 150)});
  EXPECT_TRUE(::IsWindowVisible(tip));
  EXPECT_EQ(Take("speakerTips place"), (std::vector<std::string>{"speakerTips place"}));  // placed once
  static_cast<VideoDouble*>(main->GetVideoViewFrame())->mode = 2;  // picture in picture
  main->UpdateSpeakerTipsVisibility(false);
  EXPECT_FALSE(::IsWindowVisible(tip));
}

TEST_F(MembersTest, VotesReachTheirListsForParticipantsOnly) {
  CommonInfo::GetInstance()->SetHostId(2);
  main->OnVoteStarted("{\"id\":1}");
  main->OnVoteStarted("{\"id\":2}");
  main->OnVotePublished("{\"id\":1}");
  EXPECT_EQ(Take("create "), (std::vector<std::string>{"create launchVote video 'Launch vote widget' 80000000 80",
                                                        "create publishVote video 'PublishVote widget' 80000000 80"}));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"launchVote entry {\"id\":1}", "launchVote entry {\"id\":2}",
                                                "publishVote entry {\"id\":1}"}));
  CommonInfo::GetInstance()->SetHostId(1);
  g_calls.clear();
  main->OnVoteStarted("{\"id\":3}");
  EXPECT_TRUE(g_calls.empty());
  MsgRecorder rec({132201});
  main->OnVoteAmountChanged(1, "3", 0);
  AdvanceMs(50, 10);
  ASSERT_EQ(rec.Count(132201), 1);
  EXPECT_EQ(*static_cast<std::string*>(rec.got[0].payload), "3");
}

// ---- media states ----

TEST_F(MembersTest, CameraStatesFollowTerminalKindsPendingMembersAndTheFirstStream) {
  auto dh = Joined(2, "dh", 50);
  dh.StreamVersion = "dh4.0";
  auto sip = Joined(3, "sip", 60);
  sip.Platform = "sipgateway";
  main->OnMemeberLists({Joined(1, "Me", 100), dh, sip, Joined(4, "pc", 70)});
  auto* model = main->GetMemberListInfo().get();
  for (uint64_t id : {2u, 3u}) {
    SCOPED_TRACE(id);
    main->UpdateUserVideoStates(id, 5, true, false);  // dropped: these report through device status
    EXPECT_FALSE(model->FindUser(id)->VideoOpen);
    main->OnMemberDeviceStatusChanged(std::to_string(id), 0, true);
    EXPECT_TRUE(model->FindUser(id)->VideoOpen);
  }
  g_calls.clear();
  main->OnMemberDeviceStatusChanged("2", 0, true);  // already on: nothing
  EXPECT_TRUE(Take("frame video").empty());
  main->OnMemberDeviceStatusChanged("2", 1, true);  // kind 1: the microphone
  EXPECT_TRUE(model->IsUserAudioOn(2));
  main->OnMemberDeviceStatusChanged("2", 2, false);  // other kinds: ignored
  EXPECT_TRUE(model->FindUser(2)->VideoOpen);

  main->UpdateUserVideoStates(4, 11, true, false);
  main->UpdateUserVideoStates(4, 12, true, false);
  EXPECT_EQ(main->GetVideoStreams().at(4), 11);  // the first stream id stays
  main->UpdateUserVideoStates(4, 11, false, false);
  EXPECT_EQ(main->GetVideoStreams().count(4), 0u);

  // A member not yet present: applied when they come, dropped while they are still offline.
  main->UpdateUserVideoStates(8, 21, true, false);
  main->UpdateUserVideoStates(9, 22, true, false);
  main->RunPendingUserTasks(9);
  EXPECT_EQ(model->FindUser(9), nullptr);
  main->OnUserJoined({Joined(8, "late", 300), Joined(9, "off", 0, 0)});
  EXPECT_TRUE(model->FindUser(8)->VideoOpen);
  EXPECT_EQ(main->GetVideoStreams().at(8), 21);
  EXPECT_FALSE(model->FindUser(9)->VideoOpen);
}

TEST_F(MembersTest, LocalStreamsAndDeviceButtons) {
  main->OnMemeberLists({Joined(1, "Me", 100)});
  CommonInfo::GetInstance()->SetLocalVideoStreamId(3);
  g_calls.clear();
  EXPECT_TRUE(main->StartSelfVideo());
  EXPECT_TRUE(main->GetMemberListInfo()->FindUser(1)->VideoOpen);
  main->StopSelfVideo();
  static_cast<VideoDouble*>(main->GetVideoViewFrame())->startOk = false;
  EXPECT_FALSE(main->StartSelfVideo());
  EXPECT_EQ(Take("video "), (std::vector<std::string>{"video start self video 1", "video stop self video 1 3",
                                                       "video start self video 1"}));
  EXPECT_EQ(Take("toolbar button"), (std::vector<std::string>{"toolbar button 2 open", "toolbar button 2 muted",
                                                               "toolbar button 2 muted"}));
  main->UpdateUserAudioStates(1, true);
  EXPECT_EQ(Take("toolbar mic"), (std::vector<std::string>{"toolbar mic muted 0"}));
}

TEST_F(MembersTest, SelectVideoRefusesWhatTheMeetingDoesNotAllow) {
  auto ci = CommonInfo::GetInstance();
  struct Case {
    const char* name;
    int online;  // members online besides the local user
    std::function<void()> setup;
    uint64_t select;
    std::string call;  // video frame call, empty: none
    int toast;         // language id of the refusal, 0: none
  } cases[] = {
      {"self", 3, [] {}, 1, "", 0},
      {"clear", 3, [] {}, 0, "video big picture 0", 0},
      {"fewer than three online", 1, [] {}, 2, "", 20054},
      {"selected", 3, [] {}, 2, "video big picture 2", 0},
      {"main video set", 3, [ci] { ci->SetMainVideoUserId(3); }, 2, "", 20054},
      {"speaker view set", 3, [ci] { ci->SetSpeakerViewUserId(3); }, 2, "", 20054},
      {"view flag", 3, [ci] { ci->SetViewFlag(true); }, 2, "", 20054},
      {"whiteboard shared", 3, [ci] { ci->SetShareUserId(3); ci->SetWhiteboardShare(true); }, 2, "", 30003},
      {"self sharing", 3, [ci] { ci->SetShareUserId(1); ci->SetShareState(1); }, 2, "", 30003},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    main->GetMemberListInfo()->Clear();
    std::vector<MemberInfo> list{Joined(1, "Me", 100)};
    for (int i = 0; i < c.online; ++i) list.push_back(Joined(2 + i, "m", 50));
    main->OnMemeberLists(list);
    ci->SetBigPictureUserId(0);
    c.setup();
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);  // closes the shown toasts
    qevNotifyMessageManager::GetInstance()->SetOwner(main->GetVideoViewHwnd());
    g_calls.clear();
    main->SelectVideo(c.select);
    auto calls = Take("video big");
    EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    EXPECT_EQ(HasToast(L"T" + std::to_wstring(c.toast)), c.toast != 0);
    ci->SetMainVideoUserId(0);
    ci->SetSpeakerViewUserId(0);
    ci->SetViewFlag(false);
    ci->SetShareUserId(0);
    ci->SetShareState(4);
    ci->SetWhiteboardShare(false);
  }
  // Selecting the selected member again clears it; the viewer toolbar follows while a video
  // share is watched.
  ASSERT_NE(main->CreateShareViewerToolBar(), nullptr);
  ci->SetShareUserId(3);
  main->SelectVideo(2);
  main->SelectVideo(2);
  EXPECT_EQ(Take("video big"), (std::vector<std::string>{"video big picture 2", "video big picture 0"}));
  EXPECT_EQ(Take("viewerBar big"), (std::vector<std::string>{"viewerBar big video on", "viewerBar big video off"}));
}

TEST_F(MembersTest, HostRequestsAndClosedSpeakers) {
  auto me = Joined(1, "Me", 100);
  me.AudioOpen = 1;
  main->OnMemeberLists({me, Joined(2, "Host", 50)});
  auto ci = CommonInfo::GetInstance();
  // The local user is host: a mute request changes nothing.
  ci->SetHostId(1);
  g_calls.clear();
  main->UserAudioStateMute(0);
  EXPECT_TRUE(main->GetMemberListInfo()->IsUserAudioOn(1));
  EXPECT_TRUE(g_calls.empty());
  main->OnCloseSpeaker();
  EXPECT_TRUE(g_calls.empty());
  // A participant is muted, told so, and the toolbar follows.
  ci->SetHostId(2);
  main->UserAudioStateMute(0);
  EXPECT_FALSE(main->GetMemberListInfo()->IsUserAudioOn(1));
  EXPECT_EQ(LastToast(), L"T30105");
  EXPECT_EQ(Take("toolbar"), (std::vector<std::string>{"toolbar audio state 11", "toolbar mic muted 1"}));
  main->UserVideoStateMute(2);
  EXPECT_EQ(Take("panel"), (std::vector<std::string>{"panel video 2 off", "panel2 video 2 off"}));
  // Asked to open the microphone: the request pop-up, the hand state 1; an open microphone only logs.
  main->UserAudioStateUnMute();
  EXPECT_EQ(main->GetAudioTips(), nullptr);
  ci->SetSelfMicOpen(false);
  main->UserAudioStateUnMute();
  ASSERT_NE(main->GetAudioTips(), nullptr);
  EXPECT_EQ(main->GetAudioTips()->GetKind(), 0);
  EXPECT_EQ(main->GetHandState(), 1);
  main->UpdateUserAudioStates(1, true);  // opening the microphone closes the request
  EXPECT_EQ(main->GetAudioTips(), nullptr);
  ci->SetSelfCameraOpen(true);
  main->UserVideoStateUnMute();
  EXPECT_EQ(main->GetVideoTips(), nullptr);
  ci->SetSelfCameraOpen(false);
  main->UserVideoStateUnMute();
  ASSERT_NE(main->GetVideoTips(), nullptr);
  EXPECT_EQ(Utf8(WindowText(main->GetVideoTips()->GetHWND())), "VideoTips");
  // Speakers closed by the host.
  g_calls.clear();
  ci->SetSelfSpeakerOpen(false);
  main->OnCloseSpeaker();
  EXPECT_TRUE(g_calls.empty());
  ci->SetSelfSpeakerOpen(true);
  main->OnCloseSpeaker();
  EXPECT_EQ(Take("toolbar"), (std::vector<std::string>{"toolbar sound state 10"}));
  EXPECT_TRUE(HasToast(L"T30031", 3));
}

}  // namespace

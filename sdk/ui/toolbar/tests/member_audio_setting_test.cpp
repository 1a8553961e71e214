// The host's member audio settings: placement above the anchor, options from the meeting service,
// the join pair in a grouped and an ungrouped layout, the waiting room, focus loss and the lost
// host role.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <qevframe/text_util.h>

#include "qevtestbed/toolbar_testbed.h"
#include "qevtoolbar/member_audio_setting.h"

using namespace toolbartest;

namespace {

// The window over a layout given as text (the grouped fixture).
class FixtureSettingWnd : public qevMemberAudioSettingWnd {
 public:
  FixtureSettingWnd(std::wstring xml, RECT rc) : qevMemberAudioSettingWnd(rc.left, rc.top, rc.right, rc.bottom), xml_(std::move(xml)) {}

 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return xml_.empty() ? qevMemberAudioSettingWnd::GetSkinFile() : DuiLib::CDuiString(xml_.c_str());
  }

 private:
  std::wstring xml_;
};

std::wstring GroupedFixture() {
  auto path = std::filesystem::path(QEV_TEST_DATA) / "member_audio_setting_grouped.xml";
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  s = s.substr(s.find("<Window"));
  return qev::frame::Utf8ToWide(s);
}

class MemberAudioSettingTest : public ToolbarTest {
 protected:
  void TearDown() override {
    DestroyAndDeleteWindow(wnd_);
    wnd_ = nullptr;
    ToolbarTest::TearDown();
  }
  void Open(bool grouped) {
    DestroyAndDeleteWindow(wnd_);
    wnd_ = new FixtureSettingWnd(grouped ? GroupedFixture() : L"", RECT{500, 400, 560, 430});
    ASSERT_NE(wnd_->Create(main_->hwnd, L"part item menu", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW), nullptr);
    Pump();
  }
  DuiLib::COptionUI* Opt(const wchar_t* name) {
    return static_cast<DuiLib::COptionUI*>(wnd_->GetPaintManager().FindControl(name));
  }
  // Every change uploads the settings: the server's answer is awaited.
  void Click(const wchar_t* name) {
    Settle([&] {
      Opt(name)->Activate();
      Pump();
    });
  }
  // A click that changes nothing uploads nothing.
  void ClickQuiet(const wchar_t* name) {
    Opt(name)->Activate();
    Pump();
  }
  std::vector<std::string> Settings() { return Sent("mc_setMeetingConfig"); }
  FixtureSettingWnd* wnd_ = nullptr;
};

TEST_F(MemberAudioSettingTest, OpensAboveTheAnchorWithTheServicesOptions) {
  EnterMeeting();
  auto* ms = hub_->GetMeetingService();
  ms->SetCloseMicWhenJoin(true);
  ms->SetOpenMicBySelf(false);
  Settle([&] { ms->SetAllowJoinPermission(Halvora::kJoinOnlyInvite); });
  CommonInfo::GetInstance()->SetWaitingRoomEnabled(true);
  Open(false);
  RECT r{};
  ::GetWindowRect(wnd_->GetHWND(), &r);
  EXPECT_EQ(r.right, 560);
  EXPECT_EQ(r.bottom, 400 - 4);
  EXPECT_TRUE(Opt(L"chk_mute_join")->IsSelected());
  EXPECT_FALSE(Opt(L"chk_unmute_by_self")->IsSelected());
  EXPECT_FALSE(Opt(L"chk_all_in")->IsSelected());
  EXPECT_TRUE(Opt(L"chk_invite_in")->IsSelected());
  EXPECT_TRUE(Opt(L"chk_open_waiting_room")->IsSelected());
  EXPECT_EQ(std::wstring(Opt(L"chk_all_in")->GetText()), L"T265");
}

TEST_F(MemberAudioSettingTest, OneClickSwitchesTheJoinPairInBothLayouts) {
  EnterMeeting();
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "ungrouped");
    Settle([&] { hub_->GetMeetingService()->SetAllowJoinPermission(Halvora::kJoinFree); });
    Open(grouped);
    ASSERT_TRUE(Opt(L"chk_all_in")->IsSelected());
    const size_t before = Settings().size();
    Click(L"chk_invite_in");
    EXPECT_FALSE(Opt(L"chk_all_in")->IsSelected());
    EXPECT_TRUE(Opt(L"chk_invite_in")->IsSelected());
    auto sent = Settings();
    ASSERT_EQ(sent.size(), before + 1);  // once per user action
    EXPECT_NE(sent.back().find("onlyinvite"), std::string::npos);
    EXPECT_EQ(int(hub_->GetMeetingService()->GetAllowJoinPermission()), 1);
    // A click on the active option keeps it (grouped: no event at all, so nothing is sent).
    if (grouped) ClickQuiet(L"chk_invite_in");
    else Click(L"chk_invite_in");
    EXPECT_FALSE(Opt(L"chk_all_in")->IsSelected());
    EXPECT_TRUE(Opt(L"chk_invite_in")->IsSelected());
    EXPECT_EQ(int(hub_->GetMeetingService()->GetAllowJoinPermission()), 1);
    Click(L"chk_all_in");
    EXPECT_TRUE(Opt(L"chk_all_in")->IsSelected());
    EXPECT_FALSE(Opt(L"chk_invite_in")->IsSelected());
    EXPECT_EQ(int(hub_->GetMeetingService()->GetAllowJoinPermission()), 0);
  }
}

TEST_F(MemberAudioSettingTest, MuteOptionsWaitingRoomFocusLossAndHostLoss) {
  EnterMeeting();
  auto* ms = hub_->GetMeetingService();
  ms->SetCloseMicWhenJoin(false);
  CommonInfo::GetInstance()->SetWaitingRoomEnabled(false);
  Open(false);
  size_t before = Settings().size();
  Click(L"chk_mute_join");
  EXPECT_TRUE(ms->GetCloseMicWhenJoin());
  EXPECT_EQ(Settings().size(), before + 1);
  // Waiting room on opens it directly; off only asks the member panel.
  Click(L"chk_open_waiting_room");
  auto open = Sent("mc_openWaitingRoom");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_NE(open[0].find("0"), std::string::npos);
  MsgRecorder rec({132325});
  Click(L"chk_open_waiting_room");
  EXPECT_EQ(rec.Count(132325), 0);
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132325), 1);
  EXPECT_EQ(Sent("mc_openWaitingRoom").size(), 1u);
  // Focus loss: the settings once more, then closed.
  HWND h = wnd_->GetHWND();
  ::SetFocus(h);
  Pump();
  before = Settings().size();
  ::SetFocus(main_->hwnd);
  Pump();
  EXPECT_EQ(Settings().size(), before + 1);
  EXPECT_FALSE(::IsWindow(h));
  // Losing the host role closes a fresh one.
  Open(false);
  h = wnd_->GetHWND();
  Send(132115);
  Pump();
  EXPECT_FALSE(::IsWindow(h));
}

}  // namespace

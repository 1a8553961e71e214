// Member-row buttons, role label and the row itself, built from the row's skin layout inside a
// list: hover rules by role, widths, identity and avatar, marks, and the copy for search results.
#include <qevframe/base_wnd.h>

#include "qevtestbed/frame_testbed.h"
#include "qevtiles/member_row.h"
#include "qevtiles/name_labels.h"
#include "qevtiles/tile_controls.h"

using namespace frametest;

namespace {

class ListWnd : public qevShadeTransWnd {
 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return LR"(<Window size="400,300"><VerticalLayout><List name="list" width="400" height="300"/></VerticalLayout></Window>)";
  }

 public:
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    if (auto* c = CreateTilesControl(cls)) return c;
    return qevShadeTransWnd::CreateControl(cls);
  }
  CPUserItemEx* AddRow() {
    DuiLib::CDialogBuilder builder;
    auto* row = static_cast<CPUserItemEx*>(builder.Create(L"skin/layout/member_row.xml", nullptr, this, &m_pm));
    if (!row) return nullptr;
    static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"list"))->Add(row);
    row->BuildItem();
    return row;
  }
};

class MemberRowTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    SetSelf(1);
    ASSERT_NE(w_.Create(nullptr, L"members", WS_POPUP | WS_VISIBLE, 0, 0, 0, 400, 300), nullptr);
    w_.m_pm.UpdateLayout();
  }
  void TearDown() override {
    ::DestroyWindow(w_.GetHWND());
    FrameTest::TearDown();
  }
  CPUserItemEx* Row(int64_t id, const std::string& name, int join = 1) {
    auto* row = w_.AddRow();
    EXPECT_NE(row, nullptr);
    row->SetUserInfo(id, name, 0, 0, 1.0, join, false);
    w_.m_pm.UpdateLayout();
    return row;
  }
  template <class T = DuiLib::CControlUI>
  T* Child(CPUserItemEx* row, const wchar_t* name) {
    return static_cast<T*>(w_.m_pm.FindSubControlByName(row, name));
  }
  ListWnd w_;
};

std::wstring FirstImage(DuiLib::CControlUI* c) {
  DuiLib::CRecordingCanvas canvas;
  c->PaintStatusImage(canvas);
  auto ops = canvas.OpsOf(DuiLib::PaintOpKind::Image);
  return ops.empty() ? L"" : std::wstring(ops[0].text.GetData());
}

std::vector<DWORD> Fills(DuiLib::CControlUI* c) {
  DuiLib::CRecordingCanvas canvas;
  c->PaintBkColor(canvas);
  std::vector<DWORD> out;
  for (auto& op : canvas.OpsOf(DuiLib::PaintOpKind::FillRect)) out.push_back(op.color);
  return out;
}

TEST_F(MemberRowTest, ButtonsBindToTheirRowAndPaintByHoverHotAndPress) {
  CUserItemButton unbound;
  EXPECT_EQ(unbound.GetUserId(), 0);
  EXPECT_EQ(unbound.GetBoundName(), "");
  auto* row = Row(42, "Bob");
  auto* more = Child<CUserItemButton>(row, L"btn_more");
  EXPECT_EQ(more->GetUserId(), 42);
  EXPECT_EQ(more->GetBoundName(), "");  // the row keeps the default answer

  auto* video = Child<CUserItemButton>(row, L"btn_video");
  video->SetAttribute(L"bkcolor", L"#FF101010");
  video->SetVisible(true);
  w_.m_pm.UpdateLayout();
  RECT p = video->GetPos();
  POINT at{p.left + 3, p.top + 3};
  ::ClientToScreen(w_.GetHWND(), &at);
  desktop::injectMouseMove(at);
  desktop::injectMouseButton(desktop::MouseButton::Left, true, at);
  Pump();
  ASSERT_TRUE(video->IsHot());
  ASSERT_TRUE(video->IsPressed());
  video->SetHover(false);
  EXPECT_EQ(Fills(video), (std::vector<DWORD>{0xFF101010u}));  // row not hovered: only bkcolor
  video->SetHover(true);
  EXPECT_EQ(Fills(video), (std::vector<DWORD>{0xFF2C2D30u, 0xFF3A3B3Fu, 0xFF006BE5u}));
  desktop::injectMouseButton(desktop::MouseButton::Left, false, at);
  Pump();
  EXPECT_FALSE(video->IsPressed());
  EXPECT_EQ(Fills(video), (std::vector<DWORD>{0xFF2C2D30u, 0xFF3A3B3Fu}));
  // Status image: the hover image for a hovered row, the normal one otherwise.
  row->SetVideoMuted(true);
  EXPECT_NE(FirstImage(video).find(L"video_closed_hover"), std::wstring::npos);
  video->SetHover(false);
  EXPECT_NE(FirstImage(video).find(L"video_closed_normal"), std::wstring::npos);
}

TEST_F(MemberRowTest, AudioLevelsFromVolume) {
  CUserAudioButton audio;
  EXPECT_EQ(audio.GetLevel(), -1);
  struct Case {
    int volume, level;
  } cases[] = {{2999, 0}, {3000, 1}, {15000, 5}, {17999, 5}, {32767, 5}, {100000, 5}, {0, 0}, {-5, 0}, {-6000, 0}};
  for (auto& c : cases) {
    audio.SetVolume(c.volume);
    EXPECT_EQ(audio.GetLevel(), c.level) << c.volume;
  }
  audio.SetMuted(true);
  EXPECT_EQ(audio.GetLevel(), -1);
  audio.SetMuted(false);
  EXPECT_EQ(audio.GetLevel(), 0);

  // Images: level i shows image i + 1, hover list for a hovered row, the closed image at -1.
  auto* row = Row(7, "Carol");
  auto* btn = Child<CUserAudioButton>(row, L"btn_audio");
  row->SetAudioMuted(false);
  row->UpdateAudioLevel(9000);
  EXPECT_NE(FirstImage(btn).find(L"open_normal_4_"), std::wstring::npos);
  btn->SetHover(true);
  EXPECT_NE(FirstImage(btn).find(L"open_hover_4_"), std::wstring::npos);
  row->UpdateAudioLevel(-3000);  // an open microphone never shows the closed image
  EXPECT_NE(FirstImage(btn).find(L"open_hover_1_"), std::wstring::npos);
  row->SetAudioMuted(true);
  row->UpdateAudioLevel(30000);  // ignored while muted
  EXPECT_NE(FirstImage(btn).find(L"closed_hover"), std::wstring::npos);
  btn->SetHover(false);
  EXPECT_NE(FirstImage(btn).find(L"closed_normal"), std::wstring::npos);
}

TEST_F(MemberRowTest, RoleLabelTextsAndColoursByRoleAndJoinState) {
  CUserRoleLabel label;
  label.SetAttribute(L"speakercolor", L"#FF00AA00");
  label.SetAttribute(L"hostcolor", L"FF0000AA");
  label.SetAttribute(L"hostofflinecolor", L"#FF777777");
  label.SetAttribute(L"offlinecolor", L"#FF333333");
  label.SetTextColor(0xFF123456);
  struct Case {
    unsigned role;
    int join;
    const wchar_t* text;
    std::vector<DWORD> fill;
  } cases[] = {
      {CUserRoleLabel::RoleHost | CUserRoleLabel::RoleSpeaker, 1, L"T20007", {0xFF00AA00u}},  // host text on the speaker colour
      {CUserRoleLabel::RoleHost, 1, L"T20007", {0xFF0000AAu}},
      {CUserRoleLabel::RoleSpeaker, 1, L"T20018", {0xFF00AA00u}},
      {CUserRoleLabel::RoleCoRole, 1, L"T20200", {0xFF0078FFu}},
      {CUserRoleLabel::RoleGuest, 1, L"", {}},
      {CUserRoleLabel::RoleHost, 0, L"T20007", {0xFF777777u}},
      {CUserRoleLabel::RoleHost, 2, L"T20007", {0xFF777777u}},
  };
  for (auto& c : cases) {
    label.SetRoleState(c.role);
    label.SetJoinState(c.join);
    EXPECT_EQ(std::wstring(label.GetText().GetData()), c.text) << c.role << "/" << c.join;
    EXPECT_EQ(Fills(&label), c.fill) << c.role << "/" << c.join;
  }
  // An offline host reads white for that paint only.
  label.SetText(L"H");
  DuiLib::CRecordingCanvas canvas;
  label.PaintText(canvas);
  ASSERT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::Text).size(), 1u);
  EXPECT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::Text)[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(label.GetTextColor(), 0xFF123456u);
  EXPECT_TRUE(label.IsVisible());

  // Going offline while not host hides the label for good.
  CUserRoleLabel guest;
  guest.SetRoleState(CUserRoleLabel::RoleGuest);
  guest.SetJoinState(0);
  EXPECT_EQ(std::wstring(guest.GetText().GetData()), L"T20016");
  EXPECT_FALSE(guest.IsVisible());
  guest.SetJoinState(1);
  EXPECT_FALSE(guest.IsVisible());
  guest.SetJoinState(2);
  EXPECT_EQ(std::wstring(guest.GetText().GetData()), L"T20017");
  // Add and remove only change what differs.
  guest.AddRoleState(CUserRoleLabel::RoleSpeaker);
  guest.RemoveRoleState(CUserRoleLabel::RoleGuest);
  EXPECT_EQ(guest.GetRoleState(), unsigned(CUserRoleLabel::RoleSpeaker));
}

TEST_F(MemberRowTest, HoverReachesTheButtonsBySelfHostAndParticipant) {
  struct Case {
    const char* who;
    uint64_t host;
    int64_t rowId;
    bool handup, audio, video, more;
  } cases[] = {
      {"own row", 9, 1, false, true, true, true},
      {"host on another row", 1, 5, true, true, true, true},
      {"participant on another row", 9, 5, false, false, false, true},
  };
  for (auto& c : cases) {
    CommonInfo::GetInstance()->SetHostId(c.host);
    auto* row = Row(c.rowId, "Dana");
    const wchar_t* names[] = {L"btn_handup", L"btn_audio", L"btn_video", L"btn_more"};
    bool want[] = {c.handup, c.audio, c.video, c.more};
    row->SetHover(true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Child<CUserItemButton>(row, names[i])->IsHover(), want[i]) << c.who << " " << i;
    EXPECT_EQ(Child(row, L"btn_handup")->IsEnabled(), c.host == 1) << c.who;
    EXPECT_EQ(Fills(row), (std::vector<DWORD>{0xFF2C2D30u})) << c.who;
    // A participant's leaving row un-hovers every button, not only "more".
    for (int i = 0; i < 4; ++i) Child<CUserItemButton>(row, names[i])->SetHover(true);
    row->SetHover(false);
    if (std::string(c.who) == "participant on another row") {
      for (int i = 0; i < 4; ++i) EXPECT_FALSE(Child<CUserItemButton>(row, names[i])->IsHover()) << i;
    }
    EXPECT_EQ(Fills(row), (std::vector<DWORD>{0xFF1F2023u}));
  }
}

TEST_F(MemberRowTest, WidthsOfTheStatusAndMiddlePartsNormalAndInTheWaitingRoom) {
  auto* row = Row(5, "Eve");
  auto* status = Child<DuiLib::CContainerUI>(row, L"hlayout_right_status");
  auto* mid = Child(row, L"vlayout_mid");
  // Online: audio, video, more visible: 3 × 24 + 2 × 4.
  row->SetPos(row->GetPos());
  EXPECT_EQ(status->GetFixedWidth(), 80);
  EXPECT_EQ(mid->GetFixedWidth(), 400 - (80 + 32 + 24));
  row->SetShareState(2);
  Child(row, L"lbl_share")->SetVisible(true);
  row->SetHandUp(true);
  EXPECT_EQ(status->GetFixedWidth(), 5 * 24 + 4 * 4);
  row->SetShareState(4);
  row->SetHandUp(false);
  EXPECT_EQ(status->GetFixedWidth(), 80);
  // Waiting room: admit and remove (with the admit-more) counted by current width, plus "more"'s width.
  row->SetWaitingRoom(true);
  row->SetPos(row->GetPos());
  w_.m_pm.UpdateLayout();
  row->SetPos(row->GetPos());
  EXPECT_FALSE(Child(row, L"btn_audio")->IsVisible());
  EXPECT_TRUE(Child(row, L"btn_out")->IsVisible());
  int in = Child(row, L"btn_in")->GetWidth(), inMore = Child(row, L"btn_in_more")->GetWidth(), out = Child(row, L"btn_out")->GetWidth();
  EXPECT_EQ(status->GetFixedWidth(), 4 * 1 + 1 + in + inMore + out + 24);
  EXPECT_EQ(mid->GetFixedWidth(), 400 - (status->GetFixedWidth() + 32 + 24) + 22);
  EXPECT_TRUE(row->IsWaitingRoom());
  // Disabled rows hide their status part.
  row->SetEnabled(false);
  EXPECT_FALSE(status->IsVisible());
  row->SetEnabled(true);
  EXPECT_TRUE(status->IsVisible());
}

TEST_F(MemberRowTest, IdentityShortNameAvatarAndTerminal) {
  struct Case {
    std::string name;
    std::wstring shortName;
  } cases[] = {
      {"Al", L"Al"},
      {"Anna Lee", L"ee"},
      {"Ann Marie", L"ie"},  // nine characters, the last two
      // Beyond the BMP: a wide character is a whole code point, so the cut never splits one.
      {"\xE5\xBC\xA0\xE4\xB8\x89\xF0\x9F\x98\x80", std::wstring{wchar_t(0x4E09), wchar_t(0x1F600)}},
  };
  for (auto& c : cases) {
    auto* row = Row(5, c.name);
    auto* shortName = Child(row, L"lbl_short_name");
    EXPECT_EQ(std::wstring(shortName->GetText().GetData()), c.shortName) << c.name;
    EXPECT_EQ(shortName->GetBkColor(), 0xCC0078FFu);
    EXPECT_EQ(row->GetUserName(), c.name);
  }
  auto* self = Row(1, "Me");
  EXPECT_TRUE(Child<CMemberNameLabel>(self, L"lbl_name")->IsSelf());
  auto* offline = Row(6, "Off", 0);
  EXPECT_EQ(Child(offline, L"lbl_short_name")->GetBkColor(), 0xCCCCCCCCu);
  EXPECT_FALSE(Child(offline, L"lbl_short_name")->IsEnabled());
  EXPECT_EQ(std::wstring(Child(offline, L"lbl_offline")->GetText().GetData()), L"T20016");
  EXPECT_TRUE(Child(offline, L"lbl_offline")->IsVisible());
  Child(offline, L"lbl_offline")->SetText(L"kept");
  offline->SetJoinState(0);  // unchanged: nothing
  EXPECT_EQ(std::wstring(Child(offline, L"lbl_offline")->GetText().GetData()), L"kept");

  // A "rooms" device shows the device avatar; a later "web" does not bring the initials back.
  auto* rooms = Row(8, "Room A");
  rooms->SetTerminalType("rooms");
  EXPECT_FALSE(Child(rooms, L"lbl_short_name")->IsVisible());
  EXPECT_TRUE(Child(rooms, L"lbl_head_icon")->IsVisible());
  EXPECT_EQ(Child(rooms, L"lbl_head_icon")->GetBkColor(), 0xCC0078FFu);
  rooms->SetTerminalType("web");
  EXPECT_FALSE(Child(rooms, L"lbl_short_name")->IsVisible());
  EXPECT_EQ(rooms->GetTerminalType(), "web");
}

TEST_F(MemberRowTest, OfflineRowsMoreButtonAndHandUpOnlyWhenOnline) {
  auto* gateway = Row(9, "Gate", 0);
  gateway->SetTerminalType("sipgateway");
  gateway->SetPos(gateway->GetPos());
  EXPECT_FALSE(Child(gateway, L"btn_more")->IsVisible());
  EXPECT_FALSE(Child(gateway, L"btn_audio")->IsVisible());
  auto* other = Row(10, "Other", 0);
  other->SetTerminalType("web");
  other->SetPos(other->GetPos());
  EXPECT_TRUE(Child(other, L"btn_more")->IsVisible());
  other->SetHandUp(true);
  EXPECT_FALSE(other->IsHandUp());
  EXPECT_FALSE(Child(other, L"btn_handup")->IsVisible());

  auto* online = Row(11, "On");
  online->SetHandUp(true);
  EXPECT_TRUE(online->IsHandUp());
  EXPECT_TRUE(Child(online, L"btn_handup")->IsVisible());
  EXPECT_EQ(std::wstring(Child(online, L"btn_handup")->GetToolTip().GetData()), L"T20024");
  online->SetHandUpPassive(true);
  EXPECT_NE(std::wstring(Child<DuiLib::CButtonUI>(online, L"btn_handup")->GetHotImage()).find(L"userlst_handup.png"), std::wstring::npos);
  online->SetActionButtonsVisible(false, true, false);
  online->SetPos(online->GetPos());
  EXPECT_FALSE(Child(online, L"btn_video")->IsVisible());
  EXPECT_FALSE(Child(online, L"btn_more")->IsVisible());
}

TEST_F(MemberRowTest, RolesTooltipsAndTheCopyWithoutCoRole) {
  CommonInfo::GetInstance()->SetHostId(5);
  auto* host = Row(5, "Host");
  host->SetHost(true);
  host->SetCoRole(true);
  EXPECT_TRUE(Child(host, L"hlayout_role")->IsVisible());
  EXPECT_EQ(std::wstring(Child(host, L"lbl_role")->GetText().GetData()), L"T20007");
  EXPECT_TRUE(Child(host, L"lbl_role_second")->IsVisible());
  EXPECT_EQ(std::wstring(Child(host, L"lbl_role_second")->GetText().GetData()), L"T20200");
  // Neither self nor host: no tooltips on the member's buttons.
  host->SetAudioMuted(true);
  EXPECT_EQ(std::wstring(Child(host, L"btn_audio")->GetToolTip().GetData()), L"");
  CommonInfo::GetInstance()->SetHostId(1);
  host->SetAudioMuted(true);
  host->SetVideoMuted(false);
  EXPECT_EQ(std::wstring(Child(host, L"btn_audio")->GetToolTip().GetData()), L"T20020");
  EXPECT_EQ(std::wstring(Child(host, L"btn_video")->GetToolTip().GetData()), L"T20023");
  host->SetShareState(1);
  host->SetSpeaker(true);
  host->SetSortKey(77);
  host->SetHandUp(true);
  host->SetTerminalType("mobile");
  host->SetTerminalModel("v2");

  auto* copy = w_.AddRow();
  copy->CopyFrom(host);
  EXPECT_EQ(copy->GetUserId(), 5);
  EXPECT_EQ(copy->GetUserName(), "Host");
  EXPECT_TRUE(copy->IsHost());
  EXPECT_TRUE(copy->IsSpeaker());
  EXPECT_TRUE(copy->IsAudioMuted());
  EXPECT_EQ(copy->GetShareState(), 1);
  EXPECT_EQ(copy->GetSortKey(), 77);
  EXPECT_TRUE(copy->IsHandUp());
  EXPECT_EQ(copy->GetTerminalModel(), "v2");
  EXPECT_DOUBLE_EQ(copy->GetJoinTime(), 1.0);
  EXPECT_FALSE(copy->IsCoRole());
  EXPECT_FALSE(Child(copy, L"lbl_role_second")->IsVisible());
  EXPECT_EQ(Child<CUserRoleLabel>(copy, L"lbl_role")->GetRoleState() & CUserRoleLabel::RoleCoRole, 0u);
}

TEST_F(MemberRowTest, TheFrameTableMakesThisLibrarysTags) {
  RegisterTileControls();
  for (const wchar_t* tag : {L"MemberListSearchEdit", L"PUserItem", L"UserAudioButton", L"qevColorButton", L"MemberButton"}) {
    std::unique_ptr<DuiLib::CControlUI> c(qev::frame::CreateHookedControl(tag));
    ASSERT_NE(c, nullptr) << tag;
    EXPECT_EQ(std::wstring(c->GetClass()), tag);
  }
  EXPECT_EQ(qev::frame::CreateHookedControl(L"NoSuchTag"), nullptr);
}

}  // namespace

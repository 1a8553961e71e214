// Request and host-role pop-ups: the tips frame by kind and the no-permit dialog.
#include "qevtestbed/frame_testbed.h"

#include <qevsdk/window_helpers.h>

#include "qevframe/tips_frame.h"

using namespace frametest;

namespace {

constexpr uint64_t kSelf = 1001, kTarget = 2002;

class TipsFrameTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    main = std::make_unique<FakeMainWindow>();
    SetSelf(kSelf);
    svc.Install();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(frame);
    main.reset();
    FrameTest::TearDown();
  }
  qevMeetingTipsFrame* Open(int kind, uint64_t user = 0, RECT ref = {0, 0, 0, 0}, bool owner = true) {
    DestroyAndDeleteWindow(frame);
    frame = new qevMeetingTipsFrame(user, ref.left, ref.top, ref.right, ref.bottom, kind, owner ? main.get() : nullptr);
    EXPECT_NE(frame->Create(nullptr, L"AudioTips", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_TOPMOST), nullptr);
    return frame;
  }
  void Click(const wchar_t* name) {
    frame->m_pm.SendNotify(frame->m_pm.FindControl(name), L"click");
    Pump();
  }
  bool Open() const { return frame && ::IsWindow(frame->GetHWND()); }

  std::unique_ptr<FakeMainWindow> main;
  ServiceRecorder svc;
  qevMeetingTipsFrame* frame = nullptr;
};

TEST_F(TipsFrameTest, KindsSizePlaceAndShowTheirPart) {
  main->AddMember(kTarget, "Target");
  main->AddMember(kSelf, "Me");
  struct Case {
    int kind;
    UINT dpi;
    SIZE size;
    const wchar_t* part;
    const wchar_t* buttons;
    const wchar_t* simpleText;
  } cases[] = {
      {0, 96, {400, 120}, L"vlayout_simple_tips", L"open_audio_buttons", L"T20082"},
      {0, 144, {600, 180}, L"vlayout_simple_tips", L"open_audio_buttons", L"T20082"},
      {1, 96, {400, 120}, L"vlayout_simple_tips", L"open_video_buttons", L"T20083"},
      {17, 96, {400, 148}, nullptr, nullptr, L"T542"},
      {20, 120, {500, 185}, L"handoverHostPermissionsLayout", nullptr, L"T542"},
      {27, 96, {400, 148}, L"LocalSetHostPermissionLayout", nullptr, L"T542"},
  };
  const wchar_t* parts[] = {L"vlayout_simple_tips", L"open_audio_buttons", L"open_video_buttons",
                            L"handoverHostPermissionsLayout", L"LocalSetHostPermissionLayout"};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " at " + std::to_string(c.dpi));
    SetDpi(c.dpi);
    Open(c.kind, kTarget);
    RECT rc = WindowRect(frame->GetHWND());
    EXPECT_EQ(rc.right - rc.left, c.size.cx);
    EXPECT_EQ(rc.bottom - rc.top, c.size.cy);
    EXPECT_EQ(rc.left, (1920 - c.size.cx) / 2);  // centred on the desktop window
    for (auto* p : parts) {
      bool expected = (c.part && std::wstring(p) == c.part) || (c.buttons && std::wstring(p) == c.buttons);
      EXPECT_EQ(frame->m_pm.FindControl(p)->IsVisible(), expected) << std::string(p, p + wcslen(p));
    }
    EXPECT_EQ(Text(frame->m_pm, L"lbl_simple_tips"), c.simpleText);
    EXPECT_EQ(Text(frame->m_pm, L"btn_open_audio_confirm"), L"T544");
    EXPECT_EQ(Text(frame->m_pm, L"btn_open_video_confirm"), L"T546");
    EXPECT_EQ(frame->m_pm.GetShadow()->GetImage(), std::wstring(L"./skin/images/shadow1.png"));
  }
}

TEST_F(TipsFrameTest, CentresInTheReferenceRectangleAndWithoutOwnerDoesNothing) {
  Open(27, kTarget, {100, 100, 900, 700});
  RECT rc = WindowRect(frame->GetHWND());
  EXPECT_EQ(rc.left, 100 + (800 - 400) / 2);
  EXPECT_EQ(rc.top, 100 + (600 - 148) / 2);
  Open(0, 0, {0, 0, 0, 0}, false);
  EXPECT_FALSE(frame->m_pm.FindControl(L"vlayout_simple_tips")->IsVisible());
  EXPECT_EQ(Text(frame->m_pm, L"lbl_simple_tips"), L"");
  EXPECT_FALSE(frame->m_pm.GetShadow()->IsShowShadow());
}

TEST_F(TipsFrameTest, AnUnansweredRequestClosesAfterSixtySecondsAnAnswerAtOnce) {
  Open(0);
  AdvanceMs(59000);
  EXPECT_TRUE(Open());
  AdvanceMs(1000);
  EXPECT_FALSE(Open());
  Open(1);
  Click(L"btn_open_video_reject");
  EXPECT_FALSE(Open());
}

TEST_F(TipsFrameTest, HostRoleMessageClosesOnlyTheRequestKinds) {
  for (int kind : {0, 1, 20, 27}) {
    SCOPED_TRACE(kind);
    Open(kind, kTarget);
    qevUIMsgCenter::GetInstance().SendMsg(132114, nullptr, 0, true, 0);
    Pump();
    EXPECT_EQ(Open(), kind == 20 || kind == 27);
  }
}

TEST_F(TipsFrameTest, ConfirmingSendsTheRequestOnlyWhenNeeded) {
  MsgRecorder rec({132101, 132103});
  struct Case {
    const char* name;
    int kind;
    const wchar_t* button;
    bool alreadyOpen;
    int msg;
  } cases[] = {
      {"microphone off", 0, L"btn_open_audio_confirm", false, 132101},
      {"microphone on", 0, L"btn_open_audio_confirm", true, 0},
      {"camera off", 1, L"btn_open_video_confirm", false, 132103},
      {"camera on", 1, L"btn_open_video_confirm", true, 0},
  };
  auto ci = CommonInfo::GetInstance();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec.got.clear();
    ci->SetSelfMicOpen(c.alreadyOpen);
    ci->SetSelfCameraOpen(c.alreadyOpen);
    Open(c.kind);
    Click(c.button);
    EXPECT_FALSE(Open());
    if (c.msg) {
      ASSERT_EQ(rec.got.size(), 1u);
      EXPECT_EQ(rec.got[0].id, c.msg);
      EXPECT_EQ(rec.got[0].value, 1);
    } else {
      EXPECT_TRUE(rec.got.empty());
    }
  }
}

TEST_F(TipsFrameTest, HandOverOnlyWhileHost) {
  main->AddMember(kTarget, "Target");
  main->AddMember(kSelf, "Me");
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(kTarget);  // no longer the host
  Open(20, kTarget);
  Click(L"btn_handoverHostPermission_confirm");
  EXPECT_FALSE(Open());
  EXPECT_TRUE(svc.calls.empty());
  ci->SetHostId(kSelf);
  Open(20, kTarget);
  Click(L"btn_handoverHostPermission_confirm");
  EXPECT_FALSE(Open());
  EXPECT_EQ(svc.calls, (std::vector<std::string>{"SetHost(2002)"}));
}

TEST_F(TipsFrameTest, HandOverNameRulesAndGrowth) {
  // Labels are 360 wide; the default font 14 makes a character 7 wide. "T20093[" + name + "]".
  struct Case {
    const char* name;
    int targetType, selfType;
    std::string targetName;
    const wchar_t* shown;
    int labelHeight, growth;
  } cases[] = {
      {"target type 0", 0, 0, "Ann", L"lbl_enterpriseUserName", 20, 0},
      {"self not 0", 1, 1, "Ann", L"lbl_enterpriseUserName", 20, 0},
      {"other, short", 1, 0, "Ann", L"lbl_notEnterpriseUserName", 20, 0},
      {"enterprise, wide", 0, 0, std::string(60, 'x'), L"lbl_enterpriseUserName", 40, 20},
      {"other, wider than the label", 1, 0, std::string(60, 'x'), L"lbl_notEnterpriseUserName", 40, 20},
      {"other, wider than twice the label", 1, 0, std::string(110, 'x'), L"lbl_notEnterpriseUserName", 60, 40},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    main->members->Clear();
    main->AddMember(kTarget, c.targetName, 1, true, c.targetType);
    main->AddMember(kSelf, "Me", 1, true, c.selfType);
    Open(20, kTarget);
    auto* shown = frame->m_pm.FindControl(c.shown);
    EXPECT_TRUE(shown->IsVisible());
    std::wstring other = std::wstring(c.shown) == L"lbl_enterpriseUserName" ? L"lbl_notEnterpriseUserName" : L"lbl_enterpriseUserName";
    EXPECT_FALSE(frame->m_pm.FindControl(other.c_str())->IsVisible());
    int id = std::wstring(c.shown) == L"lbl_enterpriseUserName" ? 20093 : 20092;
    EXPECT_EQ(shown->GetText(), L"T" + std::to_wstring(id) + L"[" + std::wstring(c.targetName.begin(), c.targetName.end()) + L"]");
    EXPECT_EQ(shown->GetFixedHeight(), c.labelHeight);
    RECT rc = WindowRect(frame->GetHWND());
    EXPECT_EQ(rc.bottom - rc.top, 148 + c.growth);
    EXPECT_EQ(rc.top, (1080 - (148 + c.growth)) / 2);  // the desktop window's rectangle
  }
}

TEST_F(TipsFrameTest, NewHostTextIsCutAt255CharactersAndAMissingMemberKeepsTheLayoutText) {
  main->AddMember(kTarget, std::string(300, 'n'));
  Open(27, kTarget);
  auto* label = frame->m_pm.FindControl(L"lbl_trans_host_to_local");
  EXPECT_EQ(label->GetText().GetLength(), 255);
  EXPECT_EQ(std::wstring(label->GetText().GetData()).substr(0, 7), L"T20174[");
  EXPECT_EQ(label->GetFixedHeight(), 40);
  Open(27, 9999);
  EXPECT_EQ(Text(frame->m_pm, L"lbl_trans_host_to_local"), L"");
  EXPECT_TRUE(frame->m_pm.FindControl(L"LocalSetHostPermissionLayout")->IsVisible());
}

TEST_F(TipsFrameTest, NoPermitDialogRaisesTheHandOrWithdrawsAndClosesOnTheAnswer) {
  MsgRecorder rec({132150});
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm);
    svc.calls.clear();
    rec.got.clear();
    auto* d = new qevNoPermitOpenMic(main.get());
    ASSERT_NE(d->Create(main->videoView, L"request open micphone",
                        WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, WS_EX_TOOLWINDOW),
              nullptr);
    EXPECT_EQ(Text(d->m_pm, L"lbl_no_permit_tips"), L"T557");
    EXPECT_EQ(Text(d->m_pm, L"lbl_request_permit_tips"), L"T558");
    EXPECT_EQ(Text(d->m_pm, L"btn_cancel_requestmic"), L"T559");
    EXPECT_EQ(Text(d->m_pm, L"btn_confirm_requestmic"), L"T560");
    EXPECT_NE(d->m_pm.GetStyle(L"Black100Shadow"), nullptr);
    RECT rc = WindowRect(d->GetHWND());
    EXPECT_EQ(rc.left, 100 + (800 - 360) / 2);
    EXPECT_EQ(rc.top, 100 + (600 - 168) / 2);
    d->ShowWindow(true);
    d->m_pm.SendNotify(d->m_pm.FindControl(confirm ? L"btn_confirm_requestmic" : L"btn_cancel_requestmic"), L"click");
    Pump();
    EXPECT_FALSE(::IsWindow(d->GetHWND()));
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0].payload, confirm ? reinterpret_cast<void*>(1) : nullptr);
    EXPECT_EQ(svc.calls, confirm ? std::vector<std::string>{"HandUp(1)"} : std::vector<std::string>{});
    DestroyAndDeleteWindow(d);
  }
}

}  // namespace

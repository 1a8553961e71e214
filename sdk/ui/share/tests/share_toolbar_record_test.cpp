// The sharer's toolbar's cloud-recording controls: the four recording layouts and the record
// button's looks by message and by initial state, the clicks with their rights, the restriction
// notice kept by the library, the recording buttons' tooltips and the new-feature hint read from a
// real config_anti_fraud.ini.
#include <qevframe/message_widget.h>
#include <qevshare/share_record_notice.h>
#include <qevshare/share_ui_toolbar.h>
#include <qevtoolbar/more_menu.h>
#include <sessionkit/sk_sim.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>

#include "share_toolbar_testbed.h"

namespace sharetest {
namespace {

constexpr const wchar_t* kIdle = L"autopng='true' file='skin/images/btn_record.png' restype='0'  dest='22,0,48,26'";
constexpr const wchar_t* kRecording =
    L"autopng='true' file='skin/images/btn_recording.png' restype='0'  dest='22,0,48,26'";
constexpr const wchar_t* kPaused =
    L"autopng='true' file='skin/images/btn_record_stop.png' restype='0'  dest='22,0,48,26'";

// The recording requests the toolbar sends to the main window.
class RecordRequests : public qevUICallBack {
 public:
  RecordRequests() {
    RegisterMsg(132231);
    RegisterMsg(132240);
  }
  ~RecordRequests() override { UnregisterAllMsg(); }
  void OnMsg(int id, void*, intptr_t) override { got.push_back(id); }
  std::vector<int> got;
};

class RecordTest : public ShareToolbarTest {
 public:
  void SetUp() override {
    ShareToolbarTest::SetUp();
    hooks_ = qev::sdk::GetHooks();
    // The local user's record as the main window keeps it.
    MemberInfo* self = main_->GetMemberListInfo()->FindUser(kSelf);
    ASSERT_NE(self, nullptr);
    self_ = *self;
    Status("0");
    CommonInfo::GetInstance()->SetRecordFlagStatus(0);
    Restricted(0);
  }
  void TearDown() override {
    End();
    qev::share::ClearRecordLimitNotice();
    qev::sdk::SetHooks(hooks_);
    ShareToolbarTest::TearDown();
  }
  // "0" idle, "1" recording, "2" paused.
  static void Status(const std::string& status) {
    auto hooks = qev::sdk::GetHooks();
    const char* word = status == "1" ? "recording" : status == "2" ? "pause" : "stop";
    std::string json = std::string("{\"Status\":\"") + word + "\"}";
    hooks.recordInfoJson = [json] { return json; };
    qev::sdk::SetHooks(hooks);
  }
  static void Restricted(int flag) {
    auto ci = CommonInfo::GetInstance();
    JoinMeetingInfo m = ci->GetMeetingInfo();
    m.cloudRecordRestricted = flag;
    ci->SetMeetingInfo(m);
  }
  // The local member with its MemberType (none: unknown to the main window) and host rights, the
  // host handed over through the signalling server as a host does.
  void Self(int memberType, bool host) {
    auto members = main_->GetMemberListInfo();
    if (memberType < 0) {
      members->RemoveUser(kSelf);
    } else {
      if (!members->FindUser(kSelf)) members->AddOrUpdateUser(self_);
      members->FindUser(kSelf)->MemberType = memberType;
    }
    HandHost(host);
  }
  qevShareUIToolbar* Open(int kind = 0) { return Start(kind, kind == 0 ? Monitor(10, 10) : 0); }
  bool On(const wchar_t* name) { return SShown(name); }
  // Visibility of record_layout, pause_record_layout, part_record_layout, part_pause_record_layout.
  std::string Layouts() {
    std::string s;
    for (auto* n : {L"record_layout", L"pause_record_layout", L"part_record_layout", L"part_pause_record_layout"})
      s += On(n) ? '1' : '0';
    return s;
  }
  std::wstring RecordText() { return S(L"btn_record")->GetText().GetData(); }
  std::wstring RecordImage() { return static_cast<DuiLib::CButtonUI*>(S(L"btn_record"))->GetForeImage(); }
  void ClickRecord(const wchar_t* name) { sbar_->OnRecordClick(name); }
  // A real click on a control of the toolbar.
  void Press(const wchar_t* name) {
    auto* c = S(name);
    ASSERT_NE(c, nullptr);
    sbar_->GetPaintManager().UpdateLayout();
    desktop::injectClick(desktop::MouseButton::Left, qevtestbed::ScreenCentre(c, sbar_->GetHWND()));
    Pump();
  }

  qev::sdk::Hooks hooks_;
  MemberInfo self_;
};

TEST_F(RecordTest, MessagesSetLayoutsLooksAndHint) {
  struct Case {
    int id;
    const char* status;  // for 132214 and 132344
    bool host;
    const char* layouts;
    const wchar_t* text;   // null: the record button keeps its look
    const wchar_t* image;
    int hint;  // 0 hidden, 1 shown (from shown for hides, from hidden for the rule), -1 left as it was
  } cases[] = {
      {132232, "0", true, "1000", L"T346", kRecording, 0},
      {132233, "0", true, "0100", L"T347", kPaused, 0},
      {132241, "0", true, "1000", L"T346", kRecording, 0},
      {132242, "0", true, "0000", L"T234", kIdle, 1},
      {132243, "0", false, "0010", nullptr, nullptr, 0},
      {132244, "0", false, "0000", nullptr, nullptr, -1},
      {132245, "0", false, "0001", nullptr, nullptr, 0},
      {132268, "0", true, "0000", nullptr, nullptr, 1},
      {132214, "0", true, "0000", nullptr, nullptr, 1},
      {132214, "1", true, "1000", nullptr, nullptr, 0},
      {132214, "1", false, "0010", nullptr, nullptr, 0},
      // 132344 is also the main window's command to end the meeting (the host's, sent by the stop
      // button in projection mode): the host's case comes last.
      {132344, "2", false, "0001", nullptr, nullptr, 0},
      {132344, "2", true, "0100", nullptr, nullptr, 0},
  };
  Self(0, true);
  Open();
  CommonInfo::GetInstance()->SetRecordFlagStatus(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " status " + c.status + (c.host ? " host" : " other"));
    Status(c.status);
    HandHost(c.host);
    sbar_->SetRecordLayoutState(true, true, true, true);  // every layout changes
    S(L"btn_record")->SetText(L"before");
    S(L"label_record_new_hint")->SetVisible(c.hint != 1);
    Send(c.id);
    EXPECT_EQ(Layouts(), c.layouts);
    EXPECT_EQ(RecordText(), c.text ? c.text : L"before");
    if (c.image) {
      EXPECT_EQ(RecordImage(), c.image);
    }
    EXPECT_EQ(On(L"label_record_new_hint"), c.hint != 0);
  }
}

TEST_F(RecordTest, HintNeedsTheOptionAndAnUnseenKey) {
  Self(0, true);
  Open();
  struct Case {
    int flag;
    bool seen;
    bool shown;
  } cases[] = {{1, false, true}, {0, false, false}, {1, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + (c.seen ? " seen" : " unseen"));
    CommonInfo::GetInstance()->SetRecordFlagStatus(c.flag);
    AntiFraudConfig::GetInstance().Write("LastSeenRecordTranscriptMinuteLaunchedLayoutTime", c.seen ? "1765700000" : "");
    S(L"label_record_new_hint")->SetVisible(false);
    Send(132242);
    EXPECT_EQ(On(L"label_record_new_hint"), c.shown);
    S(L"label_record_new_hint")->SetVisible(false);
    Send(132268);
    EXPECT_EQ(On(L"label_record_new_hint"), c.shown);
  }
  // The key as the main window writes it, in the file itself.
  std::ifstream f(dir_ / "config_anti_fraud.ini");
  std::string all((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(all.find("LastSeenRecordTranscriptMinuteLaunchedLayoutTime"), std::string::npos);
}

// Whatever the recording's state, every button of the row that shows an icon with room for a text
// below it carries its text (the record and chat buttons among them).
TEST_F(RecordTest, EveryShownIconButtonOfTheRowCarriesAText) {
  for (const char* status : {"0", "1", "2"}) {
    SCOPED_TRACE(status);
    Status(status);
    Self(0, true);
    Open();
    sbar_->GetPaintManager().UpdateLayout();
    std::vector<std::wstring> bare, checked;
    std::function<void(DuiLib::CControlUI*)> walk = [&](DuiLib::CControlUI* c) {
      if (!c || !c->IsVisible()) return;
      if (auto* button = static_cast<DuiLib::CButtonUI*>(c->GetInterface(L"Button"))) {
        const std::wstring fore = button->GetForeImage(), normal = button->GetNormalImage();
        if ((!fore.empty() || !normal.empty()) && button->GetTextPadding().top > 0) {
          (button->GetText().IsEmpty() ? bare : checked).push_back(button->GetName().GetData());
        }
      }
      if (auto* box = static_cast<DuiLib::CContainerUI*>(c->GetInterface(L"Container")))
        for (int i = 0; i < box->GetCount(); ++i) walk(box->GetItemAt(i));
    };
    walk(S(L"hlayout_main"));
    EXPECT_TRUE(bare.empty()) << Utf8(bare.empty() ? L"" : bare.front());
    EXPECT_NE(std::find(checked.begin(), checked.end(), L"btn_chat"), checked.end());
    if (std::string(status) == "0") {
      EXPECT_NE(std::find(checked.begin(), checked.end(), L"btn_record"), checked.end());
    }
    End();
  }
}

TEST_F(RecordTest, InitialStateByStatusHostAndMemberType) {
  struct Case {
    const char* status;
    int memberType;  // -1: no member record
    bool host;
    const char* layouts;
    bool recordButton;
  } cases[] = {
      {"0", 0, true, "0000", true},
      {"1", 0, true, "1000", true},
      {"1", 0, false, "0010", false},
      {"1", 1, true, "0010", false},
      {"1", 1, false, "0000", false},
      {"1", -1, true, "0000", false},
      {"2", 0, true, "0100", true},
      // A participant sees the paused recording without the recorder's buttons.
      {"2", 0, false, "0001", false},
      {"2", 1, true, "0001", false},
      {"2", 1, false, "0000", false},
      {"2", -1, false, "0000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " type " + std::to_string(c.memberType) + (c.host ? " host" : " other"));
    Status(c.status);
    Self(c.memberType, c.host);
    Open();
    EXPECT_EQ(Layouts(), c.layouts);
    EXPECT_EQ(On(L"container_button_record"), c.recordButton);
    EXPECT_EQ(On(L"resume_record_btn") || On(L"pauseRecordLayout_stopBtn"), c.layouts == std::string("0100"));
    End();
  }
}

TEST_F(RecordTest, RecordButtonClicks) {
  struct Case {
    const char* name;
    int restricted;
    int memberType;
    bool host;
    const char* status;
    bool toast;
    int request;    // 132231 or 0
    int menu;       // menu kind or -1
    bool notice;
  } cases[] = {
      {"restricted", 1, 0, true, "0", true, 0, -1, false},
      {"no member record", 0, -1, true, "0", false, 0, -1, false},
      {"host, idle", 0, 0, true, "0", false, 132231, -1, false},
      {"host, recording", 0, 0, true, "1", false, 0, 8, false},
      {"host, paused", 0, 0, true, "2", false, 0, 9, false},
      {"host, MemberType 1", 0, 1, true, "0", false, 0, -1, true},
      {"participant", 0, 0, false, "1", false, 0, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Self(0, true);
    Restricted(c.restricted);
    Status(c.status);
    Open();
    Self(c.memberType, c.host);  // the rights change while the toolbar is open
    AdvanceMs(4000, 500);  // earlier toasts end
    RecordRequests req;
    if (c.host) {
      Press(L"btn_record");
    } else {
      // The host's hand-over hid the record group (the main toolbar forwards the change); a click
      // already on its way still reaches the handler.
      EXPECT_FALSE(On(L"container_button_record"));
      ClickRecord(L"btn_record");
    }
    EXPECT_EQ(Toasted(L"T30116"), c.toast);
    EXPECT_EQ(req.got, c.request ? std::vector<int>{c.request} : std::vector<int>{});
    auto* menu = sbar_->GetMenu();
    EXPECT_EQ(menu ? menu->GetKind() : -1, c.menu);
    if (menu) {
      wchar_t name[64] = {};
      ::GetWindowTextW(menu->GetHWND(), name, 63);
      EXPECT_STREQ(name, L"shared toolbar menu");
      EXPECT_TRUE(::GetWindowLongPtrW(menu->GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    }
    auto* notice = qev::share::GetRecordLimitNotice();
    EXPECT_EQ(notice != nullptr, c.notice);
    if (notice) {
      EXPECT_EQ(notice->GetType(), 21);
      wchar_t name[64] = {};
      ::GetWindowTextW(notice->GetHWND(), name, 63);
      EXPECT_STREQ(name, L"限制使用云录制");
      EXPECT_TRUE(::IsWindowVisible(notice->GetHWND()));
    }
    qev::share::ClearRecordLimitNotice();
    End();
  }
}

TEST_F(RecordTest, RecorderButtonsCheckTheRightsAgain) {
  struct Case {
    const char* name;
    int memberType;
    bool host;
    bool allowed;
  } cases[] = {
      {"host", 0, true, true},
      {"participant", 0, false, false},
      {"host with MemberType 1", 1, true, false},
      {"unknown member", -1, true, false},
  };
  Status("2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Self(0, true);
    Open();
    Self(c.memberType, c.host);  // the rights change while the toolbar is open
    sessionkit::sim::clearCalls();
    RecordRequests req;
    for (auto* n : {L"pause_record_btn", L"resume_record_btn", L"recordLayout_stopBtn", L"pauseRecordLayout_stopBtn"})
      ClickRecord(n);
    EXPECT_EQ(Sent("mc_pauseRecord").size(), c.allowed ? 1u : 0u);
    EXPECT_EQ(Sent("mc_resumeRecord").size(), c.allowed ? 1u : 0u);
    EXPECT_EQ(req.got, c.allowed ? (std::vector<int>{132240, 132240}) : std::vector<int>{});
    End();
  }
}

TEST_F(RecordTest, RestrictionNoticeIsReplacedOutlivesTheToolbarAndGoesWithTheMeetingWindow) {
  Self(0, true);
  Status("1");
  Open();
  Self(1, true);  // a host of MemberType 1 may not record: the notice
  Press(L"btn_record");
  auto* first = qev::share::GetRecordLimitNotice();
  ASSERT_NE(first, nullptr);
  HWND firstHwnd = first->GetHWND();
  Press(L"btn_record");
  auto* second = qev::share::GetRecordLimitNotice();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(::IsWindow(firstHwnd));
  HWND secondHwnd = second->GetHWND();
  EXPECT_TRUE(::IsWindowVisible(secondHwnd));
  EXPECT_EQ(sbar_->GetRecordLimitWnd(), second);

  End();
  EXPECT_EQ(qev::share::GetRecordLimitNotice(), second);
  EXPECT_TRUE(::IsWindowVisible(secondHwnd));

  // The user closes it: the object stays kept until the meeting window goes.
  ::SendMessageW(secondHwnd, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_EQ(qev::share::GetRecordLimitNotice(), second);
  Leave();  // the meeting window goes
  Pump();
  EXPECT_EQ(qev::share::GetRecordLimitNotice(), nullptr);
  EXPECT_FALSE(::IsWindow(secondHwnd));
}

TEST_F(RecordTest, TooltipsOfTheRecordingButtons) {
  UseTexts({{20107, L"stop A"}});
  Self(0, true);
  Status("1");
  Open();
  Send(132232);
  sbar_->GetPaintManager().UpdateLayout();
  auto hover = [this](const wchar_t* name) {
    sbar_->GetPaintManager().SendNotify(name ? S(name) : nullptr, L"customizetooltips");
    Pump();
  };
  auto shownTips = [] {
    std::vector<HWND> out;
    ::EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
          wchar_t n[32] = {};
          ::GetWindowTextW(w, n, 31);
          if (std::wstring(n) == L"tool tips" && ::IsWindowVisible(w))
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
  };
  auto place = [this](const wchar_t* anchor, HWND tip, int dx) {
    RECT a = S(anchor)->GetPos(), w{}, t{}, c{};
    ::GetWindowRect(sbar_->GetHWND(), &w);
    ::GetWindowRect(tip, &t);
    ::GetClientRect(tip, &c);
    EXPECT_EQ(t.left, w.left + a.left + dx);
    EXPECT_EQ(t.top, w.top + a.bottom + int(std::ceil(GetDpiScale())) + 14);
    EXPECT_EQ(t.right - t.left, c.right);
  };

  hover(L"pause_record_btn");
  auto tips = shownTips();
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(S(L"pause_record_btn")->GetBkColor(), 0x00FFFFFFu);
  place(L"pause_record_btn", tips[0], -90);
  HWND pauseTip = tips[0];

  hover(L"recordLayout_stopBtn");
  tips = shownTips();
  ASSERT_EQ(tips.size(), 2u);
  HWND stopTip = tips[0] == pauseTip ? tips[1] : tips[0];
  place(L"recordLayout_stopBtn", stopTip, -80);

  // The other stop button shares the window, which keeps the text it was made with.
  UseTexts({{20107, L"stop B"}});
  Send(132233);
  sbar_->GetPaintManager().UpdateLayout();
  hover(L"pauseRecordLayout_stopBtn");
  tips = shownTips();
  EXPECT_EQ(tips.size(), 2u);
  place(L"pauseRecordLayout_stopBtn", stopTip, -80);
  auto* wnd = reinterpret_cast<DuiLib::CWindowWnd*>(::GetWindowLongPtrW(stopTip, GWLP_USERDATA));
  auto* tipObj = dynamic_cast<qevCustomizeTooltip*>(wnd);
  ASSERT_NE(tipObj, nullptr);
  EXPECT_EQ(tipObj->Current().text, L"stop A");

  hover(L"btn_stop");  // not a recording button
  EXPECT_EQ(shownTips().size(), 2u);
  hover(nullptr);
  EXPECT_TRUE(shownTips().empty());
}

}  // namespace
}  // namespace sharetest

// Network pop-ups: the error prompt and the info pop-up with the engine's statistics.
#include "qevtestbed/frame_testbed.h"

#include <qevsdk/window_helpers.h>

#include "qevframe/network.h"
#include "qevframe/statistics.h"
#include "qevframe/text_util.h"

using namespace frametest;

namespace {

std::vector<UINT> g_mainMsgs;
LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 552) g_mainMsgs.push_back(m);
  return ::DefWindowProcW(h, m, w, l);
}

class NetworkTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The pop-up of an earlier case queued its lost-focus message with itself as the payload; it
    // is gone, and this case counts that message.
    qevUIMsgCenter::GetInstance().DropQueued();
    main = std::make_unique<FakeMainWindow>();
    ::SetWindowLongPtrW(main->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainProc));
    g_mainMsgs.clear();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(prompt);
    DestroyAndDeleteWindow(popup);
    main.reset();
    FrameTest::TearDown();
  }
  qevNetworkInfoPopUpWidget* Popup(int x = 500, int y = 60) {
    DestroyAndDeleteWindow(popup);
    popup = new qevNetworkInfoPopUpWidget(main->hwnd, x, y);
    EXPECT_NE(popup->Create(::GetDesktopWindow(), L"networkinfo popup", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    popup->SetPopupPosition(x, y);
    popup->ShowPopup();
    Pump();
    return popup;
  }
  void Click(qevBaseWndImpl* w, const wchar_t* name) {
    w->m_pm.SendNotify(w->m_pm.FindControl(name), L"click");
    Pump();
  }

  std::unique_ptr<FakeMainWindow> main;
  qevNetworkErrorPromptWidget* prompt = nullptr;
  qevNetworkInfoPopUpWidget* popup = nullptr;
};

TEST_F(NetworkTest, ErrorPromptStaysOnLosingFocusAndItsButtons) {
  for (const wchar_t* button : {L"btn_close", L"btn_rejoin_meeting", L"btn_leave_meeting"}) {
    SCOPED_TRACE(Utf8(button));
    g_mainMsgs.clear();
    DestroyAndDeleteWindow(prompt);
    prompt = new qevNetworkErrorPromptWidget(main.get());
    ASSERT_NE(prompt->Create(nullptr, L"networkErrorPrompt",
                             WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                             WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
              nullptr);
    prompt->ShowWindow(true, true);
    Pump();
    HWND h = prompt->GetHWND();
    RECT rc = WindowRect(h);
    EXPECT_EQ(rc.left, 100 + (800 - 360) / 2);
    EXPECT_EQ(rc.top, 100 + (600 - 160) / 2);
    EXPECT_EQ(Text(prompt->m_pm, L"btn_leave_meeting"), L"T141");
    EXPECT_EQ(Text(prompt->m_pm, L"lbl_info"), L"T140");
    ::SendMessageW(h, WM_KILLFOCUS, 0, 0);
    Pump();
    EXPECT_TRUE(::IsWindowVisible(h));
    Click(prompt, button);
    bool leave = std::wstring(button) == L"btn_leave_meeting";
    EXPECT_EQ(g_mainMsgs, leave ? std::vector<UINT>{WM_USER + 552} : std::vector<UINT>{});
    EXPECT_EQ(::IsWindow(h) != FALSE, leave);
  }
  // The main window moves: centred again and shown.
  prompt->ShowWindow(false, false);
  ::SetWindowPos(main->hwnd, nullptr, 0, 0, 800, 600, SWP_NOZORDER);
  prompt->UpdatePosition();
  EXPECT_EQ(WindowRect(prompt->GetHWND()).left, 220);
  EXPECT_TRUE(::IsWindowVisible(prompt->GetHWND()));
}

TEST_F(NetworkTest, InfoPopupFormatsTheReports) {
  auto* p = Popup();
  RECT rc = WindowRect(p->GetHWND());
  EXPECT_EQ(rc.left, 500);
  EXPECT_EQ(rc.right - rc.left, 178);
  EXPECT_EQ(rc.bottom - rc.top, 115);
  EXPECT_EQ(Text(p->m_pm, L"lbl_rtt"), L"0 ms");
  EXPECT_EQ(Text(p->m_pm, L"lbl_txloss"), L"0.0 %");
  EXPECT_EQ(Text(p->m_pm, L"lbl_rxloss"), L"0.0 %");
  EXPECT_EQ(Text(p->m_pm, L"btn_networkdetail"), L"T20140");  // no level yet: "unknown", in the language
  EXPECT_EQ(Text(p->m_pm, L"lbl_delay"), L"T172");

  orvortc::LocalStreamStats local[2]{};
  local[0].rtt = 48;
  local[0].lossRatio = 0.125f;
  local[1].rtt = 999;
  orvortc::RemoteVideoStats remote[2]{};
  remote[0].lossRatio = 0.1f;
  remote[1].lossRatio = 0.3f;
  orvortc::MeetingMediaStats stats{};
  stats.localVideo = local;
  stats.localVideoCount = 2;
  stats.remoteVideo = remote;
  stats.remoteVideoCount = 2;
  p->UpdateLocalStats(stats);
  p->UpdateRemoteStats(stats);
  EXPECT_EQ(Text(p->m_pm, L"lbl_rtt"), L"48 ms");
  EXPECT_EQ(Text(p->m_pm, L"lbl_txloss"), L"12.5 %");
  EXPECT_EQ(Text(p->m_pm, L"lbl_rxloss"), L"20.0 %");
  auto* rtt = static_cast<DuiLib::CLabelUI*>(p->m_pm.FindControl(L"lbl_rtt"));
  EXPECT_EQ(rtt->GetFixedWidth(), qev::frame::MeasureText(rtt, L"48 ms").cx);

  // A report without local video or remote video keeps the texts.
  orvortc::MeetingMediaStats empty{};
  p->UpdateLocalStats(empty);
  p->UpdateRemoteStats(empty);
  EXPECT_EQ(Text(p->m_pm, L"lbl_rtt"), L"48 ms");
  EXPECT_EQ(Text(p->m_pm, L"lbl_txloss"), L"12.5 %");
  EXPECT_EQ(Text(p->m_pm, L"lbl_rxloss"), L"20.0 %");
  p->ShowPopup();
  EXPECT_EQ(Text(p->m_pm, L"lbl_txloss"), L"12.5 %");
}

TEST_F(NetworkTest, InfoPopupQueuesItselfOnLosingFocus) {
  MsgRecorder rec({132342});
  auto* p = Popup();
  ::SendMessageW(p->GetHWND(), WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(rec.Count(132342), 0);  // queued, not sent
  AdvanceMs(20, 10);
  ASSERT_EQ(rec.Count(132342), 1);
  EXPECT_EQ(rec.got[0].payload, static_cast<void*>(p));
  EXPECT_EQ(rec.got[0].value, p->Serial());
}

TEST_F(NetworkTest, QualityLevelsAndConnectionLook) {
  auto* p = Popup();
  const std::pair<int, const wchar_t*> levels[] = {{0, L"T20140"}, {3, L"T20143"}, {5, L"T20145"},
                                                    {6, L"T20140"}, {-1, L"T20140"}};
  for (auto [level, text] : levels) {
    p->SetNetworkQuality(level);
    EXPECT_EQ(Text(p->m_pm, L"btn_networkdetail"), text) << level;
  }
  p->SetConnectionLook(false);
  auto* tx = static_cast<DuiLib::CLabelUI*>(p->m_pm.FindControl(L"lbl_txloss"));
  EXPECT_EQ(tx->GetTextColor(), 0xFFD64F4Eu);
  EXPECT_NE(std::wstring(p->m_pm.FindControl(L"up_ctrl")->GetBkImage()).find(L"up_arrow.png"), std::wstring::npos);
  p->SetConnectionLook(true);
  EXPECT_EQ(tx->GetTextColor(), 0xFF999999u);
  EXPECT_NE(std::wstring(p->m_pm.FindControl(L"down_ctrl")->GetBkImage()).find(L"down_white.png"), std::wstring::npos);
}

TEST_F(NetworkTest, DetailButtonOpensTheMainWindowsStatisticsWindow) {
  struct Main : FakeMainWindow {
    qevNetWorkStatistics* stats = nullptr;
    int asked = 0;
    qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool create) override {
      asked += create;
      if (create && !stats) {
        stats = new qevNetWorkStatistics(hwnd, 0, 0);
        stats->Create(videoView, L"networkinfo", WS_POPUP, WS_EX_TOOLWINDOW);
      }
      return stats;
    }
  };
  main.reset();
  auto m = std::make_unique<Main>();
  auto* raw = m.get();
  main = std::move(m);
  auto* p = Popup();
  Click(p, L"btn_networkdetail");
  EXPECT_EQ(raw->asked, 1);
  ASSERT_NE(raw->stats, nullptr);
  EXPECT_TRUE(::IsWindowVisible(raw->stats->GetHWND()));
  DestroyAndDeleteWindow(raw->stats);
}

}  // namespace

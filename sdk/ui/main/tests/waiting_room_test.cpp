// Waiting-room, meeting-detail and banner events of the meeting service, and the end of watching
// a share when the local user leaves.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/sys_info.h>

using namespace maintest;

namespace {

class WaitingRoomTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(
        std::vector<std::pair<int, std::wstring>>{{30125, L"<"}, {30126, L">"}});
    SetSelf(1);
    RegisterDoubles();
    Make();
    g_calls.clear();
  }
  static std::wstring LastToast() {
    auto shown = qevNotifyMessageManager::GetInstance()->GetShownToasts();
    return shown.empty() ? std::wstring() : shown.back().text;
  }
  static std::wstring Clipboard() {
    std::wstring text;
    if (!::OpenClipboard(nullptr)) return text;
    if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
      if (auto* p = static_cast<const wchar_t*>(::GlobalLock(h))) text = p;
      ::GlobalUnlock(h);
    }
    ::CloseClipboard();
    return text;
  }
};

TEST_F(WaitingRoomTest, OnlyTheHostSeesWaitingRoomChanges) {
  auto ci = CommonInfo::GetInstance();
  MsgRecorder rec({132326, 132327});
  ci->SetHostId(2);  // a participant
  main->OnWaitingMemberChanged("add", "7", "Guest", "", "");
  main->OnWaitingRoomOpened();
  main->OnWaitingRoomClosed();
  AdvanceMs(50, 10);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(qevNotifyMessageManager::GetInstance()->GetShownToasts().empty());
  EXPECT_EQ(rec.Count(132327), 0);

  ci->SetHostId(1);
  main->OnWaitingMemberChanged("add", "18446744073709551615", "Guest", "", "");
  main->OnWaitingMemberChanged("remove", "7", "", "", "");
  main->OnWaitingMemberChanged("rename", "7", "", "", "");
  main->OnWaitingRoomOpened();
  EXPECT_EQ(LastToast(), L"T30039");
  main->OnWaitingRoomClosed();
  EXPECT_EQ(LastToast(), L"T30040");
  main->OnWaitingRoomSearchResult("[]");
  main->OnWaitingListChanged(1, 2);
  AdvanceMs(50, 10);
  EXPECT_EQ(rec.Count(132327), 1);
  EXPECT_EQ(rec.Count(132326), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{
                         "panel waiting add 1 18446744073709551615 Guest -1 1",
                         "panel2 waiting add 1 18446744073709551615 Guest -1 1",
                         "panel waiting remove 7", "panel2 waiting remove 7", "panel waiting tab 11",
                         "panel2 waiting tab 11", "panel waiting tab 00", "panel2 waiting tab 00",
                         "panel waiting search []", "panel2 waiting search []"}));
}

TEST_F(WaitingRoomTest, FailedAdmissionsNameEachMemberCutAndWhole) {
  struct Case {
    const char* json;
    std::wstring toast;  // empty: none
  } cases[] = {
      {R"([{"nid":"5","name":"ABCDEFGHIJKLMNOPQRST"}])", L"<ABCDEFGHIJKL...>"},  // 20 characters
      {R"([{"nid":"6","name":"ABCDEFGHIJKLMN"}])", L"<ABCDEFGHIJKLMN>"},
      // Characters outside any Chinese code page survive (UTF-8 all the way).
      {R"([{"nid":"7","name":"Ünïcødé 😀 ß"}])", L"<Ünïcødé 😀 ß>"},
      {R"([{"nid":"8","name":""}])", L""},
      {R"([{"nid":"9"})", L""},  // malformed
      {R"({"nid":"9","name":"x"})", L""},  // not an array
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.json);
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
    qevNotifyMessageManager::GetInstance()->SetOwner(main->GetVideoViewHwnd());
    main->OnWaitingRoomJoinMeetingFailed(c.json);
    EXPECT_EQ(LastToast(), c.toast);
  }
}

TEST_F(WaitingRoomTest, MeetingDetailGoesToTheClipboardAsUnicode) {
  CSysInfo::WriteData2Clipborad(L"before");
  main->OnMeetingDetailResult("{not json");
  EXPECT_EQ(Clipboard(), L"before");
  main->OnMeetingDetailResult(R"({"shareCopy":"text"})");
  EXPECT_EQ(Clipboard(), L"before");
  main->OnMeetingDetailResult(R"({"shareCopy":{"content":"会议 Ünïcødé 😀\nhttps://x"}})");
  EXPECT_EQ(Clipboard(), L"会议 Ünïcødé 😀\nhttps://x");
  EXPECT_EQ(LastToast(), L"T30004");
}

TEST_F(WaitingRoomTest, BannerAndTheViewersLeave) {
  main->ShowBanner(true, "Notice ü");
  main->ShowBanner(false, "");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"menu banner Notice ü", "menu banner stop"}));

  // Watching another member's share when leaving: unsubscribed, share state 4, no sharer.
  auto ci = CommonInfo::GetInstance();
  ASSERT_NE(main->CreateShareViewerToolBar(), nullptr);
  ci->SetShareUserId(5);
  ci->SetShareState(0);
  g_calls.clear();
  main->ExitMeeting(1);
  EXPECT_EQ(ci->GetShareUserId(), 0u);
  EXPECT_EQ(ci->GetShareState(), 4);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"viewerBar annotation reset", "menu share hidden",
                                                "video reset for leave"}));
  EXPECT_FALSE(::IsWindowVisible(main->GetShareViewerToolbar()->GetHWND()));
  EXPECT_EQ(owner.calls.back(), "OnUIExitWithSdkLeaveReason(0,2)");
}

}  // namespace

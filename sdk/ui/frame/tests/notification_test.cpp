// Meeting notifications: cards from the host application's JSON, list handling, placement at the
// bottom right, clicks by meeting status, the leave-first prompt and card ownership.
#include "qevtestbed/frame_testbed.h"

#include <json/json.h>
#include <qevsdk/window_helpers.h>

#include "qevframe/notification.h"

using namespace frametest;

namespace {

constexpr uint64_t kSelf = 1001;

struct Api : IQevNotificationApi {
  int status = 4;
  int GetMeetingStatus() override { return status; }
};

// Keeps the payload texts of the two requests.
class RequestRecorder : public qevUICallBack {
 public:
  RequestRecorder() {
    RegisterMsg(197639);
    RegisterMsg(197640);
  }
  struct Req {
    int id;
    std::string text;
    intptr_t flag;
  };
  void OnMsg(int id, void* payload, intptr_t value) override {
    got.push_back({id, payload ? *static_cast<std::string*>(payload) : std::string(), value});
  }
  std::vector<Req> got;
};

class NotificationTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    SetSelf(kSelf);
    JoinMeetingInfo m;
    m.meetingId = "5550001111";
    CommonInfo::GetInstance()->SetMeetingInfo(m);
    win = new qevNotificationWindow(&api);
    ASSERT_NE(win->Create(nullptr, L"notificationwnd", WS_POPUP, 0), nullptr);
    Pump();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(win);
    main.reset();
    FrameTest::TearDown();
  }
  void Click(DuiLib::CControlUI* c) {
    win->m_pm.SendNotify(c, L"click");
    Pump();
  }
  std::wstring CardText(qevNotificationBaseItem* card, const wchar_t* name) {
    auto* c = card->Find(name);
    return c ? std::wstring(c->GetText().GetData()) : L"<missing>";
  }
  bool CardVisible(qevNotificationBaseItem* card, const wchar_t* name) {
    auto* c = card->Find(name);
    return c && c->IsVisible();
  }
  static std::string Invite(const std::string& mid, const std::string& cid = "1234567890", int state = 1,
                            const std::string& action = "invite") {
    return R"({"cid":")" + cid + R"(","action":")" + action + R"(","lzFlag":1,"state":)" + std::to_string(state) +
           R"(,"inviter":"Alice","meetPasswd":"s3cret-pw","mid":")" + mid +
           R"(","time":"10:00-11:00","creatorName":"Bob","name":"Weekly sync"})";
  }

  Api api;
  std::unique_ptr<FakeMainWindow> main;
  qevNotificationWindow* win = nullptr;
};

TEST_F(NotificationTest, CardsFromEveryCommandAndAction) {
  const std::wstring known = L"\u77E5\u9053\u4E86";
  struct Case {
    const char* what;
    int command;  // 0 invite, 1 update, 2 transfer, 3 record
    std::string json;
    bool added;
    int kind;
    std::wstring title;
    std::wstring reject;  // empty: hidden, "lbl_reject" shown
    std::wstring accept;
    std::wstring creator;
  } cases[] = {
      {"invite", 0, Invite("m1"), true, 1,
       L"\u3010Alice\u3011\u9080\u8BF7\u60A8\u52A0\u5165\u89C6\u9891\u4F1A\u8BAE", L"\u6682\u4E0D\u5165\u4F1A",
       L"\u7ACB\u5373\u5165\u4F1A", L"Bob"},
      {"invite, a long inviter", 0,
       R"({"cid":"1","action":"invite","state":0,"inviter":"Alexandrina","mid":"m2","creatorName":"Bob"})", true, 1,
       L"\u3010Alexand...\u3011\u9080\u8BF7\u60A8\u52A0\u5165\u89C6\u9891\u4F1A\u8BAE", known,
       L"\u67E5\u770B\u65E5\u7A0B", L"Bob"},
      {"invite to the current meeting", 0, Invite("m1", "5550001111"), false, 0, L"", L"", L"", L""},
      {"invite without cid while no meeting runs", 0, Invite("m1", ""), false, 0, L"", L"", L"", L""},
      {"disinvite", 0, Invite("m1", "9", 1, "disinvite"), true, 6,
       L"\u4F1A\u8BAE\u9080\u8BF7\u53D6\u6D88\u63D0\u9192", L"", known, L"Bob"},
      {"reminder", 1, Invite("m1", "9", 0, "reminder"), true, 2, L"\u60A8\u7684\u4F1A\u8BAE\u5373\u5C06\u5F00\u59CB",
       L"\u6682\u4E0D\u5165\u4F1A", L"\u7ACB\u5373\u5165\u4F1A", L"Bob"},
      {"reminder of the current meeting", 1, Invite("m1", "5550001111", 0, "reminder"), false, 0, L"", L"", L"", L""},
      {"change", 1, Invite("m1", "5550001111", 0, "changeMeeting"), true, 4,
       L"\u4F1A\u8BAE\u65F6\u95F4\u53D8\u66F4\u63D0\u9192", known, L"\u67E5\u770B\u65E5\u7A0B", L"Bob"},
      {"cancel", 1, Invite("m1", "9", 0, "cancelMeeting"), true, 3, L"\u4F1A\u8BAE\u53D6\u6D88\u63D0\u9192", L"",
       known, L"Bob"},
      {"unknown update", 1, Invite("m1", "9", 0, "postpone"), false, 0, L"", L"", L"", L""},
      {"transcript", 2, R"({"cid":"1234567890","action":"transferComplete","mid":"t","name":"Review"})", true, 7,
       L"\u5F55\u5236\u8F6C\u5199\u6587\u4EF6\u5DF2\u751F\u6210", L"", L"\u524D\u5F80\u67E5\u770B", L"123 4567 890"},
      {"minutes", 2, R"({"cid":"12345","action":"makeSummaryComplete","mid":"t","name":"Review"})", true, 8,
       L"\u4F1A\u8BAE\u7EAA\u8981\u6587\u4EF6\u5DF2\u751F\u6210", L"", L"\u524D\u5F80\u67E5\u770B", L"12345"},
      {"unknown transfer", 2, R"({"cid":"1","action":"other"})", false, 0, L"", L"", L"", L""},
      {"record of somebody else", 3,
       R"({"details":[{"shareUrl":"https://a"}],"owner":{"name":"Carol","nid":"77"},"creator":"88","creatorName":"Bob","name":"R"})",
       true, 5, L"\u4F1A\u8BAE\u5F55\u5236\u6587\u4EF6\u5DF2\u751F\u6210\uFF0C\u8BF7\u8054\u7CFB\u5F55\u5236\u8005\u83B7\u53D6",
       L"", known, L"Carol"},
      {"my record with links", 3,
       R"({"details":[{"shareUrl":"https://a"},{"shareUrl":"https://b"}],"owner":{"name":"Me","nid":"1001"},"creator":"1001","creatorName":"Me","name":"R"})",
       true, 5, L"\u4F1A\u8BAE\u5F55\u5236\u6587\u4EF6\u5DF2\u751F\u6210", known, L"\u524D\u5F80\u4E0B\u8F7D", L"Me"},
      {"my record without links", 3,
       R"({"owner":{"name":"Me","nid":"1001"},"creator":"1001","creatorName":"Me","name":"R"})", true, 5,
       L"\u4F1A\u8BAE\u5F55\u5236\u6587\u4EF6\u5DF2\u751F\u6210\uFF0C\u8BF7\u8054\u7CFB\u521B\u4F1A\u8005\u83B7\u53D6", L"",
       known, L"Me"},
      {"unreadable", 3, "{not json", false, 0, L"", L"", L"", L""},
      // A text that parses but is no object used to throw out of the reader of its first key.
      {"invite as a string", 0, R"("cid")", false, 0, L"", L"", L"", L""},
      {"update as an array", 1, R"([{"cid":"9"}])", false, 0, L"", L"", L"", L""},
      {"transfer as a number", 2, "12", false, 0, L"", L"", L"", L""},
      {"record as a string", 3, R"(":[{\"shareUrl\"}]")", false, 0, L"", L"", L"", L""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    int before = win->GetItemCount();
    bool added = false;
    switch (c.command) {
      case 0: added = win->AddInviteNotification(c.json, c.json.find("5550001111") != std::string::npos ? "5550001111" : ""); break;
      case 1: added = win->AddMeetingUpdateNotification(c.json, "5550001111"); break;
      case 2: added = win->AddMeetingTransferReminderNotification(c.json); break;
      default: added = win->AddRecordCompleteNotification(c.json); break;
    }
    EXPECT_EQ(added, c.added);
    if (!c.added) {
      EXPECT_EQ(win->GetItemCount(), before);
      continue;
    }
    auto* card = win->GetItem(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetKind(), c.kind);
    EXPECT_EQ(CardText(card, L"lbl_title"), c.title);
    EXPECT_EQ(CardVisible(card, L"btn_reject"), !c.reject.empty());
    EXPECT_EQ(CardVisible(card, L"lbl_reject"), c.reject.empty());
    if (!c.reject.empty()) {
      EXPECT_EQ(CardText(card, L"btn_reject"), c.reject);
    }
    EXPECT_EQ(CardText(card, L"btn_accept"), c.accept);
    EXPECT_EQ(CardText(card, L"lbl_creator"), c.creator);
  }
  EXPECT_TRUE(log_.Has("parse param error", qevlog::error));
  auto* mine = static_cast<qevNotificationRecordItem*>(win->GetItem(1));  // "my record with links"
  EXPECT_EQ(mine->GetShareUrls(), (std::vector<std::string>{"https://a", "https://b"}));
}

TEST_F(NotificationTest, CardDetails) {
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1"), ""));
  auto* card = win->GetItem(0);
  EXPECT_EQ(CardText(card, L"btn_meetinginfo"), L"\u4F1A\u8BAE\u540D\u79F0: Weekly sync");
  EXPECT_NE(std::wstring(card->Find(L"btn_meetinginfo")->GetBkImage()).find(L"notification_arrow.png"),
            std::wstring::npos);
  EXPECT_TRUE(CardVisible(card, L"lbl_encryption"));
  EXPECT_TRUE(log_.Has("lzFlag:1", qevlog::info));
  EXPECT_EQ(CardText(card, L"lbl_time"), L"10:00-11:00");
  // Long meeting and creator names are cut at 14 characters.
  ASSERT_TRUE(win->AddInviteNotification(
      R"({"cid":"2","name":"abcdefghijklmnopq","creatorName":"ABCDEFGHIJKLMNOP","mid":"x"})", ""));
  card = win->GetItem(0);
  EXPECT_EQ(CardText(card, L"btn_meetinginfo"), L"\u4F1A\u8BAE\u540D\u79F0: abcdefghijklmn...");
  EXPECT_EQ(CardText(card, L"lbl_creator"), L"ABCDEFGHIJKLMN...");
  EXPECT_FALSE(CardVisible(card, L"lbl_encryption"));
  // The splitter line shows on every card but the first.
  EXPECT_EQ(win->GetItem(0)->Find(L"splitter_line")->GetBkColor(), 0u);
  EXPECT_EQ(win->GetItem(1)->Find(L"splitter_line")->GetBkColor(), 0xFFE1E2EDu);

  const std::pair<const char*, const wchar_t*> numbers[] = {
      {"", L""}, {"1234567890", L"123 4567 890"}, {"12345678", L"123 4567 8"}, {"1234567", L"1234567"},
      {"0012345", L"12345"}, {"12ab", L"12"}};
  for (auto [cid, shown] : numbers) EXPECT_EQ(qevNotificationBaseItem::FormatMeetingNumber(cid), shown) << cid;
}

TEST_F(NotificationTest, InvitationIsLoggedWithoutItsPassword) {
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1"), ""));
  EXPECT_TRUE(log_.Has("Weekly sync", qevlog::info));
  EXPECT_FALSE(log_.Has("s3cret-pw"));
}

TEST_F(NotificationTest, DisinviteAndCancelRemoveTheirMatches) {
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "100"), ""));
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "200"), ""));  // newer, first in the list
  ASSERT_TRUE(win->AddInviteNotification(Invite("m2", "300"), ""));
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "9", 1, "disinvite"), ""));
  ASSERT_EQ(win->GetItemCount(), 3);
  EXPECT_EQ(win->GetItem(0)->GetKind(), 6);
  EXPECT_EQ(win->GetItem(1)->GetCid(), "300");
  EXPECT_EQ(win->GetItem(2)->GetCid(), "100");  // the older one stays

  // Cancel: at most one card each of kinds 2, 4, 1 and 6 with the mid, after its own card.
  DestroyAndDeleteWindow(win);
  win = new qevNotificationWindow(&api);
  ASSERT_NE(win->Create(nullptr, L"notificationwnd", WS_POPUP, 0), nullptr);
  const char* actions[] = {"reminder", "reminder", "changeMeeting"};
  for (auto* a : actions) ASSERT_TRUE(win->AddMeetingUpdateNotification(Invite("m1", "9", 0, a), ""));
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "8"), ""));
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "8"), ""));
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "8", 1, "disinvite"), ""));  // removes one invite
  ASSERT_TRUE(win->AddMeetingUpdateNotification(Invite("m9", "9", 0, "reminder"), ""));
  ASSERT_TRUE(win->AddInviteNotification(Invite("m2", "7", 1, "disinvite"), ""));
  ASSERT_TRUE(win->AddMeetingUpdateNotification(Invite("m1", "9", 0, "cancelMeeting"), ""));
  std::vector<std::string> left;
  for (int i = 0; i < win->GetItemCount(); ++i)
    left.push_back(std::to_string(win->GetItem(i)->GetKind()) + " " + win->GetItem(i)->GetMid());
  // Left: the cancel card, the other mids' withdrawal and reminder, and the older reminder of m1;
  // the withdrawal card of m1 went with the cancel.
  EXPECT_EQ(left, (std::vector<std::string>{"3 ", "6 m2", "2 m9", "2 m1"}));
}

TEST_F(NotificationTest, RelayoutAtTheBottomRightAboveABottomTaskbar) {
  for (bool sideBar : {false, true}) {
    SCOPED_TRACE(sideBar ? "side taskbar" : "bottom taskbar");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"Shell_TrayWnd";
    ::RegisterClassExW(&wc);
    HWND tray = sideBar ? ::CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 60, 1080, nullptr, nullptr,
                                            nullptr, nullptr)
                        : ::CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 1040, 1920, 40, nullptr, nullptr,
                                            nullptr, nullptr);
    int bar = sideBar ? 0 : 40;
    DestroyAndDeleteWindow(win);
    win = new qevNotificationWindow(&api);
    ASSERT_NE(win->Create(nullptr, L"notificationwnd", WS_POPUP, 0), nullptr);
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      ASSERT_TRUE(win->AddInviteNotification(Invite("m" + std::to_string(n), std::to_string(n)), ""));
      RECT rc = WindowRect(win->GetHWND());
      int cards = std::min(n, 2);  // three or more keep the two-card window
      EXPECT_EQ(rc.bottom - rc.top, 192 * cards + 32);
      EXPECT_EQ(rc.right, 1920 - 8);
      EXPECT_EQ(rc.bottom, 1080 - 8 - bar);
      EXPECT_EQ(win->m_pm.FindControl(L"item_container")->GetFixedHeight(), 192 * n);
    }
    // Closing deletes every card and hides the window; the next notice shows one card.
    Click(win->m_pm.FindControl(L"btn_closeButton"));
    EXPECT_EQ(win->GetItemCount(), 0);
    EXPECT_FALSE(::IsWindowVisible(win->GetHWND()));
    ASSERT_TRUE(win->AddInviteNotification(Invite("m5", "5"), ""));
    EXPECT_EQ(WindowRect(win->GetHWND()).bottom - WindowRect(win->GetHWND()).top, 224);
    ::DestroyWindow(tray);
  }
}

TEST_F(NotificationTest, ClicksByMeetingStatus) {
  struct Case {
    const char* what;
    int status;
    bool mainWindow;
    const wchar_t* button;
    int state;  // the invite's join flag
    int request;  // 0 none, 197639 or 197640 sent with flag 0
    bool prompt;
  } cases[] = {
      {"not in a meeting: join", 4, false, L"btn_accept", 1, 197640, false},
      {"not in a meeting: view", 4, false, L"btn_accept", 0, 197639, false},
      {"not in a meeting: meeting info", 4, false, L"btn_meetinginfo", 1, 197639, false},
      {"dismiss", 2, true, L"btn_reject", 1, 0, false},
      {"status 1: prompt", 1, true, L"btn_accept", 1, 0, true},
      {"status 2: prompt", 2, true, L"btn_meetinginfo", 1, 0, true},
      {"status 3 with the main window: prompt", 3, true, L"btn_accept", 1, 0, true},
      {"status 3 without it: request", 3, false, L"btn_accept", 1, 197640, false},
      {"status 2 without a main window: the card goes", 2, false, L"btn_accept", 1, 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    api.status = c.status;
    main.reset();
    if (c.mainWindow) main = std::make_unique<FakeMainWindow>();
    RequestRecorder rec;
    log_.Clear();
    ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "1234567890", c.state), ""));
    int before = win->GetItemCount();
    auto destroyed = std::make_shared<int>(0);  // the card may outlive this pass
    win->GetItem(0)->OnDestroy += [destroyed](void*) {
      ++*destroyed;
      return true;
    };
    Click(win->GetItem(0)->Find(c.button));
    EXPECT_EQ(win->GetItemCount(), before - 1);
    // The card is deleted once, unless a prompt now holds it.
    EXPECT_EQ(*destroyed, c.prompt ? 0 : 1);
    EXPECT_TRUE(log_.Has("status is " + std::to_string(c.status), qevlog::info));
    if (c.request) {
      ASSERT_EQ(rec.got.size(), 1u);
      EXPECT_EQ(rec.got[0].id, c.request);
      EXPECT_EQ(rec.got[0].flag, 0);
      if (c.request == 197640) {
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(rec.got[0].text, v));
        EXPECT_EQ(v["meetingNumber"].asString(), "1234567890");
        EXPECT_EQ(v["password"].asString(), "s3cret-pw");
        EXPECT_EQ(v["type"].asInt(), 5);
        EXPECT_NE(rec.got[0].text.find('\n'), std::string::npos);  // the styled form
      } else {
        EXPECT_EQ(rec.got[0].text, Invite("m1", "1234567890", c.state));
      }
    } else {
      EXPECT_TRUE(rec.got.empty());
    }
    auto* prompt = win->GetPrompt();
    EXPECT_EQ(prompt && prompt->GetHWND() && ::IsWindowVisible(prompt->GetHWND()), c.prompt);
    if (c.status == 2 && !c.mainWindow && std::wstring(c.button) == L"btn_accept") {
      EXPECT_TRUE(log_.Has("not found main frame", qevlog::error));
    }
    win->HidePrompt();
  }
}

TEST_F(NotificationTest, PromptAsksThenSendsWithLeaveFirstAndDeletesItsCardOnce) {
  api.status = 2;
  main = std::make_unique<FakeMainWindow>();
  struct Case {
    const wchar_t* button;
    int state;
    const wchar_t* promptClick;
    int request;
    std::wstring text;
  } cases[] = {
      {L"btn_accept", 1, L"btn_accept", 197640, L"\u786E\u5B9A\u79BB\u5F00\u5F53\u524D\u4F1A\u8BAE\u53BB\u53C2\u52A0"},
      {L"btn_meetinginfo", 1, L"btn_accept", 197639, L"\u786E\u5B9A\u79BB\u5F00\u5F53\u524D\u4F1A\u8BAE\u53BB\u67E5\u770B"},
      {L"btn_accept", 1, L"btn_reject", 0, L""},
  };
  for (auto& c : cases) {
    RequestRecorder rec;
    ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "1234567890", c.state), ""));
    Click(win->GetItem(0)->Find(c.button));
    auto* prompt = win->GetPrompt();
    ASSERT_NE(prompt, nullptr);
    ASSERT_NE(prompt->GetCard(), nullptr);
    if (!c.text.empty()) {
      EXPECT_EQ(Text(prompt->m_pm, L"lbl_prompt"), c.text);
    }
    // Centred over the main window.
    RECT rc = WindowRect(prompt->GetHWND());
    EXPECT_EQ(rc.left, 100 + (800 - 360) / 2);
    auto destroyed = std::make_shared<int>(0);
    prompt->GetCard()->OnDestroy += [destroyed](void*) {
      ++*destroyed;
      return true;
    };
    prompt->m_pm.SendNotify(prompt->m_pm.FindControl(c.promptClick), L"click");
    Pump();
    EXPECT_EQ(*destroyed, 1);
    EXPECT_EQ(prompt->GetCard(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(prompt->GetHWND()));
    if (c.request) {
      ASSERT_EQ(rec.got.size(), 1u);
      EXPECT_EQ(rec.got[0].id, c.request);
      EXPECT_EQ(rec.got[0].flag, 1);
    } else {
      EXPECT_TRUE(rec.got.empty());
    }
  }
  // A second click and then the prompt's destruction delete nothing more (ASan checks the rest).
  auto* prompt = win->GetPrompt();
  prompt->m_pm.SendNotify(prompt->m_pm.FindControl(L"btn_reject"), L"click");
  Pump();
  // A prompt replaced while it still holds its card deletes it with itself.
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "1"), ""));
  Click(win->GetItem(0)->Find(L"btn_accept"));
  ASSERT_TRUE(win->AddInviteNotification(Invite("m1", "2"), ""));
  Click(win->GetItem(0)->Find(L"btn_accept"));
  EXPECT_EQ(win->GetPrompt()->GetCard()->GetCid(), "2");
}

TEST_F(NotificationTest, PromptNamesAreCutAt13ForViewAnd15ForJoin) {
  main = std::make_unique<FakeMainWindow>();
  struct Case {
    int view;
    std::string name;
    std::wstring shown;
  } cases[] = {{1, "abcdefghijklm", L"[abcdefghijklm]\u5417\uFF1F"},
               {1, "abcdefghijklmn", L"[abcdefghijklm...]\u5417\uFF1F"},
               {0, "abcdefghijklmno", L"[abcdefghijklmno]\u5417\uFF1F"},
               {0, "abcdefghijklmnop", L"[abcdefghijklmno...]\u5417\uFF1F"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value v;
    v["meetingName"] = c.name;
    v["cid"] = "42";
    v["meetPasswd"] = "pw";
    if (c.view == 0) {
      auto* p = new qevNotificationPromptWnd(v);
      ASSERT_NE(p->Create(main->videoView, L"", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
      EXPECT_EQ(Text(p->m_pm, L"lbl_name"), c.shown);
      RequestRecorder rec;
      p->m_pm.SendNotify(p->m_pm.FindControl(L"btn_accept"), L"click");
      Pump();
      ASSERT_EQ(rec.got.size(), 1u);
      EXPECT_EQ(rec.got[0].id, 197640);
      EXPECT_EQ(rec.got[0].flag, 1);
      EXPECT_NE(rec.got[0].text.find("\"42\""), std::string::npos);
      DestroyAndDeleteWindow(p);
    } else {
      std::string json = R"({"cid":"3","action":"invite","state":0,"mid":"n","name":")" + c.name + R"("})";
      api.status = 2;
      ASSERT_TRUE(win->AddInviteNotification(json, ""));
      Click(win->GetItem(0)->Find(L"btn_meetinginfo"));
      EXPECT_EQ(Text(win->GetPrompt()->m_pm, L"lbl_name"), c.shown);
    }
  }
}

}  // namespace
